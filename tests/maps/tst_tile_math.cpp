// Web-Mercator arithmetic of the map: projection, wrapping, clamping,
// distances and the tiles around a position.

#include "maps/tile_math.h"

#include <QSet>
#include <QTest>

#include <cmath>

using namespace tolvane;
using namespace Qt::StringLiterals;

// Each private slot is run by QTest; a slot ending in _data fills a table of rows, and the slot of
// the same name without it is run once per row, reading the columns with QFETCH.
class TestTileMath : public QObject {
    Q_OBJECT
private slots:
    void projection_data();
    void projection();
    void projection_round_trip();
    void unproject_wraps_and_clamps();
    void column_wrapping_data();
    void column_wrapping();
    void keys_stay_inside_the_pyramid_data();
    void keys_stay_inside_the_pyramid();
    void key_text_data();
    void key_text();
    void distance_and_bearing_data();
    void distance_and_bearing();
    void tiles_around_a_point();
    void tiles_around_the_date_line_and_poles();
    void url_template();
};

void TestTileMath::projection_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");

    // World width in pixels at zoom 16: 2^24 = 256 * 2^16, and since zoom 3 has 8 columns (see
    // column_wrapping) a tile is 256 pixels, so the world at zoom z is 256 * 2^z pixels wide.
    const double s16 = 16777216.0;
    QTest::newRow("origin at 16") << 0.0 << 0.0 << 16 << s16 / 2 << s16 / 2;
    // At zoom 3 the world is 2048 pixels, so the equator is at y = 1024 and the two edges of
    // longitude are x = 0 and x = 2048.
    QTest::newRow("west edge") << 0.0 << -180.0 << 3 << 0.0 << 1024.0;
    QTest::newRow("east edge") << 0.0 << 180.0 << 3 << 2048.0 << 1024.0;
    // Zoom 0 is one 256-pixel tile: the limit latitude lands exactly on the top row of pixels and
    // longitude 0 on x = 128.
    QTest::newRow("north limit is the top") << MERCATOR_MAX_LATITUDE << 0.0 << 0 << 128.0 << 0.0;
    // Latitudes past the Mercator limit are clamped before projecting, so they draw on the edge
    // rather than off the map.
    QTest::newRow("85.1 is drawn at the limit") << 85.1 << 0.0 << 0 << 128.0 << 0.0;
    // At zoom 2 the world is 1024 pixels, so the south pole clamps to y = 1024, the bottom edge,
    // and longitude 0 to x = 512.
    QTest::newRow("pole is drawn at the limit") << -90.0 << 0.0 << 2 << 512.0 << 1024.0;
    // 45 N: y = (0.5 - ln(tan(pi/4 + phi/2)) / (2 pi)) * S
    QTest::newRow("45 north") << 45.0 << 90.0 << 1 << 384.0
                              << (0.5 - std::log(std::tan(M_PI / 4 + M_PI / 8)) / (2 * M_PI)) * 512.0;
}

void TestTileMath::projection()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(int, zoom);
    QFETCH(double, x);
    QFETCH(double, y);
    const QPointF world = project({latitude, longitude}, zoom);
    // The tolerance is a millionth of a pixel; on failure the actual value is printed with nine
    // decimals.
    QVERIFY2(std::abs(world.x() - x) < 1e-6, qPrintable(QString::number(world.x(), 'f', 9)));
    QVERIFY2(std::abs(world.y() - y) < 1e-6, qPrintable(QString::number(world.y(), 'f', 9)));
}

void TestTileMath::projection_round_trip()
{
    // World size 2^24 at zoom 16, the same value the projection rows are built on.
    QCOMPARE(world_size(16), 16777216.0);
    const GeoPoint points[] = {
        {39.925533, 32.866287}, {-33.8688, 151.2093}, {64.1466, -21.9426}, {-85.0, -179.5}, {0.0, 0.0}};
    // Every point is checked at the smallest, default and largest zoom, to a billionth of a
    // degree, including points near the date line and far south.
    for (int zoom : {MIN_ZOOM, DEFAULT_ZOOM, MAX_ZOOM}) {
        for (const GeoPoint &p : points) {
            const GeoPoint back = unproject(project(p, zoom), zoom);
            QVERIFY(std::abs(back.latitude - p.latitude) < 1e-9);
            QVERIFY(std::abs(back.longitude - p.longitude) < 1e-9);
        }
    }
}

