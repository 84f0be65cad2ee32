/*
 * Runs the flight records page: it owns the flight archive, wraps it in a FlightLibrary model and
 * a FlightDownloadController, and shows them in a stacked view. The stack holds the list at index
 * 0, the analysis view at index 1 and the compare view after them. A library model reset throws
 * away and rebuilds every row widget. Signals from the download controller drive the progress box,
 * the status line and the enabled state of the buttons. The selection is kept both by library key
 * and by archived record key, so it survives a row changing key. All texts start as Turkish source
 * and go through _t, and refresh re-renders them when the interface language has changed.
 */
#include "ui/pages/logs.h"

#include "core/device_service.h"
#include "prefs/app_settings.h"
#include "prefs/settings_model.h"
#include "text/display_text.h"
#include "text/i18n.h"
#include "ui/pages/flight_compare.h"
#include "ui/resources.h"
#include "ui/translation_pass.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/components.h"
#include "ui/widgets/dialogs.h"
#include "ui/widgets/flight_chart.h"
#include "ui/widgets/flight_gnss_view.h"
#include "ui/widgets/live_notice.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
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

// Page width below which resizeEvent switches to compact margins and marks the tab bar compact.
// The switch happens only when the width crosses this value, not on every resize.
constexpr int COMPACT_WIDTH = 1040;

// Month abbreviations indexed by month minus one, with twelve entries in each table.
// logs_datetime_text uses the English table only when the language is "en".
const char *const MONTHS_TR[] = {"Oca", "Şub", "Mar", "Nis", "May", "Haz",
                                 "Tem", "Ağu", "Eyl", "Eki", "Kas", "Ara"};
const char *const MONTHS_EN[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Maps a list entry's status code to Turkish source text. Code 0 and code 1 each have their own
// text, and any other value gets the unknown text. Callers pass the result through _t.
QString status_text(qint64 status)
{
    if (status == 0)
        return u"Tamamlandı"_s;
    if (status == 1)
        return u"Aktif kayıt"_s;
    return u"Bilinmiyor"_s;
}

// Builds one of the page's text buttons with a pointing-hand cursor and 15×15 icon size. The icons
// themselves are set later by _tint.
QPushButton *page_button(const QString &text, const QString &object_name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(object_name);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(15, 15));
    return b;
}

} // namespace

// Rows and the download outcome text both use this, so a flight number looks the same everywhere
// on the page.
QString logs_flight_id_text(qint64 flight_id)
{
    return format_flight_id(flight_id);
}

// Zero means no start time is known and gives a dash. Otherwise the time is converted to local
// time and laid out as day, month abbreviation, year, then hour and minute padded to two digits,
// so 9:05 shows as "09:05".
QString logs_datetime_text(qint64 unix_seconds, const QString &language)
{
    if (unix_seconds == 0)
        return u"—"_s;
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(unix_seconds).toLocalTime();
    // QDate::month() runs from 1 to 12, so m indexes the twelve-entry tables at 0 to 11.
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
    // An empty optional gives a dash. Otherwise only the unit "sn" changes, becoming "s" in
    // English, and other units pass through. The number and its decimal separator come from
    // chart_number_text; for example, 125 with unit "sn", 0 decimals and "en" gives "125 s".
    if (!value)
        return u"—"_s;
    const QString shown_unit = unit == u"sn"_s && language == u"en"_s ? u"s"_s : unit;
    return chart_number_text(*value, decimals, language) + u' ' + shown_unit;
}

// Uses binary steps. Below 1024 the count is shown in B with no decimals, below 1048576 in KiB
// with one decimal, and from there on in MiB with two decimals. For example, 49152 bytes is 49152
// / 1024 = 48, shown as 48.0 KiB with the language's separator.
QString logs_bytes_text(qint64 bytes, const QString &language)
{
    if (bytes < 1024)
        return chart_number_text(double(bytes), 0, language) + u" B"_s;
    if (bytes < 1024 * 1024)
        return chart_number_text(double(bytes) / 1024.0, 1, language) + u" KiB"_s;
    return chart_number_text(double(bytes) / (1024.0 * 1024.0), 2, language) + u" MiB"_s;
}

// ---- LogsPage ---------------------------------------------------------------------

LogsPage::LogsPage(const PageContext &context, QWidget *parent) : BasePage(context, parent)
{
    set_title(u"Uçuş Kayıtları"_s);
    set_subtitle(u"Halvek uçuş kayıtlarını indirin, inceleyin ve dışa aktarın"_s);
    // The default chooser translates the dialog title at call time, so it follows the current
    // language. Both defaults can be replaced through set_save_chooser and set_notifier. build
    // runs after both are in place, so nothing set up there ever sees an empty callable.
    _chooser = [this](const QString &title, const QString &proposed, const QString &filter) {
        return QFileDialog::getSaveFileName(this, _t(title), proposed, filter);
    };
    _notifier = [this](const QString &title, const QString &message, const QString &severity) {
        notify(this, title, message, severity);
    };
    build();
}

