#include "ui/pages/logs.h"

#include "core/device_service.h"
#include "prefs/app_settings.h"
#include "prefs/settings_model.h"
#include "text/display_text.h"
#include "text/i18n.h"
#include "ui/resources.h"
#include "ui/translation_pass.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flight_chart.h"

#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

constexpr int COMPACT_WIDTH = 1040;
constexpr int ROW_HEIGHT = 76;

const char *const MONTHS_TR[] = {"Oca", "Şub", "Mar", "Nis", "May", "Haz",
                                 "Tem", "Ağu", "Eyl", "Eki", "Kas", "Ara"};
const char *const MONTHS_EN[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

QString status_text(qint64 status)
{
    if (status == 0)
        return u"Tamamlandı"_s;
    if (status == 1)
        return u"Aktif kayıt"_s;
    return u"Bilinmiyor"_s;
}

double wall_clock()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QPushButton *page_button(const QString &text, const QString &object_name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(object_name);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(15, 15));
    return b;
}

} // namespace

QString logs_flight_id_text(qint64 flight_id)
{
    return format_flight_id(flight_id);
}

QString logs_datetime_text(qint64 unix_seconds, const QString &language)
{
    if (unix_seconds == 0)
        return u"—"_s;
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(unix_seconds).toLocalTime();
    const int m = dt.date().month() - 1;
    const QString month = QString::fromUtf8(language == u"en"_s ? MONTHS_EN[m] : MONTHS_TR[m]);
    return u"%1 %2 %3 · %4:%5"_s.arg(dt.date().day())
        .arg(month)
        .arg(dt.date().year())
        .arg(dt.time().hour(), 2, 10, QLatin1Char('0'))
        .arg(dt.time().minute(), 2, 10, QLatin1Char('0'));
}

QString logs_metric_text(std::optional<double> value, const QString &unit, int decimals,
                         const QString &language)
{
    if (!value)
        return u"—"_s;
    const QString shown_unit = unit == u"sn"_s && language == u"en"_s ? u"s"_s : unit;
    return chart_number_text(*value, decimals, language) + u' ' + shown_unit;
}

QString logs_bytes_text(qint64 bytes, const QString &language)
{
    if (bytes < 1024)
        return chart_number_text(double(bytes), 0, language) + u" B"_s;
    if (bytes < 1024 * 1024)
        return chart_number_text(double(bytes) / 1024.0, 1, language) + u" KiB"_s;
    return chart_number_text(double(bytes) / (1024.0 * 1024.0), 2, language) + u" MiB"_s;
}

// ---- FlightListRow ----------------------------------------------------------------

FlightListRow::FlightListRow(qint64 flight_id, const QString &title_text, const QString &date_text,
                             const QString &summary_text, State state, const Texts &texts, QWidget *parent)
    : QFrame(parent), _flight_id(flight_id), _state(state), _english(texts.english)
{
    setObjectName(u"flightListRow"_s);
    setProperty("selected", false);
    setCursor(Qt::PointingHandCursor);
    auto *h = new QHBoxLayout(this);
    h->setContentsMargins(10, 8, 10, 8);
    h->setSpacing(9);
    const bool local = state == State::Local;
    icon = new ThemedIcon(local ? u"file-earmark-bar-graph"_s : u"device-hdd"_s, 18, false, QString(), this);
    h->addWidget(icon, 0, Qt::AlignTop);
    auto *col = new QVBoxLayout;
    col->setSpacing(2);
    title = new QLabel(title_text, this);
    title->setObjectName(u"flightListTitle"_s);
    date = new QLabel(date_text, this);
    date->setObjectName(u"flightListDate"_s);
    summary = new QLabel(summary_text, this);
    summary->setObjectName(u"flightListSummary"_s);
    col->addWidget(title);
    col->addWidget(date);
    col->addWidget(summary);
    h->addLayout(col, 1);

    chip = new QFrame(this);
    chip->setObjectName(u"flightRowChip"_s);
    chip->setProperty("kind", u"downloaded"_s);
    chip->setFixedHeight(22);
    auto *ch = new QHBoxLayout(chip);
    ch->setContentsMargins(9, 0, 10, 0);
    ch->setSpacing(5);
    chip_icon = new ThemedIcon(u"circle-check"_s, 14, false, u"ok"_s, chip);
    ch->addWidget(chip_icon);
    chip_warning_icon = new ThemedIcon(u"triangle-alert"_s, 14, false, u"warn"_s, chip);
    chip_warning_icon->hide();
    ch->addWidget(chip_warning_icon);
    chip_text = new QLabel(texts.downloaded, chip);
    chip_text->setObjectName(u"flightRowChipText"_s);
    chip_text->setProperty("kind", u"downloaded"_s);
    ch->addWidget(chip_text);
    chip->setToolTip(texts.downloaded_hint);
    chip->setAccessibleName(texts.downloaded);
    h->addWidget(chip, 0, Qt::AlignVCenter);

    download_button = new QPushButton(texts.download, this);
    download_button->setObjectName(u"flightRowDownload"_s);
    download_button->setIconSize(QSize(16, 16));
    download_button->setCursor(Qt::PointingHandCursor);
    download_button->setToolTip(texts.download_hint);
    download_button->setAccessibleName(texts.download_hint);
    h->addWidget(download_button, 0, Qt::AlignVCenter);

    inspect_button = new QPushButton(texts.inspect, this);
    inspect_button->setObjectName(u"flightRowInspect"_s);
    inspect_button->setIconSize(QSize(16, 16));
    inspect_button->setCursor(Qt::PointingHandCursor);
    inspect_button->setToolTip(texts.inspect_hint);
    inspect_button->setAccessibleName(texts.inspect_hint);
    h->addWidget(inspect_button, 0, Qt::AlignVCenter);

    chip->setVisible(local);
    inspect_button->setVisible(local);
    download_button->setVisible(!local);
    if (state == State::Downloading)
        set_download_progress(std::nullopt);

    connect(download_button, &QPushButton::clicked, this, [this] {
        emit selectRequested(_flight_id);
        emit downloadRequested(_flight_id);
    });
    connect(inspect_button, &QPushButton::clicked, this, [this] {
        emit selectRequested(_flight_id);
        emit inspectRequested(_flight_id);
    });
}

void FlightListRow::set_download_progress(std::optional<int> percent)
{
    download_button->setEnabled(false);
    if (!percent)
        download_button->setText(u"…"_s);
    else
        download_button->setText(_english ? u"%1%"_s.arg(*percent) : u"%"_s + QString::number(*percent));
}

void FlightListRow::set_incomplete(const QString &warning, const Texts &texts)
{
    _incomplete = true;
    chip->setProperty("kind", u"incomplete"_s);
    chip_text->setProperty("kind", u"incomplete"_s);
    chip_text->setText(warning);
    chip_icon->hide();
    chip_warning_icon->show();
    chip->setToolTip(warning);
    chip->setAccessibleName(warning);
    setAccessibleDescription(warning);
    repolish(chip);
    repolish(chip_text);
    if (_state == State::Local) {
        download_button->setText(texts.redownload);
        download_button->setToolTip(texts.redownload_hint);
        download_button->setAccessibleName(texts.redownload_hint);
        download_button->setVisible(true);
    }
}

