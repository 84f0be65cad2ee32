/*
 * Keeps downloaded flights as flight_*.json files directly inside one root folder. Files are
 * listed through a cache keyed by path, and a file is reread only when its modification time or
 * size changes. scan is the single reader: records, board_records, latest_for_flight and
 * move_legacy all go through it, so each of those calls refreshes the cache and drops entries for
 * files that have gone. save checks the ids, makes sure the root exists, writes atomically and
 * seeds the cache with the new record. FlightRecordListing keeps insertion order beside a key
 * index.
 */
#include "records/flight_archive.h"

#include "records/atomic_file.h"
#include "records/record_json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tolvane {

namespace {

const QString ARCHIVE_PATTERN = QStringLiteral("flight_*.json");

// Larger files are not ours: the biggest flight a board can hold (16 MiB of
// log) gives an archive file of roughly 100 MB.
constexpr qint64 MAX_ARCHIVE_FILE_BYTES = qint64(512) << 20;

// Opens the file itself. On failure it sets *error and returns empty bytes. An empty file that
// reads fine also gives empty bytes with the error left untouched, so callers must test the error
// text, not the bytes.
QByteArray read_limited(QFile &file, QString *error)
{
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return {};
    }
    // Checks the size reported right after opening, before anything is read. The limit of 512 <<
    // 20 is 536,870,912 bytes.
    if (file.size() > MAX_ARCHIVE_FILE_BYTES) {
        if (error)
            *error = QStringLiteral("larger than any archive record");
        return {};
    }
    return file.readAll();
}

bool is_archive_name(const QString &name)
{
    return name.startsWith(QLatin1StringView("flight_")) && name.endsWith(QLatin1StringView(".json"));
}

// Milliseconds since the epoch as fractional seconds. For example, 1500 ms gives 1.5.
double now_seconds()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

} // namespace

// ---- FlightRecordListing -------------------------------------------------

void FlightRecordListing::insert(const QString &key, const LocalFlightRecord &record)
{
    // A key that is already present has its record replaced in place and keeps its original
    // position. Inserting a, b, then a again lists a, b, with a holding the newer record.
    const auto it = _index.constFind(key);
    if (it != _index.cend()) {
        _items[*it].second = record;
        return;
    }
    // The new item's index is the current size, which is the slot that append fills next.
    _index.insert(key, _items.size());
    _items.append({key, record});
}

std::optional<LocalFlightRecord> FlightRecordListing::value(const QString &key) const
{
    const auto it = _index.constFind(key);
    if (it == _index.cend())
        return std::nullopt;
    // Returns a copy of the record, or nullopt for an unknown key.
    return _items.at(*it).second;
}

QStringList FlightRecordListing::keys() const
{
    QStringList out;
    out.reserve(_items.size());
    for (const Item &i : _items)
        out.append(i.first);
    return out;
}

// ---- FlightArchive --------------------------------------------------------

QString FlightArchive::default_root()
{
    // The base folder is tried in this order: the LOCALAPPDATA environment variable, then Qt's
    // generic data location, then ~/.tolvane. Tolvane/flight_records is appended to whichever is
    // found.
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (base.isEmpty())
        base = QDir::home().filePath(QStringLiteral(".tolvane"));
    return QDir::cleanPath(QDir(base).filePath(QStringLiteral("Tolvane/flight_records")));
}

// An empty root means the default root. A relative root is resolved against the current directory.
// The result is cleaned so that is_archive_path can compare it by plain string equality.
FlightArchive::FlightArchive(const QString &root)
    : _root(QDir::cleanPath(QDir(root.isEmpty() ? default_root() : root).absolutePath()))
{
    // Failure here is only recorded in _root_error. save calls ensure_root again before every
    // write.
    ensure_root();
}

bool FlightArchive::ensure_root()
{
    // An existing folder clears any earlier error, so a root created later by another means is
    // accepted.
    if (QFileInfo(_root).isDir()) {
        _root_error.clear();
        return true;
    }
    std::error_code ec;
    // The error_code overload does not throw. The folder is checked again afterwards rather than
    // trusting the return value.
    std::filesystem::create_directories(std::filesystem::path(_root.toStdU16String()), ec);
    if (QFileInfo(_root).isDir()) {
        _root_error.clear();
        return true;
    }
    // When no error code was set but the path is still not a folder, for instance because a file
    // of that name exists, the reason is "not a folder".
    const QString reason = ec ? QString::fromLocal8Bit(ec.message()) : QStringLiteral("not a folder");
    _root_error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(_root), reason);
    return false;
}