// _downloads exists from the constructor on, because build runs there. This call only forwards the
// clock the controller uses to work out its rate.
void LogsPage::set_clock(std::function<double()> clock)
{
    _downloads->set_clock(std::move(clock));
}

QString LogsPage::_lang() const
{
    // Turkish is the fallback: anything other than a language manager that reports English gives
    // "tr".
    return language_manager() && language_manager()->is_english() ? u"en"_s : u"tr"_s;
}

QString LogsPage::_t(const QString &turkish) const
{
    // Every literal in this file is Turkish source text, and translate is called only for English.
    return _lang() == u"en"_s ? translate(turkish, u"en"_s) : turkish;
}

bool LogsPage::_connected() const
{
    return _downloads->connected();
}

// Labels a row's board. A nonzero serial is zero-padded to four digits, so serial 7 becomes
// "0007". Otherwise the first eight characters of the device id are used; failing both, the
// unknown-board text. The row's source and " · " are put in front.
QString LogsPage::_board_text(const FlightLibrary::Row &row) const
{
    QString board;
    if (row.board_serial != 0)
        board = _t(u"Kart"_s) + u' ' + u"%1"_s.arg(row.board_serial, 4, 10, QLatin1Char('0'));
    else if (!row.device_id.isEmpty())
        board = _t(u"İmzasız"_s) + u' ' + row.device_id.left(8);
    else
        board = _t(u"Kart bilinmiyor"_s);
    return row.source + u" · "_s + board;
}

void LogsPage::build()
{
    // The page owns the archive. The library and the download controller only get its raw pointer.
    _archive = std::make_unique<FlightArchive>();
    // The count of moved legacy records is kept for legacy_moved() and printed only when it is
    // positive.
    _legacy_moved = _archive->move_legacy();
    if (_legacy_moved > 0)
        std::printf("[Tolvane] %d adet kart bilgisiz eski uçuş kaydı legacy klasörüne taşındı\n",
                    _legacy_moved);
    _library = new FlightLibrary(_archive.get(), this);
    _downloads = new FlightDownloadController(service(), _archive.get(), _library, this);
    // The controller calls this predicate whenever it needs to know, so the current auto-archive
    // setting is read each time. With no settings object, archiving is on.
    _downloads->set_archiving([this] {
        return !app_settings() || app_settings()->flag(QLatin1StringView(KEY_AUTO_ARCHIVE_FLIGHTS));
    });

    body()->setContentsMargins(18, 14, 18, 14);
    // The order in which pages are added matters. The list is added first and the analysis view
    // second, and analysis_shown, inspect_flight and show_list rely on indexes 0 and 1.
    _view_stack = new QStackedWidget(canvas());
    _view_stack->setObjectName(u"flightViewStack"_s);
    body()->addWidget(_view_stack, 1);
    _build_list_view();
    _build_analysis_view();
    // The compare view, opened by the page's own compare request.
    _compare_view = new FlightCompareView(language_manager(), units(), _view_stack);
    _view_stack->addWidget(_compare_view);
    // The compare view forwards through the page's current callables rather than copies of them. A
    // later set_notifier or set_save_chooser therefore also reaches the compare view, and an empty
    // chooser reads as a cancelled dialog.
    _compare_view->set_notifier(
        [this](const QString &title, const QString &message, const QString &severity) {
            if (_notifier)
                _notifier(title, message, severity);
        });
    _compare_view->set_save_chooser([this](const QString &title, const QString &name, const QString &filter) {
        return _chooser ? _chooser(title, name, filter) : QString();
    });
    // The view switches only when open_keys succeeds. Otherwise the list stays in front.
    connect(this, &LogsPage::compare_requested, this, [this](const QStringList &keys) {
        if (_compare_view->open_keys(keys, *_archive))
            _view_stack->setCurrentWidget(_compare_view);
    });
    connect(_compare_view, &FlightCompareView::backRequested, this, &LogsPage::show_list);
    _view_stack->setCurrentIndex(0);

    // A model reset rebuilds every row, while compareChanged only refreshes the compare marks on
    // the existing rows.
    connect(_library, &QAbstractItemModel::modelReset, this, &LogsPage::_on_library_reset);
    connect(_library, &FlightLibrary::compareChanged, this, &LogsPage::_update_compare);
    connect(_downloads, &FlightDownloadController::downloadStarted, this, &LogsPage::_on_started);
    connect(_downloads, &FlightDownloadController::progressChanged, this, &LogsPage::_on_progress);
    connect(_downloads, &FlightDownloadController::downloadStored, this, &LogsPage::_on_stored);
    connect(_downloads, &FlightDownloadController::downloadFailed, this, &LogsPage::_on_failed);
    connect(_downloads, &FlightDownloadController::stateChanged, this, &LogsPage::_on_download_state);
    connect(_downloads, &FlightDownloadController::connectionChanged, this, [this] { _update_buttons(); });

    // After the first refresh, _render_texts fills the list in the current language.
    // _rendered_language records that language so refresh() can notice a change.
    _downloads->refresh();
    _rendered_language = _lang();
    _render_texts();
}

