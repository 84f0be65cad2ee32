// The GNSS map's repaint with 40 tiles and a full track of 600 points, and
// the memory its decoded tiles take at the cache limit.
//
// Runs on the offscreen platform unless QT_QPA_PLATFORM says otherwise.

#include "ui/theme.h"
#include "ui/widgets/gnss_map.h"

#include <QApplication>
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

    MapScene()
    {
        view = std::make_unique<GnssMapView>(
            TileSource::from_values(QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png"), QString()),
            dir.filePath(QStringLiteral("map_tiles")));
        view->set_offline_mode(true);
        view->attach_palette(LIGHT);
        // Centred on the middle of a tile: 7 x 4 tiles of widget show 8 x 5 tiles.
        const TileKey middle = tile_at(SITE, DEFAULT_ZOOM);
        const GeoPoint centre =
            unproject(QPointF((middle.column + 0.5) * TILE_SIZE, (middle.row + 0.5) * TILE_SIZE), DEFAULT_ZOOM);
        view->resize(7 * TILE_SIZE, 4 * TILE_SIZE);
        qint64 clock = 0;
        view->set_clock([&clock] { return clock; });
        // A wandering track of 600 points (about 2 m apart) around the centre.
        const double metre = 1.0 / (6371000.0 * M_PI / 180.0);
        for (int i = 0; i < MAX_TRACK_POINTS; ++i) {
            const double a = i * 0.05;
            view->update_position(centre.latitude + std::sin(a) * 150 * metre + i * 0.2 * metre,
                                  centre.longitude + std::cos(a * 0.7) * 250 * metre, true);
            clock += 250;
        }
        view->set_clock(nullptr);
        view->set_centre(centre);
        view->set_interaction_enabled(true);
        view->set_telemetry(GnssMapView::Telemetry{{QStringLiteral("latitude"), QStringLiteral("39,925533°")},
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

void BM_MapRepaint(benchmark::State &state)
{
    MapScene scene;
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
BENCHMARK(BM_MapRepaint)->Arg(0)->Arg(1)->ArgName("overlays")->Unit(benchmark::kMillisecond);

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
