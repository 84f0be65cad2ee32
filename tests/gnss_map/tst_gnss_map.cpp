// The GNSS map against a tile server on this machine: what it asks for,
// what it keeps, how it fails and recovers, the offline file and saved
// areas, the track, and the recovery help.

#include "maps/mbtiles.h"
#include "prefs/app_settings.h"
#include "tests/support/dialog_answerer.h"
#include "tests/support/find_named.h"
#include "tests/support/map_parts.h"
#include "tests/support/mbtiles_writer.h"
#include "tests/support/tile_server.h"
#include "text/i18n.h"
#include "ui/theme.h"
#include "ui/translation_pass.h"
#include "ui/widgets/gnss_map.h"
#include "ui/widgets/gnss_map_offline.h"
#include "ui/widgets/settings_controls.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkDiskCache>
#include <QPaintEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <memory>

using namespace tolvane;
using namespace tolvane::testing;
using namespace Qt::StringLiterals;

namespace {

// The position most tests hand the map as its fix. The launch rail in recovery_help is stored as
// this pair printed with seven decimals, and a reloaded rail is compared to it within 1e-7.
const GeoPoint SITE{39.925533, 32.866287};

// The keys a paint of the view asks for.
QList<TileKey> visible_keys(const GnssMapView &view)
{
    // Rebuilds the set of tiles a paint needs from the view's public state, so tests can compare
    // it with what reached the server or the memory cache. It dereferences centre(), so the view
    // must already have a centre: a fix or set_centre must come first.
    QList<TileKey> keys;
    const QPointF centre = project(*view.centre(), view.zoom());
    // Turns the centre, in world pixels at the current zoom, into the world position of the view's
    // top-left corner; each row and column below is counted from here.
    const QPointF origin(centre.x() - view.width() / 2.0, centre.y() - view.height() / 2.0);
    // Both bounds are inclusive, so a tile cut by any edge counts. For example, with 256-pixel
    // tiles, an origin x of 1000 and a width of 600 give columns floor(1000/256)=3 through
    // floor(1600/256)=6, four columns in all.
    for (qint64 row = qint64(std::floor(origin.y() / TILE_SIZE));
         row <= qint64(std::floor((origin.y() + view.height()) / TILE_SIZE)); ++row) {
        for (qint64 col = qint64(std::floor(origin.x() / TILE_SIZE));
             col <= qint64(std::floor((origin.x() + view.width()) / TILE_SIZE)); ++col) {
            // tile_key can refuse a column or row, and such keys are left out. The date-line test
            // needs it to bring columns past the world's edge back into 0..2^z-1, so both ends of
            // the range show up there.
            if (const auto key = tile_key(view.zoom(), col, row))
                keys.append(*key);
        }
    }
    return keys;
}

// Builds the server path of a tile, "/" + key text + ".png". The same form is parsed back with
// mid(1).chopped(4) when the handlers read a request, and tile_colour uses it to pick the colour
// the local server draws.
QString path_of(const TileKey &key)
{
    return u"/"_s + key.text() + u".png"_s;
}

// A map view on a tile server of this machine, with a cache folder of its
// own and a clock the test moves.
struct MapFixture {
    // The temporary folder holds the browsing cache, the saved areas and any settings file a test
    // opens. It is removed when the fixture goes away.
    QTemporaryDir dir;
    // Started lazily by make_on_server. Tests that build the view on an unreachable address never
    // start it.
    LocalTileServer server;
    // The fake clock read by both the view and its fetcher. Tests move it forward by TILE_RETRY_MS
    // to end a back-off at once instead of waiting in real time.
    qint64 now_ms = 1000000;
    // Declared last, so it is destroyed first: the view goes before the server stops and before
    // the folder is removed. A second make replaces and destroys the previous view, which is how
    // saved_area_draws_from_its_file_after_a_restart imitates a restart.
    std::unique_ptr<GnssMapView> view;

    // Folder for the browsing cache. A fixture made again later gets a new, empty one.
    QString cache() const { return dir.filePath(u"map_tiles"_s); }
    // Folder for saved areas. It is kept across a restart only while the same fixture is reused.
    QString areas() const { return dir.filePath(u"map_areas"_s); }

    // Builds a view on the given URL template. The clock lambdas capture this, so the fixture must
    // outlive the view, which the member order ensures. custom marks the source as the team's own
    // server; area saving is refused without it.
    GnssMapView &make(const QString &url, bool custom = true, QSize size = {600, 400})
    {
        TileSource source = TileSource::from_values(url, QString());
        source.custom = custom;
        view = std::make_unique<GnssMapView>(source, cache(), areas());
        // The view and the fetcher get the same clock, so position ages and tile back-offs move
        // together when now_ms changes.
        view->set_clock([this] { return now_ms; });
        view->fetcher()->set_clock([this] { return now_ms; });
        view->resize(size);
        return *view;
    }

    GnssMapView &make_on_server(bool custom = true, QSize size = {600, 400})
    {
        // The short circuit starts the server only if it is not already listening, so a second
        // call reuses the running server. A failed start aborts the whole run.
        if (!server.listening() && !server.start())
            qFatal("tile server did not start");
        return make(server.url_template(), custom, size);
    }

    // A first fix, as the page hands it over (status line empty while live).
    void fix(const GeoPoint &at = SITE)
    {
        // The third argument marks the reading as valid. The position-rule tests show that an
        // invalid first reading leaves the map without a position.
        view->update_position(at.latitude, at.longitude, true);
        view->set_interaction_enabled(true);
        view->set_status(QString());
    }

    // grab renders the widget off screen, and that paint is what asks the fetcher for missing
    // tiles. The helpers below rely on this.
    void paint() { view->grab(); }

    // Paints before checking, so inside a QTRY loop each retry paints again and asks for any tile
    // whose back-off has ended.
    bool all_visible_in_memory()
    {
        paint();
        return visible_in_memory();
    }

    // Without painting: what the map holds on its own.
    bool visible_in_memory() const
    {
        for (const TileKey &key : visible_keys(*view)) {
            if (!view->memory_cache().contains(key))
                return false;
        }
        return true;
    }
};

// Counts the paints of a widget and gathers the regions painted.
struct PaintCounter : QObject {
    int paints = 0;
    QRegion painted;
    // Returns false, so the widget still handles every event. The filter only looks.
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            ++paints;
            // Keeps the union of every painted region. a_moving_marker_repaints_only_around_it
            // measures its bounding rectangle.
            painted += static_cast<QPaintEvent *>(event)->region();
        }
        return false;
    }
};

// An offline panel's parts, found as a user's tools find them: the
// controls by the names a screen reader reads, a value by its caption, the
// notes (which share one look) through the panel.
struct PanelParts {
    // The lookups below go by accessible names and captions. Changing that wording in the panel
    // breaks these lookups as well.
    const OfflineMapPanel *panel;

    template <class T = QWidget> T *named(const QString &name) const { return find_named<T>(panel, name); }
    QWidget *area_controls() const { return named(u"gnssMapAreaControls"_s); }
    SegmentedControl *radius() const { return named<SegmentedControl>(u"Kaydedilecek bölgenin yarıçapı"_s); }
    QSpinBox *min_zoom() const { return named<QSpinBox>(u"En düşük yakınlaştırma"_s); }
    QSpinBox *max_zoom() const { return named<QSpinBox>(u"En yüksek yakınlaştırma"_s); }
    // Searches only inside the area controls, so the source details' tile count, which has the
    // same caption, is not picked up.
    QLabel *tile_count() const { return find_labelled<QLabel>(area_controls(), u"Karo sayısı"_s); }
    QPushButton *start_button() const
    {
        return named<QPushButton>(u"Bölgeyi çevrimdışı kullanım için kaydet"_s);
    }
    QPushButton *cancel_button() const { return named<QPushButton>(u"Bölge kaydını iptal et"_s); }
    QProgressBar *progress() const { return named<QProgressBar>(u"gnssMapOfflineProgress"_s); }
    QLineEdit *server_url() const { return named<QLineEdit>(u"gnssMapServerUrl"_s); }
    QPushButton *server_apply() const { return named<QPushButton>(u"Karo sunucusu adresini uygula"_s); }
    QPushButton *cache_button() const { return named<QPushButton>(u"Harita tarama önbelleğini temizle"_s); }
    // The file in use: the source line of the panel itself (each saved
    // area's row has one of its own).
    QLabel *source_value() const
    {
        QWidget *body = named(u"gnssMapOfflineBody"_s);
        return body ? body->findChild<QLabel *>(u"gnssMapOfflineSource"_s, Qt::FindDirectChildrenOnly)
                    : nullptr;
    }
    QLabel *source_tiles() const
    {
        return find_labelled<QLabel>(named(u"gnssMapSourceDetails"_s), u"Karo sayısı"_s);
    }
    // The notes share one look, so they are reached through the panel's own note accessor rather
    // than by name.
    QLabel *areas_empty() const { return panel->note(OfflineMapPanel::Note::AreasEmpty); }
    QLabel *policy_note() const { return panel->note(OfflineMapPanel::Note::Policy); }
    QLabel *server_note() const { return panel->note(OfflineMapPanel::Note::Server); }
    QLabel *area_note() const { return panel->note(OfflineMapPanel::Note::Area); }
    QLabel *result() const { return panel->note(OfflineMapPanel::Note::Result); }
    QLabel *source_error() const { return panel->note(OfflineMapPanel::Note::SourceError); }
};