void LogsPage::_build_list_view()
{
    auto *page = new QWidget(_view_stack);
    auto *h = new QHBoxLayout(page);
    h->setContentsMargins(0, 0, 0, 0);
    // The panel sits between two stretches in the ratio 1:8:1 and is capped at 880 pixels wide, so
    // it stays centered on wide pages.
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
    // Placeholder text only; each _fill_list overwrites it with the real counts.
    _count_label = new QLabel(u"0 kayıt"_s, panel);
    _count_label->setObjectName(u"flightListCount"_s);
    v->addWidget(_count_label);
    auto *actions = new QHBoxLayout;
    _refresh_button = page_button(u"Yenile"_s, u"ghost"_s, panel);
    _refresh_button->setToolTip(u"Uçuş listesini yenile"_s);
    _refresh_button->setAccessibleName(u"Uçuş listesini yenile"_s);
    actions->addWidget(_refresh_button);
    actions->addStretch(1);
    _compare_button = page_button(u"Karşılaştır"_s, u"ghost"_s, panel);
    _compare_button->setAccessibleName(u"Karşılaştır"_s);
    actions->addWidget(_compare_button);
    v->addLayout(actions);

    // The rows, in a scrolling column.
    _scroll = new QScrollArea(panel);
    _scroll->setObjectName(u"flightListScroll"_s);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setFocusPolicy(Qt::NoFocus);
    install_flight_list_accessibility();
    _list = new QWidget(_scroll);
    _list->setObjectName(u"flightList"_s);
    _list->setAccessibleName(u"Uçuş Listesi"_s);
    _list_layout = new QVBoxLayout(_list);
    _list_layout->setContentsMargins(0, 0, 0, 0);
    _list_layout->setSpacing(4);
    // This stretch stays last because _fill_list inserts rows at indexes counting up from 0, which
    // keeps the rows packed at the top.
    _list_layout->addStretch(1);
    _scroll->setWidget(_list);
    v->addWidget(_scroll, 1);

    // Nothing to list: what to do about it.
    _empty = new QFrame(panel);
    _empty->setObjectName(u"flightEmpty"_s);
    auto *ev = new QVBoxLayout(_empty);
    ev->setContentsMargins(24, 32, 24, 32);
    ev->setSpacing(6);
    ev->addStretch(1);
    _empty_title = new QLabel(_empty);
    _empty_title->setObjectName(u"flightEmptyTitle"_s);
    _empty_title->setAlignment(Qt::AlignCenter);
    _empty_text = new QLabel(_empty);
    _empty_text->setObjectName(u"flightEmptyText"_s);
    _empty_text->setAlignment(Qt::AlignCenter);
    _empty_text->setWordWrap(true);
    ev->addWidget(_empty_title);
    ev->addWidget(_empty_text);
    ev->addStretch(2);
    _empty->hide();
    v->addWidget(_empty, 1);

    // Download progress: the bar, then bytes, rate and time left, and the
    // way out.
    _progress_box = new QFrame(panel);
    _progress_box->setObjectName(u"flightProgressBox"_s);
    auto *pv = new QVBoxLayout(_progress_box);
    pv->setContentsMargins(0, 0, 0, 0);
    pv->setSpacing(4);
    _progress_bar = new QProgressBar(_progress_box);
    _progress_bar->setObjectName(u"flightProgress"_s);
    _progress_bar->setTextVisible(true);
    _progress_bar->setAccessibleName(u"İndirme ilerlemesi"_s);
    pv->addWidget(_progress_bar);
    auto *ph = new QHBoxLayout;
    _progress_detail = new QLabel(_progress_box);
    _progress_detail->setObjectName(u"flightProgressDetail"_s);
    ph->addWidget(_progress_detail, 1);
    _cancel_button = page_button(u"İndirmeyi durdur"_s, u"ghost"_s, _progress_box);
    _cancel_button->setToolTip(u"İndirmeyi durdur; hiçbir şey kaydedilmez"_s);
    _cancel_button->setAccessibleName(u"İndirmeyi durdur; hiçbir şey kaydedilmez"_s);
    ph->addWidget(_cancel_button);
    pv->addLayout(ph);
    _progress_box->hide();
    v->addWidget(_progress_box);

    // The outcome of the last download, told to a screen reader as it comes.
    auto *status = new StatusLabel(QString(), panel);
    status->setObjectName(u"flightDownloadStatus"_s);
    status->setWordWrap(true);
    status->hide();
    _status = status;
    v->addWidget(_status);
    _view_stack->addWidget(page);

    connect(_refresh_button, &QPushButton::clicked, this, &LogsPage::refresh_list);
    connect(_cancel_button, &QPushButton::clicked, this, &LogsPage::cancel_download);
    connect(_compare_button, &QPushButton::clicked, this, &LogsPage::request_compare);
}

