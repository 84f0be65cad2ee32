/*
 * Opens an MBTiles file read-only and serves its tiles. open() first checks the file on disk, then
 * its raw SQLite header, and only then adds a uniquely named Qt SQLite connection. It then looks
 * for the tables, reads the metadata and zoom range, and reads one tile. It finishes by preparing
 * the lookup query kept in Impl, which tile() reuses for every call with the row flipped. Any
 * refusal throws MbTilesError. The query must be dropped and the database closed before the
 * connection is removed, in close() and in open()'s guard alike.
 */
#include "maps/mbtiles.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <QtEndian>

namespace tolvane {

using namespace Qt::StringLiterals;

MbTilesError::MbTilesError(const QString &message)
    : std::runtime_error(message.toStdString()), _message(message)
{
}

namespace {

[[noreturn]] void refuse(const char *message)
{
    throw MbTilesError(QString::fromUtf8(message));
}

// Refuses a file whose query failed: as damaged when SQLite found the file
// corrupt, otherwise as a database of another kind.
[[noreturn]] void refuse_failed(const QSqlQuery &query)
{
    bool ok = false;
    // SQLite extended result codes keep the primary code in the low byte, so for example 267 &
    // 0xff gives 11 and is treated as corrupt.
    const int code = query.lastError().nativeErrorCode().toInt(&ok) & 0xff;
    constexpr int SQLITE_CORRUPT = 11;
    constexpr int SQLITE_NOTADB = 26;
    if (ok && (code == SQLITE_CORRUPT || code == SQLITE_NOTADB))
        refuse(MBTILES_DAMAGED);
    refuse(MBTILES_FOREIGN);
}

QString next_connection_name()
{
    // A process-wide atomic counter gives each opened reader its own connection name, so two
    // readers never share one registered Qt connection.
    static QAtomicInt counter;
    return u"tolvane-mbtiles-%1"_s.arg(counter.fetchAndAddRelaxed(1));
}

// Checks the SQLite file header: the magic text, and that the file is as
// long as the header says (a copy cut short is refused before SQLite
// reads past its end).
void check_header(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        refuse(MBTILES_UNREADABLE);
    const QByteArray header = file.read(100);
    // The signature is 16 bytes and includes the trailing NUL.
    static const QByteArray magic("SQLite format 3\0", 16);
    if (header.size() < 100 || !header.startsWith(magic))
        refuse(MBTILES_NOT_DATABASE);
    const auto *bytes = reinterpret_cast<const uchar *>(header.constData());
    const quint32 raw_page_size = qFromBigEndian<quint16>(bytes + 16);
    // A stored page size of 1 means 65536, which does not fit in 16 bits; the check below keeps
    // powers of two from 512 up, since 4096 & 4095 is 0.
    const qint64 page_size = raw_page_size == 1 ? 65536 : raw_page_size;
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0)
        refuse(MBTILES_DAMAGED);
    const quint32 change_counter = qFromBigEndian<quint32>(bytes + 24);
    // With a page size of 4096 and 10 pages, a trusted header requires a file of at least 40960
    // bytes.
    const quint32 page_count = qFromBigEndian<quint32>(bytes + 28);
    const quint32 valid_for = qFromBigEndian<quint32>(bytes + 92);
    // The page count in the header is trusted only when it was written by
    // the same change as the counter (older writers leave it stale).
    if (page_count != 0 && valid_for == change_counter && file.size() < page_size * qint64(page_count))
        refuse(MBTILES_DAMAGED);
}

} // namespace

struct MbTilesReader::Impl {
    QString connection;
    QString path;
    MbTilesInfo info;
    std::optional<QSqlQuery> tile_query;

    // Passing false looks up the registered connection without reopening it.
    QSqlDatabase database() const { return QSqlDatabase::database(connection, false); }
};

MbTilesReader::MbTilesReader() = default;

MbTilesReader::~MbTilesReader()
{
    close();
}

bool MbTilesReader::is_open() const
{
    return _d != nullptr;
}

QString MbTilesReader::path() const
{
    return _d ? _d->path : QString();
}

MbTilesInfo MbTilesReader::info() const
{
    return _d ? _d->info : MbTilesInfo{};
}

void MbTilesReader::close()
{
    if (!_d)
        return;
    // The name is copied because _d is destroyed before removeDatabase needs it.
    const QString connection = _d->connection;
    _d->tile_query.reset();
    {
        // The handle lives only in this block so that no QSqlDatabase copy is still alive when the
        // connection is removed.
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        db.close();
    }
    _d.reset();
    QSqlDatabase::removeDatabase(connection);
}