// Lets each test write parts_of(panel) or parts_of(row) alike.
PanelParts parts_of(const OfflineMapPanel *panel)
{
    return PanelParts{panel};
}

// A saved area's row, found the same way.
struct RowParts {
    // Borrowed pointer. Rows can be replaced as the list changes, so tests look a row up again
    // from area_rows() after each step that may redraw it.
    const SavedAreaRow *row;

    QLabel *name() const { return row->findChild<QLabel *>(u"gnssMapOfflineSource"_s); }
    QLabel *zoom() const { return find_labelled<QLabel>(row, u"Yakınlaştırma"_s); }
    QLabel *tiles() const { return find_labelled<QLabel>(row, u"Karo sayısı"_s); }
    // The row's own note (the missing count's caption is another, in its line).
    QLabel *complete_note() const
    {
        return row->findChild<QLabel *>(u"gnssMapOfflineNote"_s, Qt::FindDirectChildrenOnly);
    }
    // The line holding the missing count. Tests check it is hidden once an area is complete.
    QWidget *missing_row() const { return find_named(row, u"gnssMapAreaMissing"_s); }
    QLabel *missing() const { return find_labelled<QLabel>(row, u"Eksik karo"_s); }
    QPushButton *retry_button() const
    {
        // The button's accessible name is built from the area's name, so name() must be found
        // first. The same text is checked against its English rendering in
        // incomplete_area_shows_missing_tiles_and_tries_again.
        return find_named<QPushButton>(row, name()->text() + u" bölgesinin eksik karolarını indir"_s);
    }
    QPushButton *delete_button() const
    {
        return find_named<QPushButton>(row, name()->text() + u" bölgesini sil"_s);
    }
};

RowParts parts_of(const SavedAreaRow *row)
{
    return RowParts{row};
}

} // namespace

// Each test makes its own MapFixture, so no view, cache folder or server is shared between them.
// Slots ending in _data feed rows to the slot of the same name.
class TestGnssMap : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void requests_for_a_fix_data();
    void requests_for_a_fix();
    void no_duplicate_requests_in_flight();
    void bad_replies_are_failures_and_not_cached_data();
    void bad_replies_are_failures_and_not_cached();
    void error_storm_backs_off();
    void stalled_reply_times_out();
    void failed_tile_comes_back_while_the_map_rests_data();
    void failed_tile_comes_back_while_the_map_rests();
    void released_tiles_are_asked_for_only_in_view();
    void saved_area_draws_from_its_file_after_a_restart_data();
    void saved_area_draws_from_its_file_after_a_restart();
    void incomplete_area_shows_missing_tiles_and_tries_again();
    void area_saving_needs_the_teams_server();
    void cancelling_a_saved_area();
    void mbtiles_draws_with_no_server();
    void damaged_mbtiles_is_refused();
    void memory_cache_evicts_least_recently_drawn();

    void track_rules();
    void invalid_update_keeps_position_and_marks_stale();
    void a_moving_marker_repaints_only_around_it();
    void live_readings_place_no_overlay_again();
    void zoom_limits_and_wheel();
    void date_line_keeps_the_track_near();
    void empty_state_texts();
    void recovery_help();
    void overlays_are_accessible_and_translated();
};

// QSettings objects built without a file take these names. Setting them before any test makes them
// land under the application's own names.
void TestGnssMap::initTestCase()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(SETTINGS_ORGANISATION));
    QCoreApplication::setApplicationName(QString::fromLatin1(SETTINGS_APPLICATION));
}

void TestGnssMap::requests_for_a_fix_data()
{
    QTest::addColumn<double>("latitude");
    QTest::addColumn<double>("longitude");
    QTest::addColumn<int>("zoom");
    // The default zoom at the shared position: the ordinary case.
    QTest::newRow("launch site") << SITE.latitude << SITE.longitude << DEFAULT_ZOOM;
    // High latitude and a longitude just short of the date line, at a zoom with only eight
    // columns, so the visible rows and columns run into the world's edges.
    QTest::newRow("date line near the top of the world") << 84.9 << 179.99 << 3;
}

void TestGnssMap::requests_for_a_fix()
{
    QFETCH(double, latitude);
    QFETCH(double, longitude);
    QFETCH(int, zoom);
    MapFixture f;
    GnssMapView &view = f.make_on_server();
    f.fix({latitude, longitude});
    view.set_zoom(zoom);
    // The attribution stays hidden until tiles have been drawn.
    QVERIFY(map_parts(&view).attribution_label()->isHidden());
    f.paint();

    const QList<TileKey> expected = visible_keys(view);
    QVERIFY(!expected.isEmpty());
    // Equal counts, together with the membership check below, show that each visible tile was
    // asked for once and nothing outside the view was asked for.
    QTRY_COMPARE(f.server.requests().size(), expected.size());
    for (const TileHttpRequest &request : f.server.requests()) {
        // Every request carries the application's fixed user agent.
        QCOMPARE(request.user_agent, QByteArray("Tolvane/1.0 (DELVOR Teknoloji desktop application)"));
        // Every request names a real tile: /z/x/y.png with x and y inside 0..2^z-1.
        QVERIFY(request.path.endsWith(u".png"_s));
        // mid(1) drops the leading slash and chopped(4) drops ".png", leaving the key text for
        // from_text.
        const std::optional<TileKey> key = TileKey::from_text(request.path.mid(1).chopped(4));
        QVERIFY2(key, qPrintable(request.path));
        QVERIFY(expected.contains(*key));
    }
    QTRY_VERIFY(f.all_visible_in_memory());
    QVERIFY(!view.tile_error());
    // Once tiles are drawn, the attribution shows and reads as the default server's.
    QVERIFY(map_parts(&view).attribution_label()->isVisibleTo(&view));
    QCOMPARE(map_parts(&view).attribution_label()->text(), u"© OpenStreetMap"_s);

    // The drawn map shows the served tiles, veiled for the light theme
    // (sampled clear of the marker, the status line and the tile frames).
    const QPointF sample = view.screen_point({latitude, longitude}) + QPointF(20, 70);
    const QPointF centre = project(*view.centre(), zoom);
    // The same screen-to-world step that visible_keys uses: centre minus half the view size gives
    // the top-left corner, plus the sample gives its world pixel, and floor by TILE_SIZE gives the
    // tile under it.
    const QPointF world = centre - QPointF(view.width() / 2.0, view.height() / 2.0) + sample;
    const std::optional<TileKey> under =
        tile_key(zoom, qint64(std::floor(world.x() / TILE_SIZE)), qint64(std::floor(world.y() / TILE_SIZE)));
    QVERIFY(under);
    const QImage shot = view.grab().toImage();
    const QColor seen = shot.pixelColor(sample.toPoint());
    // The local server fills each tile with a colour derived from its path, so one pixel tells
    // which tile was drawn. The 12-per-channel tolerance leaves room for the light theme's veil.
    const QColor tile = tile_colour(path_of(*under));
    QVERIFY2(std::abs(seen.red() - tile.red()) < 12 && std::abs(seen.green() - tile.green()) < 12 &&
                 std::abs(seen.blue() - tile.blue()) < 12,
             qPrintable(seen.name() + u" vs "_s + tile.name()));
}

void TestGnssMap::no_duplicate_requests_in_flight()
{
    MapFixture f;
    // The server never answers, so every request stays open for the whole test.
    f.server.set_handler([](const TileHttpRequest &) {
        TileHttpReply reply;
        reply.stall = true;
        return reply;
    });
    GnssMapView &view = f.make_on_server();
    f.fix();
    const int visible = int(visible_keys(view).size());
    // The network layer opens at most six connections to one server; the
    // rest wait in its queue, still counted as in flight here.
    const int sent = std::min(visible, 6);
    // Repeated paints would ask again for any tile not already counted as in flight. The server
    // count staying at sent shows that nothing was asked twice.
    for (int i = 0; i < 5; ++i) {
        f.paint();
        QTest::qWait(20);
    }
    QTRY_COMPARE(int(f.server.requests().size()), sent);
    for (int i = 0; i < 3; ++i) {
        f.paint();
        QTest::qWait(50);
    }
    QCOMPARE(int(f.server.requests().size()), sent);
    // Counts every visible tile, including those still queued in the network layer.
    QCOMPARE(view.fetcher()->in_flight_count(), visible);
    for (const TileKey &key : visible_keys(view))
        QVERIFY(f.server.count(path_of(key)) <= 1);
}

