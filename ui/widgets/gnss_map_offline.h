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
    // What the retry (with its tooltip) and delete buttons allow.
    void set_actions(bool can_retry, const QString &retry_tip, bool can_delete);

signals:
    void retryRequested(const QString &path);
    void deleteRequested(const QString &path);

private:
    QString _path;
    QLabel *_name = nullptr;
    QLabel *_zoom = nullptr;
    QLabel *_tiles = nullptr;
    QLabel *_size = nullptr;
    QLabel *_date = nullptr;
    // "works offline" when complete, otherwise the missing count.
    QLabel *_complete_note = nullptr;
    QWidget *_missing_row = nullptr;
    QLabel *_missing = nullptr;
    QPushButton *_retry_button = nullptr;
    QPushButton *_delete_button = nullptr;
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

    // The panel's notes: they share one look, so a reader tells them apart
    // by what they say; tests reach them here.
    enum class Note { AreasEmpty, Policy, Server, Area, Result, SourceError };
    QLabel *note(Note which) const;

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

    QPushButton *_close_button = nullptr;
    QLabel *_areas_empty = nullptr;
    QLabel *_policy_note = nullptr;
    QLineEdit *_server_url = nullptr;
    QPushButton *_server_apply = nullptr;
    QLabel *_server_note = nullptr;
    QWidget *_area_controls = nullptr;
    SegmentedControl *_radius = nullptr;
    QSpinBox *_min_zoom = nullptr;
    QSpinBox *_max_zoom = nullptr;
    QLabel *_tile_count = nullptr;
    QLabel *_size_estimate = nullptr;
    QLabel *_area_note = nullptr;
    QProgressBar *_progress = nullptr;
    QLabel *_result = nullptr;
    QPushButton *_start_button = nullptr;
    QPushButton *_cancel_button = nullptr;
    QLabel *_source_value = nullptr;
    QLabel *_source_zoom = nullptr;
    QLabel *_source_tiles = nullptr;
    QWidget *_source_details = nullptr;
    QLabel *_source_error = nullptr;
    QPushButton *_choose_button = nullptr;
    QPushButton *_remove_button = nullptr;
    QLabel *_cache_size = nullptr;
    QPushButton *_cache_button = nullptr;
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
