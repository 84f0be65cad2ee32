// The store of saved map areas: what the files hold (read back by our own
// MBTiles reader and by Python's sqlite3), counting what is missing, what
// survives closing and deleting, and when failed tiles may be asked again.

#include "maps/area_store.h"
#include "maps/mbtiles.h"
#include "maps/tile_retry.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

const GeoPoint SITE{39.925533, 32.866287};

// A small plan: a few tiles at three levels.
AreaPlan small_plan()
{
    AreaPlan plan;
    plan.centre = SITE;
    plan.radius_m = 500;
    plan.min_zoom = 13;
    plan.max_zoom = 15;
    return plan;
}

// Bytes that read as a PNG by their signature and name their own key, so a
// row read back tells which tile it was written for.
QByteArray tile_bytes(const TileKey &key)
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + key.text().toLatin1();
}

} // namespace

class TestAreaStore : public QObject {
    Q_OBJECT
private slots:
    void saved_area_reads_back_after_reopening();
    void python_sqlite_reads_mbtiles_with_tms_rows();
    void incomplete_area_counts_what_is_missing();
    void remove_deletes_one_area_only();
    void refused_write_is_reported_not_counted();
    void unusable_folder_and_leftovers();
    void retry_schedule_releases_due_tiles();
};

void TestAreaStore::saved_area_reads_back_after_reopening()
{
    QTemporaryDir dir;
    const AreaPlan plan = small_plan();
    const QList<TileKey> keys = plan.keys();
    QVERIFY(keys.size() > 6 && keys.size() == plan.tile_count());
    QString path;
    {
        AreaStore store(dir.path());
        QVERIFY(store.isEmpty());
        path = store.create(plan, QDateTime(QDate(2026, 12, 14), QTime(21, 5), Qt::UTC));
        QVERIFY2(!path.isEmpty(), qPrintable(store.error()));
        QVERIFY(path.endsWith(u".mbtiles"_s));
        for (const TileKey &key : keys)
            QVERIFY(store.put(path, key, tile_bytes(key)));
        QVERIFY(store.flush(path));
    }

    // A new store (a restart) finds the area complete and serves its tiles.
    AreaStore store(dir.path());
    const QList<SavedArea> areas = store.areas();
    QCOMPARE(areas.size(), 1);
    const SavedArea &area = areas.first();
    QCOMPARE(area.path, path);
    QCOMPARE(area.planned, qint64(keys.size()));
    QCOMPARE(area.stored, qint64(keys.size()));
    QVERIFY(area.complete());
    QCOMPARE(area.missing(), qint64(0));
    QCOMPARE(area.plan.min_zoom, 13);
    QCOMPARE(area.plan.max_zoom, 15);
    QCOMPARE(area.plan.radius_m, 500.0);
    QCOMPARE(area.created, QDateTime(QDate(2026, 12, 14), QTime(21, 5), Qt::UTC));
    QCOMPARE(area.bytes, QFileInfo(path).size());
    QCOMPARE(area.name, u"39.92553, 32.86629 · 500 m"_s);
    for (const TileKey &key : keys) {
        QVERIFY(store.contains(key));
        QCOMPARE(store.tile(key).value_or(QByteArray()), tile_bytes(key));
    }
    const TileKey outside{15, keys.first().column + 100, keys.first().row};
    QVERIFY(!store.contains(outside));
    QVERIFY(!store.tile(outside));

    // Our MBTiles reader, which counts rows as the format does, sees the
    // same tiles under the same keys.
    MbTilesReader reader;
    reader.open(path);
    QCOMPARE(reader.info().format, u"png"_s);
    QCOMPARE(reader.info().tile_count, qint64(keys.size()));
    for (const TileKey &key : keys)
        QCOMPARE(reader.tile(key).value_or(QByteArray()), tile_bytes(key));
}

void TestAreaStore::python_sqlite_reads_mbtiles_with_tms_rows()
{
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty())
        QSKIP("python3 is not installed: the file cannot be checked with a third-party SQLite reader");
    QTemporaryDir dir;
    const AreaPlan plan = small_plan();
    QString path;
    {
        AreaStore store(dir.path());
        path = store.create(plan);
        QVERIFY(!path.isEmpty());
        for (const TileKey &key : plan.keys())
            QVERIFY(store.put(path, key, tile_bytes(key)));
    } // closing commits what was written

    const QString script = uR"(
