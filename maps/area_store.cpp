/*
 * Keeps offline map areas as MBTiles SQLite files in one root folder, each opened on its own named
 * connection with prepared select and insert queries. Every file's tile keys are mirrored in
 * memory, so contains() and the choice of file in tile() need no query. put() gathers writes into
 * one transaction per batch and commits every COMMIT_EVERY tiles or on flush(). A failed write or
 * commit rolls back the batch and removes its new keys from the mirror. Rows are flipped between
 * the map's top-origin numbering and the file's bottom-origin numbering on every read and write.
 */
#include "maps/area_store.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <algorithm>
#include <cmath>

namespace tolvane {

using namespace Qt::StringLiterals;

namespace {

// Tiles written between two commits.
constexpr int COMMIT_EVERY = 50;
// Marks a file still being created: create() renames it away on success, and reload() deletes any
// left over.
constexpr char PART_SUFFIX[] = ".part";
constexpr int BUSY_TIMEOUT_MS = 250;

// Metadata rows of our own, beside the standard ones.
const QString META_RADIUS = u"tolvane_radius_m"_s;
const QString META_PLANNED = u"tolvane_planned_tiles"_s;
const QString META_CREATED = u"tolvane_created"_s;

// Each open file needs a distinct connection name, because QSqlDatabase registers connections
// globally by name. The atomic counter keeps names unique even across threads.
QString next_connection_name()
{
    static QAtomicInt counter;
    return u"tolvane-area-%1"_s.arg(counter.fetchAndAddRelaxed(1));
}

QString text_of(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

QString radius_text(double metres)
{
    // Whole kilometres print as km, and everything else as rounded metres. For example, 2000 gives
    // "2 km", 1500 gives "1500 m", and 999.6 gives "1000 m".
    if (metres >= 1000.0 && std::fmod(metres, 1000.0) == 0.0)
        return QString::number(qint64(metres / 1000.0)) + u" km"_s;
    return QString::number(qint64(std::llround(metres))) + u" m"_s;
}

// Rows of the file count from the bottom of the world.
qint64 stored_row(const TileKey &key)
{
    // If a level has 4 tiles per side, map row 0 is stored as 3 and row 3 as 0. load_keys applies
    // the same flip in reverse.
    return tiles_per_side(key.zoom) - 1 - key.row;
}

// The area's extent: the tiles of its most detailed level.
QString bounds_text(const AreaPlan &plan)
{
    // Only the most detailed level is used for the extent. A plan with no tiles there yields an
    // empty bounds value.
    const QList<TileKey> keys = tiles_around(plan.centre, plan.radius_m, plan.max_zoom);
    if (keys.isEmpty())
        return {};
    int min_col = keys.first().column, max_col = min_col;
    int min_row = keys.first().row, max_row = min_row;
    for (const TileKey &k : keys) {
        min_col = std::min(min_col, k.column);
        max_col = std::max(max_col, k.column);
        min_row = std::min(min_row, k.row);
        max_row = std::max(max_row, k.row);
    }
    // The top-left corner of the smallest tile and the bottom-right corner of the largest tile
    // (hence +1) are unprojected from pixel coordinates at max_zoom.
    const GeoPoint top_left =
        unproject(QPointF(double(min_col) * TILE_SIZE, double(min_row) * TILE_SIZE), plan.max_zoom);
    const GeoPoint bottom_right =
        unproject(QPointF(double(max_col + 1) * TILE_SIZE, double(max_row + 1) * TILE_SIZE), plan.max_zoom);
    // A right edge on the far side of the world is 180, not -180.
    const double right =
        bottom_right.longitude <= top_left.longitude && max_col + 1 == tiles_per_side(plan.max_zoom)
            ? 180.0
            : bottom_right.longitude;
    // The order is west, south, east, north, each with six decimals.
    return text_of(top_left.longitude, 6) + u","_s + text_of(bottom_right.latitude, 6) + u","_s +
           text_of(right, 6) + u","_s + text_of(top_left.latitude, 6);
}

// The tiles a file holds, as keys of the map (rows from the top).
bool load_keys(const QSqlDatabase &db, QSet<TileKey> &keys)
{
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    // A failed query leaves `keys` as it was and reports false, which makes _open give up on the
    // file.
    if (!rows.exec(u"SELECT zoom_level, tile_column, tile_row FROM tiles"_s))
        return false;
    keys.clear();
    while (rows.next()) {
        const int zoom = rows.value(0).toInt();
        // Rows with an impossible zoom or column are skipped instead of failing the load, so a
        // foreign file with odd rows still opens.
        if (zoom < 0 || zoom > MAX_TILE_ZOOM)
            continue;
        const qint64 column = rows.value(1).toLongLong();
        const qint64 row = tiles_per_side(zoom) - 1 - rows.value(2).toLongLong();
        if (column < 0 || column >= tiles_per_side(zoom))
            continue;
        if (const std::optional<TileKey> key = tile_key(zoom, column, row))
            keys.insert(*key);
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------- plan

qint64 AreaPlan::tile_count() const
{
    // An inverted zoom range counts as zero tiles.
    if (min_zoom > max_zoom)
        return 0;
    return count_tiles_around(centre, radius_m, min_zoom, max_zoom);
}

bool AreaPlan::within_cap() const
{
    const qint64 count = tile_count();
    // An empty plan is never within the cap.
    return count > 0 && count <= AREA_MAX_TILES;
}

QList<TileKey> AreaPlan::keys() const
{
    QList<TileKey> keys;
    for (int zoom = min_zoom; zoom <= max_zoom; ++zoom)
        keys.append(tiles_around(centre, radius_m, zoom));
    return keys;
}

QString tile_format(const QByteArray &bytes)
{
    // Recognises the format from the leading signature bytes. WebP needs at least 12 bytes, with
    // RIFF at the start and WEBP at offset 8. Anything else gives an empty string.
    if (bytes.startsWith("\x89PNG\r\n\x1a\n"))
        return u"png"_s;
    if (bytes.startsWith("\xff\xd8\xff"))
        return u"jpg"_s;
    if (bytes.size() >= 12 && bytes.startsWith("RIFF") && bytes.mid(8, 4) == "WEBP")
        return u"webp"_s;
    return {};
}

// ---------------------------------------------------------------- store

struct AreaStore::File {
    QString path;
    QString connection;
    QString name;
    QString format;
    AreaPlan plan;
    qint64 planned = 0;
    bool has_plan = false;
    QDateTime created;
    QSet<TileKey> keys;      // every tile the file holds
    QSet<TileKey> plan_keys; // the tiles of the plan (empty without one)
    qint64 stored = 0;       // tiles of the plan the file holds

    // Recounts stored from scratch as the size of the intersection with plan_keys. It is used
    // after opening and after a rollback, whereas put() only increments the count.
    void count()
    {
        stored = 0;
        for (const TileKey &key : std::as_const(keys))
            stored += plan_keys.contains(key) ? 1 : 0;
    }
    int pending = 0;      // tiles written since the last commit
    QList<TileKey> batch; // of those, the ones the file did not hold before
    QString saved_format; // the format as last committed
    std::optional<QSqlQuery> select;
    std::optional<QSqlQuery> insert;

    // Looks up the registered connection without opening it, so callers must not use it after
    // _close has removed the name.
    QSqlDatabase db() const { return QSqlDatabase::database(connection, false); }
};

QString AreaStore::default_root()
{
    // LOCALAPPDATA comes first, then the generic data location, then a hidden folder in the home
    // directory. AREA_FOLDER is always appended.
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::home().filePath(u".tolvane"_s);
    return QDir::cleanPath(QDir(base).filePath(QString::fromLatin1(AREA_FOLDER)));
}

AreaStore::AreaStore(const QString &root)
    : _root(QDir::cleanPath(QDir(root.isEmpty() ? default_root() : root).absolutePath()))
{
    reload();
}

AreaStore::~AreaStore()
{
    for (const std::unique_ptr<File> &file : _files)
        _close(*file);
}

void AreaStore::_close(File &file)
{
    // Pending tiles are committed before closing rather than lost.
    if (file.pending > 0 && file.db().isOpen())
        file.db().commit();
    file.pending = 0;
    // The prepared queries and the local handle are destroyed before removeDatabase, because Qt
    // warns and keeps the connection if handles still refer to it.
    file.select.reset();
    file.insert.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(file.connection, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(file.connection);
}

void AreaStore::reload()
{
    // Every file is closed and reopened from disk, so uncommitted tiles are committed and then
    // picked up again. A missing root simply leaves the store empty.
    for (const std::unique_ptr<File> &file : _files)
        _close(*file);
    _files.clear();
    const QDir dir(_root);
    if (!dir.exists())
        return;
    // What a crash left half written is of no use.
    for (const QString &part : dir.entryList({u"*.mbtiles"_s + QLatin1StringView(PART_SUFFIX)}, QDir::Files))
        QFile::remove(dir.filePath(part));
    // Files are opened in name order; areas() re-sorts them by creation time. A file that fails to
    // open is skipped with a warning and is not retried until the next reload.
    for (const QString &name : dir.entryList({u"*.mbtiles"_s}, QDir::Files, QDir::Name)) {
        if (std::unique_ptr<File> file = _open(dir.filePath(name)))
            _files.push_back(std::move(file));
        else
            qWarning("A saved map area could not be opened: %s", qPrintable(name));
    }
}

std::unique_ptr<AreaStore::File> AreaStore::_open(const QString &path)
{
    // Without the SQLite driver, no file can be opened.
    if (!QSqlDatabase::isDriverAvailable(u"QSQLITE"_s))
        return nullptr;
    auto file = std::make_unique<File>();
    // The absolute path is the file's identity for _find and remove.
    file->path = QFileInfo(path).absoluteFilePath();
    file->connection = next_connection_name();
    bool ok = false;
    {
        // The handle lives only in this scope; later code fetches the connection by name again.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, file->connection);
        db.setDatabaseName(file->path);
        // Another program holding the file locked (a map tool reading it)
        // must not stall the interface: a write that cannot get the lock
        // soon fails, and the tile counts as missing.
        db.setConnectOptions(u"QSQLITE_BUSY_TIMEOUT=%1"_s.arg(BUSY_TIMEOUT_MS));
        ok = db.open();
    }
    QSqlDatabase db = file->db();
    std::optional<qint64> planned;
    if (ok) {
        QSqlQuery meta(db);
        ok = meta.exec(u"SELECT name, value FROM metadata"_s);
        while (ok && meta.next()) {
            // Keys are compared trimmed and lower-cased, so foreign files with differently written
            // metadata names still match.
            const QString key = meta.value(0).toString().trimmed().toLower();
            const QString value = meta.value(1).toString().trimmed();
            if (key == u"name"_s) {
                file->name = value;
            } else if (key == u"format"_s) {
                file->format = value;
            } else if (key == u"center"_s) {
                const QStringList parts = value.split(QLatin1Char(','));
                if (parts.size() >= 2)
                    file->plan.centre = {parts.at(1).toDouble(), parts.at(0).toDouble()};
            } else if (key == u"minzoom"_s) {
                file->plan.min_zoom = value.toInt();
            } else if (key == u"maxzoom"_s) {
                file->plan.max_zoom = value.toInt();
            } else if (key == META_RADIUS) {
                file->plan.radius_m = value.toDouble();
            } else if (key == META_PLANNED) {
                // Only a positive whole number marks the file as one of our planned areas.
                // Anything else leaves it without a plan.
                bool number = false;
                const qint64 count = value.toLongLong(&number);
                if (number && count > 0)
                    planned = count;
            } else if (key == META_CREATED) {
                file->created = QDateTime::fromString(value, Qt::ISODate);
            }
        }
    }
    // Any failure from here on, whether in the metadata, the key load or the preparation of the
    // queries, closes the connection and rejects the file.
    ok = ok && load_keys(db, file->keys);
    if (ok) {
        file->select.emplace(db);
        file->insert.emplace(db);
        ok = file->select->prepare(u"SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? "
                                   "AND tile_row = ?"_s) &&
             file->insert->prepare(u"INSERT OR REPLACE INTO tiles (zoom_level, tile_column, tile_row, "
                                   "tile_data) VALUES (?, ?, ?, ?)"_s);
    }
    db = QSqlDatabase(); // no handle may outlive the connection
    if (!ok) {
        _close(*file);
        return nullptr;
    }
    // A file another tool wrote has no plan of ours: what it holds is all
    // it promises.
    file->saved_format = file->format;
    file->has_plan = planned.has_value();
    // Without a plan, the planned total is the number of tiles already held, so such an area
    // always reads as complete.
    file->planned = planned.value_or(file->keys.size());
    if (file->has_plan) {
        const QList<TileKey> plan_keys = file->plan.keys();
        file->plan_keys = QSet<TileKey>(plan_keys.cbegin(), plan_keys.cend());
        file->count();
    }
    // Falls back to the file's base name, and for the time to the birth time or else the last
    // modification time, both in UTC.
    if (file->name.isEmpty())
        file->name = QFileInfo(path).completeBaseName();
    if (!file->created.isValid())
        file->created = QFileInfo(path).birthTime().isValid() ? QFileInfo(path).birthTime().toUTC()
                                                              : QFileInfo(path).lastModified().toUTC();
    return file;
}

AreaStore::File *AreaStore::_find(const QString &path) const
{
    // Paths are compared after making them absolute. Returns null for any path this store has not
    // opened.
    const QString wanted = QFileInfo(path).absoluteFilePath();
    for (const std::unique_ptr<File> &file : _files) {
        if (file->path == wanted)
            return file.get();
    }
    return nullptr;
}

SavedArea AreaStore::_describe(const File &file) const
{
    SavedArea area;
    area.path = file.path;
    area.name = file.name;
    area.plan = file.plan;
    area.planned = file.planned;
    // The plan's tiles the file holds: a stray row outside the plan fills
    // no hole.
    area.stored = file.has_plan ? file.stored : file.keys.size();
    // The size is read from disk each time, so it reflects only what SQLite has written so far.
    area.bytes = QFileInfo(file.path).size();
    area.created = file.created;
    return area;
}

QList<SavedArea> AreaStore::areas() const
{
    QList<SavedArea> list;
    for (const std::unique_ptr<File> &file : _files)
        list.append(_describe(*file));
    // Newest first; stable_sort keeps the name order among areas created at the same time.
    std::stable_sort(list.begin(), list.end(),
                     [](const SavedArea &a, const SavedArea &b) { return a.created > b.created; });
    return list;
}

std::optional<SavedArea> AreaStore::area(const QString &path) const
{
    if (const File *file = _find(path))
        return _describe(*file);
    return std::nullopt;
}

QString AreaStore::create(const AreaPlan &plan, const QDateTime &created)
{
    _error.clear();
    if (!QDir().mkpath(_root)) {
        _error = QString::fromUtf8(AREA_FOLDER_FAILED);
        return {};
    }
    const QDir dir(_root);
    // The UTC time of creation names the file. If that name or its .part twin already exists, -2,
    // -3 and so on are tried until one is free.
    const QString stamp = created.toUTC().toString(u"yyyyMMdd-HHmmss"_s);
    QString path = dir.filePath(u"area-"_s + stamp + u".mbtiles"_s);
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(path + QLatin1StringView(PART_SUFFIX)); ++n)
        path = dir.filePath(u"area-"_s + stamp + u"-"_s + QString::number(n) + u".mbtiles"_s);
    const QString part = path + QLatin1StringView(PART_SUFFIX);

    // The centre's zoom is DEFAULT_ZOOM forced into the plan's range.
    const int zoom = std::clamp(DEFAULT_ZOOM, plan.min_zoom, plan.max_zoom);
    const QList<QPair<QString, QString>> metadata{
        {u"name"_s, text_of(plan.centre.latitude, 5) + u", "_s + text_of(plan.centre.longitude, 5) +
                        u" · "_s + radius_text(plan.radius_m)},
        {u"format"_s, u"png"_s},
        {u"bounds"_s, bounds_text(plan)},
        {u"center"_s, text_of(plan.centre.longitude, 6) + u","_s + text_of(plan.centre.latitude, 6) + u","_s +
                          QString::number(zoom)},
        {u"minzoom"_s, QString::number(plan.min_zoom)},
        {u"maxzoom"_s, QString::number(plan.max_zoom)},
        {u"type"_s, u"baselayer"_s},
        {u"version"_s, u"1"_s},
        {u"description"_s, u"Offline area saved by Tolvane"_s},
        {META_RADIUS, text_of(plan.radius_m, 1)},
        {META_PLANNED, QString::number(plan.tile_count())},
        {META_CREATED, created.toUTC().toString(Qt::ISODate)},
    };

    // Written under a temporary name and renamed when complete, so a file
    // with the area's name always has its tables and metadata.
    bool ok = false;
    const QString connection = next_connection_name();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, connection);
        db.setDatabaseName(part);
        // Schema and metadata go into one transaction. Any failed step stops the loop and rolls
        // the whole thing back.
        ok = db.open() && db.transaction();
        if (ok) {
            QSqlQuery q(db);
            ok = q.exec(u"CREATE TABLE metadata (name TEXT, value TEXT)"_s) &&
                 q.exec(u"CREATE UNIQUE INDEX name ON metadata (name)"_s) &&
                 q.exec(u"CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, "
                        "tile_data BLOB)"_s) &&
                 q.exec(u"CREATE UNIQUE INDEX tile_index ON tiles (zoom_level, tile_column, tile_row)"_s) &&
                 q.prepare(u"INSERT INTO metadata (name, value) VALUES (?, ?)"_s);
            for (const auto &[name, value] : metadata) {
                if (!ok)
                    break;
                q.bindValue(0, name);
                q.bindValue(1, value);
                ok = q.exec();
            }
            ok = ok ? db.commit() : (db.rollback(), false);
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    // A failed build or rename leaves no .part file behind.
    if (!ok || !QFile::rename(part, path)) {
        QFile::remove(part);
        _error = QString::fromUtf8(AREA_CREATE_FAILED);
        return {};
    }
    // Reopening through _open gives the new file the same in-memory state as a file found by
    // reload. If that fails, the finished file is deleted too.
    std::unique_ptr<File> file = _open(path);
    if (!file) {
        QFile::remove(path);
        _error = QString::fromUtf8(AREA_CREATE_FAILED);
        return {};
    }
    const QString opened = file->path;
    _files.push_back(std::move(file));
    return opened;
}

bool AreaStore::put(const QString &path, const TileKey &key, const QByteArray &bytes)
{
    _error.clear();
    File *file = _find(path);
    // An unknown path or empty bytes return false without setting an error.
    if (!file || bytes.isEmpty())
        return false;
    QSqlDatabase db = file->db();
    // The first tile of a batch opens the transaction, and it stays open until pending reaches
    // COMMIT_EVERY or flush() is called.
    if (file->pending == 0 && !db.transaction()) {
        _error = QString::fromUtf8(AREA_WRITE_FAILED);
        return false;
    }
    // The first tile tells the format the file declares.
    if (file->keys.isEmpty() && file->pending == 0) {
        const QString format = tile_format(bytes);
        if (!format.isEmpty() && format != file->format) {
            QSqlQuery q(db);
            q.prepare(u"UPDATE metadata SET value = ? WHERE name = 'format'"_s);
            q.addBindValue(format);
            if (q.exec())
                file->format = format;
        }
    }
    QSqlQuery &insert = *file->insert;
    insert.bindValue(0, key.zoom);
    insert.bindValue(1, key.column);
    insert.bindValue(2, stored_row(key));
    insert.bindValue(3, bytes);
    // A failed insert rolls back the whole open batch, not just this tile.
    if (!insert.exec()) {
        _rollback(*file);
        return false;
    }
    // Replacing a tile that is already held changes no counts, and it stays out of the batch. A
    // rollback then keeps its key, because the older copy is still in the file.
    if (!file->keys.contains(key)) {
        file->keys.insert(key);
        file->batch.append(key);
        file->stored += file->plan_keys.contains(key) ? 1 : 0;
    }
    // For example, the 50th write of a batch commits it, and the commit's result becomes this
    // call's result.
    if (++file->pending >= COMMIT_EVERY)
        return flush(path);
    return true;
}

bool AreaStore::flush(const QString &path)
{
    File *file = _find(path);
    if (!file)
        return false;
    if (file->pending == 0)
        return true;
    // On success, the committed format becomes the one a later rollback returns to.
    if (file->db().commit()) {
        file->pending = 0;
        file->batch.clear();
        file->saved_format = file->format;
        return true;
    }
    _rollback(*file);
    return false;
}

void AreaStore::_rollback(File &file)
{
    // Rolls back the open transaction and undoes the in-memory effects of the batch. stored is
    // recomputed from the remaining keys, and the write error is set for the caller.
    file.db().rollback();
    // The tiles of the batch did not reach the file: they count as missing.
    for (const TileKey &key : std::as_const(file.batch))
        file.keys.remove(key);
    file.batch.clear();
    file.count();
    file.pending = 0;
    file.format = file.saved_format;
    _error = QString::fromUtf8(AREA_WRITE_FAILED);
}

QList<TileKey> AreaStore::missing_keys(const QString &path) const
{
    const File *file = _find(path);
    // Files without a plan have nothing missing by definition.
    if (!file || !file->has_plan)
        return {};
    QList<TileKey> missing;
    // The missing tiles are returned in plan order, lowest zoom first.
    for (const TileKey &key : file->plan.keys()) {
        if (!file->keys.contains(key))
            missing.append(key);
    }
    return missing;
}

bool AreaStore::remove(const QString &path)
{
    _error.clear();
    const QString wanted = QFileInfo(path).absoluteFilePath();
    const auto it = std::find_if(_files.begin(), _files.end(),
                                 [&](const std::unique_ptr<File> &file) { return file->path == wanted; });
    if (it == _files.end())
        return false;
    // The connection is closed before deleting, since an open connection holds the file. Its
    // -journal file is removed as well.
    _close(**it);
    _files.erase(it);
    QFile::remove(wanted + u"-journal"_s);
    if (!QFile::remove(wanted)) {
        _error = QString::fromUtf8(AREA_DELETE_FAILED);
        // Still there: keep serving it.
        if (std::unique_ptr<File> file = _open(wanted))
            _files.push_back(std::move(file));
        return false;
    }
    return true;
}

bool AreaStore::contains(const TileKey &key) const
{
    // This check uses the in-memory key sets only and does not touch the database.
    for (const std::unique_ptr<File> &file : _files) {
        if (file->keys.contains(key))
            return true;
    }
    return false;
}

// Files are tried in list order. A failed query or empty data falls through to the next file that
// lists the key. finish() releases each result so the prepared query can be bound again.
std::optional<QByteArray> AreaStore::tile(const TileKey &key) const
{
    for (const std::unique_ptr<File> &file : _files) {
        if (!file->keys.contains(key))
            continue;
        QSqlQuery &select = *file->select;
        select.bindValue(0, key.zoom);
        select.bindValue(1, key.column);
        select.bindValue(2, stored_row(key));
        if (select.exec() && select.next()) {
            QByteArray data = select.value(0).toByteArray();
            select.finish();
            if (!data.isEmpty())
                return data;
        }
        select.finish();
    }
    return std::nullopt;
}

} // namespace tolvane
