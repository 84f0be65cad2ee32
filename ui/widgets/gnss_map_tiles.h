#pragma once

// Where the map's tiles come from: the areas saved for offline use, an
// MBTiles file chosen as the offline source, the tile server (through Qt's
// network access with a browsing disk cache), and the tiles already in that
// cache when there is no network. Every
// tile is checked before it is kept or drawn: a 200 answer, an image type,
// at most TILE_MAX_BYTES, and an image of exactly 256 x 256 pixels.
//
// Interface thread only.

#include "maps/area_store.h"
#include "maps/mbtiles.h"
#include "maps/tile_math.h"
#include "maps/tile_retry.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <list>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;
class QSettings;
class QTimer;

namespace tolvane {

// Kept by the map in the settings store, outside the preference registry:
// they are the team's field data, not preferences, and restoring the
// defaults leaves them alone. An empty value is not stored.
inline constexpr char KEY_GNSS_LAUNCH_RAIL[] = "gnss/launch_rail";         // "lat,lon"
inline constexpr char KEY_GNSS_OFFLINE_MBTILES[] = "gnss/offline_mbtiles"; // absolute path
inline constexpr char KEY_GNSS_TILE_URL[] = "gnss/tile_url";               // the team's tile server

// Reads and writes one of those keys. Writing returns false when the store
// reports a failure.
QString read_map_key(QSettings *store, const char *key);
bool write_map_key(QSettings *store, const char *key, const QString &value);

inline constexpr char TILE_USER_AGENT[] = "Tolvane/1.0 (DELVOR Teknoloji desktop application)";
inline constexpr char DEFAULT_TILE_URL[] = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
inline constexpr char DEFAULT_TILE_ATTRIBUTION[] = "© OpenStreetMap";
inline constexpr char TILE_URL_VARIABLE[] = "TOLVANE_TILE_URL";
inline constexpr char TILE_ATTRIBUTION_VARIABLE[] = "TOLVANE_TILE_ATTRIBUTION";
// Folder of the disk cache inside the per-application cache folder.
inline constexpr char TILE_CACHE_FOLDER[] = "map_tiles";
inline constexpr qint64 TILE_DISK_CACHE_BYTES = 104857600;
inline constexpr int TILE_MEMORY_LIMIT = 192;
inline constexpr int TILE_RETRY_MS = 30000;
inline constexpr int TILE_TRANSFER_TIMEOUT_MS = 20000;
inline constexpr qint64 TILE_MAX_BYTES = 1024 * 1024;

// The tile server, read once from the environment.
struct TileSource {
    QString url_template;
    QString attribution;
    // Set with TOLVANE_TILE_URL or the offline panel (a team's own or
    // licensed server) rather than the public default, whose rules forbid
    // bulk downloads.
    bool custom = false;
    // The URL came from TOLVANE_TILE_URL, which the panel does not override.
    bool fixed_by_environment = false;

    // TOLVANE_TILE_URL and TOLVANE_TILE_ATTRIBUTION, else the defaults. A
    // URL that is not http or https, or lacks one of {z}, {x} and {y}, is
    // ignored with a warning.
    static TileSource from_environment();
    static TileSource from_values(const QString &url_template, const QString &attribution);
    // Whether a template is an http or https address with {z}, {x} and {y}.
    static bool usable(const QString &url_template);
};

// The disk cache folder under the per-application cache location.
QString tile_cache_directory();

// Why a tile could not be used.
enum class TileFault {
    Network,     // no answer (refused, unreachable, reset)
    HttpStatus,  // an answer other than 200
    NotImage,    // an answer of another type (an HTML page)
    Undecodable, // not a readable image
    WrongSize,   // an image that is not 256 x 256
    TooLarge,    // more than TILE_MAX_BYTES
    TimedOut,    // nothing arrived for the transfer time-out
    Missing,     // no network use allowed and no local copy
};

// The image of a tile's bytes: 256 x 256 and decodable, or the fault. The
// size is read from the image header before anything is decoded.
struct DecodedTile {
    QImage image;
    std::optional<TileFault> fault;
};
DecodedTile decode_tile(const QByteArray &bytes);

// Decoded tiles, least recently used evicted beyond the limit.
class TileMemoryCache {
public:
    explicit TileMemoryCache(int limit = TILE_MEMORY_LIMIT) : _limit(limit) {}

    // The tile, marked as most recently used; nullptr when absent.
    const QImage *use(const TileKey &key);
    bool contains(const TileKey &key) const { return _index.contains(key); }
    // Stores as most recent; evicts the least recently used beyond the limit.
    void insert(const TileKey &key, const QImage &image);
    void clear();
    int size() const { return static_cast<int>(_index.size()); }
    int limit() const { return _limit; }
    bool isEmpty() const { return _index.isEmpty(); }
    // Bytes of pixel data held.
    qint64 bytes() const { return _bytes; }
    // Keys from least to most recently used.
    QList<TileKey> keys() const;

private:
    struct Entry {
        TileKey key;
        QImage image;
    };
    int _limit;
    std::list<Entry> _order; // front: least recently used
    QHash<TileKey, std::list<Entry>::iterator> _index;
    qint64 _bytes = 0;
};

class TileFetcher : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<qint64()>; // monotonic milliseconds

    // `cache_directory` empty: tile_cache_directory(); `areas_directory`
    // empty: AreaStore::default_root().
    explicit TileFetcher(const TileSource &source, const QString &cache_directory = QString(),
                         const QString &areas_directory = QString(), QObject *parent = nullptr);
    ~TileFetcher() override;

