#pragma once

// The flight records page: a view of the flight library (every archived
// flight, with or without a device, merged with the connected board's
// flights) and of the download flow, and the analysis view of one record
// (metric tiles, charts, event legend, exports). The list and the download
// logic live in the records library (FlightLibrary,
// FlightDownloadController); this page shows them.
//
// The list is a column of real rows, so a screen reader finds each row (a
// list item named by its flight) and its buttons; the arrow keys move from
// row to row, Enter runs the row's main action (open a local copy, else
// download), and Tab reaches the row's buttons.

#include "records/flight_archive.h"
#include "records/flight_download.h"
#include "records/flight_export.h"
#include "records/flight_library.h"
#include "ui/pages/base.h"
#include "ui/pages/logs_row.h"

#include <QFrame>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace tolvane {

class FlightCompareView;
class FlightGnssView;
class FlightTelemetryChart;
class ThemedIcon;

// "007" below 1000, "0004B0" from 1000 on.
QString logs_flight_id_text(qint64 flight_id);
// "5 Tem 2026 · 14:03" (local time; English month abbreviations for "en");
// "—" for 0.
QString logs_datetime_text(qint64 unix_seconds, const QString &language);
// "—" without a value; otherwise the number, a space and the unit ("sn" is
// "s" in English).
QString logs_metric_text(std::optional<double> value, const QString &unit, int decimals,
                         const QString &language);
// A byte count as people read it: "812 B", "48,0 KiB", "1,25 MiB".
QString logs_bytes_text(qint64 bytes, const QString &language);

// One headline figure of the analysis view.
class FlightMetric : public QFrame {
    Q_OBJECT
public:
    FlightMetric(const QString &caption, const QString &description, QWidget *parent = nullptr);
    void set_value(const QString &text);
    QString value() const;
    void retranslate(const std::function<QString(const QString &)> &translate);

private:
    QString _caption;
    QString _description;
    QLabel *_caption_label = nullptr;
    QLabel *_value_label = nullptr;
};

class LogsPage : public BasePage {
    Q_OBJECT
public:
    // Chooses a file to save to (title, proposed name, filter) or returns an
    // empty text when cancelled.
    using SaveChooser = std::function<QString(const QString &, const QString &, const QString &)>;
    // Shows a notice (title, message, severity).
    using Notifier = std::function<void(const QString &, const QString &, const QString &)>;

    explicit LogsPage(const PageContext &context, QWidget *parent = nullptr);

    void build() override;
    void refresh() override;
    void on_palette() override;

    void set_save_chooser(SaveChooser chooser) { _chooser = std::move(chooser); }
    void set_notifier(Notifier notifier) { _notifier = std::move(notifier); }
    // Wall clock for the download rate (seconds).
    void set_clock(std::function<double()> clock);

    FlightArchive &archive() { return *_archive; }
    int legacy_moved() const { return _legacy_moved; }
    const FlightLibrary &library() const { return *_library; }
    const FlightDownloadController &downloads() const { return *_downloads; }
    // The selected row's key (FlightLibrary::Row::key), if any.
    std::optional<QString> selected_key() const { return _selected; }
    std::optional<qint64> downloading_flight() const { return _downloads->downloading(); }
    std::optional<LocalFlightRecord> shown_record() const { return _shown; }
    bool analysis_shown() const;
    // The compare view, shown on compare_requested; Back returns to the list.
    FlightCompareView *compare_view() const { return _compare_view; }
    // The row of a key; null when it is not listed. For tests.
    FlightListRow *row_widget(const QString &key) const { return _rows.value(key); }

    // Operations of the buttons; a key names a row of the library.
    void select_flight(std::optional<QString> key);
    void download_flight(const QString &key);
    void inspect_flight(const QString &key);
    void show_list();
    void refresh_list();
    void export_record(ExportFormat format);
    // Stops waiting for the running download: nothing of it is stored.
    void cancel_download();
    // Chooses (or drops) a flight for comparison; emits compare_requested
    // with the chosen flights when asked to compare.
    void choose_for_compare(const QString &key, bool chosen);
    void request_compare();

