// The flight library without widgets or a device: every archived flight
// listed offline (newest first, one row per flight with its latest
// download, the board of each), the connected board's list merged in (a
// reused flight number, a board whose clock was unset, a board without a
// signature serial), copies held in memory, keys that survive a
// disconnect, and the choice of flights to compare.

#include "records/flight_archive.h"
#include "records/flight_library.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

FlightSampleList samples()
{
    return {{0.0, 0.0, 0.0, 1.0, false}, {1.0, 500.0, 20.0, 3.0, false}};
}

// An archive in a folder of its own with a clock the test moves.
struct Shelf {
    Shelf() : archive(dir.path())
    {
        archive.set_clock([this] { return now; });
    }
    LocalFlightRecord save(const FlightListEntry &entry, qint64 serial, const QString &device_id = {},
                           const QString &source = u"Halvek"_s)
    {
        now += 10.0;
        DownloadProvenance provenance;
        provenance.device_id = device_id;
        const auto saved = archive.save(entry, samples(), source, {}, {}, serial, provenance);
        return *saved.record;
    }

    QTemporaryDir dir;
    FlightArchive archive;
    double now = 1767225600.0;
};

QList<qint64> flight_ids(const FlightLibrary &library)
{
    QList<qint64> ids;
    for (const FlightLibrary::Row &r : library.rows())
        ids << r.entry.flight_id;
    return ids;
}

} // namespace

class TestFlightLibrary : public QObject {
    Q_OBJECT
private slots:
    void offline_lists_every_archived_flight();
    void device_list_merged_with_the_archive();
    void clock_unset_matches_on_the_figures();
    void board_without_serial();
    void memory_copy_lasts_until_the_next_reading();
    void compare_choice();
};

void TestFlightLibrary::offline_lists_every_archived_flight()
{
    Shelf shelf;
    FlightLibrary library(&shelf.archive);
    library.reload();
    QVERIFY(library.rows().isEmpty());

    shelf.save({7, 1000, 30, 500, 0}, 42);
    const LocalFlightRecord later = shelf.save({7, 1000, 30, 500, 0}, 42); // downloaded again
    shelf.save({3, 5000, 20, 300, 0}, 42, {}, u"Halvek X"_s);
    shelf.save({7, 3000, 25, 400, 0}, 99); // another board's flight 7
    shelf.save({9, 2000, 10, 100, 0}, 0, u"A1B2C3D4E5F6"_s);
    QSignalSpy reset(&library, &QAbstractItemModel::modelReset);
    library.reload();
    QCOMPARE(reset.size(), 1);

    // One row per flight, newest start first, each named by its board.
    QCOMPARE(flight_ids(library), (QList<qint64>{3, 7, 9, 7}));
    QCOMPARE(library.rowCount(), 4);
    const QList<FlightLibrary::Row> &rows = library.rows();
    QCOMPARE(rows[0].source, u"Halvek X"_s);
    QCOMPARE(rows[1].board_serial, 99);
    QCOMPARE(rows[2].board_serial, 0);
    QCOMPARE(rows[2].device_id, u"A1B2C3D4E5F6"_s);
    QCOMPARE(rows[3].board_serial, 42);
    QCOMPARE(rows[3].record->key(), later.key()); // the later download
    for (const FlightLibrary::Row &r : rows) {
        QVERIFY(!r.on_device);
        QVERIFY(r.archived());
    }
    QCOMPARE(library.local_count(), 4);
    QCOMPARE(library.device_count(), 0);
    QCOMPARE(library.key_of_record(later.key()), rows[3].key);
    QCOMPARE(library.data(library.index(3), FlightLibrary::RecordKeyRole).toString(), later.key());

    // The folder is the truth: a deleted file leaves the list at the next reading.
    QVERIFY(QFile::remove(rows[0].record->file_path()));
    library.reload();
    QCOMPARE(flight_ids(library), (QList<qint64>{7, 9, 7}));
}

