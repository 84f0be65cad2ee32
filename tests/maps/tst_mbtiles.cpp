// The MBTiles reader: tiles come out with their rows flipped back to the
// map's order, and files that cannot serve as a tile source are refused
// with the operator's message.

#include "maps/mbtiles.h"
#include "tests/support/mbtiles_writer.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tolvane;
using namespace tolvane::testing;
using namespace Qt::StringLiterals;

namespace {

// Each payload begins with its own key's text, so a tile served from the wrong row is caught, and
// the 2000 filler bytes make the written file large enough for the cut and overwritten cases in
// refuses_bad_files_data.
QByteArray payload(const TileKey &key)
{
    return "tile " + key.text().toLatin1() + QByteArray(2000, 'x');
}

// A 5 by 5 square of tiles around the site at zoom levels 12, 13 and 14 gives 3 × 25 = 75 tiles;
// as_view asks the writer to lay the tiles out as a view instead of a table.
MbTilesContent site_content(bool as_view = false)
{
    MbTilesContent content;
    // The attribution holds markup so the reader is checked to hand it back unchanged.
    content.metadata.append({u"attribution"_s, u"<b>Survey team</b>"_s});
    content.tiles_as_view = as_view;
    for (int zoom = 12; zoom <= 14; ++zoom) {
        const TileKey centre = tile_at({39.925533, 32.866287}, zoom);
        for (int dx = -2; dx <= 2; ++dx) {
            for (int dy = -2; dy <= 2; ++dy) {
                const TileKey key{zoom, centre.column + dx, centre.row + dy};
                content.tiles.append({key, payload(key)});
            }
        }
    }
    return content;
}

} // namespace

class TestMbTiles : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void reads_tiles_in_map_order_data();
    void reads_tiles_in_map_order();
    void refuses_bad_files_data();
    void refuses_bad_files();
    void a_refused_file_closes_the_previous_one();

private:
    QTemporaryDir _dir;
    // Written once in initTestCase and shared by every test, including as the source bytes for the
    // damaged files.
    QString _good;
};

void TestMbTiles::initTestCase()
{
    QVERIFY(_dir.isValid());
    _good = _dir.filePath(u"site.mbtiles"_s);
    QVERIFY(write_mbtiles(_good, site_content()));
}

void TestMbTiles::reads_tiles_in_map_order_data()
{
    QTest::addColumn<bool>("as_view");
    QTest::newRow("tiles table") << false;
    QTest::newRow("tiles view over map and images") << true;
}

void TestMbTiles::reads_tiles_in_map_order()
{
    QFETCH(bool, as_view);
    // Each data row writes its own file, so the table and view layouts never overwrite one
    // another.
    const QString path = _dir.filePath(as_view ? u"view.mbtiles"_s : u"table.mbtiles"_s);
    QVERIFY(write_mbtiles(path, site_content(as_view)));

    MbTilesReader reader;
    reader.open(path);
    QVERIFY(reader.is_open());
    const MbTilesInfo info = reader.info();
    QCOMPARE(info.name, u"Test site"_s);
    QCOMPARE(info.format, u"png"_s);
    QCOMPARE(info.attribution, u"<b>Survey team</b>"_s);
    QCOMPARE(info.min_zoom, 12);
    QCOMPARE(info.max_zoom, 14);
    // 3 zoom levels × 25 tiles each from site_content.
    QCOMPARE(info.tile_count, qint64(75));

    const TileKey centre = tile_at({39.925533, 32.866287}, 13);
    // In map order row - 1 lies north of the centre; a reader that skipped flipping rows back
    // would hit a stored tile whose payload names another key.
    const TileKey above{13, centre.column, centre.row - 1};
    QCOMPARE(reader.tile(centre), std::optional<QByteArray>(payload(centre)));
    QCOMPARE(reader.tile(above), std::optional<QByteArray>(payload(above)));
    // Outside the stored square, outside the zoom range and outside the world.
    QCOMPARE(reader.tile({13, centre.column + 3, centre.row}), std::nullopt);
    QCOMPARE(reader.tile({15, centre.column, centre.row}), std::nullopt);
    QCOMPARE(reader.tile({13, -1, centre.row}), std::nullopt);
    // At zoom 13 rows run from 0 to 8191, so 1 << 13 is one past the last.
    QCOMPARE(reader.tile({13, centre.column, 1 << 13}), std::nullopt);
}

