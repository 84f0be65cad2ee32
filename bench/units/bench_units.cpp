// Cost of formatting a measurement: every call reads the preferences from
// the settings store, so a page refreshing many values on every tick pays
// this per value.

#include "prefs/app_settings.h"
#include "text/units.h"

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

using namespace tolvane;

namespace {

// Shared state for the benchmarks: the formatter is given the AppSettings, which wrap the
// QSettings store, which writes into dir. Members are destroyed in reverse order, so the formatter
// goes first and the directory last.
struct Fixture {
    QTemporaryDir dir;
    std::unique_ptr<QSettings> store;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<UnitFormatter> units;

    Fixture()
    {
        // The INI file lies inside the temporary directory, so it is removed with it and never
        // touches the user's own settings.
        store = std::make_unique<QSettings>(dir.filePath(QStringLiteral("bench.ini")), QSettings::IniFormat);
        settings = std::make_unique<AppSettings>(store.get());
        // These preferences decide the altitude and coordinate output that BM_Altitude and
        // BM_CoordinateDms measure.
        settings->set_value(QStringLiteral("units/altitude"), QStringLiteral("ft"));
        settings->set_value(QStringLiteral("units/coordinates"), QStringLiteral("dms"));
        units = std::make_unique<UnitFormatter>(settings.get());
    }
};

Fixture &fixture()
{
    // Built on the first call, which comes from inside a running benchmark, after main has made
    // the QCoreApplication. It is then shared by every benchmark.
    static Fixture f;
    return f;
}

// Baseline with no settings store involved: only the number formatting that the unit output builds
// on.
void BM_FormatNumber(benchmark::State &state)
{
    double value = 1234.5;
    // The value moves on each iteration so that no two calls format the same number, and
    // DoNotOptimize keeps the result from being dropped.
    for (auto _ : state) {
        benchmark::DoNotOptimize(format_number(value, 2, QStringLiteral("tr")));
        value += 0.25;
    }
}
BENCHMARK(BM_FormatNumber);

void BM_Altitude(benchmark::State &state)
{
    UnitFormatter &units = *fixture().units;
    double value = 1250.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(units.altitude(value));
        value += 0.5;
    }
}
BENCHMARK(BM_Altitude);

void BM_CoordinateDms(benchmark::State &state)
{
    UnitFormatter &units = *fixture().units;
    double value = 41.008238;
    for (auto _ : state) {
        benchmark::DoNotOptimize(units.coordinate(value));
        value += 1e-6;
    }
}
BENCHMARK(BM_CoordinateDms);

void BM_Datetime(benchmark::State &state)
{
    UnitFormatter &units = *fixture().units;
    double value = 1.7e9;
    for (auto _ : state) {
        benchmark::DoNotOptimize(units.datetime(value, true));
        value += 1.0;
    }
}
BENCHMARK(BM_Datetime);

} // namespace

int main(int argc, char **argv)
{
    // Must exist before any benchmark reaches fixture(), since QSettings is built there.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