void TestFlightLibrary::device_list_merged_with_the_archive()
{
    Shelf shelf;
    // Flight 2 of board 42 recorded before an erase, and a copy of flight 3
    // as the board lists it.
    const LocalFlightRecord old_two = shelf.save({2, 1000, 30, 500, 0}, 42);
    const LocalFlightRecord three = shelf.save({3, 3000, 30, 500, 0}, 42);
    FlightLibrary library(&shelf.archive);
    const QList<FlightListEntry> board = {
        {1, 4000, 10, 100, 0}, {2, 5000, 20, 200, 0}, {3, 3000, 30, 500, 0}};
    library.set_device(ConnectedBoard{42, u"ID42"_s, u"Halvek"_s}, board);

    // The board's three flights, newest first, then the older flight 2 of
    // the archive as a row of its own.
    QCOMPARE(flight_ids(library), (QList<qint64>{2, 1, 3, 2}));
    const QList<FlightLibrary::Row> &rows = library.rows();
    QVERIFY(rows[0].on_device && !rows[0].record);
    QVERIFY(rows[2].on_device && rows[2].record && rows[2].record->key() == three.key());
    QVERIFY(!rows[3].on_device && rows[3].record->key() == old_two.key());
    QCOMPARE(library.device_count(), 3);
    QCOMPARE(library.local_count(), 2);
    QCOMPARE(library.device_key(3), rows[2].key);

    // A download of flight 2 this connection is that entry's copy.
    const LocalFlightRecord new_two = shelf.save({2, 5000, 20, 200, 0}, 42);
    library.add_download(new_two, true);
    QCOMPARE(library.row(library.device_key(2))->record->key(), new_two.key());

    // After a disconnect every copy stays listed, under the same key.
    const QString key_three = library.device_key(3);
    library.set_device(std::nullopt, {});
    QCOMPARE(flight_ids(library), (QList<qint64>{2, 3, 2}));
    QVERIFY(library.row_of(key_three) >= 0);
    QCOMPARE(library.row(key_three)->record->key(), three.key());
    QCOMPARE(library.device_key(3), QString());
}

void TestFlightLibrary::clock_unset_matches_on_the_figures()
{
    Shelf shelf;
    // Without a clock every start is 0: the figures tell flights apart.
    const LocalFlightRecord earlier = shelf.save({2, 0, 70, 900, 0}, 42);
    const LocalFlightRecord same = shelf.save({3, 0, 30, 500, 0}, 42);
    FlightLibrary library(&shelf.archive);
    library.set_device(ConnectedBoard{42, {}, u"Halvek"_s}, {{2, 0, 30, 600, 0}, {3, 0, 30, 500, 0}});
    QVERIFY(!library.row(library.device_key(2))->record);
    QCOMPARE(library.row(library.device_key(3))->record->key(), same.key());
    QCOMPARE(library.key_of_record(earlier.key()).isEmpty(), false); // a row of its own
    QCOMPARE(library.rows().size(), 3);
    // An entry that gives no figures at all matches no copy.
    library.set_device(ConnectedBoard{42, {}, u"Halvek"_s}, {{3, 0, 0, 0, 0}});
    QVERIFY(!library.row(library.device_key(3))->record);
}