bool FlightArchive::is_archive_path(const QString &path) const
{
    if (path.isEmpty())
        return false;
    const QFileInfo fi(path);
    // Accepts only archive-named files directly in the root. Anything in a subfolder, such as the
    // legacy folder, is rejected.
    return QDir::cleanPath(fi.absolutePath()) == _root && is_archive_name(fi.fileName());
}

// Reads one file without touching the cache. The file's modification time, in seconds, is passed
// along with the bytes and path to parse_archive_document.
std::optional<LocalFlightRecord> FlightArchive::read_file(const QString &path, QString *error)
{
    QFile file(path);
    QString read_error;
    const QByteArray bytes = read_limited(file, &read_error);
    if (!read_error.isEmpty()) {
        if (error)
            *error = read_error;
        return std::nullopt;
    }
    const double modified = double(QFileInfo(file).lastModified().toMSecsSinceEpoch()) / 1000.0;
    std::optional<ParsedArchiveFile> parsed = parse_archive_document(bytes, modified, path, error);
    if (!parsed)
        return std::nullopt;
    return parsed->record;
}

QList<FlightArchive::ListedFile> FlightArchive::scan()
{
    QList<ListedFile> out;
    if (!QFileInfo(_root).isDir()) {
        _cache.clear();
        return out;
    }
    const QDir dir(_root);
    QStringList names =
        dir.entryList({ARCHIVE_PATTERN}, QDir::Files | QDir::Hidden | QDir::CaseSensitive, QDir::NoSort);
    // Entries are listed unsorted and then sorted by name, so the output order is the same on
    // every platform.
    std::sort(names.begin(), names.end());
    QSet<QString> seen;
    seen.reserve(names.size());
    for (const QString &name : std::as_const(names)) {
        const QString path = dir.filePath(name);
        const QFileInfo fi(path);
        // The file went away between the listing and this check.
        if (!fi.exists())
            continue; // its status cannot be read
        const qint64 modified_ms = fi.lastModified().toMSecsSinceEpoch();
        const qint64 size = fi.size();
        seen.insert(path);
        auto it = _cache.find(path);
        // A file is reread when it is new to the cache or its time or size changed. A file that
        // fails to read or parse is also cached, with no record, so it is not read again until it
        // changes.
        if (it == _cache.end() || it->modified_ms != modified_ms || it->size != size) {
            CacheEntry entry;
            entry.modified_ms = modified_ms;
            entry.size = size;
            QFile file(path);
            QString read_error;
            const QByteArray bytes = read_limited(file, &read_error);
            if (read_error.isEmpty()) {
                std::optional<ParsedArchiveFile> parsed =
                    parse_archive_document(bytes, double(modified_ms) / 1000.0, path);
                if (parsed) {
                    entry.record = std::move(parsed->record);
                    entry.schema = parsed->schema;
                }
            }
            it = _cache.insert(path, std::move(entry));
        }
        // Only files that parsed into a record are returned.
        if (it->record)
            out.append({path, *it->record, it->schema});
    }
    // Drops cache entries for paths that were not seen in this scan.
    for (auto it = _cache.begin(); it != _cache.end();) {
        if (seen.contains(it.key()))
            ++it;
        else
            it = _cache.erase(it);
    }
    return out;
}

FlightRecordListing FlightArchive::records(std::optional<qint64> board_serial)
{
    FlightRecordListing listing;
    for (const ListedFile &f : scan()) {
        // A null board_serial lists every record. If two files give the same key, the later file
        // in name order replaces the earlier record but keeps the earlier position.
        if (board_serial && f.record.board_serial() != *board_serial)
            continue;
        listing.insert(f.record.key(), f.record);
    }
    return listing;
}

