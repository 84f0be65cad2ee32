#pragma once

// Reads raster map tiles from an MBTiles file: the SQLite package of tiles
// (tables or views `tiles` and `metadata`) that mapping tools write for use
// without a network. The file is opened read-only through Qt's SQLite
// driver and checked before use; a file that is missing, not a database,
// truncated, of another kind or holding vector tiles is refused with a
// message fit for the operator.
//
// A reader belongs to the thread that opened it.

#include "maps/tile_math.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace tolvane {

// Raised when a file cannot serve as a tile source. `message()` is an
// interface text in Turkish.
class MbTilesError : public std::runtime_error {
public:
    explicit MbTilesError(const QString &message);
    QString message() const { return _message; }

private:
    QString _message;
};

// Messages of MbTilesError.
inline constexpr char MBTILES_UNREADABLE[] = "MBTiles dosyası bulunamadı veya okunamıyor";
inline constexpr char MBTILES_NOT_DATABASE[] =
    "Bu dosya bir MBTiles haritası değil (SQLite veritabanı değil)";
inline constexpr char MBTILES_DAMAGED[] = "MBTiles dosyası hasarlı veya eksik";
inline constexpr char MBTILES_FOREIGN[] = "Bu dosya bir MBTiles haritası değil (karo tablosu yok)";
inline constexpr char MBTILES_VECTOR[] =
    "Vektör karolu MBTiles desteklenmiyor; PNG, JPEG veya WebP karolu bir dosya seçin";
inline constexpr char MBTILES_EMPTY[] = "MBTiles dosyasında karo yok";
inline constexpr char MBTILES_NO_DRIVER[] = "SQLite sürücüsü yüklü değil; MBTiles dosyaları açılamıyor";

// What the file says about itself. Texts come from the file and are shown
// as plain text only.
struct MbTilesInfo {
    QString name;
    QString format; // "png", "jpg", "webp" or empty when the file does not say
    QString attribution;
    int min_zoom = 0;
    int max_zoom = 0;
    qint64 tile_count = 0;
};

class MbTilesReader {
public:
    MbTilesReader();
    ~MbTilesReader();
    MbTilesReader(const MbTilesReader &) = delete;
    MbTilesReader &operator=(const MbTilesReader &) = delete;

    // Opens and checks a file; throws MbTilesError. A reader that was open
    // is closed first, also when the new file is refused.
    void open(const QString &path);
    void close();
    bool is_open() const;
    QString path() const;
    MbTilesInfo info() const;

    // The stored image bytes of a tile (the key's rows count from the top,
    // as on the map), or nothing when the file has no such tile. Throws
    // MbTilesError when the file can no longer be read.
    std::optional<QByteArray> tile(const TileKey &key) const;

private:
    struct Impl;
    std::unique_ptr<Impl> _d;
};

} // namespace tolvane
