#pragma once

// The map's offline tools, shown over the map: the MBTiles file used as the
// offline tile source, and saving the area around the position into the
// disk cache (only for a tile server of the team's own; the public default
// server's rules forbid it, and the panel says so).

#include "maps/tile_math.h"
#include "ui/theme.h"
#include "ui/widgets/gnss_map_tiles.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QSettings;
class QSpinBox;

namespace tolvane {

class LanguageManager;
class SegmentedControl;

class OfflineMapPanel : public QFrame {
    Q_OBJECT
public:
    using CentreProvider = std::function<std::optional<GeoPoint>()>;

    OfflineMapPanel(TileFetcher *fetcher, QWidget *parent = nullptr);

    // The position the area is saved around (the current or last fix).
    void set_centre_provider(CentreProvider provider);
    // Reads the remembered offline file and remembers later choices.
    void set_settings_store(QSettings *store);
    void set_language_manager(LanguageManager *manager);
    void attach_palette(const Palette &palette);

    // Uses a file as the offline source; false, with the reason shown, when
    // it is refused (the previous file is then no longer used).
    bool use_file(const QString &path);
    void remove_file();
    // The reason the last file was refused; empty after a success.
    QString error() const { return _error; }

    AreaPlan plan() const;
    bool start_saving();
    void cancel_saving();
    AreaDownload *download() const { return _download; }

    // Recomputes the estimate and what may be pressed.
    void refresh();

    // What the contents need, without the scroll area's own guess.
    QSize sizeHint() const override;

    QPushButton *close_button = nullptr;
    QLabel *source_value = nullptr;
    QLabel *source_zoom = nullptr;
    QLabel *source_tiles = nullptr;
    QWidget *source_details = nullptr;
    QLabel *source_error = nullptr;
    QPushButton *choose_button = nullptr;
    QPushButton *remove_button = nullptr;
    QLabel *policy_note = nullptr;
    QWidget *area_controls = nullptr;
    SegmentedControl *radius = nullptr;
    QSpinBox *min_zoom = nullptr;
    QSpinBox *max_zoom = nullptr;
    QLabel *tile_count = nullptr;
    QLabel *size_estimate = nullptr;
    QLabel *area_note = nullptr;
    QProgressBar *progress = nullptr;
    QLabel *result = nullptr;
    QLabel *failed_count = nullptr;
    QWidget *failed_row = nullptr;
    QPushButton *start_button = nullptr;
    QPushButton *cancel_button = nullptr;

signals:
    void sourceChanged();
    void closeRequested();

private:
    void _choose();
    void _show_source();
    void _remember(const QString &path);
    void _on_finished(AreaOutcome outcome);
    void _set_note(QLabel *label, const QString &text, const QString &state);

    QWidget *_body = nullptr;
    QPointer<TileFetcher> _fetcher;
    AreaDownload *_download = nullptr;
    CentreProvider _centre;
    QPointer<QSettings> _store;
    QPointer<LanguageManager> _language;
    QString _error;
};

} // namespace tolvane