    // The proposed export file name: ucus_007.csv, ucus_007_ham.json, ...
    static QString export_file_name(qint64 flight_id, ExportFormat format)
    {
        return FlightDownloadController::export_file_name(flight_id, format);
    }

signals:
    // The operator asks to compare 2 to 4 archived flights: their archive
    // keys (FlightArchive::record_key), in the order they were chosen.
    void compare_requested(const QStringList &archive_keys);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _build_list_view();
    void _build_analysis_view();
    void _on_library_reset();
    void _fill_list();
    void _update_buttons();
    void _update_compare();
    void _show_record();
    void _update_legend(const FlightEventList &events);
    void _update_tiles(const std::optional<LocalFlightRecord> &record);
    void _on_tab(int index);
    void _on_started(qint64 flight_id);
    void _on_progress();
    void _on_stored(qint64 flight_id, const QString &key, bool started_here);
    void _on_failed(qint64 flight_id, const QString &text, const QString &detail);
    void _on_download_state();
    QString _outcome_text() const;
    void _show_outcome(bool urgent);
    void _activate(const QString &key);
    void _move_focus(const QString &key, int step);
    void _place_overlay();
    void _render_texts();
    void _tint();
    QString _board_text(const FlightLibrary::Row &row) const;
    QString _lang() const;
    QString _t(const QString &turkish) const;
    bool _connected() const;

    std::unique_ptr<FlightArchive> _archive;
    int _legacy_moved = 0;
    FlightLibrary *_library = nullptr;
    FlightDownloadController *_downloads = nullptr;
    std::optional<QString> _selected;
    // The archive key of the selected row's copy: the row to come back to
    // when the selected flight's key changes (a connection came or went).
    QString _selected_record;
    QMap<QString, FlightListRow *> _rows;
    // How the last download ended, told on the status line in the
    // interface language.
    struct Outcome {
        bool ok = false;
        qint64 flight_id = 0;
        QString text;    // Turkish source text of a failure
        QString detail;  // the file system's reason, appended
        QString warning; // what a stored copy lacks (Turkish source text)
    };
    std::optional<Outcome> _outcome;
    // A row shows the running download: refilled when it ends.
    bool _row_shows_download = false;
    std::optional<LocalFlightRecord> _shown;
    bool _compact = false;
    QString _rendered_language;
    SaveChooser _chooser;
    Notifier _notifier;

    QStackedWidget *_view_stack = nullptr;
    QWidget *_list_panel = nullptr;
    QLabel *_count_label = nullptr;
    QPushButton *_refresh_button = nullptr;
    QPushButton *_compare_button = nullptr;
    QScrollArea *_scroll = nullptr;
    QWidget *_list = nullptr;
    QVBoxLayout *_list_layout = nullptr;
    QFrame *_empty = nullptr;
    QLabel *_empty_title = nullptr;
    QLabel *_empty_text = nullptr;
    QFrame *_progress_box = nullptr;
    QProgressBar *_progress_bar = nullptr;
    QLabel *_progress_detail = nullptr;
    QPushButton *_cancel_button = nullptr;
    QLabel *_status = nullptr;
    QFrame *_workspace = nullptr;
    QPushButton *_back_button = nullptr;
    QLabel *_record_title = nullptr;
    QLabel *_record_badge = nullptr;
    QLabel *_record_meta = nullptr;
    QLabel *_record_detail = nullptr;
    QFrame *_integrity_box = nullptr;
    QLabel *_integrity_label = nullptr;
    QPushButton *_redownload_button = nullptr;
    QPushButton *_csv_button = nullptr;
    QPushButton *_raw_button = nullptr;
    QPushButton *_kml_button = nullptr;
    QPushButton *_gpx_button = nullptr;
    QList<FlightMetric *> _metrics;
    QTabBar *_tabs = nullptr;
    QFrame *_legend = nullptr;
    QList<QCheckBox *> _event_toggles;
    QStackedWidget *_analysis_stack = nullptr;
    FlightTelemetryChart *_chart = nullptr;
    FlightGnssView *_gnss_view = nullptr;
    QFrame *_overlay = nullptr;
    QPushButton *_fit_button = nullptr;
    QPushButton *_zoom_out_button = nullptr;
    QPushButton *_zoom_in_button = nullptr;
    FlightCompareView *_compare_view = nullptr;
};

} // namespace tolvane
