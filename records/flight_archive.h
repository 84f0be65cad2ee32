#pragma once

// The local archive of downloaded flights: one JSON file per download in
// one folder. The folder on disk is the truth; parsed records are cached per
// file and re-used while the file's modification time and size stay the
// same, so listing on every refresh stays cheap. Reading never fails
// (unreadable and foreign files are skipped and left in place); writing
// returns the file system's error. Not thread-safe: one thread uses one
// archive object.

#include "records/flight_record.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

namespace tolvane {

// Archive records in file-name order, looked up by record key.
class FlightRecordListing {
public:
    using Item = std::pair<QString, LocalFlightRecord>;

    // A key already present keeps its place and takes the new record.
    void insert(const QString &key, const LocalFlightRecord &record);

    bool contains(const QString &key) const { return _index.contains(key); }
    std::optional<LocalFlightRecord> value(const QString &key) const;
    QStringList keys() const;
    const QList<Item> &items() const { return _items; }
    qsizetype size() const { return _items.size(); }
    bool isEmpty() const { return _items.isEmpty(); }
    auto begin() const { return _items.cbegin(); }
    auto end() const { return _items.cend(); }

private:
    QList<Item> _items;
    QHash<QString, qsizetype> _index;
};

class FlightArchive {
public:
    static constexpr int SCHEMA = 2;

    // The default folder: $LOCALAPPDATA/Tolvane/flight_records when
    // LOCALAPPDATA is set and not empty, otherwise Tolvane/flight_records in
    // the platform's per-user data folder (the XDG data home on Linux).
    static QString default_root();
    // Where files of the older schema are moved, inside the archive folder.
    static QString legacy_folder_name() { return QStringLiteral("legacy"); }

    // Opens the archive in root (the default folder when empty) and creates
    // the folder and its parents. A folder that cannot be created leaves an
    // empty listing; save() then reports the error.
    explicit FlightArchive(const QString &root = {});

    const QString &root() const { return _root; }
    // The error of the last attempt to create the folder; empty once it exists.
    const QString &root_error() const { return _root_error; }

    static QString record_key(qint64 board_serial, qint64 flight_id, double downloaded_at)
    {
        return flight_record_key(board_serial, flight_id, downloaded_at);
    }

    // The readable records, in file-name order, keyed by record key (a later
    // file with the same key wins). With a board serial, only that board's
    // records: records without board information (0) never appear under a
    // real board.
    FlightRecordListing records(std::optional<qint64> board_serial = std::nullopt);

    // The records of one board: by its signature serial, or, for a board
    // without one (serial 0), by its device identifier. Records of serial 0
    // without an identifier belong to no board (an empty identifier lists
    // nothing).
    FlightRecordListing board_records(qint64 board_serial, const QString &device_id);

    // The download of that flight of that board with the latest download time.
    std::optional<LocalFlightRecord> latest_for_flight(qint64 board_serial, qint64 flight_id);

    struct SaveResult {
        std::optional<LocalFlightRecord> record; // the stored record, filed under its path
        QString error;                           // the file system's error when not stored
        bool ok() const { return record.has_value(); }
    };
    // Stores a download, stamped with the current time: the series
    // normalised, duration and highest altitude from the entry or, where it
    // has 0, from the samples. The file appears complete or not at all; a
    // second save of the same download in the same second replaces the first.
    SaveResult save(const FlightListEntry &entry, const FlightSampleList &samples,
                    const QString &source = DEFAULT_FLIGHT_SOURCE, const FlightEventList &events = {},
                    const SlowSampleList &slow_samples = {}, qint64 board_serial = 0,
                    const DownloadProvenance &provenance = {});

    // Deletes the file the record was read from or saved to. False when the
    // record has no file in this archive or the file no longer exists.
    // When the file exists but cannot be deleted, *error holds the reason.
    bool delete_record(const LocalFlightRecord &record, QString *error = nullptr);

    // Moves the files of the older schema (records without a board serial)
    // into the legacy subfolder, out of the listing; returns how many moved.
    // A file that cannot be moved stays and is not counted.
    int move_legacy();

    // The wall clock (Unix seconds with fraction) used to stamp downloads.
    void set_clock(std::function<double()> clock) { _clock = std::move(clock); }

    // Parses one archive file; absent when it is not a readable record.
    static std::optional<LocalFlightRecord> read_file(const QString &path, QString *error = nullptr);

private:
    struct CacheEntry {
        qint64 modified_ms = 0;
        qint64 size = -1;
        std::optional<LocalFlightRecord> record; // absent: the file is not readable
        int schema = SCHEMA;
    };
    struct ListedFile {
        QString path;
        LocalFlightRecord record;
        int schema = SCHEMA;
    };

    bool ensure_root();
    // Every readable archive file of the folder, in name order, with its
    // cached or freshly parsed record; unseen paths leave the cache. A file
    // that cannot be parsed is remembered as such until it changes, so a
    // damaged file is not parsed again on every listing.
    QList<ListedFile> scan();
    bool is_archive_path(const QString &path) const;

    QString _root;
    QString _root_error;
    QHash<QString, CacheEntry> _cache;
    std::function<double()> _clock;
};

} // namespace tolvane