void TestTileMath::unproject_wraps_and_clamps()
{
    // At zoom 4 the world is 4096 pixels; the three x values below are 0.3 of a world, one world
    // further east and one world further west.
    const double s = world_size(4);
    // A pixel one world to the east or west is the same longitude.
    const GeoPoint base = unproject({s * 0.3, s * 0.4}, 4);
    const GeoPoint east = unproject({s * 1.3, s * 0.4}, 4);
    const GeoPoint west = unproject({s * -0.7, s * 0.4}, 4);
    QVERIFY(std::abs(east.longitude - base.longitude) < 1e-9);
    QVERIFY(std::abs(west.longitude - base.longitude) < 1e-9);
    QVERIFY(east.longitude >= -180.0 && east.longitude <= 180.0);
    // Above the top and below the bottom of the world the latitude is the limit.
    QCOMPARE(unproject({0.0, -5000.0}, 4).latitude, MERCATOR_MAX_LATITUDE);
    QCOMPARE(unproject({0.0, s + 5000.0}, 4).latitude, -MERCATOR_MAX_LATITUDE);
    // wrap_longitude brings any longitude into [-180, 180]: 190 becomes -170, -540 lands on -180,
    // while 180 itself is kept rather than turned into -180.
    QCOMPARE(wrap_longitude(190.0), -170.0);
    QCOMPARE(wrap_longitude(-540.0), -180.0);
    QCOMPARE(wrap_longitude(180.0), 180.0);
}

void TestTileMath::column_wrapping_data()
{
    QTest::addColumn<qint64>("column");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<int>("wrapped");
    // Zoom 3 has 2^3 = 8 columns, 0 to 7; wrapping takes the column modulo 8 into that range.
    QTest::newRow("inside") << qint64(5) << 3 << 5;
    QTest::newRow("one past the east") << qint64(8) << 3 << 0;
    // Negative columns wrap from the east end: -1 gives 7, -8 gives 0 and -9 gives 7 again.
    QTest::newRow("one past the west") << qint64(-1) << 3 << 7;
    QTest::newRow("exactly one world west") << qint64(-8) << 3 << 0;
    QTest::newRow("more than a world west") << qint64(-9) << 3 << 7;
    // Three whole worlds plus 17 at zoom 19 give column 17; five worlds west plus one more give
    // the last column, 2^19 - 1.
    QTest::newRow("far east at 19") << (qint64(1) << 19) * 3 + 17 << 19 << 17;
    QTest::newRow("far west at 19") << -(qint64(1) << 19) * 5 - 1 << 19 << (1 << 19) - 1;
    // Zoom 0 has a single column, so every column wraps to 0.
    QTest::newRow("zoom 0") << qint64(-3) << 0 << 0;
}

void TestTileMath::column_wrapping()
{
    QFETCH(qint64, column);
    QFETCH(int, zoom);
    QFETCH(int, wrapped);
    QCOMPARE(wrap_column(column, zoom), wrapped);
}

void TestTileMath::keys_stay_inside_the_pyramid_data()
{
    QTest::addColumn<int>("zoom");
    QTest::addColumn<qint64>("column");
    QTest::addColumn<qint64>("row");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("expected_column");
    // tile_key wraps the column like wrap_column but refuses rows outside 0 to 2^zoom - 1 and
    // zooms outside 0 to MAX_TILE_ZOOM; expected_column is ignored for rows where no key exists.
    QTest::newRow("inside") << 3 << qint64(2) << qint64(7) << true << 2;
    QTest::newRow("negative column wraps") << 3 << qint64(-2) << qint64(0) << true << 6;
    QTest::newRow("row above the world") << 3 << qint64(2) << qint64(-1) << false << 0;
    QTest::newRow("row below the world") << 3 << qint64(2) << qint64(8) << false << 0;
    QTest::newRow("negative zoom") << -1 << qint64(0) << qint64(0) << false << 0;
    QTest::newRow("zoom too deep") << MAX_TILE_ZOOM + 1 << qint64(0) << qint64(0) << false << 0;
}