void FlightListRow::set_selected(bool selected)
{
    if (property("selected").toBool() == selected)
        return;
    setProperty("selected", selected);
    repolish(this);
}

void FlightListRow::attach_palette(const Palette &palette)
{
    const QString theme = palette_theme_name(palette);
    icon->attach_palette(palette);
    for (ThemedIcon *i : chip->findChildren<ThemedIcon *>())
        i->attach_palette(palette);
    download_button->setIcon(themed_icon(u"arrow-down-to-line"_s, theme));
    inspect_button->setIcon(themed_icon(u"eye"_s, theme));
}

void FlightListRow::mousePressEvent(QMouseEvent *event)
{
    emit selectRequested(_flight_id);
    QFrame::mousePressEvent(event);
}

// ---- FlightMetric -----------------------------------------------------------------

FlightMetric::FlightMetric(const QString &caption, const QString &description, QWidget *parent)
    : QFrame(parent), _caption(caption), _description(description)
{
    setObjectName(u"flightMetric"_s);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(12, 9, 12, 9);
    v->setSpacing(2);
    caption_label = new QLabel(caption, this);
    caption_label->setObjectName(u"flightMetricLabel"_s);
    value_label = new QLabel(u"—"_s, this);
    value_label->setObjectName(u"flightMetricValue"_s);
    v->addWidget(caption_label);
    v->addWidget(value_label);
    retranslate([](const QString &s) { return s; });
}

void FlightMetric::set_value(const QString &text)
{
    value_label->setText(text);
    setAccessibleDescription(text);
}

QString FlightMetric::value() const
{
    return value_label->text();
}

void FlightMetric::retranslate(const std::function<QString(const QString &)> &translate_fn)
{
    const QString caption = translate_fn(_caption);
    const QString description = translate_fn(_description);
    caption_label->setText(caption);
    setToolTip(description);
    caption_label->setToolTip(description);
    value_label->setToolTip(description);
    setAccessibleName(caption + u": "_s + description);
}

// ---- LogsPage ---------------------------------------------------------------------

LogsPage::LogsPage(const PageContext &context, QWidget *parent)
    : BasePage(context, parent), _clock(wall_clock)
{
    set_title(u"Uçuş Kayıtları"_s);
    set_subtitle(u"Halvek uçuş kayıtlarını indirin, inceleyin ve dışa aktarın"_s);
    _chooser = [this](const QString &title, const QString &proposed, const QString &filter) {
        return QFileDialog::getSaveFileName(this, _t(title), proposed, filter);
    };
    _notifier = [this](const QString &title, const QString &message, const QString &severity) {
        notify(this, title, message, severity);
    };
    build();
}

QString LogsPage::_lang() const
{
    return language_manager() && language_manager()->is_english() ? u"en"_s : u"tr"_s;
}

QString LogsPage::_t(const QString &turkish) const
{
    return _lang() == u"en"_s ? translate(turkish, u"en"_s) : turkish;
}

bool LogsPage::_connected() const
{
    return service() && service()->snapshot().connection.connected;
}

QString LogsPage::_device_id() const
{
    if (!service())
        return {};
    const DeviceState st = service()->snapshot();
    return st.connection.connected ? st.info.device_id : QString();
}

qint64 LogsPage::_board_serial() const
{
    if (!service())
        return 0;
    const DeviceState st = service()->snapshot();
    if (!st.connection.connected)
        return 0;
    return st.info.sig_serial.value_or(0);
}

void LogsPage::build()
{
    _archive = std::make_unique<FlightArchive>();
    _legacy_moved = _archive->move_legacy();
    if (_legacy_moved > 0)
        std::printf("[Tolvane] %d adet kart bilgisiz eski uçuş kaydı legacy klasörüne taşındı\n",
                    _legacy_moved);

    body()->setContentsMargins(18, 14, 18, 14);
    view_stack = new QStackedWidget(canvas());
    view_stack->setObjectName(u"flightViewStack"_s);
    body()->addWidget(view_stack, 1);
    _build_list_view();
    _build_analysis_view();
    view_stack->setCurrentIndex(0);
    _connect_service();
    _synchronise();
    if (_connected())
        service()->request_flights();
    _rendered_language = _lang();
    _render_texts();
}

void LogsPage::_build_list_view()
{
    auto *page = new QWidget(view_stack);
    auto *h = new QHBoxLayout(page);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(1);
    auto *panel = new QFrame(page);
    _list_panel = panel;
    panel->setObjectName(u"flightPanel"_s);
    panel->setMaximumWidth(880);
    h->addWidget(panel, 8);
    h->addStretch(1);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(12, 12, 12, 12);
    v->setSpacing(8);
    v->addWidget(new IconTitle(u"Uçuş Listesi"_s, u"file-earmark-bar-graph"_s, true, std::nullopt, panel));
    auto *subtitle = new QLabel(u"Cihazdaki ve yerel olarak indirilen uçuş kayıtları"_s, panel);
    subtitle->setObjectName(u"flightPanelSubtitle"_s);
    subtitle->setWordWrap(true);
    v->addWidget(subtitle);
    count_label = new QLabel(u"0 kayıt"_s, panel);
    count_label->setObjectName(u"flightListCount"_s);
    v->addWidget(count_label);
    auto *actions = new QHBoxLayout;
    refresh_button = page_button(u"Yenile"_s, u"ghost"_s, panel);
    refresh_button->setToolTip(u"Uçuş listesini yenile"_s);
    refresh_button->setAccessibleName(u"Uçuş listesini yenile"_s);
    actions->addWidget(refresh_button);
    actions->addStretch(1);
    v->addLayout(actions);

    flight_list = new QListWidget(panel);
    flight_list->setObjectName(u"flightList"_s);
    flight_list->setSelectionMode(QAbstractItemView::SingleSelection);
    flight_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    flight_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    flight_list->setSpacing(4);
    flight_list->setFocusPolicy(Qt::StrongFocus);
    flight_list->setAccessibleName(u"Uçuş Listesi"_s);
    v->addWidget(flight_list, 1);

    // Download progress: the bar, then bytes, rate and time left, and the
    // way out.
    progress_box = new QFrame(panel);
    progress_box->setObjectName(u"flightProgressBox"_s);
    auto *pv = new QVBoxLayout(progress_box);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(4);
    progress_bar = new QProgressBar(progress_box);
    progress_bar->setObjectName(u"flightProgress"_s);
    progress_bar->setTextVisible(true);
    progress_bar->setAccessibleName(u"İndirme ilerlemesi"_s);
    pv->addWidget(progress_bar);
    auto *ph = new QHBoxLayout;
    progress_detail = new QLabel(progress_box);
    progress_detail->setObjectName(u"flightProgressDetail"_s);
    ph->addWidget(progress_detail, 1);
    cancel_button = page_button(u"İndirmeyi durdur"_s, u"ghost"_s, progress_box);
    cancel_button->setToolTip(u"İndirmeyi durdur; hiçbir şey kaydedilmez"_s);
    cancel_button->setAccessibleName(u"İndirmeyi durdur; hiçbir şey kaydedilmez"_s);
    ph->addWidget(cancel_button);
    pv->addLayout(ph);
    progress_box->hide();
    v->addWidget(progress_box);
    view_stack->addWidget(page);

    connect(refresh_button, &QPushButton::clicked, this, &LogsPage::refresh_list);
    connect(cancel_button, &QPushButton::clicked, this, &LogsPage::cancel_download);
    connect(flight_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *item) {
        select_flight(item ? std::optional<qint64>(item->data(Qt::UserRole).toLongLong()) : std::nullopt);
    });
    connect(flight_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) {
        const qint64 id = item->data(Qt::UserRole).toLongLong();
        const auto it = _combined.constFind(id);
        if (it == _combined.cend())
            return;
        if (it->record)
            inspect_flight(id);
        else if (_connected())
            download_flight(id);
    });
}

