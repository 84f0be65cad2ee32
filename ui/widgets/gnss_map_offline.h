#pragma once

// The map's offline tools, shown over the map: the areas saved for use
// without a network (each with its zoom range, tile count, size on disk and
// date, whether every tile is stored or how many are missing, and actions to
// fetch the missing tiles again or delete the area), saving the area around
// the position, the team's tile server (area saving is only for a server of
// the team's own; the public default server's rules forbid it, and the panel
// says so), the MBTiles file used as the offline tile source, and the
// browsing cache.

#include "maps/tile_math.h"
#include "ui/theme.h"
#include "ui/widgets/gnss_map_tiles.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSettings;
class QSpinBox;
class QVBoxLayout;

namespace tolvane {

class LanguageManager;
class SegmentedControl;

// Applies the tile server and the offline file remembered in the settings
// store to a fetcher (the server only while TOLVANE_TILE_URL is not set).
struct StoredSources {
    bool changed = false;
    QString file_error; // why the remembered file is not used
};
StoredSources apply_stored_sources(TileFetcher *fetcher, QSettings *store);

// One saved area in the panel's list: real widgets in a layout, so a screen
// reader reaches every text and button.
class SavedAreaRow : public QFrame {
    Q_OBJECT
public:
    SavedAreaRow(const SavedArea &area, QWidget *parent = nullptr);

    const QString &path() const { return _path; }
    // Size on disk, and what is stored or missing, as the area is saved.
    void show_counts(const SavedArea &area);

    QLabel *name = nullptr;
    QLabel *zoom = nullptr;
    QLabel *tiles = nullptr;
    QLabel *size = nullptr;
    QLabel *date = nullptr;
    // "works offline" when complete, otherwise the missing count.
    QLabel *complete_note = nullptr;
    QWidget *missing_row = nullptr;
    QLabel *missing = nullptr;
    QPushButton *retry_button = nullptr;
    QPushButton *delete_button = nullptr;

signals:
    void retryRequested(const QString &path);
    void deleteRequested(const QString &path);

private:
    QString _path;
};

class OfflineMapPanel : public QFrame {
    Q_OBJECT
public:
    using CentreProvider = std::function<std::optional<GeoPoint>()>;

    OfflineMapPanel(TileFetcher *fetcher, QWidget *parent = nullptr);

    // The position the area is saved around (the current or last fix).
    void set_centre_provider(CentreProvider provider);
    // Reads the remembered offline file and tile server and remembers
    // later choices.
    void set_settings_store(QSettings *store);
    // For a panel made after the stored sources were applied: remembers
    // later choices in the store and shows why the remembered file is not
    // used.
    void adopt_settings_store(QSettings *store, const QString &file_error);
    void set_language_manager(LanguageManager *manager);
    void attach_palette(const Palette &palette);

    // Uses a file as the offline source; false, with the reason shown, when
    // it is refused (the previous file is then no longer used).
    bool use_file(const QString &path);
    void remove_file();
    // The reason the last file was refused; empty after a success.
    QString error() const { return _error; }

    // The team's tile server: an http or https template with {z}, {x} and
    // {y}, or empty for the default server. False, with the reason shown,
    // when the address cannot serve. Ignored while TOLVANE_TILE_URL is set.
    bool apply_server(const QString &url_template);

    AreaPlan plan() const;
    bool start_saving();
    // Fetches the tiles a saved area is missing.
    bool retry_area(const QString &path);
    // Deletes a saved area after the operator confirms.
    bool delete_area(const QString &path);
    void cancel_saving();
    AreaDownload *download() const { return _download; }
    // The rows of the saved areas, newest first.
    QList<SavedAreaRow *> area_rows() const;
    void clear_cache();

    // Recomputes the estimate and what may be pressed.
    void refresh();
    // Lists the saved areas and the browsing cache again.
    void reload();

    // What the contents need, without the scroll area's own guess.
    QSize sizeHint() const override;

    QPushButton *close_button = nullptr;
    QLabel *areas_empty = nullptr;
    QLabel *policy_note = nullptr;
    QLineEdit *server_url = nullptr;
    QPushButton *server_apply = nullptr;
    QLabel *server_note = nullptr;
    QWidget *area_controls = nullptr;
    SegmentedControl *radius = nullptr;
    QSpinBox *min_zoom = nullptr;
    QSpinBox *max_zoom = nullptr;
    QLabel *tile_count = nullptr;
    QLabel *size_estimate = nullptr;
    QLabel *area_note = nullptr;
    QProgressBar *progress = nullptr;
    QLabel *result = nullptr;
    QPushButton *start_button = nullptr;
    QPushButton *cancel_button = nullptr;
    QLabel *source_value = nullptr;
    QLabel *source_zoom = nullptr;
    QLabel *source_tiles = nullptr;
    QWidget *source_details = nullptr;
    QLabel *source_error = nullptr;
    QPushButton *choose_button = nullptr;
    QPushButton *remove_button = nullptr;
    QLabel *cache_size = nullptr;
    QPushButton *cache_button = nullptr;

signals:
    void sourceChanged();
    // Saved areas were added, completed or deleted.
    void areasChanged();
    void closeRequested();

private:
    void _choose();
    void _show_source();
    void _show_server();
    void _show_areas();
    void _show_cache();
    void _remember(const QString &path);
    void _on_finished(AreaOutcome outcome);
    void _set_note(QLabel *label, const QString &text, const QString &state);

    QWidget *_body = nullptr;
    QVBoxLayout *_area_list = nullptr;
    QPointer<TileFetcher> _fetcher;
    AreaDownload *_download = nullptr;
    CentreProvider _centre;
    QPointer<QSettings> _store;
    QPointer<LanguageManager> _language;
    QString _error;
};

} // namespace tolvane