    const TileSource &source() const { return _source; }
    // Another tile server: requests of the old one are forgotten.
    void set_source(const TileSource &source);
    QNetworkAccessManager *network() const { return _network; }
    QNetworkDiskCache *disk_cache() const { return _cache; }
    // The browsing cache; saved areas are kept elsewhere and stay.
    void clear_disk_cache();
    qint64 disk_cache_bytes() const;
    AreaStore &areas() { return _areas; }
    const AreaStore &areas() const { return _areas; }
    QUrl url_of(const TileKey &key) const;

    void set_clock(Clock clock);
    qint64 now() const;
    void set_retry_delay(int ms) { _retry_ms = ms; }
    int retry_delay() const { return _retry_ms; }
    void set_transfer_timeout(int ms) { _timeout_ms = ms; }

    // The offline source. Throws MbTilesError and keeps no file when the
    // new one is refused. Tiles of the file are used before the server's.
    void set_offline_file(const QString &path);
    void clear_offline_file();
    QString offline_file() const;
    MbTilesInfo offline_info() const;
    bool has_offline_file() const { return _mbtiles.is_open(); }

    // Without network use only the offline file and the disk cache serve.
    void set_network_allowed(bool allowed);
    bool network_allowed() const { return _network_allowed; }

    // Asks for a tile for display. Nothing happens while the key is in
    // flight or blocked after a failure; returns whether a fetch started.
    // The answer comes as tileReady or tileFailed.
    bool request(const TileKey &key);
    bool in_flight(const TileKey &key) const { return _in_flight.contains(key); }
    int in_flight_count() const { return static_cast<int>(_in_flight.size()); }
    bool blocked(const TileKey &key) const;

    // When the next block of a failed tile ends (fetcher clock), and the
    // tiles whose block has ended, taken off the schedule.
    std::optional<qint64> next_retry() const { return _retry.next_release(); }
    QList<TileKey> take_released() { return _retry.take_released(now()); }

    // Fetches a tile without decoding it for display; `done` is called
    // with the checked bytes of the tile, or nothing when it failed, unless
    // the fetch is cancelled. Returns a handle for cancel_prefetch.
    quint64 prefetch(const TileKey &key, std::function<void(std::optional<QByteArray> bytes)> done);
    void cancel_prefetch(quint64 handle);

    // Whether the disk cache holds a tile (not checked for decoding).
    bool cached(const TileKey &key) const;

signals:
    void tileReady(const TileKey &key, const QImage &image);
    void tileFailed(const TileKey &key, TileFault fault);

private:
    void start_network(const TileKey &key, quint64 prefetch_handle);
    void on_finished(QNetworkReply *reply);
    void run_local();
    std::optional<QImage> local_tile(const TileKey &key, bool disk_too);
    std::optional<QImage> disk_tile(const QUrl &url, QByteArray *bytes = nullptr);
    void fail(const TileKey &key, TileFault fault);

    TileSource _source;
    QNetworkAccessManager *_network = nullptr;
    QNetworkDiskCache *_cache = nullptr;
    MbTilesReader _mbtiles;
    AreaStore _areas;
    Clock _clock;
    QElapsedTimer _elapsed;
    int _retry_ms = TILE_RETRY_MS;
    int _timeout_ms = TILE_TRANSFER_TIMEOUT_MS;
    bool _network_allowed = true;
    QSet<TileKey> _in_flight;
    TileRetrySchedule _retry;
    QList<TileKey> _local_queue;
    QTimer *_local_timer = nullptr;
    quint64 _next_handle = 1;
    QHash<quint64, QPointer<QNetworkReply>> _prefetches;
    QHash<quint64, std::function<void(std::optional<QByteArray>)>> _prefetch_callbacks;
};

// ---------------------------------------------------------------- areas

// Saving an area for use without a network: the tiles of an AreaPlan,
// fetched and written into the area's own file in the AreaStore. Only for a
// tile source of the team's own (see TileSource::custom).
// Tiles fetched at the same time.
inline constexpr int AREA_PARALLEL = 2;
// Failures in a row after which the server is taken as unreachable.
inline constexpr int AREA_FAILURES_IN_A_ROW = 12;

enum class AreaOutcome {
    Completed, // every tile was tried (some may have failed)
    Cancelled, // the operator cancelled
    Stopped,   // the server stopped answering
};

class AreaDownload : public QObject {
    Q_OBJECT
public:
    explicit AreaDownload(TileFetcher *fetcher, QObject *parent = nullptr);
    ~AreaDownload() override;

    // False (and nothing starts) while running, for the default server, or
    // for a plan without tiles or over the cap, or when the area's file
    // cannot be made (error() tells why).
    bool start(const AreaPlan &plan);
    // Fetches the tiles a saved area is missing; false as for start, or
    // when the area is complete.
    bool resume(const QString &area_path);
    void cancel();
    bool running() const { return _running; }
    // The file of the area being (or last) saved.
    QString area_path() const { return _area; }
    QString error() const { return _error; }
    int total() const { return _total; }
    int done() const { return _done; }
    int failed() const { return _failed; }

signals:
    void progress(int done, int total);
    void finished(tolvane::AreaOutcome outcome);

private:
    bool _run(const QList<TileKey> &keys);
    void _pump();
    void _on_done(quint64 handle, const TileKey &key, const std::optional<QByteArray> &bytes);
    void _stop(AreaOutcome outcome);

    QPointer<TileFetcher> _fetcher;
    QList<TileKey> _queue;
    QSet<quint64> _active;
    QString _area;
    QString _error;
    bool _running = false;
    int _total = 0;
    int _done = 0;
    int _failed = 0;
    int _failures_in_a_row = 0;
};

} // namespace tolvane
