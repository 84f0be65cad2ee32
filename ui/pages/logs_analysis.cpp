// The analysis view of the records page: the record's header with its
// exports, the metric tiles, the charts with their event legend and zoom
// buttons.

#include "ui/pages/logs.h"

#include "text/i18n.h"
#include "ui/pages/flight_compare.h"
#include "ui/resources.h"
#include "ui/widgets/components.h"
#include "ui/widgets/flight_chart.h"
#include "ui/widgets/flight_gnss_view.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tolvane {

namespace {

// Builds a header button: the object name is the stylesheet selector ("primary", "ghost",
// "flightBack"), and the parent takes ownership, so callers never delete it.
QPushButton *page_button(const QString &text, const QString &object_name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(object_name);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(15, 15));
    return b;
}

} // namespace

// ---- FlightMetric -----------------------------------------------------------------

FlightMetric::FlightMetric(const QString &caption, const QString &description, QWidget *parent)
    : QFrame(parent), _caption(caption), _description(description)
{
    // The raw caption and description are kept in members so that retranslate can always start
    // again from the source text.
    setObjectName(u"flightMetric"_s);
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(12, 9, 12, 9);
    v->setSpacing(2);
    _caption_label = new QLabel(caption, this);
    _caption_label->setObjectName(u"flightMetricLabel"_s);
    _value_label = new QLabel(u"—"_s, this);
    _value_label->setObjectName(u"flightMetricValue"_s);
    v->addWidget(_caption_label);
    v->addWidget(_value_label);
    // An identity translator shows the source text and sets the tooltips and accessible name once,
    // so the tile is complete before any language is applied.
    retranslate([](const QString &s) { return s; });
}

void FlightMetric::set_value(const QString &text)
{
    // The value is mirrored into the accessible description, so a screen reader reads the current
    // number along with the caption and description that retranslate puts into the accessible
    // name.
    _value_label->setText(text);
    setAccessibleDescription(text);
}

QString FlightMetric::value() const
{
    return _value_label->text();
}

void FlightMetric::retranslate(const std::function<QString(const QString &)> &translate_fn)
{
    // The translator works on the stored source strings, not on the labels' current text, so
    // calling retranslate again with another language replaces the text rather than translating a
    // translation.
    const QString caption = translate_fn(_caption);
    const QString description = translate_fn(_description);
    _caption_label->setText(caption);
    // The description goes on the frame and on both labels, so hovering anywhere on the tile shows
    // it.
    setToolTip(description);
    _caption_label->setToolTip(description);
    _value_label->setToolTip(description);
    setAccessibleName(caption + u": "_s + description);
}