void MbTilesReader::open(const QString &path)
{
    // Closing first means a refused file leaves the reader closed, not on its old file.
    close();
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists() || !file.isFile() || !file.isReadable())
        refuse(MBTILES_UNREADABLE);
    check_header(path);
    if (!QSqlDatabase::isDriverAvailable(u"QSQLITE"_s))
        refuse(MBTILES_NO_DRIVER);

    auto d = std::make_unique<Impl>();
    d->connection = next_connection_name();
    d->path = file.absoluteFilePath();
    // From here on the connection exists; the guard removes it again when
    // the file is refused.
    struct Guard {
        // Once d is moved into _d on success, d is null and the guard does nothing.
        std::unique_ptr<Impl> &d;
        ~Guard()
        {
            if (!d)
                return;
            const QString name = d->connection;
            d->tile_query.reset();
            {
                QSqlDatabase db = QSqlDatabase::database(name, false);
                db.close();
            }
            d.reset();
            QSqlDatabase::removeDatabase(name);
        }
    } guard{d};

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, d->connection);
        db.setDatabaseName(d->path);
        // The file is never written through this connection.
        db.setConnectOptions(u"QSQLITE_OPEN_READONLY"_s);
        if (!db.open())
            refuse(MBTILES_UNREADABLE);
    }
    QSqlDatabase db = d->database();

    bool has_tiles = false;
    bool has_metadata = false;
    {
        QSqlQuery query(db);
        if (!query.exec(u"SELECT name FROM sqlite_master WHERE type IN ('table', 'view')"_s))
            refuse_failed(query);
        while (query.next()) {
            const QString name = query.value(0).toString();
            // Table and view names must match exactly, so a view named tiles also counts.
            has_tiles = has_tiles || name == u"tiles"_s;
            has_metadata = has_metadata || name == u"metadata"_s;
        }
    }
    if (!has_tiles)
        refuse(MBTILES_FOREIGN);

    if (has_metadata) {
        QSqlQuery query(db);
        if (!query.exec(u"SELECT name, value FROM metadata"_s))
            refuse_failed(query);
        while (query.next()) {
            // Metadata keys are trimmed and lowercased, so "Format " matches format.
            const QString name = query.value(0).toString().trimmed().toLower();
            const QString value = query.value(1).toString().trimmed();
            if (name == u"name"_s)
                d->info.name = value;
            else if (name == u"format"_s)
                d->info.format = value.toLower();
            else if (name == u"attribution"_s)
                d->info.attribution = value;
        }
    }
    // Formats pbf and mvt mark vector tiles, which are refused.
    if (d->info.format == u"pbf"_s || d->info.format == u"mvt"_s)
        refuse(MBTILES_VECTOR);
    // Both spellings are kept as "jpg", the value MbTilesInfo documents.
    if (d->info.format == u"jpeg"_s)
        d->info.format = u"jpg"_s;

    {
        QSqlQuery query(db);
        if (!query.exec(u"SELECT MIN(zoom_level), MAX(zoom_level), COUNT(*) FROM tiles"_s) || !query.next())
            refuse_failed(query);
        // A NULL MIN covers a tiles table whose rows hold no zoom level.
        if (query.value(2).toLongLong() == 0 || query.value(0).isNull())
            refuse(MBTILES_EMPTY);
        d->info.min_zoom = query.value(0).toInt();
        d->info.max_zoom = query.value(1).toInt();
        d->info.tile_count = query.value(2).toLongLong();
    }
    {
        // Reading one tile touches the pages of the tile data: a file damaged
        // inside fails here rather than on the map.
        QSqlQuery query(db);
        if (!query.exec(u"SELECT tile_data FROM tiles LIMIT 1"_s))
            refuse_failed(query);
        if (!query.next())
            refuse(MBTILES_DAMAGED);
        // Bytes 1f 8b start gzip data; this is refused only when the metadata names no format.
        if (query.value(0).toByteArray().startsWith("\x1f\x8b") && d->info.format.isEmpty())
            refuse(MBTILES_VECTOR); // compressed vector data in a file without a format
    }

    // The query is prepared once here; tile() only binds and runs it.
    d->tile_query.emplace(db);
    if (!d->tile_query->prepare(u"SELECT tile_data FROM tiles WHERE zoom_level = ? AND tile_column = ? "
                                "AND tile_row = ?"_s))
        refuse(MBTILES_FOREIGN);
    _d = std::move(d);
}

std::optional<QByteArray> MbTilesReader::tile(const TileKey &key) const
{
    // Zoom levels outside the file's range return nothing without a query.
    if (!_d || key.zoom < _d->info.min_zoom || key.zoom > _d->info.max_zoom)
        return std::nullopt;
    if (key.zoom < 0 || key.zoom > MAX_TILE_ZOOM || key.column < 0 || key.row < 0 ||
        key.column >= tiles_per_side(key.zoom) || key.row >= tiles_per_side(key.zoom))
        return std::nullopt;
    // The file counts rows from the bottom of the world.
    const qint64 stored_row = tiles_per_side(key.zoom) - 1 - key.row;
    QSqlQuery &query = *_d->tile_query;
    query.bindValue(0, key.zoom);
    query.bindValue(1, key.column);
    // At zoom 2 there are 4 tiles per side, so key row 0 is looked up as stored row 3.
    query.bindValue(2, stored_row);
    if (!query.exec())
        refuse(MBTILES_DAMAGED);
    std::optional<QByteArray> data;
    if (query.next())
        data = query.value(0).toByteArray();
    // finish() releases the result set so the shared prepared query is ready for the next lookup.
    query.finish();
    return data;
}

} // namespace tolvane
