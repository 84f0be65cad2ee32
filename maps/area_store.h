#pragma once

// Areas saved for use without a network: one MBTiles 1.3 file per area in
// the application's data folder, where no cache eviction reaches them. Each
// file holds the standard `metadata` (name, format, bounds, center, minzoom,
// maxzoom, and the plan the area was saved from) and `tiles` with rows
// counted from the bottom of the world, so other map tools open it too.
//
// The store keeps a connection to each file and the set of tiles each holds,
// so finding a tile and counting what is missing need no query. It belongs
// to the thread that made it.

#include "maps/tile_math.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace tolvane {

// An area to save: the tiles around a position over a range of zoom levels.
inline constexpr int AREA_MAX_TILES = 3000;
// Size of an average raster tile, for the estimate shown before a start.
inline constexpr qint64 AREA_TILE_BYTES_ESTIMATE = 20 * 1024;

struct AreaPlan {
    GeoPoint centre;
    double radius_m = 1000.0;
    int min_zoom = 12;
    int max_zoom = 17;

    qint64 tile_count() const;
    qint64 estimated_bytes() const { return tile_count() * AREA_TILE_BYTES_ESTIMATE; }
    bool within_cap() const;
    // Coarse zoom levels first, so a stopped download leaves a usable map.
    QList<TileKey> keys() const;
};

// Folder of the saved areas inside the local application-data folder.
inline constexpr char AREA_FOLDER[] = "Tolvane/map_areas";

// Messages of the store (interface texts).
inline constexpr char AREA_FOLDER_FAILED[] = "Kayıtlı bölgeler klasörü oluşturulamadı";
inline constexpr char AREA_CREATE_FAILED[] = "Bölge dosyası oluşturulamadı";
inline constexpr char AREA_WRITE_FAILED[] = "Bölge dosyasına yazılamadı; disk dolu olabilir";
inline constexpr char AREA_DELETE_FAILED[] = "Bölge dosyası silinemedi";

// One saved area as the store knows it.
struct SavedArea {
    QString path; // absolute; identifies the area
    QString name;
    AreaPlan plan;
    qint64 planned = 0; // tiles the area should hold
    qint64 stored = 0;  // of those, the tiles the file holds
    qint64 bytes = 0;   // size of the file on disk
    QDateTime created;  // UTC

    qint64 missing() const { return planned > stored ? planned - stored : 0; }
    // Every tile of the area is in its file.
    bool complete() const { return planned > 0 && stored >= planned; }
};

class AreaStore {
public:
    // $LOCALAPPDATA/Tolvane/map_areas when LOCALAPPDATA is set and not
    // empty, otherwise Tolvane/map_areas in the platform's per-user data
    // folder.
    static QString default_root();

    // Opens every area in `root` (the default folder when empty). The
    // folder is created when the first area is.
    explicit AreaStore(const QString &root = {});
    ~AreaStore();
    AreaStore(const AreaStore &) = delete;
    AreaStore &operator=(const AreaStore &) = delete;

    const QString &root() const { return _root; }
    // The message of the last failed operation; empty after a success.
    const QString &error() const { return _error; }

    // Closes and opens the folder's files again.
    void reload();

    // Newest first.
    QList<SavedArea> areas() const;
    std::optional<SavedArea> area(const QString &path) const;
    bool isEmpty() const { return _files.empty(); }

    // Writes the file of a new area (tables and metadata, no tiles yet)
    // and returns its path, or an empty text with error() set.
    QString create(const AreaPlan &plan, const QDateTime &created = QDateTime::currentDateTimeUtc());
    // Stores a tile of an area. Writes are committed in batches and by
    // flush(); false with error() set when the file refuses the write.
    bool put(const QString &path, const TileKey &key, const QByteArray &bytes);
    bool flush(const QString &path);
    // The tiles of an area's plan that its file does not hold.
    QList<TileKey> missing_keys(const QString &path) const;
    // Closes and deletes an area's file.
    bool remove(const QString &path);

    // Whether a saved area holds a tile, and its bytes.
    bool contains(const TileKey &key) const;
    std::optional<QByteArray> tile(const TileKey &key) const;

private:
    struct File;
    File *_find(const QString &path) const;
    std::unique_ptr<File> _open(const QString &path);
    SavedArea _describe(const File &file) const;
    void _close(File &file);
    void _rollback(File &file);

    QString _root;
    QString _error;
    std::vector<std::unique_ptr<File>> _files;
};

// The image format of tile bytes by their signature: "png", "jpg", "webp",
// or empty when unknown.
QString tile_format(const QByteArray &bytes);

} // namespace tolvane