// ---- The list ---------------------------------------------------------------------

void LogsPage::_on_library_reset()
{
    // Chooses the selection to restore after a reset, in this order. First the same key, if it is
    // still listed. Next, the key that now carries the same archived copy. Then the first row. If
    // the list is empty, nothing is selected.
    const std::optional<QString> remembered = _selected;
    _fill_list();
    std::optional<QString> next;
    if (remembered && _library->row_of(*remembered) >= 0)
        next = remembered;
    else if (!_selected_record.isEmpty() && !_library->key_of_record(_selected_record).isEmpty())
        next = _library->key_of_record(_selected_record); // the same copy under the other key
    else if (!_library->rows().isEmpty())
        next = _library->rows().first().key;
    select_flight(next);
    _update_buttons();
}

void LogsPage::_fill_list()
{
    const QString lang = _lang();
    // Built once per fill and shared by every row. The boolean tells the rows that the interface
    // is in English.
    const FlightListRow::Texts texts{_t(u"İndir"_s),
                                     _t(u"Uçuşu cihazdan indirip incele"_s),
                                     _t(u"İndirildi"_s),
                                     _t(u"Uçuşun yerel kopyası bu bilgisayarda"_s),
                                     _t(u"Uçuş incele"_s),
                                     _t(u"Uçuşun analiz ekranını aç"_s),
                                     lang == u"en"_s,
                                     _t(u"Yeniden indir"_s),
                                     _t(u"Uçuşu cihazdan yeniden indir"_s),
                                     _t(u"Karşılaştır"_s),
                                     _t(u"Karşılaştırmaya ekle"_s)};
    // A row that had the keyboard keeps it in its new form.
    QString focused;
    // Remembers the key of the row that holds keyboard focus, so the rebuilt row with the same key
    // can take focus back at the end.
    QWidget *focus = QApplication::focusWidget();
    for (FlightListRow *row : std::as_const(_rows)) {
        if (focus && (focus == row || row->isAncestorOf(focus)))
            focused = row->key();
        // Deleted later: the row may be the sender of the call that led here.
        row->hide();
        _list_layout->removeWidget(row);
        // Unparenting removes the old row from _list's children straight away. findChildren and
        // the layout then see only the new rows, while the actual deletion waits for the event
        // loop.
        row->setParent(nullptr);
        row->deleteLater();
    }
    _rows.clear();
    // A row shows the Downloading state only when it is a device row and its flight id matches the
    // running download.
    const std::optional<qint64> downloading = _downloads->downloading();
    _row_shows_download = false;
    const bool connected = _connected();
    // The tab chain starts at the compare button, so Tab goes from the header actions into the
    // first row.
    QWidget *previous = _compare_button;
    int index = 0;
    for (const FlightLibrary::Row &r : _library->rows()) {
        const FlightListEntry &e = r.entry;
        const QString title = _t(u"Uçuş #"_s) + logs_flight_id_text(e.flight_id);
        const QString date = logs_datetime_text(e.start_unix, lang) + u"  •  "_s + _board_text(r);
        // A duration or maximum altitude of zero is treated as having no value and shows as a
        // dash.
        const QString summary =
            logs_metric_text(e.duration_s ? std::optional<double>(e.duration_s) : std::nullopt, u"sn"_s, 0,
                             lang) +
            u"  •  "_s +
            logs_metric_text(e.max_alt_m ? std::optional<double>(e.max_alt_m) : std::nullopt, u"m"_s, 0,
                             lang) +
            u"  •  "_s + _t(status_text(e.status));
        // The downloading state takes precedence, then a local copy, then device only. For
        // example, a flight that is both archived and on the board, and is not downloading, shows
        // as Local.
        const bool is_downloading = r.on_device && downloading == e.flight_id;
        const FlightListRow::State state = is_downloading ? FlightListRow::State::Downloading
                                           : r.record     ? FlightListRow::State::Local
                                                          : FlightListRow::State::Device;
        auto *row = new FlightListRow(r.key, e.flight_id, title, date, summary, state, texts, _list);
        if (is_downloading) {
            // A refill during a download restores the current percent on the new row. The flag
            // makes _on_download_state refill the list once the download ends.
            row->set_download_progress(_downloads->progress().percent);
            _row_shows_download = true;
        }
        // Only a local copy can carry an integrity warning. The warning is translated here and
        // also appended to the row's accessible name.
        const QString warning = r.record ? _t(integrity_warning_text(r.record->integrity())) : QString();
        if (!warning.isEmpty()) {
            row->set_incomplete(warning, texts);
            // Only the board that holds the flight can give it again.
            if (!r.on_device)
                row->findChild<QPushButton *>(u"flightRowDownload"_s)->hide();
        }
        // The main action is enabled when there is a local copy to open, or when the flight is on
        // a connected board and can be downloaded. This is the same test _activate uses.
        row->set_main_action(r.record.has_value() || (r.on_device && connected));
        // What a screen reader announces for the row.
        row->setAccessibleName(
            title + u", "_s + date + u", "_s + summary +
            (r.record ? u", "_s + (warning.isEmpty() ? texts.downloaded : warning) : QString()));
        if (!palette_dict().isEmpty())
            row->attach_palette(palette_dict());
        // index++ keeps the rows in library order, ahead of the trailing stretch.
        _list_layout->insertWidget(index++, row);
        row->show();
        // _rows is keyed by library key, and every later lookup by key goes through this map.
        _rows.insert(r.key, row);
        connect(row, &FlightListRow::selectRequested, this,
                [this](const QString &key) { select_flight(key); });
        connect(row, &FlightListRow::activateRequested, this, &LogsPage::_activate);
        connect(row, &FlightListRow::moveRequested, this, &LogsPage::_move_focus);
        connect(row, &FlightListRow::downloadRequested, this, &LogsPage::download_flight);
        connect(row, &FlightListRow::inspectRequested, this, &LogsPage::inspect_flight);
        connect(row, &FlightListRow::compareToggled, this, &LogsPage::choose_for_compare);
        // Tab goes from row to row through each row's buttons.
        QWidget::setTabOrder(previous, row);
        previous = row;
        for (QWidget *child : row->findChildren<QWidget *>()) {
            if (child->focusPolicy() & Qt::TabFocus) {
                QWidget::setTabOrder(previous, child);
                previous = child;
            }
        }
    }
    const bool empty = _library->rows().isEmpty();
    _scroll->setVisible(!empty);
    _empty->setVisible(empty);
    _empty_title->setText(_t(u"Henüz uçuş kaydı yok"_s));
    _empty_text->setText(
        connected
            ? _t(u"Bağlı cihazda uçuş kaydı yok ve bu bilgisayara indirilmiş uçuş bulunmuyor."_s)
            : _t(u"Uçuşları indirmek için bir Halvek cihazı bağlayın. İndirilen uçuşlar bu bilgisayarda "
                 "saklanır ve cihaz olmadan da burada listelenir."_s));
    // Three counts: the rows shown, the flights with local copies and the flights on the device,
    // all taken from the library.
    const int shown = int(_library->rows().size());
    const int local = _library->local_count();
    const int device = _library->device_count();
    _count_label->setText(lang == u"en"_s
                              ? u"%1 shown · %2 local · %3 device"_s.arg(shown).arg(local).arg(device)
                              : u"%1 gösteriliyor · %2 yerel · %3 cihaz"_s.arg(shown).arg(local).arg(device));
    // New rows start unselected, so the selection mark is applied again from _selected.
    for (FlightListRow *row : std::as_const(_rows))
        row->set_selected(_selected == row->key());
    _update_compare();
    // value returns null when no row had focus or its key is no longer listed. Focus is therefore
    // restored only to a row listed again under the same key.
    if (FlightListRow *row = _rows.value(focused))
        row->setFocus(Qt::OtherFocusReason);
}