import json, sqlite3, sys
con = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)
out = {
  "integrity": con.execute("PRAGMA integrity_check").fetchone()[0],
  "metadata": dict(con.execute("SELECT name, value FROM metadata").fetchall()),
  "tiles": [[z, x, y, bytes(d[8:]).decode()] for z, x, y, d in
            con.execute("SELECT zoom_level, tile_column, tile_row, tile_data FROM tiles")],
}
print(json.dumps(out))
)"_s;
    QProcess process;
    process.start(python, {u"-c"_s, script, path});
    QVERIFY(process.waitForFinished(30000));
    QVERIFY2(process.exitCode() == 0, process.readAllStandardError().constData());
    const QJsonObject out = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    QCOMPARE(out.value(u"integrity"_s).toString(), u"ok"_s);

    const QJsonObject meta = out.value(u"metadata"_s).toObject();
    for (const QString &key : {u"name"_s, u"format"_s, u"bounds"_s, u"center"_s, u"minzoom"_s, u"maxzoom"_s})
        QVERIFY2(!meta.value(key).toString().isEmpty(), qPrintable(key));
    QCOMPARE(meta.value(u"format"_s).toString(), u"png"_s);
    QCOMPARE(meta.value(u"minzoom"_s).toString(), u"13"_s);
    QCOMPARE(meta.value(u"maxzoom"_s).toString(), u"15"_s);
    // bounds: left, bottom, right, top around the site; center: lon, lat, zoom.
    const QStringList bounds = meta.value(u"bounds"_s).toString().split(u',');
    QCOMPARE(bounds.size(), 4);
    QVERIFY(bounds[0].toDouble() < SITE.longitude && SITE.longitude < bounds[2].toDouble());
    QVERIFY(bounds[1].toDouble() < SITE.latitude && SITE.latitude < bounds[3].toDouble());
    const QStringList center = meta.value(u"center"_s).toString().split(u',');
    QCOMPARE(center.size(), 3);
    QCOMPARE(center[0].toDouble(), 32.866287);
    QCOMPARE(center[1].toDouble(), 39.925533);
    QCOMPARE(center[2], u"15"_s);

    // Every row counts from the bottom of the world: the row of a tile
    // written for map row y is 2^z - 1 - y.
    const QJsonArray tiles = out.value(u"tiles"_s).toArray();
    QCOMPARE(tiles.size(), plan.tile_count());
    for (const QJsonValue &value : tiles) {
        const QJsonArray row = value.toArray();
        const std::optional<TileKey> written = TileKey::from_text(row[3].toString());
        QVERIFY(written);
        QCOMPARE(row[0].toInt(), written->zoom);
        QCOMPARE(row[1].toInt(), written->column);
        QCOMPARE(qint64(row[2].toInteger()), tiles_per_side(written->zoom) - 1 - written->row);
        // Web-Mercator rows grow southwards: at these zoom levels the
        // northern hemisphere lies in the upper half of the TMS rows.
        QVERIFY(row[2].toInteger() >= tiles_per_side(written->zoom) / 2);
    }
}

void TestAreaStore::incomplete_area_counts_what_is_missing()
{
    QTemporaryDir dir;
    const AreaPlan plan = small_plan();
    const QList<TileKey> keys = plan.keys();
    QString path;
    {
        AreaStore store(dir.path());
        path = store.create(plan);
        // Every other tile arrives, and one tile of another place.
        for (qsizetype i = 0; i < keys.size(); i += 2)
            QVERIFY(store.put(path, keys[i], tile_bytes(keys[i])));
        QVERIFY(store.put(path, TileKey{15, 3, 3}, tile_bytes(TileKey{15, 3, 3})));
        const SavedArea area = *store.area(path);
        QCOMPARE(area.stored, qint64((keys.size() + 1) / 2));
        QVERIFY(!area.complete());
    }
    AreaStore store(dir.path());
    SavedArea area = *store.area(path);
    const qint64 expected_missing = keys.size() / 2;
    QCOMPARE(area.missing(), expected_missing);
    QVERIFY(!area.complete());
    const QList<TileKey> missing = store.missing_keys(path);
    QCOMPARE(qint64(missing.size()), expected_missing);
    for (qsizetype i = 1; i < keys.size(); i += 2)
        QVERIFY(missing.contains(keys[i]));

    // Fetching the missing ones completes the area.
    for (const TileKey &key : missing)
        QVERIFY(store.put(path, key, tile_bytes(key)));
    QVERIFY(store.flush(path));
    area = *store.area(path);
    QVERIFY(area.complete());
    QVERIFY(store.missing_keys(path).isEmpty());
}

void TestAreaStore::remove_deletes_one_area_only()
{
    QTemporaryDir dir;
    AreaStore store(dir.path());
    AreaPlan east = small_plan();
    AreaPlan west = small_plan();
    west.centre = {SITE.latitude, SITE.longitude - 1.0};
    const QDateTime t0 = QDateTime::currentDateTimeUtc();
    const QString first = store.create(east, t0);
    const QString second = store.create(west, t0); // same second: another name
    QVERIFY(!first.isEmpty() && !second.isEmpty() && first != second);
    const TileKey a = east.keys().first();
    const TileKey b = west.keys().first();
    QVERIFY(store.put(first, a, tile_bytes(a)));
    QVERIFY(store.put(second, b, tile_bytes(b)));
    QVERIFY(store.flush(first) && store.flush(second));

    QVERIFY(store.remove(first));
    QVERIFY(!QFile::exists(first));
    QVERIFY(QFile::exists(second));
    QVERIFY(!store.contains(a));
    QCOMPARE(store.tile(b).value_or(QByteArray()), tile_bytes(b));
    QCOMPARE(store.areas().size(), 1);
    QVERIFY(!store.remove(first));
    QCOMPARE(AreaStore(dir.path()).areas().size(), 1);
}

