#pragma once

// The flight records page: the flights stored on the connected flight
// computer beside their local copies in the archive, download with readable
// progress, and the analysis view of one record (metric tiles, charts, event
// legend, exports).

#include "core/device_service_types.h"
#include "core/state.h"
#include "records/flight_archive.h"
#include "records/flight_export.h"
#include "ui/pages/base.h"

#include <QFrame>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTabBar;

namespace tolvane {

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

// One row of the flight list.
class FlightListRow : public QFrame {
    Q_OBJECT
public:
    enum class State { Device, Downloading, Local };
    struct Texts {
        QString download, download_hint, downloaded, downloaded_hint, inspect, inspect_hint;
        bool english = false; // how a percentage is written
        QString redownload, redownload_hint;
    };

    FlightListRow(qint64 flight_id, const QString &title, const QString &date, const QString &summary,
                  State state, const Texts &texts, QWidget *parent = nullptr);

    qint64 flight_id() const { return _flight_id; }
    State state() const { return _state; }
    void set_download_progress(std::optional<int> percent);
    void set_selected(bool selected);
    void attach_palette(const Palette &palette);
    // A local copy known to be incomplete: the chip shows the warning and
    // the download button offers to download the flight again.
    void set_incomplete(const QString &warning, const Texts &texts);
    bool incomplete() const { return _incomplete; }

    ThemedIcon *icon = nullptr;
    QLabel *title = nullptr;
    QLabel *date = nullptr;
    QLabel *summary = nullptr;
    QFrame *chip = nullptr;
    ThemedIcon *chip_icon = nullptr;
    ThemedIcon *chip_warning_icon = nullptr;
    QLabel *chip_text = nullptr;
    QPushButton *download_button = nullptr;
    QPushButton *inspect_button = nullptr;

signals:
    void selectRequested(qint64 flight_id);
    void downloadRequested(qint64 flight_id);
    void inspectRequested(qint64 flight_id);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    qint64 _flight_id;
    State _state;
    bool _english = false;
    bool _incomplete = false;
};

// One headline figure of the analysis view.
class FlightMetric : public QFrame {
    Q_OBJECT
public:
    FlightMetric(const QString &caption, const QString &description, QWidget *parent = nullptr);
    void set_value(const QString &text);
    QString value() const;
    void retranslate(const std::function<QString(const QString &)> &translate);

    QLabel *caption_label = nullptr;
    QLabel *value_label = nullptr;

private:
    QString _caption;
    QString _description;
};

class LogsPage : public BasePage {
    Q_OBJECT
public:
    // Chooses a file to save to (title, proposed name, filter) or returns an
    // empty text when cancelled.
    using SaveChooser = std::function<QString(const QString &, const QString &, const QString &)>;
    // Shows a notice (title, message, severity).
    using Notifier = std::function<void(const QString &, const QString &, const QString &)>;

    struct Combined {
        FlightLogEntry entry;
        std::optional<LocalFlightRecord> record;
    };

    explicit LogsPage(const PageContext &context, QWidget *parent = nullptr);

    void build() override;
    void refresh() override;
    void on_palette() override;

    void set_save_chooser(SaveChooser chooser) { _chooser = std::move(chooser); }
    void set_notifier(Notifier notifier) { _notifier = std::move(notifier); }
    // Wall clock for the download rate (seconds).
    void set_clock(std::function<double()> clock) { _clock = std::move(clock); }

    FlightArchive &archive() { return *_archive; }
    int legacy_moved() const { return _legacy_moved; }
    const QMap<qint64, Combined> &combined() const { return _combined; }
    std::optional<qint64> selected_flight() const { return _selected; }
    std::optional<qint64> downloading_flight() const { return _downloading; }
    std::optional<LocalFlightRecord> shown_record() const { return _shown; }
    bool analysis_shown() const;
    FlightListRow *row_for(qint64 flight_id) const { return _rows.value(flight_id); }

    // Operations of the buttons.
    void select_flight(std::optional<qint64> flight_id);
    void download_flight(qint64 flight_id);
    void inspect_flight(qint64 flight_id);
    void show_list();
    void refresh_list();
    void export_record(ExportFormat format);
    // Stops waiting for the running download: nothing of it is stored.
    void cancel_download();

    // The proposed export file name: ucus_007.csv, ucus_007_ham.json, ...
    static QString export_file_name(qint64 flight_id, ExportFormat format);