void TestTileMath::keys_stay_inside_the_pyramid()
{
    QFETCH(int, zoom);
    QFETCH(qint64, column);
    QFETCH(qint64, row);
    QFETCH(bool, exists);
    QFETCH(int, expected_column);
    const std::optional<TileKey> key = tile_key(zoom, column, row);
    QCOMPARE(key.has_value(), exists);
    if (key) {
        QCOMPARE(key->column, expected_column);
        // The row is kept as given, since only columns wrap.
        QCOMPARE(key->row, int(row));
    }

    // A position anywhere, even beyond the limits, falls on a real tile.
    for (const GeoPoint p : {GeoPoint{90.0, 180.0}, GeoPoint{-90.0, -180.0}, GeoPoint{89.9, 179.9999999}}) {
        const TileKey at = tile_at(p, 5);
        QVERIFY(at.column >= 0 && at.column < 32);
        QVERIFY(at.row >= 0 && at.row < 32);
    }
}

void TestTileMath::key_text_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    // Key text is zoom/column/row; a valid text must come back unchanged from text(), so parsing
    // and printing agree.
    QTest::newRow("round trip") << u"16/38211/24610"_s << true;
    // Column 8 does not exist at zoom 3, and parsing does not wrap it as tile_key does.
    QTest::newRow("column past the east") << u"3/8/0"_s << false;
    QTest::newRow("negative row") << u"3/0/-1"_s << false;
    QTest::newRow("two parts") << u"3/1"_s << false;
    QTest::newRow("words") << u"z/x/y"_s << false;
    QTest::newRow("zoom too deep") << u"40/0/0"_s << false;
}

void TestTileMath::key_text()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<TileKey> key = TileKey::from_text(text);
    QCOMPARE(key.has_value(), valid);
    if (key)
        QCOMPARE(key->text(), text);
}

void TestTileMath::distance_and_bearing_data()
{
    QTest::addColumn<double>("lat1");
    QTest::addColumn<double>("lon1");
    QTest::addColumn<double>("lat2");
    QTest::addColumn<double>("lon2");
    QTest::addColumn<double>("metres");
    QTest::addColumn<double>("bearing");

    // Arc length of one degree on a sphere of radius 6371000 m: about 111194.9 m.
    const double one_degree = 6371000.0 * M_PI / 180.0;
    // For two identical points the expected bearing is 0, not an undefined angle.
    QTest::newRow("same point") << 39.9 << 32.8 << 39.9 << 32.8 << 0.0 << 0.0;
    QTest::newRow("one degree north") << 0.0 << 0.0 << 1.0 << 0.0 << one_degree << 0.0;
    QTest::newRow("one degree east") << 0.0 << 0.0 << 0.0 << 1.0 << one_degree << 90.0;
    QTest::newRow("one degree south") << 0.0 << 0.0 << -1.0 << 0.0 << one_degree << 180.0;
    QTest::newRow("one degree west") << 0.0 << 0.0 << 0.0 << -1.0 << one_degree << 270.0;
    // From 179.5 to -179.5 is one degree eastwards across the date line, so the short way is
    // taken: 111 km at bearing 90, not 359 degrees westwards.
    QTest::newRow("east across the date line") << 0.0 << 179.5 << 0.0 << -179.5 << one_degree << 90.0;
    // Half the circumference, pi * R, about 20015 km; along the equator the expected bearing is
    // 90.
    QTest::newRow("antipodes") << 0.0 << 0.0 << 0.0 << 180.0 << 6371000.0 * M_PI << 90.0;
}

void TestTileMath::distance_and_bearing()
{
    QFETCH(double, lat1);
    QFETCH(double, lon1);
    QFETCH(double, lat2);
    QFETCH(double, lon2);
    QFETCH(double, metres);
    QFETCH(double, bearing);
    const double d = distance_m({lat1, lon1}, {lat2, lon2});
    QVERIFY2(std::abs(d - metres) < 1e-3, qPrintable(QString::number(d, 'f', 4)));
    const double b = bearing_deg({lat1, lon1}, {lat2, lon2});
    QVERIFY2(std::abs(b - bearing) < 1e-9, qPrintable(QString::number(b, 'f', 9)));
    // Bearings are normalised into [0, 360), so due west comes out as 270 and never as -90.
    QVERIFY(b >= 0.0 && b < 360.0);
}