void LogsPage::_build_analysis_view()
{
    _workspace = new QFrame(view_stack);
    _workspace->setObjectName(u"flightWorkspace"_s);
    auto *v = new QVBoxLayout(_workspace);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);

    // Header.
    auto *header = new QFrame(_workspace);
    header->setObjectName(u"flightRecordHeader"_s);
    auto *hh = new QHBoxLayout(header);
    hh->setContentsMargins(14, 10, 12, 10);
    hh->setSpacing(10);
    back_button = page_button(u"Uçuş listesi"_s, u"flightBack"_s, header);
    back_button->setToolTip(u"Uçuş listesine dön"_s);
    back_button->setAccessibleName(u"Uçuş listesine dön"_s);
    hh->addWidget(back_button, 0, Qt::AlignTop);
    auto *title_col = new QVBoxLayout;
    title_col->setSpacing(1);
    auto *title_row = new QHBoxLayout;
    title_row->setSpacing(7);
    record_title = new QLabel(u"Bir uçuş seçin"_s, header);
    record_title->setObjectName(u"flightRecordTitle"_s);
    record_badge = new QLabel(header);
    record_badge->setObjectName(u"flightRecordBadge"_s);
    record_badge->hide();
    title_row->addWidget(record_title);
    title_row->addWidget(record_badge);
    title_row->addStretch(1);
    title_col->addLayout(title_row);
    record_meta = new QLabel(u"Uçuş analizi için soldaki listeden bir kayıt seçin"_s, header);
    record_meta->setObjectName(u"flightRecordMeta"_s);
    record_meta->setWordWrap(true);
    record_meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    record_meta->setToolTip(record_meta->text());
    record_detail = new QLabel(header);
    record_detail->setObjectName(u"flightRecordDetail"_s);
    record_detail->setWordWrap(true);
    record_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_col->addWidget(record_meta);
    title_col->addWidget(record_detail);
    hh->addLayout(title_col, 1);
    auto *exports = new QGridLayout;
    exports->setSpacing(6);
    csv_button = page_button(u"CSV dışa aktar"_s, u"primary"_s, header);
    csv_button->setToolTip(u"Seçili uçuşu CSV olarak dışa aktar"_s);
    csv_button->setAccessibleName(u"Seçili uçuşu CSV olarak dışa aktar"_s);
    raw_button = page_button(u"Ham veri"_s, u"ghost"_s, header);
    raw_button->setToolTip(u"Protokolden çözümlenen kayıtları JSON olarak dışa aktar"_s);
    raw_button->setAccessibleName(u"Protokolden çözümlenen kayıtları JSON olarak dışa aktar"_s);
    kml_button = page_button(u"KML"_s, u"ghost"_s, header);
    kml_button->setToolTip(u"Seçili uçuşun yer izini KML olarak dışa aktar"_s);
    kml_button->setAccessibleName(u"Seçili uçuşun yer izini KML olarak dışa aktar"_s);
    gpx_button = page_button(u"GPX"_s, u"ghost"_s, header);
    gpx_button->setToolTip(u"Seçili uçuşun yer izini GPX olarak dışa aktar"_s);
    gpx_button->setAccessibleName(u"Seçili uçuşun yer izini GPX olarak dışa aktar"_s);
    exports->addWidget(csv_button, 0, 0);
    exports->addWidget(raw_button, 0, 1);
    exports->addWidget(kml_button, 1, 0);
    exports->addWidget(gpx_button, 1, 1);
    hh->addLayout(exports);
    v->addWidget(header);

    // What an incomplete download lost, with the offer to download it again.
    integrity_box = new QFrame(_workspace);
    integrity_box->setObjectName(u"flightIntegrityWarning"_s);
    auto *ih = new QHBoxLayout(integrity_box);
    ih->setContentsMargins(12, 8, 10, 8);
    ih->setSpacing(8);
    ih->addWidget(new ThemedIcon(u"triangle-alert"_s, 16, false, u"warn"_s, integrity_box), 0,
                  Qt::AlignVCenter);
    integrity_label = new QLabel(integrity_box);
    integrity_label->setObjectName(u"flightIntegrityText"_s);
    integrity_label->setWordWrap(true);
    integrity_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ih->addWidget(integrity_label, 1);
    redownload_button = page_button(u"Yeniden indir"_s, u"ghost"_s, integrity_box);
    redownload_button->setToolTip(u"Uçuşu cihazdan yeniden indir"_s);
    redownload_button->setAccessibleName(u"Uçuşu cihazdan yeniden indir"_s);
    ih->addWidget(redownload_button, 0, Qt::AlignVCenter);
    integrity_box->hide();
    v->addWidget(integrity_box);

    // Metric tiles.
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    const std::pair<const char *, const char *> tile_texts[] = {
        {"Maksimum irtifa", "Yerel uçuş örneklerindeki en yüksek ölçülen irtifa."},
        {"Maksimum hız", "Dikey hız örneklerinin mutlak maksimum değerinden hesaplanır."},
        {"Maksimum ivme", "İvme örneklerinin mutlak maksimum değerinden hesaplanır."},
        {"Toplam süre", "İlk ve son zaman örneği arasındaki süreden hesaplanır."},
    };
    for (const auto &[caption, description] : tile_texts) {
        auto *m = new FlightMetric(QString::fromUtf8(caption), QString::fromUtf8(description), _workspace);
        metrics.append(m);
        tiles->addWidget(m, 1);
    }
    v->addLayout(tiles);

    // Chart panel.
    auto *panel = new QFrame(_workspace);
    panel->setObjectName(u"flightAnalysisPanel"_s);
    auto *pv = new QVBoxLayout(panel);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(0);
    auto *toolbar = new QFrame(panel);
    toolbar->setObjectName(u"flightChartToolbar"_s);
    auto *th = new QHBoxLayout(toolbar);
    th->setContentsMargins(10, 4, 8, 4);
    th->setSpacing(4);
    tabs = new QTabBar(toolbar);
    tabs->setObjectName(u"flightTabs"_s);
    tabs->setExpanding(true);
    tabs->setDrawBase(false);
    for (const char *t : {"İrtifa", "Hız", "İvme", "GNSS"})
        tabs->addTab(QString::fromUtf8(t));
    tabs->setAccessibleName(u"Grafik"_s);
    th->addWidget(tabs, 1);
    pv->addWidget(toolbar);

    legend = new QFrame(panel);
    legend->setObjectName(u"flightEventLegend"_s);
    auto *grid = new QGridLayout(legend);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    for (int i = 0; i < EVENT_LABELS.size(); ++i) {
        const QString &label = EVENT_LABELS[i];
        auto *box = new QCheckBox(label + u" · —"_s, legend);
        box->setObjectName(u"flightEventToggle"_s);
        box->setChecked(true);
        box->setEnabled(false);
        box->setProperty("eventLabel", label);
        box->setToolTip(label + u" olay işaretini grafikte göster"_s);
        box->setAccessibleName(label + u" olay işaretini grafikte göster"_s);
        grid->addWidget(box, i / 4, i % 4, Qt::AlignLeft);
        event_toggles.append(box);
        connect(box, &QCheckBox::toggled, this,
                [this, label](bool on) { chart->set_event_visible(label, on); });
    }
    pv->addWidget(legend);

    analysis_stack = new QStackedWidget(panel);
    analysis_stack->setObjectName(u"flightAnalysisStack"_s);
    chart = new FlightTelemetryChart(analysis_stack);
    analysis_stack->addWidget(chart);
    auto *unavailable = new QFrame(analysis_stack);
    unavailable->setObjectName(u"flightUnavailable"_s);
    auto *uv = new QVBoxLayout(unavailable);
    uv->setContentsMargins(24, 24, 24, 24);
    uv->setSpacing(6);
    uv->addStretch(1);
    auto *ut = new QLabel(u"GNSS verisi bulunmuyor"_s, unavailable);
    ut->setObjectName(u"flightUnavailableTitle"_s);
    ut->setAlignment(Qt::AlignCenter);
    auto *ux =
        new QLabel(u"Bu kayıtta GNSS örneği yok. Eski kayıtlar ve fix alınamayan uçuşlar yer izi içermez."_s,
                   unavailable);
    ux->setObjectName(u"flightUnavailableText"_s);
    ux->setAlignment(Qt::AlignCenter);
    ux->setWordWrap(true);
    uv->addWidget(ut);
    uv->addWidget(ux);
    uv->addStretch(1);
    analysis_stack->addWidget(unavailable);
    gnss_view = new FlightGnssView(analysis_stack);
    analysis_stack->addWidget(gnss_view);
    pv->addWidget(analysis_stack, 1);
    v->addWidget(panel, 1);
    panel->setMinimumHeight(340);

    // Zoom buttons over the chart's top-right corner.
    _overlay = new QFrame(chart);
    _overlay->setObjectName(u"flightChartOverlay"_s);
    auto *oh = new QHBoxLayout(_overlay);
    oh->setContentsMargins(0, 0, 0, 0);
    oh->setSpacing(4);
    fit_button = new QPushButton(u"Sığdır"_s, _overlay);
    fit_button->setObjectName(u"flightChartFit"_s);
    fit_button->setFixedHeight(26);
    fit_button->setMinimumWidth(66);
    fit_button->setToolTip(u"Grafiği tüm kayda sığdır"_s);
    fit_button->setAccessibleName(u"Grafiği tüm kayda sığdır"_s);
    zoom_out_button = new QPushButton(u"−"_s, _overlay);
    zoom_out_button->setObjectName(u"flightChartTool"_s);
    zoom_out_button->setFixedSize(30, 26);
    zoom_out_button->setToolTip(u"Grafiği uzaklaştır"_s);
    zoom_out_button->setAccessibleName(u"Grafiği uzaklaştır"_s);
    zoom_in_button = new QPushButton(u"+"_s, _overlay);
    zoom_in_button->setObjectName(u"flightChartTool"_s);
    zoom_in_button->setFixedSize(30, 26);
    zoom_in_button->setToolTip(u"Grafiği yakınlaştır"_s);
    zoom_in_button->setAccessibleName(u"Grafiği yakınlaştır"_s);
    for (QPushButton *b : {fit_button, zoom_out_button, zoom_in_button}) {
        b->setCursor(Qt::PointingHandCursor);
        oh->addWidget(b);
    }
    _overlay->adjustSize();
    _overlay->raise();
    chart->installEventFilter(this);
    view_stack->addWidget(_workspace);

    connect(back_button, &QPushButton::clicked, this, &LogsPage::show_list);
    connect(redownload_button, &QPushButton::clicked, this, [this] {
        if (_selected)
            download_flight(*_selected);
    });
    connect(csv_button, &QPushButton::clicked, this, [this] { export_record(ExportFormat::Csv); });
    connect(raw_button, &QPushButton::clicked, this, [this] { export_record(ExportFormat::Json); });
    connect(kml_button, &QPushButton::clicked, this, [this] { export_record(ExportFormat::Kml); });
    connect(gpx_button, &QPushButton::clicked, this, [this] { export_record(ExportFormat::Gpx); });
    connect(tabs, &QTabBar::currentChanged, this, &LogsPage::_on_tab);
    connect(fit_button, &QPushButton::clicked, chart, &FlightTelemetryChart::fit_view);
    connect(zoom_in_button, &QPushButton::clicked, chart, &FlightTelemetryChart::zoom_in);
    connect(zoom_out_button, &QPushButton::clicked, chart, &FlightTelemetryChart::zoom_out);
}