void TestFlightLibrary::board_without_serial()
{
    Shelf shelf;
    const LocalFlightRecord mine = shelf.save({2, 1000, 30, 500, 0}, 0, u"AAAA"_s);
    shelf.save({2, 1000, 30, 500, 0}, 0, u"BBBB"_s); // another unsigned board
    FlightLibrary library(&shelf.archive);
    library.set_device(ConnectedBoard{0, u"AAAA"_s, u"Halvek"_s}, {{2, 1000, 30, 500, 0}});
    QCOMPARE(library.row(library.device_key(2))->record->key(), mine.key());
    QCOMPARE(library.rows().size(), 2); // the other board's copy is its own row
    QCOMPARE(library.rows()[1].device_id, u"BBBB"_s);

    // A board with neither serial nor identifier: its copy is known for the
    // rest of the connection only.
    shelf.archive.set_clock([] { return 1767300000.0; });
    const LocalFlightRecord anonymous =
        *shelf.archive.save({5, 2000, 10, 100, 0}, samples(), u"Halvek"_s, {}, {}, 0).record;
    library.set_device(ConnectedBoard{0, {}, u"Halvek"_s}, {{5, 2000, 10, 100, 0}});
    QVERIFY(!library.row(library.device_key(5))->record);
    library.add_download(anonymous, true);
    QCOMPARE(library.row(library.device_key(5))->record->key(), anonymous.key());
    QCOMPARE(library.rows().size(), 3); // not listed twice
}

void TestFlightLibrary::memory_copy_lasts_until_the_next_reading()
{
    Shelf shelf;
    FlightLibrary library(&shelf.archive);
    const FlightListEntry entry{1, 1000, 30, 500, 0};
    library.set_device(ConnectedBoard{42, {}, u"Halvek"_s}, {entry});
    const LocalFlightRecord copy =
        LocalFlightRecord::from_download(entry, samples(), {}, {}, u"Halvek"_s, 42, 1767225600.0);
    library.add_download(copy, false);
    const FlightLibrary::Row row = *library.row(library.device_key(1));
    QVERIFY(row.record && !row.archived());
    QVERIFY(!library.set_compare_chosen(row.key, true)); // not in the archive: nothing to compare
    library.reload();
    QVERIFY(!library.row(library.device_key(1))->record);
}

void TestFlightLibrary::compare_choice()
{
    Shelf shelf;
    QList<LocalFlightRecord> saved;
    for (int i = 1; i <= 5; ++i)
        saved << shelf.save({i, 1000 * i, 30, 500, 0}, 42);
    FlightLibrary library(&shelf.archive);
    library.set_device(ConnectedBoard{42, {}, u"Halvek"_s}, {{9, 9000, 10, 100, 0}});
    QSignalSpy changed(&library, &FlightLibrary::compareChanged);
    auto key = [&](int i) { return library.key_of_record(saved[i - 1].key()); };

    QVERIFY(!library.set_compare_chosen(library.device_key(9), true)); // on the board only
    QVERIFY(library.set_compare_chosen(key(4), true));
    QVERIFY(!library.compare_ready());
    QVERIFY(library.set_compare_chosen(key(1), true));
    QVERIFY(library.compare_ready());
    QVERIFY(library.set_compare_chosen(key(3), true));
    QVERIFY(library.set_compare_chosen(key(2), true));
    QVERIFY(library.compare_full());
    QVERIFY(!library.set_compare_chosen(key(5), true)); // a fifth is refused
    QCOMPARE(changed.size(), 4);
    // Archive keys, in the order chosen.
    QCOMPARE(library.compare_keys(),
             (QStringList{saved[3].key(), saved[0].key(), saved[2].key(), saved[1].key()}));
    QVERIFY(library.data(library.index(library.row_of(key(1))), FlightLibrary::CompareRole).toBool());

    QVERIFY(library.set_compare_chosen(key(3), false));
    QCOMPARE(library.compare_keys(), (QStringList{saved[3].key(), saved[0].key(), saved[1].key()}));
    // The choice survives a new reading and a disconnect; a flight whose
    // copy is gone leaves it.
    library.set_device(std::nullopt, {});
    QCOMPARE(library.compare_count(), 3);
    QVERIFY(QFile::remove(saved[0].file_path()));
    library.reload();
    QCOMPARE(library.compare_keys(), (QStringList{saved[3].key(), saved[1].key()}));
    QVERIFY(library.compare_ready());
}

QTEST_GUILESS_MAIN(TestFlightLibrary)
#include "tst_flight_library.moc"