    // Widgets, public for tests.
    QStackedWidget *view_stack = nullptr;
    QLabel *count_label = nullptr;
    QPushButton *refresh_button = nullptr;
    QListWidget *flight_list = nullptr;
    QFrame *progress_box = nullptr;
    QProgressBar *progress_bar = nullptr;
    QLabel *progress_detail = nullptr;
    QPushButton *cancel_button = nullptr;
    QPushButton *back_button = nullptr;
    QLabel *record_title = nullptr;
    QLabel *record_badge = nullptr;
    QLabel *record_meta = nullptr;
    QLabel *record_detail = nullptr;
    // The warning of an incomplete download, with its offer to download again.
    QFrame *integrity_box = nullptr;
    QLabel *integrity_label = nullptr;
    QPushButton *redownload_button = nullptr;
    QPushButton *csv_button = nullptr;
    QPushButton *raw_button = nullptr;
    QPushButton *kml_button = nullptr;
    QPushButton *gpx_button = nullptr;
    QList<FlightMetric *> metrics;
    QTabBar *tabs = nullptr;
    QFrame *legend = nullptr;
    QList<QCheckBox *> event_toggles;
    QStackedWidget *analysis_stack = nullptr;
    FlightTelemetryChart *chart = nullptr;
    FlightGnssView *gnss_view = nullptr;
    QPushButton *fit_button = nullptr;
    QPushButton *zoom_out_button = nullptr;
    QPushButton *zoom_in_button = nullptr;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _build_list_view();
    void _build_analysis_view();
    void _connect_service();
    void _synchronise();
    void _fill_list();
    void _update_buttons();
    void _show_record();
    void _update_legend(const FlightEventList &events);
    void _update_tiles(const std::optional<LocalFlightRecord> &record);
    void _on_tab(int index);
    void _on_connection(bool connected);
    void _on_progress(qint64 received, qint64 total);
    void _on_samples(int flight_id, const FieldMapList &samples,
                     const std::optional<DownloadIntegrity> &integrity);
    void _on_failed(int flight_id, const QString &text);
    void _fail_download(qint64 flight_id, const QString &text, const QString &detail);
    void _clear_download();
    void _place_overlay();
    void _render_texts();
    void _tint();
    QString _lang() const;
    QString _t(const QString &turkish) const;
    qint64 _board_serial() const;
    QString _device_id() const;
    bool _connected() const;
    std::optional<LocalFlightRecord> _record_for(const FlightLogEntry &entry) const;

    std::unique_ptr<FlightArchive> _archive;
    int _legacy_moved = 0;
    // Archived records of the connected board by flight number, newest
    // download first, and copies made here (not archived, or saved under
    // board 0) that the next reading of the archive would not find.
    QHash<qint64, QList<LocalFlightRecord>> _local;
    QHash<qint64, LocalFlightRecord> _kept;
    QMap<qint64, Combined> _combined;
    std::optional<qint64> _selected;
    std::optional<qint64> _downloading;
    bool _download_started_here = false;
    std::optional<int> _percent;
    qint64 _received = 0;
    qint64 _total = 0;
    double _download_started_at = 0.0;
    QHash<qint64, FieldMapList> _pending_events;
    QHash<qint64, FieldMapList> _pending_slow;
    // The samples of the running download, kept until its completion
    // brings what the download lost on the way.
    QHash<qint64, FieldMapList> _pending_samples;
    // Record keys of the copies downloaded during this connection, by flight
    // number: each is the board's current flight of that number, even when
    // the flight list cannot tell it from an older flight (clock unset).
    QHash<qint64, QString> _session_copies;
    // The request id of the download this page runs (0: none).
    RequestId _download_request = 0;
    // Downloads given up here whose completion has not come yet: the board
    // still streams them, nothing of them is stored, and the next download
    // waits behind them.
    QSet<RequestId> _abandoned;
    QMap<qint64, FlightListRow *> _rows;
    std::optional<LocalFlightRecord> _shown;
    bool _compact = false;
    QString _rendered_language;
    SaveChooser _chooser;
    Notifier _notifier;
    std::function<double()> _clock;
    QFrame *_overlay = nullptr;
    QFrame *_workspace = nullptr;
    QWidget *_list_panel = nullptr;
};

} // namespace tolvane