void LogsPage::_build_analysis_view()
{
    // Builds the whole analysis page and adds it to _view_stack only at the end. It must run
    // before _show_record, _on_tab or on_palette, because those dereference _chart, _metrics,
    // _event_toggles and the labels created here.
    _workspace = new QFrame(_view_stack);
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
    // Returns to the flight list through show_list; the connection is made at the end of this
    // method.
    _back_button = page_button(u"Uçuş listesi"_s, u"flightBack"_s, header);
    _back_button->setToolTip(u"Uçuş listesine dön"_s);
    _back_button->setAccessibleName(u"Uçuş listesine dön"_s);
    hh->addWidget(_back_button, 0, Qt::AlignTop);
    auto *title_col = new QVBoxLayout;
    title_col->setSpacing(1);
    auto *title_row = new QHBoxLayout;
    title_row->setSpacing(7);
    _record_title = new QLabel(u"Bir uçuş seçin"_s, header);
    _record_title->setObjectName(u"flightRecordTitle"_s);
    _record_badge = new QLabel(header);
    _record_badge->setObjectName(u"flightRecordBadge"_s);
    _record_badge->hide();
    title_row->addWidget(_record_title);
    title_row->addWidget(_record_badge);
    title_row->addStretch(1);
    title_col->addLayout(title_row);
    _record_meta = new QLabel(u"Uçuş analizi için soldaki listeden bir kayıt seçin"_s, header);
    _record_meta->setObjectName(u"flightRecordMeta"_s);
    _record_meta->setWordWrap(true);
    // The Ignored horizontal policy lets long text wrap inside the header instead of forcing the
    // header, and so the page, wider.
    _record_meta->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _record_meta->setToolTip(_record_meta->text());
    _record_detail = new QLabel(header);
    _record_detail->setObjectName(u"flightRecordDetail"_s);
    _record_detail->setWordWrap(true);
    _record_detail->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title_col->addWidget(_record_meta);
    title_col->addWidget(_record_detail);
    hh->addLayout(title_col, 1);
    // A two by two grid: CSV and raw JSON on the top row, KML and GPX below.
    auto *exports = new QGridLayout;
    exports->setSpacing(6);
    _csv_button = page_button(u"CSV dışa aktar"_s, u"primary"_s, header);
    _csv_button->setToolTip(u"Seçili uçuşu CSV olarak dışa aktar"_s);
    _csv_button->setAccessibleName(u"Seçili uçuşu CSV olarak dışa aktar"_s);
    _raw_button = page_button(u"Ham veri"_s, u"ghost"_s, header);
    _raw_button->setToolTip(u"Protokolden çözümlenen kayıtları JSON olarak dışa aktar"_s);
    _raw_button->setAccessibleName(u"Protokolden çözümlenen kayıtları JSON olarak dışa aktar"_s);
    _kml_button = page_button(u"KML"_s, u"ghost"_s, header);
    _kml_button->setToolTip(u"Seçili uçuşun yer izini KML olarak dışa aktar"_s);
    _kml_button->setAccessibleName(u"Seçili uçuşun yer izini KML olarak dışa aktar"_s);
    _gpx_button = page_button(u"GPX"_s, u"ghost"_s, header);
    _gpx_button->setToolTip(u"Seçili uçuşun yer izini GPX olarak dışa aktar"_s);
    _gpx_button->setAccessibleName(u"Seçili uçuşun yer izini GPX olarak dışa aktar"_s);
    exports->addWidget(_csv_button, 0, 0);
    exports->addWidget(_raw_button, 0, 1);
    exports->addWidget(_kml_button, 1, 0);
    exports->addWidget(_gpx_button, 1, 1);
    hh->addLayout(exports);
    v->addWidget(header);

    // What an incomplete download lost, with the offer to download it again.
    _integrity_box = new QFrame(_workspace);
    _integrity_box->setObjectName(u"flightIntegrityWarning"_s);
    auto *ih = new QHBoxLayout(_integrity_box);
    ih->setContentsMargins(12, 8, 10, 8);
    ih->setSpacing(8);
    ih->addWidget(new ThemedIcon(u"triangle-alert"_s, 16, false, u"warn"_s, _integrity_box), 0,
                  Qt::AlignVCenter);
    _integrity_label = new QLabel(_integrity_box);
    _integrity_label->setObjectName(u"flightIntegrityText"_s);
    _integrity_label->setWordWrap(true);
    _integrity_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    ih->addWidget(_integrity_label, 1);
    _redownload_button = page_button(u"Yeniden indir"_s, u"ghost"_s, _integrity_box);
    _redownload_button->setToolTip(u"Uçuşu cihazdan yeniden indir"_s);
    _redownload_button->setAccessibleName(u"Uçuşu cihazdan yeniden indir"_s);
    ih->addWidget(_redownload_button, 0, Qt::AlignVCenter);
    _integrity_box->hide();
    v->addWidget(_integrity_box);

    // Metric tiles.
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(8);
    // The order is a contract: _update_tiles writes _metrics[0] to [3] as altitude, speed,
    // acceleration and duration, so reordering these rows means reordering those writes.
    const std::pair<const char *, const char *> tile_texts[] = {
        {"Maksimum irtifa", "Yerel uçuş örneklerindeki en yüksek ölçülen irtifa."},
        {"Maksimum hız", "Dikey hız örneklerinin mutlak maksimum değerinden hesaplanır."},
        {"Maksimum ivme", "İvme örneklerinin mutlak maksimum değerinden hesaplanır."},
        {"Toplam süre", "İlk ve son zaman örneği arasındaki süreden hesaplanır."},
    };
    for (const auto &[caption, description] : tile_texts) {
        // fromUtf8 is needed because the captions contain non-ASCII letters; a plain const char
        // conversion could garble them.
        auto *m = new FlightMetric(QString::fromUtf8(caption), QString::fromUtf8(description), _workspace);
        _metrics.append(m);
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
    _tabs = new QTabBar(toolbar);
    _tabs->setObjectName(u"flightTabs"_s);
    _tabs->setExpanding(true);
    _tabs->setDrawBase(false);
    // Tab indexes matter: _on_tab maps 0 to 2 onto FLIGHT_CHART_MODES, and both _on_tab and
    // _show_record treat index 3 as the GNSS tab.
    for (const char *t : {"İrtifa", "Hız", "İvme", "GNSS"})
        _tabs->addTab(QString::fromUtf8(t));
    _tabs->setAccessibleName(u"Grafik"_s);
    th->addWidget(_tabs, 1);
    pv->addWidget(toolbar);

    _legend = new QFrame(panel);
    _legend->setObjectName(u"flightEventLegend"_s);
    auto *grid = new QGridLayout(_legend);
    grid->setContentsMargins(10, 6, 10, 6);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    // Four toggles per grid row, so i = 5 lands at row 1, column 1. Each starts checked but
    // disabled with a dash until _update_legend finds an event with its label.
    for (int i = 0; i < EVENT_LABELS.size(); ++i) {
        const QString &label = EVENT_LABELS[i];
        auto *box = new QCheckBox(label + u" · —"_s, _legend);
        box->setObjectName(u"flightEventToggle"_s);
        box->setChecked(true);
        box->setEnabled(false);
        // The bare label is stored as a property because the visible text later gains a time
        // suffix; _update_legend and on_palette read the label back from here.
        box->setProperty("eventLabel", label);
        box->setToolTip(label + u" olay işaretini grafikte göster"_s);
        box->setAccessibleName(label + u" olay işaretini grafikte göster"_s);
        grid->addWidget(box, i / 4, i % 4, Qt::AlignLeft);
        _event_toggles.append(box);
        // The lambda captures the label by value. _chart is assigned further down, but the lambda
        // only runs on a toggle, after this method has finished.
        connect(box, &QCheckBox::toggled, this,
                [this, label](bool on) { _chart->set_event_visible(label, on); });
    }
    pv->addWidget(_legend);

    // The stack pages are 0 for the chart, 1 for the no-GNSS message and 2 for the GNSS view;
    // _on_tab and _show_record select them by these numbers.
    _analysis_stack = new QStackedWidget(panel);
    _analysis_stack->setObjectName(u"flightAnalysisStack"_s);
    _chart = new FlightTelemetryChart(_analysis_stack);
    _analysis_stack->addWidget(_chart);
    auto *unavailable = new QFrame(_analysis_stack);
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
    _analysis_stack->addWidget(unavailable);
    _gnss_view = new FlightGnssView(_analysis_stack);
    _analysis_stack->addWidget(_gnss_view);
    pv->addWidget(_analysis_stack, 1);
    v->addWidget(panel, 1);
    panel->setMinimumHeight(340);

    // Zoom buttons over the chart's top-right corner.
    _overlay = new QFrame(_chart);
    _overlay->setObjectName(u"flightChartOverlay"_s);
    auto *oh = new QHBoxLayout(_overlay);
    oh->setContentsMargins(0, 0, 0, 0);
    oh->setSpacing(4);
    _fit_button = new QPushButton(u"Sığdır"_s, _overlay);
    _fit_button->setObjectName(u"flightChartFit"_s);
    _fit_button->setFixedHeight(26);
    _fit_button->setMinimumWidth(66);
    _fit_button->setToolTip(u"Grafiği tüm kayda sığdır"_s);
    _fit_button->setAccessibleName(u"Grafiği tüm kayda sığdır"_s);
    _zoom_out_button = new QPushButton(u"−"_s, _overlay);
    _zoom_out_button->setObjectName(u"flightChartTool"_s);
    _zoom_out_button->setFixedSize(30, 26);
    _zoom_out_button->setToolTip(u"Grafiği uzaklaştır"_s);
    _zoom_out_button->setAccessibleName(u"Grafiği uzaklaştır"_s);
    _zoom_in_button = new QPushButton(u"+"_s, _overlay);
    _zoom_in_button->setObjectName(u"flightChartTool"_s);
    _zoom_in_button->setFixedSize(30, 26);
    _zoom_in_button->setToolTip(u"Grafiği yakınlaştır"_s);
    _zoom_in_button->setAccessibleName(u"Grafiği yakınlaştır"_s);
    for (QPushButton *b : {_fit_button, _zoom_out_button, _zoom_in_button}) {
        b->setCursor(Qt::PointingHandCursor);
        oh->addWidget(b);
    }
    // Without a parent layout, adjustSize is what gives the overlay the size of its three buttons;
    // raise keeps it drawn above the chart.
    _overlay->adjustSize();
    _overlay->raise();
    // The filter lets eventFilter move the overlay whenever the chart is resized or shown.
    _chart->installEventFilter(this);
    _view_stack->addWidget(_workspace);

    connect(_back_button, &QPushButton::clicked, this, &LogsPage::show_list);
    // Nothing happens when no flight is selected.
    connect(_redownload_button, &QPushButton::clicked, this, [this] {
        if (_selected)
            download_flight(*_selected);
    });
    connect(_csv_button, &QPushButton::clicked, this, [this] { export_record(ExportFormat::Csv); });
    connect(_raw_button, &QPushButton::clicked, this, [this] { export_record(ExportFormat::Json); });
    connect(_kml_button, &QPushButton::clicked, this, [this] { export_record(ExportFormat::Kml); });
    connect(_gpx_button, &QPushButton::clicked, this, [this] { export_record(ExportFormat::Gpx); });
    connect(_tabs, &QTabBar::currentChanged, this, &LogsPage::_on_tab);
    connect(_fit_button, &QPushButton::clicked, _chart, &FlightTelemetryChart::fit_view);
    connect(_zoom_in_button, &QPushButton::clicked, _chart, &FlightTelemetryChart::zoom_in);
    connect(_zoom_out_button, &QPushButton::clicked, _chart, &FlightTelemetryChart::zoom_out);
}

// ---- Analysis view ----------------------------------------------------------------

void LogsPage::_show_record()
{
    // Resolves the selected key to its library row, then to the row's local record if one exists.
    // _shown receives that record or nullopt, and export_record depends on it.
    const QString lang = _lang();
    const std::optional<FlightLibrary::Row> row = _selected ? _library->row(*_selected) : std::nullopt;
    const std::optional<LocalFlightRecord> record = row ? row->record : std::nullopt;
    _shown = record;
    // Without a local record there are two cases: the flight exists only on the device (title,
    // date and the device badge), or nothing is selected (placeholder texts, no badge). Both clear
    // the chart, the GNSS view, the legend and the tiles.
    if (!record) {
        if (row) {
            _record_title->setText(_t(u"Uçuş #"_s) + logs_flight_id_text(row->entry.flight_id));
            _record_meta->setText(logs_datetime_text(row->entry.start_unix, lang));
            _record_detail->setText(_t(u"Kayıt kaynağı: Halvek • Analiz için cihazdan indirin"_s));
            _record_badge->setText(_t(u"CİHAZDA"_s));
            _record_badge->show();
        } else {
            _record_title->setText(_t(u"Bir uçuş seçin"_s));
            _record_meta->setText(_t(u"Uçuş analizi için soldaki listeden bir kayıt seçin"_s));
            _record_detail->clear();
            _record_badge->hide();
        }
        _record_detail->setToolTip(_record_detail->text());
        _integrity_box->hide();
        _chart->set_samples({});
        _chart->set_events({});
        _gnss_view->set_slow_samples({});
        _update_legend({});
        _update_tiles(std::nullopt);
        // On the GNSS tab the cleared view has no track, so the no-GNSS page is shown.
        if (_tabs->currentIndex() == 3)
            _analysis_stack->setCurrentIndex(1);
        return;
    }
    _record_title->setText(_t(u"Uçuş #"_s) + logs_flight_id_text(record->flight_id()));
    _record_badge->setText(_t(u"YEREL KOPYA"_s));
    _record_badge->show();
    _record_meta->setText(logs_datetime_text(record->start_unix(), lang) + u"  •  "_s + _board_text(*row));
    const FlightMetrics &m = record->metrics();
    // The sample count is printed with no decimals, for example 1204 samples, and the unit word
    // follows the language.
    const QString samples_text = chart_number_text(double(record->samples().size()), 0, lang) +
                                 (lang == u"en"_s ? u" samples"_s : u" örnek"_s);
    const QString detail = _t(u"Kayıt kaynağı"_s) + u": "_s + record->source() + u"  •  "_s + samples_text +
                           u"  •  "_s + logs_metric_text(m.duration_s, u"sn"_s, 1, lang);
    _record_detail->setText(detail);
    _record_detail->setToolTip(detail);
    const QString warning = _t(integrity_warning_text(record->integrity()));
    _integrity_label->setText(warning);
    _integrity_label->setAccessibleName(warning);
    _integrity_box->setAccessibleDescription(warning);
    // An empty warning hides the box, so a complete record shows nothing.
    _integrity_box->setVisible(!warning.isEmpty());
    // Only the board that holds the flight can give it again.
    _redownload_button->setVisible(row->on_device);
    _chart->set_language(lang);
    _gnss_view->set_language(lang);
    _chart->set_samples(record->samples());
    _gnss_view->set_slow_samples(record->slow_samples());
    // Runs after set_slow_samples, so has_track already reflects the new record when the GNSS page
    // or the no-GNSS page is chosen.
    if (_tabs->currentIndex() == 3)
        _analysis_stack->setCurrentIndex(_gnss_view->has_track() ? 2 : 1);
    // The events are computed once and the same list goes to the chart and the legend, so markers
    // and legend times agree.
    const FlightEventList events = display_events(*record);
    _chart->set_events(events);
    _update_legend(events);
    _update_tiles(record);
}

// For each toggle, scans all events and keeps the last one with its label. Events at 1.20 s and
// 3.45 s with the same label give "label · 3.45 sn", or "≈3.45" when the event was calculated.
// Enabling a toggle leaves its checked state alone, so a marker the user hid stays hidden on the
// next record.
void LogsPage::_update_legend(const FlightEventList &events)
{
    const QString lang = _lang();
    for (QCheckBox *box : std::as_const(_event_toggles)) {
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

// With no record, every tile shows a dash. Otherwise it writes one decimal into the four tiles by
// fixed index, which assumes the four tiles built from tile_texts in that order.
void LogsPage::_update_tiles(const std::optional<LocalFlightRecord> &record)
{
    const QString lang = _lang();
    if (!record) {
        for (FlightMetric *m : std::as_const(_metrics))
            m->set_value(u"—"_s);
        return;
    }
    const FlightMetrics &m = record->metrics();
    _metrics[0]->set_value(logs_metric_text(m.maximum_altitude_m, u"m"_s, 1, lang));
    _metrics[1]->set_value(logs_metric_text(m.maximum_speed_ms, u"m/s"_s, 1, lang));
    _metrics[2]->set_value(logs_metric_text(m.maximum_acceleration_g, u"g"_s, 1, lang));
    _metrics[3]->set_value(logs_metric_text(m.duration_s, u"sn"_s, 1, lang));
}

// Indexes 0 to 2 pick a chart mode, show the chart page and show the legend. Any other index, 3
// for GNSS or -1 when no tab is current, shows the GNSS view or the no-GNSS message and hides the
// legend.
void LogsPage::_on_tab(int index)
{
    if (index >= 0 && index < 3) {
        _chart->set_mode(FLIGHT_CHART_MODES[size_t(index)].mode);
        _analysis_stack->setCurrentIndex(0);
        _legend->show();
    } else {
        _analysis_stack->setCurrentIndex(_gnss_view->has_track() ? 2 : 1);
        _legend->hide();
    }
}

// ---- Export -----------------------------------------------------------------------

void LogsPage::export_record(ExportFormat format)
{
    // Export is ignored while a download runs or when no local record is shown.
    if (_downloads->downloading() || !_shown)
        return;
    // Works on its own copy of the record shown when the command began.
    const LocalFlightRecord record = *_shown;
    const FlightDownloadController::ExportPlan plan =
        FlightDownloadController::export_plan(record.flight_id(), format);
    // With no chooser set, or with an empty path from a cancelled dialog, the method returns
    // without a notice.
    const QString path = _chooser ? _chooser(plan.dialog_title, plan.file_name, plan.filter) : QString();
    if (path.isEmpty())
        return;
    const FlightDownloadController::Notice notice =
        FlightDownloadController::export_to(record, format, path, [this](const QString &s) { return _t(s); });
    if (_notifier)
        _notifier(notice.title, notice.message, notice.severity);
}

void LogsPage::on_palette()
{
    // Reapplies the palette everywhere: the page tint, the compare view, each legend toggle, the
    // chart, the GNSS view and, through _fill_list, the list rows.
    _tint();
    _compare_view->attach_palette(palette_dict());
    const Palette &palette = palette_dict();
    const QString theme = palette_theme_name(palette);
    for (QCheckBox *box : std::as_const(_event_toggles)) {
        const QColor c = event_color(box->property("eventLabel").toString(), theme);
        const QColor disabled = palette.color(u"text_disabled"_s, QColor(u"#9AA7AE"_s));
        // The %1 placeholder is the event colour; %2 to %4 are its channels for a faint
        // background, so rgb(220, 60, 40) gives rgba(220, 60, 40, 0.10); %5 colours disabled
        // toggles.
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
    _chart->set_palette_map(palette);
    _gnss_view->set_palette_map(palette);
    _fill_list();
}

void LogsPage::_place_overlay()
{
    // Returns when called before the overlay exists.
    if (!_overlay)
        return;
    _overlay->adjustSize();
    // Keeps 16 px from the right edge and 10 px from the top: a 600 px chart with a 140 px overlay
    // gives x = 444. The max clamp stops a chart narrower than the overlay from pushing it past
    // the left edge.
    const int x = std::max(0, _chart->width() - _overlay->width() - 16);
    _overlay->move(x, 10);
    _overlay->raise();
}

bool LogsPage::eventFilter(QObject *watched, QEvent *event)
{
    // Only resizes and shows of the chart move the overlay; every event is still passed on to
    // BasePage, so nothing is consumed here.
    if (watched == _chart && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        _place_overlay();
    return BasePage::eventFilter(watched, event);
}

} // namespace tolvane