// A key the library does not list is treated as no selection. The archived copy's key is also
// recorded, so _on_library_reset can find the flight again under a different key.
void LogsPage::select_flight(std::optional<QString> key)
{
    if (key && _library->row_of(*key) < 0)
        key.reset();
    _selected = key;
    _selected_record.clear();
    if (key) {
        const std::optional<FlightLibrary::Row> row = _library->row(*key);
        // The row_of check above guarantees that the row exists for a key that is still set.
        if (row->record)
            _selected_record = row->record->key();
    }
    for (FlightListRow *row : std::as_const(_rows))
        row->set_selected(_selected == row->key());
    if (key) {
        // Scrolls just enough to show the row, with a vertical margin of 4.
        if (FlightListRow *row = _rows.value(*key))
            _scroll->ensureWidgetVisible(row, 0, 4);
    }
    // The analysis content and the button states both follow the new selection.
    _show_record();
    _update_buttons();
}

void LogsPage::_activate(const QString &key)
{
    // This is what Enter does on a row: open a local copy, otherwise start a download when the
    // flight is on a connected board, otherwise nothing.
    const std::optional<FlightLibrary::Row> row = _library->row(key);
    if (!row)
        return;
    if (row->record)
        inspect_flight(key);
    else if (row->on_device && _connected())
        download_flight(key);
}

void LogsPage::_move_focus(const QString &key, int step)
{
    const int from = _library->row_of(key);
    if (from < 0)
        return;
    // from is valid here, so the list is not empty and the upper bound is at least 0. The step is
    // clamped at both ends; for example, with 5 rows, step +1 from index 4 stays at 4. Moving
    // focus also changes the selection.
    const int to = std::clamp(from + step, 0, int(_library->rows().size()) - 1);
    if (FlightListRow *row = _rows.value(_library->rows()[to].key)) {
        row->setFocus(Qt::OtherFocusReason);
        select_flight(row->key());
    }
}