void LogsPage::_connect_service()
{
    DeviceService *s = service();
    if (!s)
        return;
    connect(s, &DeviceService::flightsUpdated, this, [this] { _synchronise(); });
    connect(s, &DeviceService::connectionChanged, this,
            [this](bool connected) { _on_connection(connected); });
    // Only this page's own download is taken: its request id, given back
    // when the download was asked, is on every signal of that download.
    connect(s, &DeviceService::flightEventsDownloaded, this,
            [this](int id, const FieldMapList &events, RequestId request) {
                if (request != 0 && request == _download_request)
                    _pending_events.insert(id, events);
            });
    connect(s, &DeviceService::flightSlowDownloaded, this,
            [this](int id, const FieldMapList &slow, RequestId request) {
                if (request != 0 && request == _download_request)
                    _pending_slow.insert(id, slow);
            });
    // The samples wait for the download's completion, which tells what the
    // download lost on the way.
    connect(s, &DeviceService::flightDownloaded, this,
            [this](int id, const FieldMapList &samples, RequestId request) {
                if (request != 0 && request == _download_request)
                    _pending_samples.insert(id, samples);
            });
    connect(s, &DeviceService::downloadFailed, this, [this](int id, const QString &text, RequestId request) {
        if (request != 0 && request == _download_request)
            _on_failed(id, text);
    });
    connect(s, &DeviceService::downloadProgress, this,
            [this](qint64 received, qint64 total, const DownloadProgress &p) {
                if (p.id != 0 && p.id == _download_request)
                    _on_progress(received, total);
            });
    // Every download ends in one completion: a download given up here has
    // stopped streaming once its own completion has come.
    connect(s, &DeviceService::requestFinished, this, [this](const RequestResult &r) {
        if (_abandoned.remove(r.id))
            _update_buttons();
        if (r.id != 0 && r.id == _download_request && _downloading) {
            const qint64 flight = *_downloading;
            if (r.ok()) {
                const auto samples = _pending_samples.constFind(flight);
                if (samples != _pending_samples.cend()) {
                    const FieldMapList taken = *samples;
                    _pending_samples.remove(flight);
                    _on_samples(int(flight), taken, r.integrity);
                }
                return;
            }
            // Ended without its own signal (dropped at a disconnect).
            _fail_download(flight, r.text, QString());
        }
    });
}