void TestGnssMap::bad_replies_are_failures_and_not_cached_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<QByteArray>("body");

    const QByteArray png = png_tile(Qt::red);
    // Each row is a reply that must count as a failure. A 200 status alone does not make a tile:
    // the type, the bytes, the image size and the body length are all checked as well.
    QTest::newRow("portal page with 200")
        << 200 << QByteArray("text/html") << QByteArray("<html><body>Sign in to continue</body></html>");
    QTest::newRow("truncated png") << 200 << QByteArray("image/png") << png.left(png.size() / 2);
    QTest::newRow("not 256 x 256") << 200 << QByteArray("image/png") << png_tile(Qt::red, 512);
    // 1536 KiB of filler, named in the row as over the size cap.
    QTest::newRow("over the size cap") << 200 << QByteArray("image/png") << QByteArray(1536 * 1024, 'x');
    // A valid PNG with an error status must still fail, so the status is checked even when the
    // body would decode.
    QTest::newRow("not found") << 404 << QByteArray("image/png") << png;
    QTest::newRow("server error with an image") << 500 << QByteArray("image/png") << png;
}

void TestGnssMap::bad_replies_are_failures_and_not_cached()
{
    QFETCH(int, status);
    QFETCH(QByteArray, type);
    QFETCH(QByteArray, body);
    MapFixture f;
    bool broken = true;
    // broken is captured by reference, so the test can mend the server later without installing a
    // new handler.
    f.server.set_handler([&](const TileHttpRequest &request) {
        if (!broken)
            return LocalTileServer::default_reply(request);
        TileHttpReply reply;
        reply.status = status;
        reply.content_type = type;
        reply.body = body;
        return reply;
    });
    // A 300×300 view keeps the number of tiles, and so of requests, small.
    GnssMapView &view = f.make_on_server(true, {300, 300});
    f.fix();
    f.paint();
    const QList<TileKey> keys = visible_keys(view);
    QTRY_VERIFY(view.tile_error());
    // Waits until every reply has been handled before checking that nothing reached memory.
    QTRY_COMPARE(view.fetcher()->in_flight_count(), 0);
    QVERIFY(view.memory_cache().isEmpty());
    QCOMPARE(map_parts(&view).status_label()->text(),
             u"Harita katmanı yüklenemedi · Konum izi kullanılabilir"_s);
    QVERIFY(map_parts(&view).status_label()->isVisibleTo(&view));
    // Gives any late write into the network layer's disk cache time to appear, so the cached()
    // checks below cannot pass just because they ran too early.
    QTest::qWait(50); // anything the network layer would still write to its cache
    for (const TileKey &key : keys) {
        QVERIFY2(!view.fetcher()->cached(key), qPrintable(key.text()));
        // Each failed tile is held back by the back-off until the clock passes it.
        QVERIFY(view.fetcher()->blocked(key));
    }

    // The server mends; after the back-off the same tiles load and the
    // status line clears.
    broken = false;
    // Moving the clock by exactly TILE_RETRY_MS ends the back-off. The painting QTRY below then
    // asks for each tile again.
    f.now_ms += TILE_RETRY_MS;
    QTRY_VERIFY(f.all_visible_in_memory());
    QVERIFY(!view.tile_error());
    QVERIFY(map_parts(&view).status_label()->isHidden());
    for (const TileKey &key : keys) {
        // Exactly two requests per tile, one failure and one success, so nothing was retried
        // inside the back-off.
        QCOMPARE(f.server.count(path_of(key)), 2);
        QVERIFY(view.fetcher()->cached(key));
    }
}

void TestGnssMap::error_storm_backs_off()
{
    MapFixture f;
    f.server.set_handler([](const TileHttpRequest &) {
        TileHttpReply reply;
        reply.status = 500;
        reply.content_type = "text/plain";
        reply.body = "overloaded";
        return reply;
    });
    GnssMapView &view = f.make_on_server();
    f.fix();
    f.paint();
    const QList<TileKey> keys = visible_keys(view);
    QTRY_COMPARE(int(f.server.requests().size()), int(keys.size()));
    QTRY_COMPARE(view.fetcher()->in_flight_count(), 0);
    QVERIFY(view.tile_error());
    QCOMPARE(map_parts(&view).status_label()->text(),
             u"Harita katmanı yüklenemedi · Konum izi kullanılabilir"_s);

    // Repaints inside the back-off ask for nothing.
    f.now_ms += TILE_RETRY_MS - 100;
    for (int i = 0; i < 5; ++i) {
        f.paint();
        QTest::qWait(20);
    }
    QCOMPARE(int(f.server.requests().size()), int(keys.size()));

    // After it, each tile once more, and missing tiles get no placeholder
    // while the layer is failing.
    f.now_ms += 100;
    f.paint();
    QTRY_COMPARE(int(f.server.requests().size()), 2 * int(keys.size()));
    for (const TileKey &key : keys)
        QCOMPARE(f.server.count(path_of(key)), 2);
    // Failing tiles leave the position alone: the fix is still held, as one track point.
    QVERIFY(view.has_position());
    QCOMPARE(view.track_count(), 1);
}

void TestGnssMap::stalled_reply_times_out()
{
    MapFixture f;
    bool stall = true;
    f.server.set_handler([&](const TileHttpRequest &request) {
        TileHttpReply reply = LocalTileServer::default_reply(request);
        reply.stall = stall;
        return reply;
    });
    GnssMapView &view = f.make_on_server(true, {300, 300});
    // A 300 ms transfer limit makes the stalled replies fail quickly. The 10 s wait below allows
    // for a slow machine.
    view.fetcher()->set_transfer_timeout(300);
    f.fix();
    f.paint();
    const int visible = int(visible_keys(view).size());
    QTRY_COMPARE(int(f.server.requests().size()), visible);
    QTRY_VERIFY_WITH_TIMEOUT(view.tile_error(), 10000);
    QTRY_COMPARE(view.fetcher()->in_flight_count(), 0);
    QCOMPARE(map_parts(&view).status_label()->text(),
             u"Harita katmanı yüklenemedi · Konum izi kullanılabilir"_s);

    stall = false;
    f.now_ms += TILE_RETRY_MS;
    QTRY_VERIFY(f.all_visible_in_memory());
    // Each tile is asked for exactly twice: the request that timed out and the one after the
    // back-off.
    QCOMPARE(int(f.server.requests().size()), 2 * visible);
}

void TestGnssMap::failed_tile_comes_back_while_the_map_rests_data()
{
    // How many sign-in pages each tile gets before the real tile. Two failures check that a
    // failure repeated during the rest period schedules another retry.
    QTest::addColumn<int>("failures");
    QTest::newRow("portal page, then the tile") << 1;
    QTest::newRow("two portal pages, then the tile") << 2;
}

void TestGnssMap::failed_tile_comes_back_while_the_map_rests()
{
    QFETCH(int, failures);
    MapFixture f;
    // Each tile is answered first with a sign-in page (200, HTML).
    QHash<QString, int> asked;
    f.server.set_handler([&](const TileHttpRequest &request) {
        // The counter for each path is raised on every request, so the first failures requests for
        // a path get the HTML page and later ones get the real tile.
        if (++asked[request.path] > failures)
            return LocalTileServer::default_reply(request);
        TileHttpReply reply;
        reply.content_type = "text/html";
        reply.body = "<html><body>Sign in to continue</body></html>";
        return reply;
    });
    GnssMapView &view = f.make_on_server(true, {300, 300});
    f.fix();
    // Shown on screen rather than grabbed, so the real paint path runs. visible_tiles matching the
    // helper confirms that the two agree on the tiles.
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QList<TileKey> keys = visible_keys(view);
    QCOMPARE(view.visible_tiles(), keys);
    QTRY_VERIFY(view.tile_error());
    QTRY_COMPARE(view.fetcher()->in_flight_count(), 0);
    QTRY_COMPARE(int(f.server.requests().size()), int(keys.size()));
    // After the failure a retry is scheduled no later than one back-off, which is the only thing
    // that can fetch again once the map stops being painted.
    QVERIFY(view.retry_timer()->isActive());
    QVERIFY(view.retry_timer()->interval() <= TILE_RETRY_MS);

    // From here on nobody pans, zooms or paints: the map asks again when
    // the block ends (the clock jumps; the timer fires at once).
    // The failure's aftermath: the status shown, its layout and repaint.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    PaintCounter counter;
    view.installEventFilter(&counter);
    // No paint happens while nothing changes, so any paint counted later comes from the retries.
    QTest::qWait(50);
    QCOMPARE(counter.paints, 0);
    // Each round moves the clock past the back-off and fires the timer at once. With two failures,
    // round one reaches 2n requests and fails again, and round two reaches 3n and succeeds.
    for (int round = 1; round <= failures; ++round) {
        f.now_ms += TILE_RETRY_MS;
        view.retry_timer()->start(0);
        QTRY_COMPARE(int(f.server.requests().size()), (round + 1) * int(keys.size()));
        if (round < failures) {
            // Failing again changes nothing on screen: no repaint, and the
            // next block is scheduled.
            QTRY_COMPARE(view.fetcher()->in_flight_count(), 0);
            QTest::qWait(50);
            QCOMPARE(counter.paints, 0);
            QVERIFY(view.retry_timer()->isActive());
        }
    }
    // Checked without painting, since a paint would itself ask for tiles. Only the timer may bring
    // them back here.
    QTRY_VERIFY(f.visible_in_memory());
    // The arriving tiles must cause a repaint, or the map would keep showing the failed state.
    QTRY_VERIFY(counter.paints > 0);
    QVERIFY(!view.tile_error());
    QVERIFY(map_parts(&view).status_label()->isHidden());
    for (const TileKey &key : keys)
        QCOMPARE(f.server.count(path_of(key)), failures + 1);
    // Nothing is blocked any more: the map rests without timers or repaints.
    QVERIFY(!view.retry_timer()->isActive());
    // Delivers the repaint the last tile queued, so the count taken next is final and any later
    // paint would be an unwanted one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest); // the last tile's repaint
    const int paints = counter.paints;
    QTest::qWait(100);
    QCOMPARE(counter.paints, paints);
}