void LogsPage::inspect_flight(const QString &key)
{
    const std::optional<FlightLibrary::Row> row = _library->row(key);
    // Rows that exist only on the device have nothing to inspect and are ignored.
    if (!row || !row->record)
        return;
    select_flight(key);
    // The keyboard follows to the view it opened.
    QWidget *focus = QApplication::focusWidget();
    // Focus moves to the back button only when it came from the list page, so a call made from
    // elsewhere leaves focus where it is.
    const bool from_list = focus && _view_stack->widget(0)->isAncestorOf(focus);
    _view_stack->setCurrentIndex(1);
    if (from_list)
        _back_button->setFocus(Qt::OtherFocusReason);
    // Deferred to the next event loop pass, so the newly current page has its geometry before the
    // canvas is fitted and the overlay is placed.
    QTimer::singleShot(0, this, [this] {
        fit_canvas_to_viewport();
        _place_overlay();
    });
}

void LogsPage::show_list()
{
    QWidget *focus = QApplication::focusWidget();
    // Focus returns to the selected row only when it was inside the analysis workspace. A back
    // request from the compare view calls this too, but leaves focus alone.
    const bool from_analysis = focus && _workspace->isAncestorOf(focus);
    _view_stack->setCurrentIndex(0);
    // Back on the row of the flight that was open.
    if (FlightListRow *row = _selected ? _rows.value(*_selected) : nullptr; row && from_analysis)
        row->setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, this, [this] { fit_canvas_to_viewport(); });
}

bool LogsPage::analysis_shown() const
{
    return _view_stack->currentIndex() == 1;
}

void LogsPage::refresh_list()
{
    _downloads->refresh();
}

// ---- Comparison -------------------------------------------------------------------

void LogsPage::choose_for_compare(const QString &key, bool chosen)
{
    // The library holds the set of chosen flights; rows only mirror it through _update_compare.
    _library->set_compare_chosen(key, chosen);
    // A refused choice (a fifth flight) shows as it was.
    _update_compare();
}

void LogsPage::request_compare()
{
    // Ignored unless the library reports the choice is ready. The keys are passed in the library's
    // order.
    if (!_library->compare_ready())
        return;
    emit compare_requested(_library->compare_keys());
}

void LogsPage::_update_compare()
{
    const bool full = _library->compare_full();
    const QString hint = _t(u"Karşılaştırmak için 2 ile 4 arasında yerel uçuş seçin"_s);
    const QString full_hint = _t(u"En fazla 4 uçuş karşılaştırılabilir"_s);
    for (FlightListRow *row : std::as_const(_rows)) {
        const std::optional<FlightLibrary::Row> r = _library->row(row->key());
        const bool chosen = _library->compare_chosen(row->key());
        // The compare control appears only on archived rows. Once the set is full, unchosen rows
        // are disabled and carry the at-most-four hint, while chosen rows stay enabled so they can
        // be dropped. For example, with four chosen, a fifth row is disabled.
        row->set_compare(r && r->archived(), chosen, chosen || !full, full && !chosen ? full_hint : hint);
    }
    const int count = _library->compare_count();
    _compare_button->setEnabled(_library->compare_ready());
    // The button shows the count once anything is chosen, for example the compare text followed by
    // " (3)" for three flights. Its accessible name leaves the count out.
    _compare_button->setText(count > 0 ? _t(u"Karşılaştır"_s) + u" (%1)"_s.arg(count) : _t(u"Karşılaştır"_s));
    _compare_button->setAccessibleName(_t(u"Karşılaştır"_s));
    _compare_button->setToolTip(hint);
    _compare_button->setAccessibleDescription(hint);
}

// ---- Download ---------------------------------------------------------------------

void LogsPage::download_flight(const QString &key)
{
    const std::optional<FlightLibrary::Row> row = _library->row(key);
    // Only rows present on the device can be downloaded. The controller is addressed by flight id,
    // not by row key.
    if (!row || !row->on_device)
        return;
    _downloads->start(row->entry.flight_id);
}

void LogsPage::_on_started(qint64 flight_id)
{
    // device_key maps the flight id to its device row. Progress nullopt puts that row into an
    // indeterminate state.
    if (FlightListRow *row = _rows.value(_library->device_key(flight_id))) {
        // The button about to be disabled hands the keyboard to its row,
        // not to whatever comes next in the window.
        if (row->isAncestorOf(QApplication::focusWidget()))
            row->setFocus(Qt::OtherFocusReason);
        row->set_download_progress(std::nullopt);
    }
    _row_shows_download = true;
    // A range of 0 to 0 makes QProgressBar show a busy indicator until the first percent arrives.
    _progress_bar->setRange(0, 0);
    _progress_bar->setFormat(_t(u"Uçuş kaydı indiriliyor..."_s));
    _progress_detail->setText(QString());
    _progress_box->show();
    // A new download clears the previous outcome and hides its line, so the status never reports
    // an older result.
    _outcome.reset();
    _status->hide();
    announce(_status, _t(u"Uçuş kaydı indiriliyor..."_s));
    _update_buttons();
}