void TestTileMath::tiles_around_a_point()
{
    const GeoPoint site{39.925533, 32.866287};
    // No radius: the tile of the position itself.
    QCOMPARE(tiles_around(site, 0.0, 14), QList<TileKey>{tile_at(site, 14)});

    // 1 km at zoom 16 (about 0.4 km per tile there): a square of 6 x 6 or
    // so, every key distinct and around the tile of the position.
    const QList<TileKey> keys = tiles_around(site, 1000.0, 16);
    // Putting the keys in a set and comparing sizes proves there are no duplicates.
    const QSet<TileKey> distinct(keys.cbegin(), keys.cend());
    QCOMPARE(distinct.size(), keys.size());
    // Between a 5 x 5 and a 7 x 7 square of tiles.
    QVERIFY2(keys.size() >= 25 && keys.size() <= 49, qPrintable(QString::number(keys.size())));
    QVERIFY(distinct.contains(tile_at(site, 16)));
    for (const TileKey &key : keys) {
        QVERIFY(std::abs(key.column - tile_at(site, 16).column) <= 3);
        QVERIFY(std::abs(key.row - tile_at(site, 16).row) <= 3);
    }

    // count_tiles_around over zooms 10 to 17 inclusive must equal the sum of the per-zoom lists.
    qint64 sum = 0;
    for (int zoom = 10; zoom <= 17; ++zoom)
        sum += tiles_around(site, 2500.0, zoom).size();
    QCOMPARE(count_tiles_around(site, 2500.0, 10, 17), sum);
    // A negative radius and a latitude of 120, outside any valid range, both count zero tiles.
    QCOMPARE(count_tiles_around(site, -1.0, 10, 17), qint64(0));
    QCOMPARE(count_tiles_around({120.0, 0.0}, 100.0, 10, 17), qint64(0));
}

void TestTileMath::tiles_around_the_date_line_and_poles()
{
    const int zoom = 10;
    // Column 1023, the last at zoom 10.
    const int last = (1 << zoom) - 1;
    // A 5 km square around a point 0.01 degrees west of the date line must wrap, giving tiles in
    // the last column and in column 0.
    const QList<TileKey> across = tiles_around({-16.5, 179.99}, 5000.0, zoom);
    bool west_side = false;
    bool east_side = false;
    for (const TileKey &key : across) {
        QVERIFY(key.column >= 0 && key.column <= last);
        west_side = west_side || key.column == last;
        east_side = east_side || key.column == 0;
    }
    QVERIFY(west_side && east_side);

    // At the top of the map the square is cut at the first row; wider than
    // the world it covers each column once.
    // (2000 km around 89 N reaches down to about 67 N: rows 0 and 1 at zoom 3.)
    const QList<TileKey> polar = tiles_around({89.0, 0.0}, 2000000.0, 3);
    const QSet<TileKey> distinct(polar.cbegin(), polar.cend());
    QCOMPARE(distinct.size(), polar.size());
    for (const TileKey &key : polar) {
        QVERIFY(key.row == 0 || key.row == 1);
        QVERIFY(key.column >= 0 && key.column < 8);
    }
    // 8 columns times 2 rows, each tile once.
    QCOMPARE(polar.size(), 16);
}

void TestTileMath::url_template()
{
    // Each placeholder is replaced: {z} by the zoom, {x} by the column and {y} by the row, here 5,
    // 17 and 11.
    QCOMPARE(expand_tile_url(u"http://127.0.0.1:8080/{z}/{x}/{y}.png"_s, {5, 17, 11}),
             u"http://127.0.0.1:8080/5/17/11.png"_s);
    // Placeholders may come in any order and repeat; every occurrence of {z} is replaced.
    QCOMPARE(expand_tile_url(u"http://h/t?x={x}&y={y}&z={z}&again={z}"_s, {1, 0, 1}),
             u"http://h/t?x=0&y=1&z=1&again=1"_s);
}

// QTEST_APPLESS_MAIN runs the tests without creating an application object.
QTEST_APPLESS_MAIN(TestTileMath)
#include "tst_tile_math.moc"