// ---- Synchronising ----------------------------------------------------------------

std::optional<LocalFlightRecord> LogsPage::_record_for(const FlightLogEntry &entry) const
{
    // A board reuses flight numbers after an erase: a copy belongs to this
    // entry only when its figures say it is the same flight, or when it was
    // downloaded from this entry during this connection.
    const QString session_key = _session_copies.value(entry.flight_id);
    auto matches = [&](const LocalFlightRecord &r) {
        return (!session_key.isEmpty() && r.key() == session_key) ||
               copy_matches_entry(r, FlightListEntry::from(entry));
    };
    std::optional<LocalFlightRecord> best;
    for (const LocalFlightRecord &r : _local.value(entry.flight_id)) {
        if (matches(r) && (!best || r.downloaded_at() > best->downloaded_at()))
            best = r;
    }
    const auto kept = _kept.constFind(entry.flight_id);
    if (kept != _kept.cend() && matches(*kept) && (!best || kept->downloaded_at() >= best->downloaded_at()))
        best = *kept;
    return best;
}

void LogsPage::_synchronise()
{
    const std::optional<qint64> remembered = _selected;
    _local.clear();
    // A board without a signature serial is known by its device identifier.
    for (const auto &[key, record] : _archive->board_records(_board_serial(), _device_id()))
        _local[record.flight_id()].append(record);
    _combined.clear();
    if (_connected()) {
        const DeviceState st = service()->snapshot();
        for (const FlightLogEntry &e : st.flights.entries)
            _combined.insert(e.flight_id, Combined{e, std::nullopt});
        for (auto it = _combined.begin(); it != _combined.end(); ++it)
            it->record = _record_for(it->entry);
    } else {
        _kept.clear();
        _session_copies.clear();
    }
    _fill_list();
    if (remembered && _combined.contains(*remembered))
        select_flight(remembered);
    else if (!_combined.isEmpty())
        select_flight(flight_list->item(0)->data(Qt::UserRole).toLongLong());
    else
        select_flight(std::nullopt);
    _update_buttons();
}

void LogsPage::_fill_list()
{
    QList<Combined> entries = _combined.values();
    std::stable_sort(entries.begin(), entries.end(), [](const Combined &a, const Combined &b) {
        if (a.entry.start_unix != b.entry.start_unix)
            return a.entry.start_unix > b.entry.start_unix;
        return a.entry.flight_id > b.entry.flight_id;
    });
    const QString lang = _lang();
    const FlightListRow::Texts texts{_t(u"İndir"_s),
                                     _t(u"Uçuşu cihazdan indirip incele"_s),
                                     _t(u"İndirildi"_s),
                                     _t(u"Uçuşun yerel kopyası bu bilgisayarda"_s),
                                     _t(u"Uçuş incele"_s),
                                     _t(u"Uçuşun analiz ekranını aç"_s),
                                     lang == u"en"_s,
                                     _t(u"Yeniden indir"_s),
                                     _t(u"Uçuşu cihazdan yeniden indir"_s)};
    const QSignalBlocker block(flight_list);
    flight_list->clear();
    _rows.clear();
    int local = 0;
    for (const Combined &c : std::as_const(entries)) {
        const FlightLogEntry &e = c.entry;
        const QString title = _t(u"Uçuş #"_s) + logs_flight_id_text(e.flight_id);
        const QString date = logs_datetime_text(e.start_unix, lang);
        const QString summary =
            logs_metric_text(e.duration_s ? std::optional<double>(e.duration_s) : std::nullopt, u"sn"_s, 0,
                             lang) +
            u"  •  "_s +
            logs_metric_text(e.max_alt_m ? std::optional<double>(e.max_alt_m) : std::nullopt, u"m"_s, 0,
                             lang) +
            u"  •  "_s + _t(status_text(e.status));
        const FlightListRow::State state = _downloading == e.flight_id ? FlightListRow::State::Downloading
                                           : c.record                  ? FlightListRow::State::Local
                                                                       : FlightListRow::State::Device;
        if (c.record)
            ++local;
        auto *item = new QListWidgetItem(flight_list);
        item->setData(Qt::UserRole, e.flight_id);
        item->setSizeHint(QSize(0, ROW_HEIGHT));
        auto *row = new FlightListRow(e.flight_id, title, date, summary, state, texts);
        if (state == FlightListRow::State::Downloading)
            row->set_download_progress(_percent);
        const QString warning = c.record ? _t(integrity_warning_text(c.record->integrity())) : QString();
        if (!warning.isEmpty())
            row->set_incomplete(warning, texts);
        // What a screen reader announces for the item.
        item->setData(
            Qt::AccessibleTextRole,
            title + u", "_s + date + u", "_s + summary +
                (c.record ? u", "_s + (warning.isEmpty() ? texts.downloaded : warning) : QString()));
        if (!palette_dict().isEmpty())
            row->attach_palette(palette_dict());
        flight_list->setItemWidget(item, row);
        _rows.insert(e.flight_id, row);
        connect(row, &FlightListRow::selectRequested, this, [this](qint64 id) { select_flight(id); });
        connect(row, &FlightListRow::downloadRequested, this, &LogsPage::download_flight);
        connect(row, &FlightListRow::inspectRequested, this, &LogsPage::inspect_flight);
    }
    const int shown = int(entries.size());
    count_label->setText(lang == u"en"_s
                             ? u"%1 shown · %2 local · %3 device"_s.arg(shown).arg(local).arg(shown)
                             : u"%1 gösteriliyor · %2 yerel · %3 cihaz"_s.arg(shown).arg(local).arg(shown));
    if (_selected) {
        for (int i = 0; i < flight_list->count(); ++i) {
            if (flight_list->item(i)->data(Qt::UserRole).toLongLong() == *_selected)
                flight_list->setCurrentRow(i);
        }
    }
    for (FlightListRow *row : std::as_const(_rows))
        row->set_selected(_selected == row->flight_id());
}