void TestMbTiles::refuses_bad_files_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");

    // The lambda returns the path, so it cannot use QVERIFY, which returns void; a failed write
    // stops the run with qFatal instead.
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile f(_dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(name));
        return f.fileName();
    };
    QFile good(_good);
    QVERIFY(good.open(QIODevice::ReadOnly));
    const QByteArray bytes = good.readAll();
    // The cut and overwritten cases below need more than 8192 bytes so that the start of the file
    // survives while later pages are lost.
    QVERIFY(bytes.size() > 8192);

    QTest::newRow("missing") << _dir.filePath(u"absent.mbtiles"_s) << QString::fromUtf8(MBTILES_UNREADABLE);
    // A missing file and a folder both count as unreadable rather than as a bad database.
    QTest::newRow("folder") << _dir.path() << QString::fromUtf8(MBTILES_UNREADABLE);
    QTest::newRow("html page") << write(u"portal.mbtiles"_s,
                                        "<!doctype html><html><body>Sign in</body></html>")
                               << QString::fromUtf8(MBTILES_NOT_DATABASE);
    QTest::newRow("empty file") << write(u"empty.mbtiles"_s, {}) << QString::fromUtf8(MBTILES_NOT_DATABASE);
    QTest::newRow("cut short") << write(u"cut.mbtiles"_s, bytes.left(bytes.size() / 2))
                               << QString::fromUtf8(MBTILES_DAMAGED);
    QByteArray scrambled = bytes;
    // Everything from byte 4096 on is replaced by one fixed byte, keeping the first 4096 bytes so
    // the file still opens while its later pages are garbage.
    for (qsizetype i = 4096; i < scrambled.size(); ++i)
        scrambled[i] = char(0xA5);
    QTest::newRow("pages overwritten")
        << write(u"scrambled.mbtiles"_s, scrambled) << QString::fromUtf8(MBTILES_DAMAGED);

    const QString foreign = _dir.filePath(u"contacts.sqlite"_s);
    {
        MbTilesContent c;
        c.tiles.append({{1, 0, 0}, "x"});
        QVERIFY(write_mbtiles(foreign, c));
        // Same file shape, but the tiles table renamed away.
        QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"rename"_s);
        db.setDatabaseName(foreign);
        QVERIFY(db.open());
        // What is left is a sound SQLite file with no tiles table, which must be refused as
        // foreign rather than damaged.
        QSqlQuery(db).exec(u"ALTER TABLE tiles RENAME TO contacts"_s);
        db.close();
    }
    // Removed only after the block ends, once no QSqlDatabase handle still refers to the
    // connection.
    QSqlDatabase::removeDatabase(u"rename"_s);
    QTest::newRow("another kind of database") << foreign << QString::fromUtf8(MBTILES_FOREIGN);

    MbTilesContent vector;
    vector.metadata = {{u"name"_s, u"Streets"_s}, {u"format"_s, u"pbf"_s}};
    vector.tiles.append({{1, 0, 0}, QByteArray("\x1f\x8b\x08\x00", 4)});
    QVERIFY(write_mbtiles(_dir.filePath(u"vector.mbtiles"_s), vector));
    QTest::newRow("vector tiles") << _dir.filePath(u"vector.mbtiles"_s) << QString::fromUtf8(MBTILES_VECTOR);

    MbTilesContent unnamed_vector;
    // With no format entry, the reader must judge the tiles by their bytes alone.
    unnamed_vector.metadata.clear();
    unnamed_vector.tiles.append({{1, 0, 0}, QByteArray("\x1f\x8b\x08\x00", 4)});
    QVERIFY(write_mbtiles(_dir.filePath(u"gzip.mbtiles"_s), unnamed_vector));
    QTest::newRow("compressed tiles without a format")
        << _dir.filePath(u"gzip.mbtiles"_s) << QString::fromUtf8(MBTILES_VECTOR);

    MbTilesContent none;
    // Default content has no tiles at all.
    QVERIFY(write_mbtiles(_dir.filePath(u"none.mbtiles"_s), none));
    QTest::newRow("no tiles") << _dir.filePath(u"none.mbtiles"_s) << QString::fromUtf8(MBTILES_EMPTY);
}

void TestMbTiles::refuses_bad_files()
{
    QFETCH(QString, file);
    QFETCH(QString, message);
    MbTilesReader reader;
    // Refusal is reported by throwing MbTilesError; an open that returns normally fails the test.
    try {
        reader.open(file);
        QFAIL("the file was accepted");
    } catch (const MbTilesError &error) {
        QCOMPARE(error.message(), message);
    }
    // After a refusal the reader stays closed and serves no tile.
    QVERIFY(!reader.is_open());
    QCOMPARE(reader.tile({12, 0, 0}), std::nullopt);
}

void TestMbTiles::a_refused_file_closes_the_previous_one()
{
    MbTilesReader reader;
    reader.open(_good);
    QVERIFY(reader.is_open());
    // A failed open must also drop the good file that was open before it.
    QVERIFY_THROWS_EXCEPTION(MbTilesError, reader.open(_dir.filePath(u"absent.mbtiles"_s)));
    QVERIFY(!reader.is_open());
    QCOMPARE(reader.path(), QString());
    // Every connection is released again.
    reader.open(_good);
    reader.close();
    // Opening and closing again must leave no QtSql connection behind.
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
}

QTEST_GUILESS_MAIN(TestMbTiles)
#include "tst_mbtiles.moc"