void TestAreaStore::refused_write_is_reported_not_counted()
{
    QTemporaryDir dir;
    AreaStore store(dir.path());
    const AreaPlan plan = small_plan();
    const QString path = store.create(plan);
    const QList<TileKey> keys = plan.keys();
    QVERIFY(store.put(path, keys[0], tile_bytes(keys[0])));
    QVERIFY(store.flush(path));

    // Another program holds the file: the writes fail soon and what did not
    // reach the file does not count as stored.
    const QString other = u"other-program"_s;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, other);
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);

        // Locked for writing: the tile is refused at once.
        QVERIFY(q.exec(u"BEGIN EXCLUSIVE"_s));
        QVERIFY(!store.put(path, keys[1], tile_bytes(keys[1])));
        QCOMPARE(store.error(), QString::fromUtf8(AREA_WRITE_FAILED));
        QVERIFY(!store.contains(keys[1]));
        QVERIFY(q.exec(u"ROLLBACK"_s));

        // Reading while a batch waits: the commit is refused and the whole
        // batch counts as missing again.
        QVERIFY(store.put(path, keys[1], tile_bytes(keys[1])));
        QVERIFY(store.put(path, keys[2], tile_bytes(keys[2])));
        QVERIFY(q.exec(u"BEGIN"_s));
        QVERIFY(q.exec(u"SELECT COUNT(*) FROM tiles"_s) && q.next());
        QVERIFY(!store.flush(path));
        QCOMPARE(store.error(), QString::fromUtf8(AREA_WRITE_FAILED));
        QCOMPARE(store.area(path)->stored, qint64(1));
        QVERIFY(!store.contains(keys[1]) && !store.contains(keys[2]));
        q.finish();
        QVERIFY(q.exec(u"ROLLBACK"_s));
        db.close();
    }
    QSqlDatabase::removeDatabase(other);

    // Released, the tiles are stored; nothing committed before was lost.
    QVERIFY(store.put(path, keys[1], tile_bytes(keys[1])));
    QVERIFY(store.flush(path));
    QCOMPARE(AreaStore(dir.path()).area(path)->stored, qint64(2));
    QCOMPARE(store.missing_keys(path).size(), keys.size() - 2);
}

void TestAreaStore::unusable_folder_and_leftovers()
{
    QTemporaryDir dir;
    // A file where the folder should be.
    const QString blocked = dir.filePath(u"blocked"_s);
    QFile file(blocked);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    AreaStore refused(blocked + u"/areas"_s);
    QVERIFY(refused.create(small_plan()).isEmpty());
    QCOMPARE(refused.error(), QString::fromUtf8(AREA_FOLDER_FAILED));

    // What a crash left half written is removed, not listed; a file that is
    // no database is left alone and not listed either.
    const QString root = dir.filePath(u"areas"_s);
    QVERIFY(QDir().mkpath(root));
    QFile part(root + u"/area-1.mbtiles.part"_s);
    QVERIFY(part.open(QIODevice::WriteOnly));
    part.write("half");
    part.close();
    QFile junk(root + u"/notes.mbtiles"_s);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a database, just some text that is long enough to have a header");
    junk.close();
    AreaStore store(root);
    QVERIFY(store.isEmpty());
    QVERIFY(!QFile::exists(part.fileName()));
    QVERIFY(QFile::exists(junk.fileName()));
}

void TestAreaStore::retry_schedule_releases_due_tiles()
{
    TileRetrySchedule schedule;
    QVERIFY(!schedule.next_release());
    const TileKey a{16, 1, 1}, b{16, 2, 1}, c{16, 3, 1};
    schedule.block(a, 30000);
    schedule.block(b, 31000);
    schedule.block(c, 45000);
    QCOMPARE(*schedule.next_release(), qint64(30000));
    QVERIFY(schedule.blocked(a, 29999));
    QVERIFY(!schedule.blocked(a, 30000)); // the block ends at its time

    QVERIFY(schedule.take_released(29999).isEmpty());
    QCOMPARE(schedule.take_released(31000).size(), 2);
    QCOMPARE(schedule.size(), 1);
    QCOMPARE(*schedule.next_release(), qint64(45000));
    // A tile that fails again is blocked anew.
    schedule.block(a, 61000);
    QCOMPARE(schedule.take_released(50000), QList<TileKey>{c});
    QCOMPARE(*schedule.next_release(), qint64(61000));
    schedule.release(a);
    QVERIFY(schedule.isEmpty());
}

QTEST_GUILESS_MAIN(TestAreaStore)
#include "tst_area_store.moc"