void LogsPage::select_flight(std::optional<qint64> flight_id)
{
    if (flight_id && !_combined.contains(*flight_id))
        flight_id.reset();
    _selected = flight_id;
    {
        const QSignalBlocker block(flight_list);
        flight_list->setCurrentRow(-1);
        for (int i = 0; flight_id && i < flight_list->count(); ++i) {
            if (flight_list->item(i)->data(Qt::UserRole).toLongLong() == *flight_id)
                flight_list->setCurrentRow(i);
        }
    }
    for (FlightListRow *row : std::as_const(_rows))
        row->set_selected(_selected == row->flight_id());
    _show_record();
    _update_buttons();
}

void LogsPage::inspect_flight(qint64 flight_id)
{
    const auto it = _combined.constFind(flight_id);
    if (it == _combined.cend() || !it->record)
        return;
    select_flight(flight_id);
    view_stack->setCurrentIndex(1);
    QTimer::singleShot(0, this, [this] {
        fit_canvas_to_viewport();
        _place_overlay();
    });
}

void LogsPage::show_list()
{
    view_stack->setCurrentIndex(0);
    QTimer::singleShot(0, this, [this] { fit_canvas_to_viewport(); });
}

bool LogsPage::analysis_shown() const
{
    return view_stack->currentIndex() == 1;
}

void LogsPage::refresh_list()
{
    _synchronise();
    if (_connected())
        service()->request_flights();
}

void LogsPage::_on_connection(bool connected)
{
    if (!connected) {
        // The stream ended with the connection: nothing more will come for it.
        _pending_events.clear();
        _pending_slow.clear();
        _pending_samples.clear();
        _abandoned.clear();
        _clear_download();
    }
    _synchronise();
    if (connected && service())
        service()->request_flights();
}

// ---- Download ---------------------------------------------------------------------

void LogsPage::download_flight(qint64 flight_id)
{
    if (_downloading || !_combined.contains(flight_id) || !_connected())
        return;
    // The board still streams a download given up here; the next one waits
    // behind it.
    if (!_abandoned.isEmpty())
        return;
    _downloading = flight_id;
    _download_started_here = true;
    _percent.reset();
    _received = 0;
    _total = 0;
    _download_started_at = _clock();
    if (FlightListRow *row = _rows.value(flight_id))
        row->set_download_progress(std::nullopt);
    progress_bar->setRange(0, 0);
    progress_bar->setFormat(_t(u"Uçuş kaydı indiriliyor..."_s));
    progress_detail->setText(QString());
    progress_box->show();
    _update_buttons();
    _download_request = service()->request_download_flight(int(flight_id));
}

void LogsPage::_on_progress(qint64 received, qint64 total)
{
    if (!_downloading)
        return;
    _received = received;
    _total = total;
    const QString lang = _lang();
    const double elapsed = std::max(0.0, _clock() - _download_started_at);
    const double rate = elapsed > 0.2 ? double(received) / elapsed : 0.0;
    QStringList parts;
    if (total > 0) {
        const int percent = int(std::clamp<qint64>(received * 100 / total, 0, 100));
        _percent = percent;
        progress_bar->setRange(0, 100);
        progress_bar->setValue(percent);
        progress_bar->setFormat(_lang() == u"en"_s ? u"Downloading · %1%"_s.arg(percent)
                                                   : u"İndiriliyor · %"_s + QString::number(percent));
        parts << logs_bytes_text(received, lang) + u" / "_s + logs_bytes_text(total, lang);
    } else {
        parts << logs_bytes_text(received, lang);
    }
    if (rate > 0) {
        parts << logs_bytes_text(qint64(rate), lang) + u"/s"_s;
        if (total > received) {
            const int left = int(std::ceil(double(total - received) / rate));
            parts << (lang == u"en"_s ? u"%1 s left"_s.arg(left) : u"%1 sn kaldı"_s.arg(left));
        }
    }
    progress_detail->setText(parts.join(u" · "_s));
    progress_bar->setAccessibleDescription(progress_detail->text());
    if (FlightListRow *row = _rows.value(*_downloading))
        row->set_download_progress(_percent);
}

void LogsPage::cancel_download()
{
    if (!_downloading)
        return;
    if (_download_request != 0)
        _abandoned.insert(_download_request);
    _pending_events.remove(*_downloading);
    _pending_slow.remove(*_downloading);
    _pending_samples.remove(*_downloading);
    _clear_download();
    _fill_list();
    _update_buttons();
}

void LogsPage::_clear_download()
{
    _downloading.reset();
    _download_request = 0;
    _download_started_here = false;
    _percent.reset();
    _received = _total = 0;
    progress_box->hide();
    progress_bar->setRange(0, 100);
    progress_bar->setValue(0);
}

void LogsPage::_on_samples(int flight_id, const FieldMapList &samples,
                           const std::optional<DownloadIntegrity> &integrity)
{
    const bool running = _downloading == flight_id;
    const bool started_here = running && _download_started_here;
    const auto it = _combined.constFind(flight_id);
    if (it == _combined.cend()) {
        _fail_download(flight_id, u"Uçuş metadata kaydı bulunamadı"_s, QString());
        return;
    }
    const FlightLogEntry entry = it->entry;
    const DeviceState st = service()->snapshot();
    const QString source = download_source_name(st.info.model_name);
    const qint64 serial = st.info.sig_serial.value_or(0);
    DownloadProvenance provenance;
    provenance.device_id = st.info.device_id;
    if (integrity) {
        provenance.integrity = FlightIntegrity{integrity->announced_records, integrity->dropped_records,
                                               integrity->missing_records, integrity->missing_chunks,
                                               integrity->repeated_chunks};
    }
    const FieldMapList events = _pending_events.take(flight_id);
    const FieldMapList slow = _pending_slow.take(flight_id);
    const bool archive_on =
        !app_settings() || app_settings()->flag(QLatin1StringView(KEY_AUTO_ARCHIVE_FLIGHTS));
    LocalFlightRecord record;
    if (!archive_on) {
        record = LocalFlightRecord::from_download(FlightListEntry::from(entry), normalize_samples(samples),
                                                  normalize_events(events).value_or(FlightEventList{}),
                                                  normalize_slow_samples(slow), source, serial, wall_clock(),
                                                  provenance);
    } else {
        const FlightArchive::SaveResult saved =
            _archive->save(FlightListEntry::from(entry), normalize_samples(samples), source,
                           normalize_events(events).value_or(FlightEventList{}), normalize_slow_samples(slow),
                           serial, provenance);
        if (!saved.ok()) {
            _fail_download(flight_id, u"Yerel arşive yazılamadı"_s, saved.error);
            return;
        }
        record = *saved.record;
    }
    if (running)
        _clear_download();
    _selected = flight_id;
    _session_copies.insert(flight_id, record.key());
    if (archive_on) {
        // A board with neither a signature serial nor a device identifier
        // has no archive listing: its copy stays with the page for this
        // connection, so it can be inspected and is not downloaded again
        // unseen.
        if (serial == 0 && provenance.device_id.isEmpty())
            _kept.insert(flight_id, record);
        _synchronise();
    } else {
        // Lives only in the page's map: the next synchronisation forgets it.
        _combined[flight_id].record = record;
        _fill_list();
        select_flight(flight_id);
    }
    _update_buttons();
    if (started_here)
        inspect_flight(flight_id);
}

