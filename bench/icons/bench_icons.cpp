// Icon and style-sheet caches: building the nine navigation icons with cold
// caches and again with warm ones, a theme switch (one sheet lookup) and an
// uncached sheet composition for comparison.

#include "ui/resources.h"
#include "ui/theme.h"

#include <QApplication>

#include <benchmark/benchmark.h>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

const QStringList NAVIGATION = {u"plug-zap"_s,  u"sliders-horizontal"_s, u"activity"_s,
                                u"satellite"_s, u"radio-tower"_s,        u"battery-medium"_s,
                                u"rocket"_s,    u"settings"_s,           u"info"_s};

void build_navigation(const QString &theme)
{
    for (const QString &name : NAVIGATION) {
        QIcon icon = navigation_icon(name, theme);
        benchmark::DoNotOptimize(icon);
    }
}

// First build: every master read and tinted; nothing is rasterised until drawn.
void BM_NavigationIconsCold(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        clear_resource_caches();
        state.ResumeTiming();
        build_navigation(QStringLiteral("dark"));
    }
}
BENCHMARK(BM_NavigationIconsCold)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// First build drawn as the sidebar draws it: one size, both states. The
// icons rasterise only what is drawn.
void BM_NavigationIconsColdDrawn(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        clear_resource_caches();
        state.ResumeTiming();
        for (const QString &name : NAVIGATION) {
            const QIcon icon = navigation_icon(name, QStringLiteral("dark"));
            for (QIcon::State s : {QIcon::Off, QIcon::On}) {
                QPixmap pixmap = icon.pixmap(QSize(18, 18), 1.0, QIcon::Normal, s);
                benchmark::DoNotOptimize(pixmap);
            }
        }
    }
}
BENCHMARK(BM_NavigationIconsColdDrawn)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Second build: every pixmap comes from the cache.
void BM_NavigationIconsWarm(benchmark::State &state)
{
    clear_resource_caches();
    build_navigation(QStringLiteral("dark"));
    for (auto _ : state)
        build_navigation(QStringLiteral("dark"));
}
BENCHMARK(BM_NavigationIconsWarm)->Unit(benchmark::kMicrosecond);

// A themed icon after its first use (every page's icons on a theme switch).
void BM_ThemedIconWarm(benchmark::State &state)
{
    themed_icon(QStringLiteral("arrow-counterclockwise"), QStringLiteral("light"));
    for (auto _ : state) {
        QIcon icon = themed_icon(QStringLiteral("arrow-counterclockwise"), QStringLiteral("light"));
        benchmark::DoNotOptimize(icon);
    }
}
BENCHMARK(BM_ThemedIconWarm)->Unit(benchmark::kMicrosecond);

// Theme switch after first use: one cache lookup per sheet.
void BM_BuildQssCached(benchmark::State &state)
{
    build_qss(LIGHT);
    build_qss(DARK);
    bool dark = false;
    for (auto _ : state) {
        QString sheet = build_qss(dark ? DARK : LIGHT);
        benchmark::DoNotOptimize(sheet);
        dark = !dark;
    }
}
BENCHMARK(BM_BuildQssCached)->Unit(benchmark::kNanosecond);

// Composing the sheet (what every switch would cost without the cache).
void BM_BuildQssComposed(benchmark::State &state)
{
    Palette unnamed = DARK;
    unnamed.remove(QStringLiteral("name"));
    for (auto _ : state) {
        QString sheet = build_qss(unnamed);
        benchmark::DoNotOptimize(sheet);
    }
}
BENCHMARK(BM_BuildQssComposed)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
