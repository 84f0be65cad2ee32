// The battery page: one refresh (evaluation, history, every row, gauge, flow
// and ring) with both charts holding a full minute of readings, with and
// without the repaint of both charts that follows. Run with
// QT_QPA_PLATFORM=offscreen.

#include "ui/pages/battery.h"
#include "ui/theme.h"
#include "ui/widgets/battery_chart.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cmath>

using namespace tolvane;

namespace {

DeviceState reading(int i)
{
    DeviceState s;
    s.connection.connected = true;
    s.info.proto_version = 2;
    s.session = 1; // read on the current connection
    s.section_session[size_t(Section::Power)] = 1;
    s.section_read_at[size_t(Section::Power)] = i * 0.25; // live on the page's clock below
    BatteryState &b = s.battery;
    b.soc_percent = 70;
    b.soh_percent = 96;
    b.voltage_mv = 3900 + int(20 * std::sin(i / 7.0));
    b.current_ma = -140 + int(40 * std::sin(i / 5.0));
    b.remaining_mah = 3000;
    b.full_mah = 4800;
    b.last_update = 1'700'000'000.0 + i * 0.25;
    return s;
}

// A chart of the page, found by type and mode.
BatteryHistoryChart *chart_of(const BatteryPage &page, BatteryHistoryChart::Mode mode)
{
    for (BatteryHistoryChart *chart : page.findChildren<BatteryHistoryChart *>()) {
        if (chart->mode() == mode)
            return chart;
    }
    return nullptr;
}

void BM_BatteryRefreshFullCharts(benchmark::State &state)
{
    BatteryPage page(PageContext{});
    page.attach_palette(LIGHT);
    page.resize(1180, 780);
    page.show();
    int i = 0;
    for (; i < 400; ++i) // more than the 60 s the charts show
        page.refresh_from(reading(i));
    page.set_clock([&i] { return i * 0.25; });
    BatteryHistoryChart *voltage_chart = chart_of(page, BatteryHistoryChart::Mode::Voltage);
    BatteryHistoryChart *current_chart = chart_of(page, BatteryHistoryChart::Mode::CurrentPower);
    QImage v(voltage_chart->size(), QImage::Format_ARGB32_Premultiplied);
    QImage c(current_chart->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        page.refresh_from(reading(++i)); // a new reading: both charts get new samples
        voltage_chart->render(&v);
        current_chart->render(&c);
    }
    state.counters["chart_samples"] = double(voltage_chart->samples().size());
}
BENCHMARK(BM_BatteryRefreshFullCharts)->Unit(benchmark::kMillisecond);

// The worst case of the same: every refresh comes a chart interval after the
// last one, so both charts take new samples and repaint in full.
void BM_BatteryRefreshNewChartSamples(benchmark::State &state)
{
    BatteryPage page(PageContext{});
    page.attach_palette(LIGHT);
    page.resize(1180, 780);
    page.show();
    int i = 0;
    for (; i < 400; ++i)
        page.refresh_from(reading(i));
    page.set_clock([&i] { return 1'700'000'000.0 + i * 0.25; });
    BatteryHistoryChart *voltage_chart = chart_of(page, BatteryHistoryChart::Mode::Voltage);
    BatteryHistoryChart *current_chart = chart_of(page, BatteryHistoryChart::Mode::CurrentPower);
    QImage v(voltage_chart->size(), QImage::Format_ARGB32_Premultiplied);
    QImage c(current_chart->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The readings between two chart updates (not measured), then the one
        // a chart interval later that hands both charts new samples.
        state.PauseTiming();
        for (int k = 0; k < 3; ++k)
            page.refresh_from(reading(++i));
        state.ResumeTiming();
        page.refresh_from(reading(++i));
        voltage_chart->render(&v);
        current_chart->render(&c);
    }
    state.counters["chart_samples"] = double(voltage_chart->samples().size());
}
BENCHMARK(BM_BatteryRefreshNewChartSamples)->Unit(benchmark::kMillisecond);

// The refresh alone: what the page does on the interface thread before the
// charts repaint.
void BM_BatteryRefreshOnly(benchmark::State &state)
{
    BatteryPage page(PageContext{});
    page.attach_palette(LIGHT);
    page.resize(1180, 780);
    page.show();
    int i = 0;
    for (; i < 400; ++i)
        page.refresh_from(reading(i));
    page.set_clock([&i] { return i * 0.25; });
    for (auto _ : state)
        page.refresh_from(reading(++i));
}
BENCHMARK(BM_BatteryRefreshOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