void TestGnssMap::released_tiles_are_asked_for_only_in_view()
{
    MapFixture f;
    // Every tile fails with 503 for the whole test, so each request counted is one attempt.
    f.server.set_handler([](const TileHttpRequest &) {
        TileHttpReply reply;
        reply.status = 503;
        reply.content_type = "text/plain";
        reply.body = "busy";
        return reply;
    });
    GnssMapView &view = f.make_on_server(true, {300, 300});
    f.fix();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QList<TileKey> first = visible_keys(view);
    QTRY_COMPARE(int(f.server.requests().size()), int(first.size()));
    QTRY_COMPARE(view.fetcher()->in_flight_count(), 0);

    // A hidden map (another page is shown) asks for nothing when the
    // blocks end; shown again, its paint asks.
    view.hide();
    f.now_ms += TILE_RETRY_MS;
    view.retry_timer()->start(0);
    QTest::qWait(100);
    QCOMPARE(int(f.server.requests().size()), int(first.size()));
    // Showing the map paints it, and that paint asks for the first tiles again: two requests each.
    view.show();
    QTRY_COMPARE(int(f.server.requests().size()), 2 * int(first.size()));
    QTRY_COMPARE(view.fetcher()->in_flight_count(), 0);

    // Panned elsewhere, the tiles left behind are not asked for again.
    view.set_centre({SITE.latitude - 0.2, SITE.longitude + 0.3});
    const QList<TileKey> second = visible_keys(view);
    for (const TileKey &key : second)
        QVERIFY(!first.contains(key));
    // The first set twice plus the new set once: 2(F+S)−S = 2F+S.
    QTRY_COMPARE(int(f.server.requests().size()), 2 * int(first.size() + second.size()) - int(second.size()));
    QTRY_COMPARE(view.fetcher()->in_flight_count(), 0);
    f.now_ms += TILE_RETRY_MS;
    view.retry_timer()->start(0);
    // After the next back-off only the new set is asked for again, giving 2F+2S. The tiles panned
    // away from stay at two requests each.
    QTRY_COMPARE(int(f.server.requests().size()), 2 * int(first.size() + second.size()));
    QTest::qWait(50);
    for (const TileKey &key : first)
        QCOMPARE(f.server.count(path_of(key)), 2);
    for (const TileKey &key : second)
        QCOMPARE(f.server.count(path_of(key)), 2);
}

void TestGnssMap::saved_area_draws_from_its_file_after_a_restart_data()
{
    QTest::addColumn<bool>("offline_mode");
    // In both rows the server is already stopped at the restart. The second row also puts the view
    // in offline mode.
    QTest::newRow("link up, server gone") << false;
    QTest::newRow("device disconnected") << true;
}

void TestGnssMap::saved_area_draws_from_its_file_after_a_restart()
{
    QFETCH(bool, offline_mode);
    MapFixture f;
    // Kept outside the block so its value is still there after the first view has been replaced.
    qint64 planned = 0;
    {
        GnssMapView &view = f.make_on_server(true, {500, 400});
        // Browsing first: the visible tiles land in the browsing cache.
        f.fix();
        view.set_zoom(16);
        QTRY_VERIFY(f.all_visible_in_memory());
        // The size after browsing. Saving must leave it unchanged.
        const qint64 browsed = view.fetcher()->disk_cache_bytes();
        QVERIFY(browsed > 0);
        // Empties memory and the request log, so later checks show only what the saving did.
        view.memory_cache().clear();
        f.server.clear_requests();
        OfflineMapPanel *panel = view.offline_panel();
        QVERIFY(parts_of(panel).areas_empty()->isVisibleTo(panel));
        // A 500 radius over zooms 15 to 16. The plan must come out between 5 and 99 tiles.
        parts_of(panel).radius()->set_value(500);
        parts_of(panel).min_zoom()->setValue(15);
        parts_of(panel).max_zoom()->setValue(16);
        planned = panel->plan().tile_count();
        QCOMPARE(parts_of(panel).tile_count()->text(), QString::number(planned));
        QVERIFY(planned > 4 && planned < 100);
        QSignalSpy finished(panel->download(), &AreaDownload::finished);
        QVERIFY(panel->start_saving());
        QVERIFY(parts_of(panel).cancel_button()->isVisibleTo(panel));
        // The new area is listed at once and its row follows the saving.
        QCOMPARE(panel->area_rows().size(), 1);
        SavedAreaRow *saving = panel->area_rows().first();
        QCOMPARE(parts_of(saving).missing()->text(), QString::number(planned));
        QVERIFY(!parts_of(saving).retry_button()->isEnabled());
        QVERIFY(!parts_of(saving).delete_button()->isEnabled());
        QStringList shown;
        // The progress lambda checks the guard before touching the row, so it never uses a row
        // that has been destroyed.
        const QPointer<SavedAreaRow> row_alive(saving);
        const QMetaObject::Connection follow =
            connect(panel->download(), &AreaDownload::progress, panel, [&] {
                if (row_alive)
                    shown << (parts_of(saving).complete_note()->isVisibleTo(saving)
                                  ? u"ok"_s
                                  : parts_of(saving).missing()->text());
            });
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        disconnect(follow);
        // One progress step per tile. The first reading is planned−1, after one tile is stored,
        // and the last is complete.
        QCOMPARE(shown.size(), int(planned));
        QCOMPARE(shown.first(), QString::number(planned - 1));
        QCOMPARE(shown.last(), u"ok"_s);
        QCOMPARE(finished.at(0).at(0).value<AreaOutcome>(), AreaOutcome::Completed);
        QCOMPARE(panel->download()->failed(), 0);
        QCOMPARE(parts_of(panel).progress()->value(), int(planned));
        // Tiles already browsed come from the browsing cache, the rest from the server.
        QVERIFY(int(f.server.requests().size()) <= int(planned));
        QVERIFY(int(f.server.requests().size()) >= int(planned) - int(visible_keys(view).size()));
        QCOMPARE(parts_of(panel).result()->text(), u"Bölge kaydedildi; ağ olmadan da kullanılabilir"_s);
        // Saving fills the area's file, neither the memory of the map nor
        // the browsing cache.
        QVERIFY(view.memory_cache().isEmpty());
        // The area's tiles go to the area file only. The browsing cache has the same byte count as
        // before saving.
        QCOMPARE(view.fetcher()->disk_cache_bytes(), browsed);

        // The list: one complete area.
        QCOMPARE(panel->area_rows().size(), 1);
        SavedAreaRow *row = panel->area_rows().first();
        QVERIFY(parts_of(panel).areas_empty()->isHidden());
        QVERIFY(row->path().startsWith(f.areas()));
        // The zoom range is shown with an en dash between the two levels.
        QCOMPARE(parts_of(row).zoom()->text(), u"15–16"_s);
        QCOMPARE(parts_of(row).tiles()->text(), QString::number(planned));
        QVERIFY(parts_of(row).complete_note()->isVisibleTo(row));
        QVERIFY(parts_of(row).missing_row()->isHidden());
        QVERIFY(parts_of(row).retry_button()->isHidden());

        // Clearing the browsing cache leaves the saved area alone.
        QVERIFY(view.fetcher()->disk_cache_bytes() > 0);
        // Clearing the browsing cache empties it to zero bytes, while the saved area still reports
        // complete.
        parts_of(panel).cache_button()->click();
        QCOMPARE(view.fetcher()->disk_cache_bytes(), qint64(0));
        QVERIFY(view.fetcher()->areas().area(row->path())->complete());
    }
    // The URL is kept before the server stops, so the new view points at the same, now silent,
    // address.
    const QString url = f.server.url_template();
    f.server.stop();

    // A restart: a new map (nothing in memory, an empty browsing cache)
    // with the server gone draws the area from its own file.
    GnssMapView &view = f.make(url, true, {500, 400});
    view.set_offline_mode(offline_mode);
    f.fix();
    view.set_zoom(16);
    QTRY_VERIFY(f.all_visible_in_memory());
    QVERIFY(!view.tile_error());
    // None of these tiles is in the browsing cache, which was cleared above, so every drawn tile
    // came from the area file.
    for (const TileKey &key : visible_keys(view))
        QVERIFY(!view.fetcher()->cached(key));
    QCOMPARE(view.fetcher()->areas().areas().size(), 1);
}