void LogsPage::_on_progress()
{
    const std::optional<qint64> flight = _downloads->downloading();
    if (!flight)
        return;
    const FlightDownloadController::Progress p = _downloads->progress();
    const QString lang = _lang();
    QStringList parts;
    // With a percent, the bar becomes determinate and the detail shows "received / total"; without
    // one, only the received bytes. For example, 524288 of 1048576 bytes at 102400 B/s with 5
    // seconds left reads roughly "512.0 KiB / 1.00 MiB · 100.0 KiB/s · 5 s left".
    if (p.percent) {
        _progress_bar->setRange(0, 100);
        _progress_bar->setValue(*p.percent);
        _progress_bar->setFormat(lang == u"en"_s ? u"Downloading · %1%"_s.arg(*p.percent)
                                                 : u"İndiriliyor · %"_s + QString::number(*p.percent));
        parts << logs_bytes_text(p.received, lang) + u" / "_s + logs_bytes_text(p.total, lang);
    } else {
        parts << logs_bytes_text(p.received, lang);
    }
    // The rate is shown only when it is positive, and the time left only when it is also at least
    // 0.
    if (p.rate > 0) {
        parts << logs_bytes_text(qint64(p.rate), lang) + u"/s"_s;
        if (p.seconds_left >= 0)
            parts << (lang == u"en"_s ? u"%1 s left"_s.arg(p.seconds_left)
                                      : u"%1 sn kaldı"_s.arg(p.seconds_left));
    }
    _progress_detail->setText(parts.join(u" · "_s));
    // Copies the detail into the accessible description, so a screen reader gets the same numbers.
    _progress_bar->setAccessibleDescription(_progress_detail->text());
    if (FlightListRow *row = _rows.value(_library->device_key(*flight)))
        row->set_download_progress(p.percent);
}

void LogsPage::cancel_download()
{
    _downloads->cancel();
}

void LogsPage::_on_download_state()
{
    // When no download is running, the box and the bar are reset. The list is refilled only if a
    // row was showing the download, so ordinary state changes do not rebuild the rows.
    if (!_downloads->downloading()) {
        _progress_box->hide();
        _progress_bar->setRange(0, 100);
        _progress_bar->setValue(0);
        // A row still showing the download returns to what it was.
        if (_row_shows_download) {
            _row_shows_download = false;
            _fill_list();
        }
    }
    // Called in every state, since being busy, connected or draining all affect the buttons.
    _update_buttons();
}

QString LogsPage::_outcome_text() const
{
    // Built from the stored outcome at call time, so _render_texts can re-word it after a language
    // switch. On success it names the flight and adds any integrity warning.
    if (!_outcome)
        return {};
    if (_outcome->ok) {
        QString text = _t(u"İndirme tamamlandı"_s) + u": "_s + _t(u"Uçuş #"_s) +
                       logs_flight_id_text(_outcome->flight_id);
        // A copy with records missing is stored, but not as a whole flight.
        if (!_outcome->warning.isEmpty())
            text += u" · "_s + _t(_outcome->warning);
        return text;
    }
    QString message = _t(turkish_display_text(_outcome->text));
    if (!_outcome->detail.isEmpty())
        message += u": "_s + _outcome->detail;
    return _t(u"İndirme başarısız"_s) + u": "_s + message;
}

void LogsPage::_show_outcome(bool urgent)
{
    _status->setText(_outcome_text());
    _status->setVisible(_outcome.has_value());
    // The urgent flag is passed through to announce. With no outcome, the status line is hidden.
    announce(_status, _status->text(), urgent);
}

void LogsPage::_on_stored(qint64 flight_id, const QString &key, bool started_here)
{
    // The stored copy becomes the selection before the outcome is built, so the warning is read
    // from that copy's integrity.
    select_flight(key);
    _update_buttons();
    const std::optional<FlightLibrary::Row> row = _library->row(key);
    const QString warning = row && row->record ? integrity_warning_text(row->record->integrity()) : QString();
    _outcome = Outcome{true, flight_id, {}, {}, warning};
    // Success is announced as urgent only when the stored copy carries a warning.
    _show_outcome(!warning.isEmpty());
    // Only downloads started from this page open the analysis view on their own.
    if (started_here)
        inspect_flight(key);
}

void LogsPage::_on_failed(qint64 flight_id, const QString &text, const QString &detail)
{
    _update_buttons();
    _outcome = Outcome{false, flight_id, text, detail, {}};
    // A failure is always announced as urgent. It also raises a warning notice with the same
    // message when a notifier is set.
    _show_outcome(true);
    QString message = _t(turkish_display_text(text));
    if (!detail.isEmpty())
        message += u": "_s + detail;
    if (_notifier)
        _notifier(_t(u"İndirme başarısız"_s), message, u"warn"_s);
}

