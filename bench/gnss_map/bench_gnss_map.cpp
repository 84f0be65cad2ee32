// The GNSS map's repaint with 40 tiles and a full track of 600 points, the
// memory its decoded tiles take at the cache limit, and writing and reading
// the tiles of a saved area.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "maps/area_store.h"
#include "ui/theme.h"
#include "ui/widgets/gnss_map.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

using namespace tolvane;

namespace {

const GeoPoint SITE{39.925533, 32.866287};

QImage tile_image(int seed)
{
    QImage image(TILE_SIZE, TILE_SIZE, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 37) % 360, 50, 230));
    QPainter painter(&image);
    painter.setPen(QColor(120, 120, 120));
    for (int i = 0; i < TILE_SIZE; i += 32)
        painter.drawLine(0, i, TILE_SIZE, i);
    return image;
}

struct MapScene {
    QTemporaryDir dir;
    std::unique_ptr<GnssMapView> view;
    int visible = 0;

    explicit MapScene(bool spread_track = true)
    {
        view = std::make_unique<GnssMapView>(
            TileSource::from_values(QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"), QString()),
            dir.filePath(QStringLiteral("map_tiles")), dir.filePath(QStringLiteral("map_areas")));
        view->set_offline_mode(true);
        view->attach_palette(LIGHT);
        // Centred on the middle of a tile: 7 x 4 tiles of widget show 8 x 5 tiles.
        const TileKey middle = tile_at(SITE, DEFAULT_ZOOM);
        const GeoPoint centre = unproject(
            QPointF((middle.column + 0.5) * TILE_SIZE, (middle.row + 0.5) * TILE_SIZE), DEFAULT_ZOOM);
        view->resize(7 * TILE_SIZE, 4 * TILE_SIZE);
        qint64 clock = 0;
        view->set_clock([&clock] { return clock; });
        // A wandering track of 600 points around the centre, spread over
        // most of the view: at zoom 16 a pixel is about 1.8 m here.
        const double metre = 1.0 / (6371000.0 * M_PI / 180.0);
        const double spread = spread_track ? 6.0 : 1.2; // metres between points
        for (int i = 0; i < MAX_TRACK_POINTS; ++i) {
            const double a = i * 0.02;
            const double r = spread * (40.0 + i * 0.25);
            view->update_position(centre.latitude + std::sin(a * 3.0) * r * metre,
                                  centre.longitude + std::cos(a * 2.0) * r * 1.6 * metre, true);
            clock += 1000;
        }
        view->set_clock(nullptr);
        view->set_centre(centre);
        view->set_interaction_enabled(true);
        view->set_telemetry(
            GnssMapView::Telemetry{{QStringLiteral("latitude"), QStringLiteral("39,925533°")},
                                   {QStringLiteral("longitude"), QStringLiteral("32,866287°")},
                                   {QStringLiteral("altitude"), QStringLiteral("912,4 m")},
                                   {QStringLiteral("vertical_speed"), QStringLiteral("+0,3 m/s")}},
            QStringLiteral("live"));
        for (int row = middle.row - 2; row <= middle.row + 2; ++row) {
            for (int col = middle.column - 3; col <= middle.column + 4; ++col) {
                view->memory_cache().insert({DEFAULT_ZOOM, col, row}, tile_image(col * 7 + row));
                ++visible;
            }
        }
    }
};

// range(0): overlays drawn too; range(1): the track spread over the view
// (every point several pixels from the next) rather than a dense one.
void BM_MapRepaint(benchmark::State &state)
{
    MapScene scene(state.range(1) != 0);
    QImage target(scene.view->size(), QImage::Format_ARGB32_Premultiplied);
    const bool overlays = state.range(0) != 0;
    for (auto _ : state) {
        scene.view->render(&target, QPoint(), QRegion(),
                           overlays ? QWidget::RenderFlags(QWidget::DrawChildren) : QWidget::RenderFlags());
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["tiles"] = scene.visible;
    state.counters["track_points"] = scene.view->track_count();
    state.counters["in_flight"] = scene.view->fetcher()->in_flight_count();
}
BENCHMARK(BM_MapRepaint)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->ArgNames({"overlays", "spread"})
    ->Unit(benchmark::kMillisecond);

// A repaint after each new position (the track layer is redrawn): what a
// moving device costs four times a second.
void BM_MapRepaintNewPoint(benchmark::State &state)
{
    MapScene scene(state.range(0) != 0);
    QImage target(scene.view->size(), QImage::Format_ARGB32_Premultiplied);
    const GeoPoint base = *scene.view->position();
    const double metre = 1.0 / (6371000.0 * M_PI / 180.0);
    int step = 0;
    for (auto _ : state) {
        ++step;
        scene.view->update_position(base.latitude + (step % 2) * 3 * metre, base.longitude, true);
        scene.view->render(&target, QPoint(), QRegion(), QWidget::RenderFlags(QWidget::DrawChildren));
        benchmark::DoNotOptimize(target.constBits());
    }
    state.counters["track_points"] = scene.view->track_count();
}
BENCHMARK(BM_MapRepaintNewPoint)->Arg(0)->Arg(1)->ArgName("spread")->Unit(benchmark::kMillisecond);

// The two halves of the map's own painting, to see where the time goes.
void BM_MapRepaintPart(benchmark::State &state)
{
    MapScene scene;
    if (state.range(0) == 0)
        scene.view->clear_track();
    else
        scene.view->memory_cache().clear();
    scene.view->set_offline_mode(true);
    scene.view->fetcher()->set_network_allowed(false);
    QImage target(scene.view->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        scene.view->render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_MapRepaintPart)->Arg(0)->Arg(1)->ArgName("track_only")->Unit(benchmark::kMillisecond);

void BM_TileMemoryAtLimit(benchmark::State &state)
{
    for (auto _ : state) {
        TileMemoryCache cache;
        for (int i = 0; i < 2 * TILE_MEMORY_LIMIT; ++i)
            cache.insert({DEFAULT_ZOOM, i, 0}, tile_image(i));
        benchmark::DoNotOptimize(cache.size());
        state.counters["tiles_held"] = cache.size();
        state.counters["MiB_held"] = double(cache.bytes()) / (1024.0 * 1024.0);
    }
}
BENCHMARK(BM_TileMemoryAtLimit)->Iterations(3)->Unit(benchmark::kMillisecond);

// Saving an area: writing its tiles into the area's file (a 20 KB tile
// each), and reading them back as the map does before the network.
QByteArray png_bytes(int seed)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    tile_image(seed).save(&buffer, "PNG");
    return bytes;
}

AreaPlan bench_plan()
{
    AreaPlan plan;
    plan.centre = SITE;
    plan.radius_m = 5000;
    plan.min_zoom = 12;
    plan.max_zoom = 17; // near the cap of 3000 tiles
    return plan;
}

void BM_SavedAreaWrite(benchmark::State &state)
{
    const AreaPlan plan = bench_plan();
    const QList<TileKey> keys = plan.keys();
    const QByteArray tile = png_bytes(3);
    for (auto _ : state) {
        QTemporaryDir dir;
        AreaStore store(dir.path());
        const QString path = store.create(plan);
        for (const TileKey &key : keys)
            store.put(path, key, tile);
        store.flush(path);
        benchmark::DoNotOptimize(store.area(path)->stored);
    }
    state.counters["tiles"] = double(keys.size());
    state.counters["tiles_per_s"] =
        benchmark::Counter(double(keys.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SavedAreaWrite)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_SavedAreaRead(benchmark::State &state)
{
    const AreaPlan plan = bench_plan();
    const QList<TileKey> keys = plan.keys();
    QTemporaryDir dir;
    AreaStore store(dir.path());
    const QString path = store.create(plan);
    const QByteArray tile = png_bytes(5);
    for (const TileKey &key : keys)
        store.put(path, key, tile);
    store.flush(path);
    qsizetype i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store.tile(keys[i++ % keys.size()]));
    }
    state.counters["tiles"] = double(keys.size());
}
BENCHMARK(BM_SavedAreaRead)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