void TestGnssMap::incomplete_area_shows_missing_tiles_and_tries_again()
{
    MapFixture f;
    // Tiles of even columns fail until the server mends.
    bool mended = false;
    // Tiles in even columns fail with 503 until mended. Paths that do not parse and odd columns
    // get the real tile.
    f.server.set_handler([&](const TileHttpRequest &request) {
        const std::optional<TileKey> key = TileKey::from_text(request.path.mid(1).chopped(4));
        if (mended || !key || key->column % 2 != 0)
            return LocalTileServer::default_reply(request);
        TileHttpReply reply;
        reply.status = 503;
        reply.content_type = "text/plain";
        reply.body = "busy";
        return reply;
    });
    GnssMapView &view = f.make_on_server(true, {500, 400});
    // Sets the position without fix(), which is enough for the panel to plan an area around it.
    view.update_position(SITE.latitude, SITE.longitude, true);
    OfflineMapPanel *panel = view.offline_panel();
    parts_of(panel).radius()->set_value(500);
    parts_of(panel).min_zoom()->setValue(15);
    parts_of(panel).max_zoom()->setValue(16);
    const QList<TileKey> keys = panel->plan().keys();
    // The number of planned tiles the handler will fail. The check below ensures the run ends part
    // done, neither wholly failed nor wholly saved.
    const qsizetype failing =
        std::count_if(keys.cbegin(), keys.cend(), [](const TileKey &k) { return k.column % 2 == 0; });
    QVERIFY(failing > 0 && failing < keys.size());
    QSignalSpy finished(panel->download(), &AreaDownload::finished);
    QVERIFY(panel->start_saving());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(parts_of(panel).result()->text(), u"Bölge kaydedildi; bazı karolar eksik"_s);
    // The result note carries a "state" property of "warn", separate from its text.
    QCOMPARE(parts_of(panel).result()->property("state").toString(), u"warn"_s);

    // The area does not claim to work offline; it says how many tiles are
    // missing and offers to fetch them.
    QCOMPARE(panel->area_rows().size(), 1);
    SavedAreaRow *row = panel->area_rows().first();
    QVERIFY(parts_of(row).complete_note()->isHidden());
    QVERIFY(parts_of(row).missing_row()->isVisibleTo(row));
    QCOMPARE(parts_of(row).missing()->text(), QString::number(failing));
    QVERIFY(parts_of(row).retry_button()->isVisibleTo(row) && parts_of(row).retry_button()->isEnabled());
    QCOMPARE(parts_of(row).retry_button()->accessibleName(),
             parts_of(row).name()->text() + u" bölgesinin eksik karolarını indir"_s);
    QCOMPARE(translate(parts_of(row).retry_button()->accessibleName(), u"en"_s),
             u"Download the missing tiles of area "_s + parts_of(row).name()->text());
    QCOMPARE(translate(parts_of(row).delete_button()->accessibleName(), u"en"_s),
             u"Delete area "_s + parts_of(row).name()->text());
    // The area store's own list of missing tiles agrees with the count the row shows.
    QCOMPARE(view.fetcher()->areas().missing_keys(row->path()).size(), failing);

    // Try again through the accessibility interface, as a screen reader
    // would: only the missing tiles are asked for.
    mended = true;
    f.server.clear_requests();
    QAccessibleInterface *retry = QAccessible::queryAccessibleInterface(parts_of(row).retry_button());
    QVERIFY(retry && retry->actionInterface());
    // The accessibility press must work as a click does.
    retry->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 20000);
    // Only the tiles that failed before are asked for: the retry does not fetch the whole area
    // again.
    QCOMPARE(int(f.server.requests().size()), int(failing));
    QCOMPARE(parts_of(panel).result()->text(), u"Bölge kaydedildi; ağ olmadan da kullanılabilir"_s);
    QCOMPARE(panel->area_rows().size(), 1);
    // The row is looked up again instead of reusing the earlier pointer.
    row = panel->area_rows().first();
    QVERIFY(parts_of(row).complete_note()->isVisibleTo(row));
    QVERIFY(parts_of(row).missing_row()->isHidden());
    const QString path = row->path();

    // Every text of the list has its English (names and numbers aside).
    for (QWidget *w : panel->findChildren<QWidget *>()) {
        QStringList texts{w->toolTip(), w->accessibleName()};
        if (auto *label = qobject_cast<QLabel *>(w))
            texts << label->text();
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            texts << button->text();
        for (const QString &text : texts) {
            // Skipped: empty texts, texts starting with a digit, the area's own name and texts
            // under three characters.
            if (text.isEmpty() || text.front().isDigit() || text == parts_of(row).name()->text() ||
                text.size() < 3)
                continue;
            QVERIFY2(!translate_complete(text).isEmpty(), qPrintable(text));
        }
    }

    // Deleting asks first; refused, the area stays.
    {
        // Answers the next dialog with "no" and records how many dialogs came and the title of the
        // last. Its scope ends before the next answerer is set up.
        test::DialogAnswerer no(false);
        parts_of(row).delete_button()->click();
        QCOMPARE(no.seen.count, 1);
        QCOMPARE(no.seen.title, u"Bölgeyi sil"_s);
    }
    // Refusing keeps both the area file and its row.
    QVERIFY(QFile::exists(path));
    QCOMPARE(panel->area_rows().size(), 1);
    {
        test::DialogAnswerer yes(true);
        parts_of(panel->area_rows().first()).delete_button()->click();
        QCOMPARE(yes.seen.count, 1);
    }
    QVERIFY(!QFile::exists(path));
    // The row list may empty after the click returns, so this is waited for. The file itself is
    // already gone.
    QTRY_VERIFY(panel->area_rows().isEmpty());
    QVERIFY(parts_of(panel).areas_empty()->isVisibleTo(panel));
    QVERIFY(view.fetcher()->areas().isEmpty());
}

void TestGnssMap::area_saving_needs_the_teams_server()
{
    MapFixture f;
    QSettings store(f.dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    // No URL and not custom: the view falls back to DEFAULT_TILE_URL.
    GnssMapView &view = f.make(QString(), false);
    QVERIFY(!view.fetcher()->source().custom);
    QCOMPARE(view.fetcher()->source().url_template, QString::fromLatin1(DEFAULT_TILE_URL));
    // Set before anything could paint or fetch.
    view.set_offline_mode(true); // nothing may reach the public server from a test
    view.set_settings_store(&store);
    f.fix();
    OfflineMapPanel *panel = view.offline_panel();
    QVERIFY(parts_of(panel).start_button()->isHidden());
    QVERIFY(parts_of(panel).area_controls()->isHidden());
    // One line with the reason.
    QVERIFY(parts_of(panel).policy_note()->text().startsWith(
        u"Varsayılan sunucunun kuralları toplu indirmeyi yasaklar"_s));
    QVERIFY(!parts_of(panel).policy_note()->text().contains(u'\n'));
    // Refused outright as well, so nothing starts even when the hidden controls are bypassed.
    QVERIFY(!panel->start_saving());
    QVERIFY(!panel->download()->running());

    // The team's own server, set on the panel, lifts the restriction.
    QVERIFY(parts_of(panel).server_url()->isEnabled() && !parts_of(panel).server_url()->isReadOnly());
    // A non-HTTP address is refused. The server note shows and the source stays as it was.
    QVERIFY(!panel->apply_server(u"ftp://tiles.example/{z}/{x}/{y}.png"_s));
    QVERIFY(parts_of(panel).server_note()->isVisibleTo(panel));
    QVERIFY(!view.fetcher()->source().custom);
    QVERIFY(f.server.start());
    parts_of(panel).server_url()->setText(f.server.url_template());
    // Applying through the button switches the source to custom and remembers the URL under
    // gnss/tile_url in the given store.
    parts_of(panel).server_apply()->click();
    QVERIFY(view.fetcher()->source().custom);
    QCOMPARE(view.fetcher()->source().url_template, f.server.url_template());
    QCOMPARE(store.value(u"gnss/tile_url"_s).toString(), f.server.url_template());
    QVERIFY(parts_of(panel).server_note()->isHidden());
    QVERIFY(parts_of(panel).area_controls()->isVisibleTo(panel));
    QVERIFY(parts_of(panel).start_button()->isEnabled());
    QCOMPARE(parts_of(panel).tile_count()->text(), QString::number(panel->plan().tile_count()));

    // Not beyond the cap.
    parts_of(panel).radius()->button(5000)->click();
    parts_of(panel).min_zoom()->setValue(12);
    parts_of(panel).max_zoom()->setValue(19);
    QVERIFY(panel->plan().tile_count() > AREA_MAX_TILES);
    QVERIFY(!parts_of(panel).start_button()->isEnabled());
    QVERIFY(parts_of(panel).area_note()->isVisibleTo(panel));
    QVERIFY(!panel->start_saving());
    QCOMPARE(f.server.requests().size(), 0);

    // A new map finds the remembered server; a server named in the
    // environment is not overridden from the panel.
    MapFixture again;
    GnssMapView &second = again.make(QString(), false);
    second.set_offline_mode(true);
    second.set_settings_store(&store);
    QVERIFY(second.fetcher()->source().custom);
    QCOMPARE(parts_of(second.offline_panel()).server_url()->text(), f.server.url_template());
    TileSource fixed = TileSource::from_values(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s, QString());
    // A source fixed by the environment keeps its URL. The panel's field is read-only and
    // apply_server refuses any other address.
    fixed.fixed_by_environment = true;
    MapFixture env;
    env.view = std::make_unique<GnssMapView>(fixed, env.cache(), env.areas());
    env.view->set_settings_store(&store);
    QCOMPARE(env.view->fetcher()->source().url_template, fixed.url_template);
    QVERIFY(parts_of(env.view->offline_panel()).server_url()->isReadOnly());
    QVERIFY(!env.view->offline_panel()->apply_server(f.server.url_template()));

    // Cleared, the default server is back.
    QVERIFY(panel->apply_server(QString()));
    QVERIFY(!view.fetcher()->source().custom);
    QVERIFY(!store.contains(u"gnss/tile_url"_s));
}

void TestGnssMap::cancelling_a_saved_area()
{
    MapFixture f;
    f.server.set_handler([](const TileHttpRequest &) {
        TileHttpReply reply;
        reply.stall = true;
        return reply;
    });
    GnssMapView &view = f.make_on_server();
    view.update_position(SITE.latitude, SITE.longitude, true);
    OfflineMapPanel *panel = view.offline_panel();
    QSignalSpy finished(panel->download(), &AreaDownload::finished);
    QVERIFY(panel->start_saving());
    // With every reply stalled, the saving holds AREA_PARALLEL requests open and sends no more.
    QTRY_COMPARE(int(f.server.requests().size()), AREA_PARALLEL);
    parts_of(panel).cancel_button()->click();
    // Compared without waiting: clicking cancel emits finished before it returns.
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished.at(0).at(0).value<AreaOutcome>(), AreaOutcome::Cancelled);
    QVERIFY(!panel->download()->running());
    QVERIFY(parts_of(panel).start_button()->isVisibleTo(panel));
    QCOMPARE(parts_of(panel).result()->text(), u"Kaydetme iptal edildi"_s);
    QTest::qWait(100);
    // Cancelling stops the queue. No request follows in the next 100 ms.
    QCOMPARE(int(f.server.requests().size()), AREA_PARALLEL);
}

