/*
 * Presents the connected board's flight list and the archive's records as one flat list model, one
 * row per flight. set_device and reload reread the archive and rebuild the rows. add_download
 * remembers which copy this session fetched, then either holds an unarchived record in memory or
 * rereads the archive. _rebuild joins each board entry to its best local copy, groups the
 * remaining archived records by flight_key, sorts the rows, gives every row a unique key and
 * prunes the compare choice, which set_compare_chosen and compare_keys keep.
 */
#include "records/flight_library.h"

#include <QMap>
#include <QSet>

#include <algorithm>

namespace tolvane {

namespace {

// Builds a list entry from an archived record so it can be keyed and sorted like a board's own
// entry.
FlightListEntry entry_of(const LocalFlightRecord &record)
{
    return {record.flight_id(), record.start_unix(), record.duration_s(), record.max_alt_m(),
            record.status()};
}

} // namespace

FlightLibrary::FlightLibrary(FlightArchive *archive, QObject *parent)
    : QAbstractListModel(parent), _archive(archive)
{
}

QString FlightLibrary::flight_key(qint64 board_serial, const QString &device_id, const FlightListEntry &entry)
{
    // The key names the board by serial (s), else by identifier (d), else u, then adds the
    // hexadecimal flight number and the start: serial 42, flight 1200 and start 1700000000 give
    // s42/4B0/1700000000.
    QString board;
    if (board_serial != 0)
        board = QStringLiteral("s%1").arg(board_serial);
    else if (!device_id.isEmpty())
        board = QStringLiteral("d") + device_id;
    else
        board = QStringLiteral("u");
    QString key = board + QLatin1Char('/') + QString::number(entry.flight_id, 16).toUpper() +
                  QLatin1Char('/') + QString::number(entry.start_unix);
    // With start 0, duration and maximum altitude are appended, so same-numbered flights from a
    // board with an unset clock can still get different keys.
    if (entry.start_unix == 0)
        key += QStringLiteral("/%1/%2").arg(entry.duration_s).arg(entry.max_alt_m);
    return key;
}

void FlightLibrary::set_device(const std::optional<ConnectedBoard> &board,
                               const QList<FlightListEntry> &entries)
{
    _board = board;
    // Without a board, the device entries, session downloads and kept copies are all dropped, so
    // only archived flights remain.
    _entries = board ? entries : QList<FlightListEntry>{};
    if (!board) {
        _session.clear();
        _kept.clear();
    }
    reload();
}

void FlightLibrary::reload()
{
    // Clearing _memory here means an unarchived download stays listed only until the next reload.
    _memory.clear();
    _read_archive();
    _rebuild();
}

void FlightLibrary::add_download(const LocalFlightRecord &record, bool archived)
{
    // Remembers which copy this session fetched, so _rebuild matches it to the board's row even
    // when copy_matches_entry would not.
    _session.insert(record.flight_id(), record.key());
    if (!archived) {
        _memory.insert(record.flight_id(), record);
        _rebuild();
        return;
    }
    // A record with neither serial nor identifier can never pass _board_owns, so it is kept here
    // to be joined to the board's row by matches alone.
    if (record.board_serial() == 0 && record.device_id().isEmpty())
        _kept.insert(record.flight_id(), record);
    reload();
}

void FlightLibrary::_read_archive()
{
    _archived.clear();
    if (!_archive)
        return;
    for (const auto &[key, record] : _archive->records())
        _archived.append(record);
}

bool FlightLibrary::_board_owns(const LocalFlightRecord &record) const
{
    if (!_board)
        return false;
    // A board with a serial owns only records carrying that same serial; a record with serial 0
    // never matches it.
    if (_board->serial != 0)
        return record.board_serial() == _board->serial;
    // A board without a signature serial is known by its identifier.
    return record.board_serial() == 0 && !_board->device_id.isEmpty() &&
           record.device_id() == _board->device_id;
}

void FlightLibrary::_rebuild()
{
    beginResetModel();
    _rows.clear();
    _index.clear();

    // The connected board's flights, each with its copy.
    QMap<qint64, FlightListEntry> device;
    // QMap keeps one entry per flight number, the last one given, and iterates the entries in
    // ascending number.
    for (const FlightListEntry &e : std::as_const(_entries))
        device.insert(e.flight_id, e);
    QSet<QString> claimed; // archive keys shown by a board's row
    for (const FlightListEntry &e : std::as_const(device)) {
        Row row;
        row.entry = e;
        row.on_device = true;
        // _board is dereferenced here. _entries is emptied whenever there is no board, so this
        // loop runs only while one is set.
        row.board_serial = _board->serial;
        row.device_id = _board->device_id;
        row.source = download_source_name(_board->model_name);
        row.key = flight_key(row.board_serial, row.device_id, e);
        const QString session_key = _session.value(e.flight_id);
        auto matches = [&](const LocalFlightRecord &r) {
            // A copy matches when it is the one this session downloaded or when copy_matches_entry
            // accepts it.
            return (!session_key.isEmpty() && r.key() == session_key) || copy_matches_entry(r, e);
        };
        for (const LocalFlightRecord &r : std::as_const(_archived)) {
            if (r.flight_id() != e.flight_id || !_board_owns(r) || !matches(r))
                continue;
            // Claimed copies are skipped in the second pass so they do not also get a row of their
            // own.
            claimed.insert(r.key());
            // Among matching archived copies the latest download wins. A kept copy wins ties (>=),
            // and an in-memory record overrides both.
            if (!row.record || r.downloaded_at() > row.record->downloaded_at())
                row.record = r;
        }
        const auto kept = _kept.constFind(e.flight_id);
        if (kept != _kept.cend() && matches(*kept)) {
            claimed.insert(kept->key());
            if (!row.record || kept->downloaded_at() >= row.record->downloaded_at())
                row.record = *kept;
        }
        const auto memory = _memory.constFind(e.flight_id);
        if (memory != _memory.cend())
            row.record = *memory;
        _rows.append(row);
    }

    // Every other archived flight, with its latest download.
    QHash<QString, int> flights;
    for (const LocalFlightRecord &r : std::as_const(_archived)) {
        if (claimed.contains(r.key()))
            continue;
        const QString key = flight_key(r.board_serial(), r.device_id(), entry_of(r));
        const auto it = flights.constFind(key);
        // Archived copies that share a key share one row, which shows the latest download.
        if (it != flights.cend()) {
            Row &row = _rows[*it];
            if (r.downloaded_at() > row.record->downloaded_at())
                row.record = r;
            continue;
        }
        Row row;
        row.key = key;
        row.entry = entry_of(r);
        row.record = r;
        row.board_serial = r.board_serial();
        row.device_id = r.device_id();
        row.source = r.source();
        flights.insert(key, int(_rows.size()));
        _rows.append(row);
    }

    // Newest start first; equal starts by number, highest first; the
    // board's own flight before an archived one.
    std::stable_sort(_rows.begin(), _rows.end(), [](const Row &a, const Row &b) {
        if (a.entry.start_unix != b.entry.start_unix)
            return a.entry.start_unix > b.entry.start_unix;
        if (a.entry.flight_id != b.entry.flight_id)
            return a.entry.flight_id > b.entry.flight_id;
        if (a.on_device != b.on_device)
            return a.on_device;
        // Rows still tied fall back to the latest download, with rows that have no copy counting
        // as 0. stable_sort keeps build order for full ties.
        const double da = a.record ? a.record->downloaded_at() : 0.0;
        const double db = b.record ? b.record->downloaded_at() : 0.0;
        return da > db;
    });
    for (int i = 0; i < _rows.size(); ++i) {
        // Keys are unique: a second flight with the same figures (which no
        // board should report) gets a suffix.
        QString key = _rows[i].key;
        // Two rows keyed s1/7/0 become s1/7/0 and s1/7/0#2, with suffixes assigned in sorted
        // order.
        for (int n = 2; _index.contains(key); ++n)
            key = _rows[i].key + QStringLiteral("#%1").arg(n);
        _rows[i].key = key;
        _index.insert(key, i);
    }
    endResetModel();

    // A chosen flight that lost its archived copy leaves the choice.
    const QStringList before = _compare;
    // Each chosen key is checked against the new rows, so a choice survives only while its row
    // exists and archived() holds.
    _compare.erase(std::remove_if(_compare.begin(), _compare.end(),
                                  [this](const QString &key) {
                                      const int i = row_of(key);
                                      return i < 0 || !_rows[i].archived();
                                  }),
                   _compare.end());
    // compareChanged is emitted only when pruning actually removed a key.
    if (_compare != before)
        emit compareChanged();
}

int FlightLibrary::row_of(const QString &key) const
{
    // Returns -1 for a key that names no row.
    return _index.value(key, -1);
}

std::optional<FlightLibrary::Row> FlightLibrary::row(const QString &key) const
{
    const int i = row_of(key);
    if (i < 0)
        return std::nullopt;
    return _rows[i];
}

QString FlightLibrary::device_key(qint64 flight_id) const
{
    // Linear scan for the board's own row of that flight; returns an empty string when the board
    // does not list it.
    for (const Row &r : _rows) {
        if (r.on_device && r.entry.flight_id == flight_id)
            return r.key;
    }
    return {};
}

QString FlightLibrary::key_of_record(const QString &record_key) const
{
    // Only the copy a row shows can be found, so an archived copy grouped under a newer download
    // gives an empty string.
    for (const Row &r : _rows) {
        if (r.record && r.record->key() == record_key)
            return r.key;
    }
    return {};
}

int FlightLibrary::local_count() const
{
    return int(
        std::count_if(_rows.cbegin(), _rows.cend(), [](const Row &r) { return r.record.has_value(); }));
}

int FlightLibrary::device_count() const
{
    return int(std::count_if(_rows.cbegin(), _rows.cend(), [](const Row &r) { return r.on_device; }));
}

bool FlightLibrary::set_compare_chosen(const QString &key, bool chosen)
{
    // Returns whether the requested state now holds. Removing an absent key or adding a present
    // one succeeds without signals. Adding fails for an unknown key, for a row that is not
    // archived(), or when the choice is full.
    const int i = row_of(key);
    if (!chosen) {
        if (!_compare.removeOne(key))
            return true;
    } else {
        if (_compare.contains(key))
            return true;
        if (i < 0 || !_rows[i].archived() || compare_full())
            return false;
        _compare.append(key);
    }
    // Only a row that still exists gets dataChanged for its compare mark; compareChanged is
    // emitted either way.
    if (i >= 0)
        emit dataChanged(index(i), index(i), {CompareRole});
    emit compareChanged();
    return true;
}

QStringList FlightLibrary::compare_keys() const
{
    QStringList keys;
    // Keeps the choice order and turns each row key into the record key of the archived copy that
    // row shows.
    for (const QString &key : _compare) {
        const int i = row_of(key);
        if (i >= 0 && _rows[i].archived())
            keys.append(_rows[i].record->key());
    }
    return keys;
}

int FlightLibrary::rowCount(const QModelIndex &parent) const
{
    // A flat list: child indexes have no rows.
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant FlightLibrary::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _rows.size())
        return {};
    const Row &r = _rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    // The display text is the row key itself.
    case KeyRole:
        return r.key;
    case FlightIdRole:
        return r.entry.flight_id;
    case StartRole:
        return r.entry.start_unix;
    case OnDeviceRole:
        return r.on_device;
    case LocalRole:
        return r.record.has_value();
    case RecordKeyRole:
        return r.record ? r.record->key() : QString();
    case CompareRole:
        return _compare.contains(r.key);
    default:
        return {};
    }
}

QHash<int, QByteArray> FlightLibrary::roleNames() const
{
    // Keeps the base role names and adds the custom roles under the names that views bind to.
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(FlightIdRole, "flightId");
    names.insert(StartRole, "start");
    names.insert(OnDeviceRole, "onDevice");
    names.insert(LocalRole, "local");
    names.insert(RecordKeyRole, "recordKey");
    names.insert(CompareRole, "compare");
    return names;
}

} // namespace tolvane