// ---- Buttons ----------------------------------------------------------------------

void LogsPage::_update_buttons()
{
    // Exports need a local copy of the selection and no running download. Refresh is disabled
    // while a download runs. Row download buttons also need a connection and no draining, and
    // incomplete rows get the re-download hint.
    const bool busy = _downloads->downloading().has_value();
    const bool draining = _downloads->draining();
    const std::optional<FlightLibrary::Row> selected = _selected ? _library->row(*_selected) : std::nullopt;
    const bool local = selected && selected->record;
    for (QPushButton *b : {_csv_button, _raw_button, _kml_button, _gpx_button})
        b->setEnabled(local && !busy);
    _refresh_button->setEnabled(!busy);
    const bool connected = _connected();
    const QString connect_hint = _t(u"İndirmek için Halvek cihazına bağlanın"_s);
    const QString hint = connected ? _t(u"Uçuşu cihazdan indirip incele"_s) : connect_hint;
    const QString again_hint = connected ? _t(u"Uçuşu cihazdan yeniden indir"_s) : connect_hint;
    for (FlightListRow *row : std::as_const(_rows)) {
        row->set_download_enabled(connected && !busy && !draining, row->incomplete() ? again_hint : hint);
        row->set_inspect_enabled(!busy);
    }
    // The re-download button also requires that the selected flight is on the device. For example,
    // a local-only selection leaves it disabled even when connected and idle.
    _redownload_button->setEnabled(connected && !busy && !draining && selected && selected->on_device);
    _redownload_button->setToolTip(connected ? _t(u"Uçuşu cihazdan yeniden indir"_s) : connect_hint);
}

// ---- Refresh, palette, layout -----------------------------------------------------

void LogsPage::refresh()
{
    // Texts are re-rendered only when the language differs from the last render; buttons are
    // updated on every refresh.
    if (_lang() != _rendered_language) {
        _rendered_language = _lang();
        _render_texts();
    }
    _update_buttons();
}

void LogsPage::_render_texts()
{
    // Texts are redone in this order: the outcome line, the list, the record view, the metric
    // captions, then the tiles.
    if (_outcome)
        _show_outcome(false);
    _fill_list();
    _show_record();
    for (FlightMetric *m : std::as_const(_metrics))
        m->retranslate([this](const QString &s) { return _t(s); });
    _update_tiles(_shown);
    // _on_progress is re-run only after some bytes have arrived. Until then the bar keeps the busy
    // state that _on_started gave it.
    if (_downloads->downloading() && _downloads->progress().received > 0)
        _on_progress();
}

void LogsPage::_tint()
{
    // Each button icon is re-fetched for the palette's theme name. Icon titles and the integrity
    // box's icons are also given the new palette.
    const QString theme = palette_theme_name(palette_dict());
    _refresh_button->setIcon(themed_icon(u"arrow-clockwise"_s, theme));
    _compare_button->setIcon(themed_icon(u"bar-chart-line"_s, theme));
    _back_button->setIcon(themed_icon(u"arrow-left"_s, theme));
    _csv_button->setIcon(themed_icon(u"clipboard-data"_s, theme, false, true));
    _raw_button->setIcon(themed_icon(u"list"_s, theme));
    _kml_button->setIcon(themed_icon(u"geo-alt"_s, theme));
    _gpx_button->setIcon(themed_icon(u"geo-alt"_s, theme));
    _fit_button->setIcon(themed_icon(u"arrow-counterclockwise"_s, theme));
    _cancel_button->setIcon(themed_icon(u"x"_s, theme));
    _redownload_button->setIcon(themed_icon(u"arrow-down-to-line"_s, theme));
    for (IconTitle *t : findChildren<IconTitle *>())
        t->attach_palette(palette_dict());
    for (ThemedIcon *i : _integrity_box->findChildren<ThemedIcon *>())
        i->attach_palette(palette_dict());
}

void LogsPage::resizeEvent(QResizeEvent *event)
{
    BasePage::resizeEvent(event);
    // Acts only when the width crosses COMPACT_WIDTH; for example, 1000 pixels is compact and 1040
    // is not. Compact uses margins of 8 on every side instead of 18 and 14.
    const bool compact = event->size().width() < COMPACT_WIDTH;
    if (compact == _compact)
        return;
    _compact = compact;
    if (compact)
        body()->setContentsMargins(8, 8, 8, 8);
    else
        body()->setContentsMargins(18, 14, 18, 14);
    // The tab bar is given a "compact" dynamic property and repolished. The canvas is fitted on
    // the next event loop pass, after the new margins have taken effect.
    _tabs->setProperty("compact", compact ? u"true"_s : u"false"_s);
    repolish(_tabs);
    QTimer::singleShot(0, this, [this] { fit_canvas_to_viewport(); });
}

} // namespace tolvane