void TestGnssMap::mbtiles_draws_with_no_server()
{
    MapFixture f;
    // Nothing listens on the tile address: every tile must come from the file.
    GnssMapView &view = f.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s, true, {500, 400});
    view.update_position(SITE.latitude, SITE.longitude, true);
    view.set_interaction_enabled(true);

    MbTilesContent content;
    content.metadata.append({u"attribution"_s, u"<b>Range survey</b>"_s});
    // The file holds exactly the visible tiles, each in the colour the local server would have
    // used.
    for (const TileKey &key : visible_keys(view))
        content.tiles.append({key, png_tile(tile_colour(path_of(key)))});
    const QString file = f.dir.filePath(u"site.mbtiles"_s);
    QVERIFY(write_mbtiles(file, content));

    QSettings store(f.dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    view.set_settings_store(&store);
    // use_file stores the absolute path under gnss/offline_mbtiles.
    QVERIFY(view.offline_panel()->use_file(file));
    QCOMPARE(store.value(u"gnss/offline_mbtiles"_s).toString(), QFileInfo(file).absoluteFilePath());
    QCOMPARE(parts_of(view.offline_panel()).source_tiles()->text(), QString::number(content.tiles.size()));
    QTRY_VERIFY(f.all_visible_in_memory());
    QVERIFY(!view.tile_error());
    // The file's attribution is shown beside the server's, as plain text.
    QCOMPARE(map_parts(&view).attribution_label()->text(), u"© OpenStreetMap · <b>Range survey</b>"_s);
    QCOMPARE(map_parts(&view).attribution_label()->textFormat(), Qt::PlainText);

    // A new map finds the remembered file on its own.
    MapFixture again;
    GnssMapView &second = again.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s, true, {500, 400});
    second.set_settings_store(&store);
    QCOMPARE(second.fetcher()->offline_file(), QFileInfo(file).absoluteFilePath());
    // Restoring defaults keeps the chosen file.
    AppSettings(&store).restore_defaults();
    QCOMPARE(store.value(u"gnss/offline_mbtiles"_s).toString(), QFileInfo(file).absoluteFilePath());
    again.fix();
    QTRY_VERIFY(again.all_visible_in_memory());
}

void TestGnssMap::damaged_mbtiles_is_refused()
{
    MapFixture f;
    GnssMapView &view = f.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s);
    MbTilesContent content;
    // Forty tiles give the file enough bytes that keeping only its first third leaves a damaged
    // database, not an empty one.
    for (int i = 0; i < 40; ++i)
        content.tiles.append({TileKey{16, 1000 + i, 2000}, png_tile(Qt::green)});
    const QString good = f.dir.filePath(u"good.mbtiles"_s);
    QVERIFY(write_mbtiles(good, content));
    QFile in(good);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QByteArray bytes = in.readAll();
    const QString damaged = f.dir.filePath(u"damaged.mbtiles"_s);
    QFile out(damaged);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(bytes.left(bytes.size() / 3));
    out.close();

    OfflineMapPanel *panel = view.offline_panel();
    QVERIFY(panel->use_file(good));
    // The damaged file is refused even though a good one was in use. The panel shows
    // MBTILES_DAMAGED, the fetcher is left with no offline file, and the source line falls back to
    // its no-file text.
    QVERIFY(!panel->use_file(damaged));
    QCOMPARE(panel->error(), QString::fromUtf8(MBTILES_DAMAGED));
    QVERIFY(parts_of(panel).source_error()->isVisibleTo(panel));
    QCOMPARE(parts_of(panel).source_error()->text(), QString::fromUtf8(MBTILES_DAMAGED));
    QVERIFY(!view.fetcher()->has_offline_file());
    QCOMPARE(parts_of(panel).source_value()->text(), u"Dosya seçilmedi"_s);
}

void TestGnssMap::memory_cache_evicts_least_recently_drawn()
{
    TileMemoryCache cache;
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(Qt::gray);
    // Fills the cache to its count limit with distinct columns 0..TILE_MEMORY_LIMIT−1, inserted in
    // that order.
    for (int i = 0; i < TILE_MEMORY_LIMIT; ++i)
        cache.insert({10, i, 0}, tile);
    QCOMPARE(cache.size(), TILE_MEMORY_LIMIT);
    // Each 256×256 RGB32 tile takes 256·256·4 = 262144 bytes, so this holds only while
    // TILE_MEMORY_LIMIT is at most 192.
    QVERIFY(cache.bytes() <= 48 * 1024 * 1024);
    // Drawing tile 0 makes tile 1 the least recently used.
    QVERIFY(cache.use({10, 0, 0}));
    cache.insert({10, 500, 0}, tile);
    QCOMPARE(cache.size(), TILE_MEMORY_LIMIT);
    QVERIFY(cache.contains({10, 0, 0}));
    QVERIFY(!cache.contains({10, 1, 0}));
    QVERIFY(cache.contains({10, 500, 0}));
    // keys() runs from least to most recently used. With tile 1 gone, tile 2 leads.
    QCOMPARE(cache.keys().first(), (TileKey{10, 2, 0}));
    QCOMPARE(cache.bytes(), qint64(TILE_MEMORY_LIMIT) * tile.sizeInBytes());
}

void TestGnssMap::track_rules()
{
    MapFixture f;
    GnssMapView &view = f.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s);
    view.set_offline_mode(true);
    // At rest, polled four times a second: one point.
    for (int i = 0; i < 20; ++i) {
        view.update_position(SITE.latitude, SITE.longitude, true);
        f.now_ms += 250;
    }
    QCOMPARE(view.track_count(), 1);

    // Creeping north at 0.2 m/s: about one point a second.
    const double metre = 1.0 / (6371000.0 * M_PI / 180.0);
    double latitude = SITE.latitude;
    for (int i = 0; i < 40; ++i) {
        // 0.05 m per 250 ms is 0.2 m/s. Forty steps take 10 s and cover 2 m, and between 9 and 12
        // points are expected.
        latitude += 0.05 * metre;
        f.now_ms += 250;
        view.update_position(latitude, SITE.longitude, true);
    }
    QVERIFY2(view.track_count() >= 9 && view.track_count() <= 12,
             qPrintable(QString::number(view.track_count())));

    // Walking 2 m at a time: every update; the 601st point drops the first.
    view.clear_track();
    QCOMPARE(view.track_count(), 0);
    // After clearing, the start position is reset to the current position.
    QCOMPARE(*view.start_position(), *view.position());
    // One more reading than MAX_TRACK_POINTS, each 2 m apart. The oldest point is dropped, so the
    // track starts at the second reading.
    for (int i = 0; i < MAX_TRACK_POINTS + 1; ++i)
        view.update_position(SITE.latitude + 2.0 * i * metre, SITE.longitude, true);
    QCOMPARE(view.track_count(), MAX_TRACK_POINTS);
    QVERIFY(std::abs(view.track().front().latitude - (SITE.latitude + 2.0 * metre)) < 1e-12);
    // The view does not follow the device.
    QVERIFY(std::abs(view.centre()->latitude - SITE.latitude) < 1e-12);
    view.center_on_position();
    QCOMPARE(*view.centre(), *view.position());
}