void LogsPage::_on_failed(int flight_id, const QString &text)
{
    _fail_download(flight_id, text, QString());
}

void LogsPage::_fail_download(qint64 flight_id, const QString &text, const QString &detail)
{
    _pending_events.remove(flight_id);
    _pending_slow.remove(flight_id);
    _pending_samples.remove(flight_id);
    if (_downloading == flight_id) {
        _clear_download();
        _fill_list();
    }
    _update_buttons();
    QString message = _t(turkish_display_text(text));
    if (!detail.isEmpty())
        message += u": "_s + detail;
    if (_notifier)
        _notifier(_t(u"İndirme başarısız"_s), message, u"warn"_s);
}

// ---- Buttons ----------------------------------------------------------------------

void LogsPage::_update_buttons()
{
    const bool busy = _downloading.has_value();
    const bool draining = !_abandoned.isEmpty();
    const bool local = _selected && _combined.contains(*_selected) && _combined.value(*_selected).record;
    for (QPushButton *b : {csv_button, raw_button, kml_button, gpx_button})
        b->setEnabled(local && !busy);
    refresh_button->setEnabled(!busy);
    const bool connected = _connected();
    const QString connect_hint = _t(u"İndirmek için Halvek cihazına bağlanın"_s);
    const QString hint = connected ? _t(u"Uçuşu cihazdan indirip incele"_s) : connect_hint;
    const QString again_hint = connected ? _t(u"Uçuşu cihazdan yeniden indir"_s) : connect_hint;
    for (FlightListRow *row : std::as_const(_rows)) {
        if (row->state() != FlightListRow::State::Downloading && _downloading != row->flight_id()) {
            row->download_button->setEnabled(connected && !busy && !draining);
            row->download_button->setToolTip(row->incomplete() ? again_hint : hint);
        }
        row->inspect_button->setEnabled(!busy);
    }
    redownload_button->setEnabled(connected && !busy && !draining && _selected &&
                                  _combined.contains(*_selected));
    redownload_button->setToolTip(connected ? _t(u"Uçuşu cihazdan yeniden indir"_s) : connect_hint);
}

// ---- Analysis view ----------------------------------------------------------------

void LogsPage::_show_record()
{
    const QString lang = _lang();
    std::optional<LocalFlightRecord> record;
    std::optional<Combined> combined;
    if (_selected && _combined.contains(*_selected)) {
        combined = _combined.value(*_selected);
        record = combined->record;
    }
    _shown = record;
    if (!record) {
        if (combined) {
            record_title->setText(_t(u"Uçuş #"_s) + logs_flight_id_text(combined->entry.flight_id));
            record_meta->setText(logs_datetime_text(combined->entry.start_unix, lang));
            record_detail->setText(_t(u"Kayıt kaynağı: Halvek • Analiz için cihazdan indirin"_s));
            record_badge->setText(_t(u"CİHAZDA"_s));
            record_badge->show();
        } else {
            record_title->setText(_t(u"Bir uçuş seçin"_s));
            record_meta->setText(_t(u"Uçuş analizi için soldaki listeden bir kayıt seçin"_s));
            record_detail->clear();
            record_badge->hide();
        }
        record_detail->setToolTip(record_detail->text());
        integrity_box->hide();
        chart->set_samples({});
        chart->set_events({});
        gnss_view->set_slow_samples({});
        _update_legend({});
        _update_tiles(std::nullopt);
        if (tabs->currentIndex() == 3)
            analysis_stack->setCurrentIndex(1);
        return;
    }
    record_title->setText(_t(u"Uçuş #"_s) + logs_flight_id_text(record->flight_id()));
    record_badge->setText(_t(u"YEREL KOPYA"_s));
    record_badge->show();
    record_meta->setText(logs_datetime_text(record->start_unix(), lang));
    const FlightMetrics &m = record->metrics();
    const QString samples_text = chart_number_text(double(record->samples().size()), 0, lang) +
                                 (lang == u"en"_s ? u" samples"_s : u" örnek"_s);
    const QString detail = _t(u"Kayıt kaynağı"_s) + u": "_s + record->source() + u"  •  "_s + samples_text +
                           u"  •  "_s + logs_metric_text(m.duration_s, u"sn"_s, 1, lang);
    record_detail->setText(detail);
    record_detail->setToolTip(detail);
    const QString warning = _t(integrity_warning_text(record->integrity()));
    integrity_label->setText(warning);
    integrity_label->setAccessibleName(warning);
    integrity_box->setAccessibleDescription(warning);
    integrity_box->setVisible(!warning.isEmpty());
    chart->set_language(lang);
    gnss_view->set_language(lang);
    chart->set_samples(record->samples());
    gnss_view->set_slow_samples(record->slow_samples());
    if (tabs->currentIndex() == 3)
        analysis_stack->setCurrentIndex(gnss_view->has_track() ? 2 : 1);
    const FlightEventList events = display_events(*record);
    chart->set_events(events);
    _update_legend(events);
    _update_tiles(record);
}

void LogsPage::_update_legend(const FlightEventList &events)
{
    const QString lang = _lang();
    for (QCheckBox *box : std::as_const(event_toggles)) {
        const QString label = box->property("eventLabel").toString();
        std::optional<FlightEvent> last;
        for (const FlightEvent &e : events) {
            if (e.label == label)
                last = e;
        }
        if (last) {
            box->setText(label + u" · "_s + (last->source == EVENT_SOURCE_CALCULATED ? u"≈"_s : QString()) +
                         chart_number_text(last->t_s, 2, lang) + (lang == u"en"_s ? u" s"_s : u" sn"_s));
            box->setEnabled(true);
        } else {
            box->setText(label + u" · —"_s);
            box->setEnabled(false);
        }
    }
}

void LogsPage::_update_tiles(const std::optional<LocalFlightRecord> &record)
{
    const QString lang = _lang();
    if (!record) {
        for (FlightMetric *m : std::as_const(metrics))
            m->set_value(u"—"_s);
        return;
    }
    const FlightMetrics &m = record->metrics();
    metrics[0]->set_value(logs_metric_text(m.maximum_altitude_m, u"m"_s, 1, lang));
    metrics[1]->set_value(logs_metric_text(m.maximum_speed_ms, u"m/s"_s, 1, lang));
    metrics[2]->set_value(logs_metric_text(m.maximum_acceleration_g, u"g"_s, 1, lang));
    metrics[3]->set_value(logs_metric_text(m.duration_s, u"sn"_s, 1, lang));
}

