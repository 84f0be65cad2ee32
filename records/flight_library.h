#pragma once

// The flight library: every flight in the local archive, with or without a
// device, merged with the flight list of the connected board. One row per
// flight, newest start first:
// - a flight the connected board lists is one row, with the local copy that
//   is a download of it (the latest one), when there is one;
// - every other archived flight is one row of its own, with its latest
//   download, named by the board it came from.
// A board reuses flight numbers after an erase, so a copy belongs to a
// board's entry only when its figures say it is the same flight
// (copy_matches_entry) or when it was downloaded from that entry during this
// connection. An older flight of the same number stays a row of its own.
//
// The library also holds the operator's choice of flights to compare: 2 to
// 4 rows with an archived copy, in the order they were chosen.
//
// Qt Core only; the records page is its view.

#include "records/flight_archive.h"
#include "records/flight_record.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace tolvane {

// The board on the other end of the connection.
struct ConnectedBoard {
    qint64 serial = 0;  // signature serial; 0 for a board without one
    QString device_id;  // the board's device identifier; empty when unknown
    QString model_name; // "Halvek" when unknown
};

class FlightLibrary : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int COMPARE_MIN = 2;
    static constexpr int COMPARE_MAX = 4;

    enum Role {
        KeyRole = Qt::UserRole + 1, // QString: the row's key
        FlightIdRole,               // qint64
        StartRole,                  // qint64, Unix seconds (0: unknown)
        OnDeviceRole,               // bool: the connected board lists it
        LocalRole,                  // bool: a local copy exists
        RecordKeyRole,              // QString: the archive key of the copy shown (empty: none)
        CompareRole,                // bool: chosen for comparison
    };

    struct Row {
        QString key;           // stable while the flight is listed (also across a disconnect)
        FlightListEntry entry; // the board's figures, or the copy's for an archived flight
        bool on_device = false;
        std::optional<LocalFlightRecord> record; // the local copy shown for it
        // The board the flight belongs to.
        qint64 board_serial = 0;
        QString device_id;
        QString source; // the board's model name

        // A copy in the archive (not only in memory).
        bool archived() const { return record && !record->file_path().isEmpty(); }
    };

    // The library reads `archive`, which must outlive it.
    explicit FlightLibrary(FlightArchive *archive, QObject *parent = nullptr);

    // The connected board and its flight list (a later entry of a number
    // replaces an earlier one); absent when no device is connected. Reads
    // the archive again. A disconnect forgets this connection's copies.
    void set_device(const std::optional<ConnectedBoard> &board, const QList<FlightListEntry> &entries);
    // Reads the archive again; forgets copies held only in memory.
    void reload();
    // A copy just downloaded from the connected board's entry of its
    // number: it is that entry's copy for the rest of the connection. An
    // archived copy is read back from the archive (a copy stored under no
    // board identity at all is kept here, since no listing finds it); a
    // copy that is not archived is shown until the next reading.
    void add_download(const LocalFlightRecord &record, bool archived);

    const std::optional<ConnectedBoard> &board() const { return _board; }
    const QList<Row> &rows() const { return _rows; }
    // The row of a key; -1 when it is not listed.
    int row_of(const QString &key) const;
    std::optional<Row> row(const QString &key) const;
    // The row of the connected board's flight of that number; empty when none.
    QString device_key(qint64 flight_id) const;
    // The row showing the archived download of that archive key; empty when none.
    QString key_of_record(const QString &record_key) const;
    int local_count() const;
    int device_count() const;

    // Comparison: the operator's choice, in the order chosen. Only rows with
    // an archived copy can be chosen, at most COMPARE_MAX; a row that no
    // longer has one leaves the choice.
    bool compare_chosen(const QString &key) const { return _compare.contains(key); }
    // False when refused (no archived copy, or COMPARE_MAX already chosen).
    bool set_compare_chosen(const QString &key, bool chosen);
    int compare_count() const { return int(_compare.size()); }
    bool compare_full() const { return _compare.size() >= COMPARE_MAX; }
    bool compare_ready() const { return _compare.size() >= COMPARE_MIN && _compare.size() <= COMPARE_MAX; }
    // The archive keys of the chosen copies, in the order chosen.
    QStringList compare_keys() const;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The key of a flight: its board, its number and its start (and, for a
    // board whose clock was unset, its duration and highest altitude).
    static QString flight_key(qint64 board_serial, const QString &device_id, const FlightListEntry &entry);

signals:
    void compareChanged();

private:
    void _read_archive();
    void _rebuild();
    bool _board_owns(const LocalFlightRecord &record) const;

    FlightArchive *_archive;
    std::optional<ConnectedBoard> _board;
    QList<FlightListEntry> _entries;
    QList<LocalFlightRecord> _archived;
    // Copies downloaded during this connection, by flight number: archive
    // keys, and copies no listing finds (stored under no board identity).
    QHash<qint64, QString> _session;
    QHash<qint64, LocalFlightRecord> _kept;
    // Copies not archived, shown until the next reading.
    QHash<qint64, LocalFlightRecord> _memory;
    QList<Row> _rows;
    QHash<QString, int> _index;
    QStringList _compare;
};

} // namespace tolvane