void TestGnssMap::invalid_update_keeps_position_and_marks_stale()
{
    MapFixture f;
    GnssMapView &view = f.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s);
    view.set_offline_mode(true);
    // An invalid first reading sets neither a position nor a centre.
    view.update_position(0.0, 0.0, false);
    QVERIFY(!view.has_position());
    QVERIFY(!view.centre());
    // A latitude of 95 is refused even though it is marked valid.
    view.update_position(95.0, 10.0, true); // outside the world
    QVERIFY(!view.has_position());
    f.fix();
    // An invalid reading with the fourth argument true keeps the last position and track, marks
    // the map stale and leaves the empty panel hidden.
    view.update_position(41.0, 29.0, false, true);
    QCOMPARE(*view.position(), SITE);
    QVERIFY(view.stale());
    QCOMPARE(view.track_count(), 1);
    QVERIFY(map_parts(&view).empty_panel()->isHidden());

    // The marker turns to the palette's neutral colour.
    Palette palette = LIGHT;
    view.attach_palette(palette);
    const QPointF p = view.screen_point(SITE);
    QCOMPARE(view.grab().toImage().pixelColor(p.toPoint()), palette.color(u"neutral"_s));
    // A valid reading with the fourth argument false clears the stale look: the marker is back in
    // the accent colour.
    view.update_position(SITE.latitude, SITE.longitude, true, false);
    QCOMPARE(view.grab().toImage().pixelColor(p.toPoint()), palette.color(u"accent"_s));
}

void TestGnssMap::a_moving_marker_repaints_only_around_it()
{
    MapFixture f;
    GnssMapView &view = f.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s, true, {600, 400});
    view.set_offline_mode(true);
    const Palette palette = LIGHT;
    view.attach_palette(palette);
    f.fix();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    PaintCounter counter;
    view.installEventFilter(&counter);

    // 60 m east and 40 m north: a new track point, the marker moves about
    // 55 px at zoom 16.
    const double metre = 1.0 / (6371000.0 * M_PI / 180.0);
    const GeoPoint moved{SITE.latitude + 40 * metre,
                         SITE.longitude + 60 * metre / std::cos(SITE.latitude * M_PI / 180)};
    const QPoint before = view.screen_point(SITE).toPoint();
    const QPoint after = view.screen_point(moved).toPoint();
    QVERIFY((after - before).manhattanLength() > 45);
    view.update_position(moved.latitude, moved.longitude, true);
    QCOMPARE(view.track_count(), 2);
    QTRY_VERIFY(counter.paints > 0);
    QTest::qWait(20);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const QRect painted = counter.painted.boundingRect();
    // The repainted area must be under a quarter of the view: 60000 px² for 600×400.
    QVERIFY2(painted.width() * painted.height() < view.width() * view.height() / 4,
             qPrintable(u"%1x%2"_s.arg(painted.width()).arg(painted.height())));

    // What is on screen (the backing store, not a fresh render) has the
    // marker at its new place and none left at the old one.
    const QImage screen = view.screen()->grabWindow(view.winId()).toImage();
    QCOMPARE(screen.pixelColor(after), palette.color(u"accent"_s));
    QVERIFY(screen.pixelColor(before) != palette.color(u"accent"_s));
    QCOMPARE(screen, view.grab().toImage().convertToFormat(screen.format()));

    // The same sample again repaints nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    const int paints = counter.paints;
    // The same reading again adds no track point and causes no repaint.
    view.update_position(moved.latitude, moved.longitude, true);
    QTest::qWait(50);
    QCOMPARE(counter.paints, paints);
}

// The page hands the map a sample and its read-outs several times a second:
// the read-outs change, the overlays stay where they are without being
// placed again.
void TestGnssMap::live_readings_place_no_overlay_again()
{
    MapFixture f;
    GnssMapView &view = f.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s, true, {900, 500});
    view.set_offline_mode(true);
    view.attach_palette(LIGHT);
    f.fix();
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();

    // Records every layout request, move and resize anywhere in the application, labelled with the
    // receiving object's name.
    struct LayoutCounter : QObject {
        QStringList events;
        bool eventFilter(QObject *watched, QEvent *event) override
        {
            if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Move ||
                event->type() == QEvent::Resize)
                events << QString::number(int(event->type())) + u' ' + watched->objectName();
            return false;
        }
    } layouts;
    const double metre = 1.0 / (6371000.0 * M_PI / 180.0);
    QStringList shown;
    // The first round of read-outs replaces the dashes and takes the room
    // of the widest; the same readings again move nothing.
    for (int step = 0; step < 16; ++step) {
        // Steps 0–7 fill the read-outs for the first time. Steps 8–15 repeat the same eight
        // readings while the filter watches.
        const int i = step % 8;
        if (step == 8)
            qApp->installEventFilter(&layouts);
        // The latitude cycles through 0, 0.4 and 0.8 m north, so positions and read-outs change
        // from step to step.
        const double lat = SITE.latitude + (i % 3) * 0.4 * metre;
        f.now_ms += 250;
        view.update_position(lat, SITE.longitude, true);
        view.set_telemetry(
            GnssMapView::Telemetry{{u"latitude"_s, QString::number(lat, 'f', 6) + u"°"_s},
                                   {u"longitude"_s, QString::number(SITE.longitude, 'f', 6) + u"°"_s},
                                   {u"altitude"_s, QString::number(120 + i % 4) + u" m"_s},
                                   {u"vertical_speed"_s, u"+0,%1 m/s"_s.arg(i % 10)}},
            u"live"_s);
        view.set_interaction_enabled(true);
        view.set_status(QString());
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        if (step >= 8)
            shown << view.accessible_summary();
    }
    qApp->removeEventFilter(&layouts);
    shown.removeDuplicates();
    // More than three distinct summaries show that the read-outs did change while no layout event
    // was recorded.
    QVERIFY2(shown.size() > 3, qPrintable(shown.join(u" | "_s)));
    QVERIFY2(layouts.events.isEmpty(), qPrintable(layouts.events.join(u", "_s)));
}

void TestGnssMap::zoom_limits_and_wheel()
{
    MapFixture f;
    GnssMapView &view = f.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s);
    view.set_offline_mode(true);
    // Without a position, zoom in is disabled.
    QVERIFY(!map_parts(&view).zoom_in_button()->isEnabled()); // no position yet
    f.fix();
    QCOMPARE(view.zoom(), DEFAULT_ZOOM);
    while (map_parts(&view).zoom_in_button()->isEnabled())
        map_parts(&view).zoom_in_button()->click();
    QCOMPARE(view.zoom(), MAX_ZOOM);
    QVERIFY(map_parts(&view).zoom_out_button()->isEnabled());
    while (map_parts(&view).zoom_out_button()->isEnabled())
        map_parts(&view).zoom_out_button()->click();
    QCOMPARE(view.zoom(), MIN_ZOOM);
    // A zoom below the minimum is clamped to MIN_ZOOM.
    view.set_zoom(1);
    QCOMPARE(view.zoom(), MIN_ZOOM);

    QWheelEvent wheel(QPointF(50, 50), view.mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &wheel);
    // The wheel is left unaccepted and the zoom unchanged: the map does not zoom on the wheel.
    QVERIFY(!wheel.isAccepted());
    QCOMPARE(view.zoom(), MIN_ZOOM);

    view.reset_view();
    QCOMPARE(view.zoom(), DEFAULT_ZOOM);
    QTest::keyClick(&view, Qt::Key_Plus);
    QCOMPARE(view.zoom(), DEFAULT_ZOOM + 1);
}

void TestGnssMap::date_line_keeps_the_track_near()
{
    MapFixture f;
    GnssMapView &view = f.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s);
    view.set_offline_mode(true);
    view.set_zoom(10);
    view.update_position(-16.5, 179.999, true);
    // The two points are 0.002° apart across the line. Both are kept, and the second must be drawn
    // just east of the first.
    view.update_position(-16.5, -179.999, true);
    QCOMPARE(view.track_count(), 2);
    // The second point lies a few pixels east, not a world away.
    const QPointF a = view.screen_point(view.track().front());
    const QPointF b = view.screen_point(view.track().back());
    QVERIFY(b.x() > a.x());
    QVERIFY(b.x() - a.x() < 10.0);

    // Dragging east across the line wraps the tile columns.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(300, 200));
    QTest::mouseMove(&view, QPoint(100, 200));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(100, 200));
    QVERIFY(view.centre()->longitude < 0.0);
    bool first = false;
    bool last = false;
    for (const TileKey &key : visible_keys(view)) {
        // At zoom 10 there are 1024 columns. Seeing both 0 and 1023 shows the columns wrap instead
        // of running past the world's edge.
        QVERIFY(key.column >= 0 && key.column < 1024);
        first = first || key.column == 0;
        last = last || key.column == 1023;
    }
    QVERIFY(first && last);
}