void LogsPage::_on_tab(int index)
{
    if (index >= 0 && index < 3) {
        chart->set_mode(FLIGHT_CHART_MODES[size_t(index)].mode);
        analysis_stack->setCurrentIndex(0);
        legend->show();
    } else {
        analysis_stack->setCurrentIndex(gnss_view->has_track() ? 2 : 1);
        legend->hide();
    }
}

// ---- Export -----------------------------------------------------------------------

QString LogsPage::export_file_name(qint64 flight_id, ExportFormat format)
{
    const QString base = u"ucus_"_s + logs_flight_id_text(flight_id);
    switch (format) {
    case ExportFormat::Csv:
        return base + u".csv"_s;
    case ExportFormat::Json:
        return base + u"_ham.json"_s;
    case ExportFormat::Kml:
        return base + u".kml"_s;
    case ExportFormat::Gpx:
        return base + u".gpx"_s;
    }
    return base;
}

void LogsPage::export_record(ExportFormat format)
{
    if (_downloading || !_selected || !_combined.contains(*_selected))
        return;
    const std::optional<LocalFlightRecord> record = _combined.value(*_selected).record;
    if (!record)
        return;
    QString dialog_title, notice_title, filter;
    switch (format) {
    case ExportFormat::Csv:
        dialog_title = u"CSV dışa aktar"_s;
        notice_title = u"CSV dışa aktarma"_s;
        filter = u"CSV (*.csv)"_s;
        break;
    case ExportFormat::Json:
        dialog_title = u"Ham veriyi dışa aktar"_s;
        notice_title = u"Ham veri"_s;
        filter = u"JSON (*.json)"_s;
        break;
    case ExportFormat::Kml:
        dialog_title = u"KML dışa aktar"_s;
        notice_title = u"KML dışa aktarma"_s;
        filter = u"KML (*.kml)"_s;
        break;
    case ExportFormat::Gpx:
        dialog_title = u"GPX dışa aktar"_s;
        notice_title = u"GPX dışa aktarma"_s;
        filter = u"GPX (*.gpx)"_s;
        break;
    }
    const QString path =
        _chooser ? _chooser(dialog_title, export_file_name(record->flight_id(), format), filter) : QString();
    if (path.isEmpty())
        return;
    const ExportResult result = tolvane::export_record(*record, format, path);
    if (!_notifier)
        return;
    if (!result.ok()) {
        _notifier(_t(notice_title), result.error, u"crit"_s);
        return;
    }
    // A CSV export is one table per file: every file written is named.
    QString message = (result.files.size() > 1 ? _t(u"Dosyalar kaydedildi:"_s) : _t(u"Dosya kaydedildi:"_s)) +
                      u'\n' + (result.files.isEmpty() ? path : result.files.join(u'\n'));
    if (result.track_empty)
        message += u"\n\n"_s + _t(u"Bu kayıtta GNSS fix yok: iz boş."_s);
    if (!result.events_left_out.isEmpty()) {
        QStringList names;
        for (const FlightEvent &e : result.events_left_out)
            names.append(e.label);
        message += u"\n\n"_s + _t(u"GNSS fix'i 2 sn içinde olmayan olaylar izde gösterilmedi:"_s) + u' ' +
                   names.join(u", "_s);
    }
    const bool warn = result.track_empty || !result.events_left_out.isEmpty();
    _notifier(_t(notice_title), message, warn ? u"warn"_s : u"ok"_s);
}

// ---- Refresh, palette, layout -----------------------------------------------------

void LogsPage::refresh()
{
    if (_lang() != _rendered_language) {
        _rendered_language = _lang();
        _render_texts();
    }
    _update_buttons();
}

void LogsPage::_render_texts()
{
    _fill_list();
    _show_record();
    for (FlightMetric *m : std::as_const(metrics))
        m->retranslate([this](const QString &s) { return _t(s); });
    _update_tiles(_shown);
    if (_downloading && _received > 0)
        _on_progress(_received, _total);
}

void LogsPage::on_palette()
{
    _tint();
    const Palette &palette = palette_dict();
    const QString theme = palette_theme_name(palette);
    for (QCheckBox *box : std::as_const(event_toggles)) {
        const QColor c = event_color(box->property("eventLabel").toString(), theme);
        const QColor disabled = palette.color(u"text_disabled"_s, QColor(u"#9AA7AE"_s));
        box->setStyleSheet(
            u"QCheckBox#flightEventToggle { color: %1; background: rgba(%2, %3, %4, 0.10);"
            " border-radius: 4px; padding: 1px 4px; }"
            " QCheckBox#flightEventToggle:disabled { color: %5; background: transparent; }"
            " QCheckBox#flightEventToggle::indicator:checked { background: %1; border-color: %1; }"_s
                .arg(c.name())
                .arg(c.red())
                .arg(c.green())
                .arg(c.blue())
                .arg(disabled.name()));
    }
    chart->set_palette_map(palette);
    gnss_view->set_palette_map(palette);
    _fill_list();
}

void LogsPage::_tint()
{
    const QString theme = palette_theme_name(palette_dict());
    refresh_button->setIcon(themed_icon(u"arrow-clockwise"_s, theme));
    back_button->setIcon(themed_icon(u"arrow-counterclockwise"_s, theme));
    csv_button->setIcon(themed_icon(u"clipboard-data"_s, theme, false, true));
    raw_button->setIcon(themed_icon(u"list"_s, theme));
    kml_button->setIcon(themed_icon(u"map"_s, theme));
    gpx_button->setIcon(themed_icon(u"map"_s, theme));
    fit_button->setIcon(themed_icon(u"arrow-counterclockwise"_s, theme));
    cancel_button->setIcon(themed_icon(u"x"_s, theme));
    redownload_button->setIcon(themed_icon(u"arrow-down-to-line"_s, theme));
    for (IconTitle *t : findChildren<IconTitle *>())
        t->attach_palette(palette_dict());
    for (ThemedIcon *i : integrity_box->findChildren<ThemedIcon *>())
        i->attach_palette(palette_dict());
}

void LogsPage::_place_overlay()
{
    if (!_overlay)
        return;
    _overlay->adjustSize();
    const int x = std::max(0, chart->width() - _overlay->width() - 16);
    _overlay->move(x, 10);
    _overlay->raise();
}

bool LogsPage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == chart && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        _place_overlay();
    return BasePage::eventFilter(watched, event);
}

void LogsPage::resizeEvent(QResizeEvent *event)
{
    BasePage::resizeEvent(event);
    const bool compact = event->size().width() < COMPACT_WIDTH;
    if (compact == _compact)
        return;
    _compact = compact;
    if (compact)
        body()->setContentsMargins(8, 8, 8, 8);
    else
        body()->setContentsMargins(18, 14, 18, 14);
    tabs->setProperty("compact", compact ? u"true"_s : u"false"_s);
    repolish(tabs);
    QTimer::singleShot(0, this, [this] { fit_canvas_to_viewport(); });
}

} // namespace tolvane