FlightRecordListing FlightArchive::board_records(qint64 board_serial, const QString &device_id)
{
    // A serial of 0 means no serial. Such records are matched by device id instead, and an empty
    // device id gives an empty listing.
    if (board_serial != 0)
        return records(board_serial);
    FlightRecordListing listing;
    if (device_id.isEmpty())
        return listing;
    for (const ListedFile &f : scan()) {
        if (f.record.board_serial() == 0 && f.record.device_id() == device_id)
            listing.insert(f.record.key(), f.record);
    }
    return listing;
}

std::optional<LocalFlightRecord> FlightArchive::latest_for_flight(qint64 board_serial, qint64 flight_id)
{
    std::optional<LocalFlightRecord> best;
    for (const auto &[key, record] : records(board_serial)) {
        if (record.flight_id() != flight_id)
            continue;
        // The strict comparison keeps the first record in listing order when download times are
        // equal.
        if (!best || record.downloaded_at() > best->downloaded_at())
            best = record;
    }
    return best;
}

FlightArchive::SaveResult FlightArchive::save(const FlightListEntry &entry, const FlightSampleList &samples,
                                              const QString &source, const FlightEventList &events,
                                              const SlowSampleList &slow_samples, qint64 board_serial,
                                              const DownloadProvenance &provenance)
{
    SaveResult result;
    // Both ranges are checked before the disk is touched, so a rejected save leaves no file
    // behind.
    if (entry.flight_id < 0 || entry.flight_id > MAX_FLIGHT_ID) {
        result.error =
            QStringLiteral("flight number %1 is outside 0..%2").arg(entry.flight_id).arg(MAX_FLIGHT_ID);
        return result;
    }
    if (board_serial < 0 || board_serial > MAX_BOARD_SERIAL) {
        result.error =
            QStringLiteral("board serial %1 is outside 0..%2").arg(board_serial).arg(MAX_BOARD_SERIAL);
        return result;
    }
    if (!ensure_root()) {
        result.error = _root_error;
        return result;
    }
    // The same `now` names the file and stamps the record, so the two always agree. _clock, when
    // set, replaces the system time.
    const double now = _clock ? _clock() : now_seconds();
    const QString path = QDir(_root).filePath(flight_record_file_name(board_serial, entry.flight_id, now));
    const LocalFlightRecord record = LocalFlightRecord::from_download(entry, samples, events, slow_samples,
                                                                      source, board_serial, now, provenance)
                                         .with_file_path(path);

    // On failure the error is returned and the cache is not changed.
    result.error = write_file_atomically(path, archive_document(record));
    if (!result.error.isEmpty())
        return result;

    const QFileInfo fi(path);
    if (fi.exists())
        _cache.insert(path, {fi.lastModified().toMSecsSinceEpoch(), fi.size(), record, SCHEMA});
    result.record = record;
    return result;
}

bool FlightArchive::delete_record(const LocalFlightRecord &record, QString *error)
{
    const QString &path = record.file_path();
    // Paths outside the root, or without an archive name, return false and leave *error untouched.
    if (!is_archive_path(path))
        return false;
    // The cache entry is dropped before the file is removed, so it is gone even when the file is
    // missing or removal fails.
    _cache.remove(path);
    QFile file(path);
    if (!file.exists())
        return false;
    if (!file.remove()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

int FlightArchive::move_legacy()
{
    int moved = 0;
    // The legacy folder is a subfolder of the root. Because scan lists only the root itself, moved
    // files stop appearing.
    const QDir legacy(QDir(_root).filePath(legacy_folder_name()));
    for (const ListedFile &f : scan()) {
        if (f.schema != LEGACY_ARCHIVE_SCHEMA)
            continue;
        // The folder is created only when the first legacy file turns up. If it cannot be made,
        // the count moved so far is returned.
        if (!legacy.exists() && !QDir().mkpath(legacy.path()))
            return moved;
        const QFileInfo fi(f.path);
        QString target = legacy.filePath(fi.fileName());
        // On a name clash, flight_x.json becomes flight_x~2.json, then flight_x~3.json and so on,
        // until the name is free.
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = legacy.filePath(QStringLiteral("%1~%2.json").arg(fi.completeBaseName()).arg(n));
        // A file that cannot be renamed stays in place, keeps its cache entry and is not counted.
        if (!QFile::rename(f.path, target))
            continue;
        _cache.remove(f.path);
        ++moved;
    }
    return moved;
}

} // namespace tolvane