void TestGnssMap::empty_state_texts()
{
    MapFixture f;
    GnssMapView &view = f.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s);
    QVERIFY(map_parts(&view).empty_panel()->isVisibleTo(&view));
    QCOMPARE(map_parts(&view).empty_title()->text(), u"Cihaz bağlantısı gerekli"_s);
    QVERIFY(map_parts(&view).connect_button()->isVisibleTo(&view));
    QSignalSpy connect_spy(&view, &GnssMapView::connectRequested);
    // The connect button emits connectRequested once per click.
    map_parts(&view).connect_button()->click();
    QCOMPARE(connect_spy.size(), 1);
    view.set_empty_state(u"searching"_s);
    QCOMPARE(map_parts(&view).empty_title()->text(), u"Uydu sinyali aranıyor"_s);
    QVERIFY(map_parts(&view).connect_button()->isHidden());
    // Without a position the tools stay hidden, but the offline file can be chosen.
    view.set_interaction_enabled(true);
    QVERIFY(map_parts(&view).zoom_panel()->isHidden());
    QVERIFY(map_parts(&view).recovery_panel()->isHidden());
    QVERIFY(map_parts(&view).offline_button()->isVisibleTo(&view));
}

void TestGnssMap::recovery_help()
{
    MapFixture f;
    QSettings store(f.dir.filePath(u"settings.ini"_s), QSettings::IniFormat);
    GnssMapView &view = f.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s);
    view.set_settings_store(&store);
    QCOMPARE(map_parts(&view).rail_value()->text(), u"İşaretlenmedi"_s);
    QVERIFY(!map_parts(&view).mark_button()->isEnabled());

    f.fix();
    QCOMPARE(map_parts(&view).age_value()->text(), u"Canlı"_s);
    // A live position changes too often to select; a stopped one can be
    // selected and copied.
    const auto selectable = [&view] {
        return map_parts(&view).last_position_value()->textInteractionFlags() & Qt::TextSelectableByMouse;
    };
    // While the position is live, its text cannot be selected with the mouse.
    QVERIFY(!selectable());
    view.mark_launch_point();
    QCOMPARE(*view.launch_point(), SITE);
    // Stored as latitude,longitude with seven decimals.
    QCOMPARE(store.value(u"gnss/launch_rail"_s).toString(), u"39.9255330,32.8662870"_s);
    QCOMPARE(map_parts(&view).rail_value()->text(), u"0 m · 000°"_s);

    // The rocket drifts 300 m east and 400 m north, then the link drops.
    const double metre = 1.0 / (6371000.0 * M_PI / 180.0);
    const GeoPoint landing{SITE.latitude + 400 * metre,
                           SITE.longitude + 300 * metre / std::cos(SITE.latitude * M_PI / 180)};
    f.now_ms += 1000;
    view.update_position(landing.latitude, landing.longitude, true);
    f.now_ms += 47000;
    // The invalid reading after 47 s keeps the landing point and lets its age grow from the last
    // valid reading.
    view.update_position(0, 0, false, true);
    view.set_offline_mode(true);
    QCOMPARE(*view.position(), landing);
    QCOMPARE(*view.position_age_ms(), qint64(47000));
    QCOMPARE(map_parts(&view).age_value()->text(), u"47 sn önce"_s);
    QCOMPARE(map_parts(&view).last_position_value()->text(), GnssMapView::decimal_degrees(landing));
    QCOMPARE(map_parts(&view).rail_value()->text(), u"500 m · 037°"_s);
    QVERIFY(selectable());
    QVERIFY(map_parts(&view).rail_value()->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Another hour makes the age 3647 s, shown as 01:00:47.
    f.now_ms += 3600 * 1000;
    view.update_position(0, 0, false, true);
    QCOMPARE(map_parts(&view).age_value()->text(), u"01:00:47 önce"_s);

    map_parts(&view).copy_button()->click();
    // The copied text is two six-decimal numbers joined by ", ", with no degree sign.
    QCOMPARE(QGuiApplication::clipboard()->text(), QString::number(landing.latitude, 'f', 6) + u", "_s +
                                                       QString::number(landing.longitude, 'f', 6));
    QVERIFY(!QGuiApplication::clipboard()->text().contains(u"°"_s));

    // Field data, not preferences: restoring the defaults keeps the rail.
    AppSettings(&store).restore_defaults();
    QCOMPARE(store.value(u"gnss/launch_rail"_s).toString(), u"39.9255330,32.8662870"_s);

    // A new map remembers the rail; removing it forgets it.
    MapFixture again;
    GnssMapView &second = again.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s);
    second.set_offline_mode(true);
    second.set_settings_store(&store);
    QVERIFY(second.launch_point());
    // The stored rail has seven decimals, so the reloaded point is compared within 1e-7.
    QVERIFY(std::abs(second.launch_point()->latitude - SITE.latitude) < 1e-7);
    QVERIFY(map_parts(&second).unmark_button()->isVisibleTo(map_parts(&second).recovery_panel()));
    map_parts(&second).unmark_button()->click();
    QVERIFY(!second.launch_point());
    // Removing the rail leaves the stored value empty.
    QCOMPARE(store.value(u"gnss/launch_rail"_s).toString(), QString());
}

void TestGnssMap::overlays_are_accessible_and_translated()
{
    MapFixture f;
    GnssMapView &view = f.make(u"http://127.0.0.1:9/{z}/{x}/{y}.png"_s);
    view.set_offline_mode(true);
    f.fix();
    view.set_status(u"GNSS verisi kesildi · Son veri 3.1 sn önce"_s);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // The offline panel is made when first opened (a panel never opened
    // costs nothing on every refresh); its controls are checked too.
    QVERIFY(!view.has_offline_panel());
    map_parts(&view).offline_button()->click();
    QVERIFY(view.has_offline_panel() && view.offline_panel()->isVisibleTo(&view));

    // Every control has a name; the map itself tells what its overlays say.
    for (QAbstractButton *button : view.findChildren<QAbstractButton *>()) {
        QAccessibleInterface *item = QAccessible::queryAccessibleInterface(button);
        QVERIFY2(item && !item->text(QAccessible::Name).isEmpty(), qPrintable(button->toolTip()));
    }
    for (QWidget *input : view.findChildren<QWidget *>()) {
        // Spin boxes have no button text, so they must carry an accessible name.
        if (input->inherits("QAbstractSpinBox"))
            QVERIFY(!input->accessibleName().isEmpty());
    }
    QAccessibleInterface *map = QAccessible::queryAccessibleInterface(&view);
    QVERIFY(map);
    // The map reports itself as a graphic whose value is the position in decimal degrees and whose
    // description holds the status and the last position.
    QCOMPARE(map->role(), QAccessible::Graphic);
    QCOMPARE(map->text(QAccessible::Value), GnssMapView::decimal_degrees(SITE));
    QVERIFY(map->text(QAccessible::Description).contains(u"GNSS verisi kesildi"_s));
    QVERIFY(
        map->text(QAccessible::Description).contains(u"Son konum: "_s + GnssMapView::decimal_degrees(SITE)));

    // Each Turkish text, tooltip and accessible name has a complete English
    // rendering (numbers, units and symbols aside).
    const QStringList neutral{u"© OpenStreetMap"_s, u"+"_s,    u"−"_s,    u"×"_s,   u"–"_s, u"—"_s,
                              u"500 m"_s,           u"1 km"_s, u"2 km"_s, u"5 km"_s};
    QStringList missing;
    const auto check = [&](const QString &text) {
        // Texts containing ", " are coordinate pairs, and those starting with a digit are numbers
        // or ages; both are skipped along with the neutral symbols.
        if (text.isEmpty() || neutral.contains(text) || text.contains(u", "_s) || text.front().isDigit())
            return;
        if (translate_complete(text).isEmpty())
            missing.append(text);
    };
    for (QWidget *w : view.findChildren<QWidget *>()) {
        if (auto *label = qobject_cast<QLabel *>(w))
            check(label->text());
        if (auto *button = qobject_cast<QAbstractButton *>(w))
            check(button->text());
        check(w->toolTip());
        check(w->accessibleName());
    }
    check(view.accessibleName());
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(u" | "_s)));
    QCOMPARE(translate(u"47 sn önce"_s, u"en"_s), u"47 s ago"_s);
    QCOMPARE(translate(u"01:00:47 önce"_s, u"en"_s), u"01:00:47 ago"_s);

    // Found while the names are Turkish: the translation renames them.
    QPushButton *copy_button = map_parts(&view).copy_button();
    QVERIFY(copy_button);
    LanguageManager english(u"en"_s);
    apply_translation(&english, &view);
    QCOMPARE(map_parts(&view).offline_button()->text(), u"Offline map"_s);
    QCOMPARE(copy_button->accessibleName(), u"Copy the last position as decimal degrees"_s);
}

QTEST_MAIN(TestGnssMap)
#include "tst_gnss_map.moc"
