// The compare view on two flights of 1,000,000 samples each. Targets:
// - opening the comparison (the records in memory, as the records page holds
//   them: the metrics of each, the comparison, the chart's series and
//   pyramids, the table, the first paint of the chart): at most 300 ms;
// - a repaint of the chart at 1,920 px width: at most 8 ms (also with a
//   simulation of as many samples, dashed, beside the two flights);
// - a hover repaint and a frame of a pan: for comparison with the flight chart.
// Run with QT_QPA_PLATFORM=offscreen.

#include "ui/pages/flight_compare.h"
#include "ui/widgets/flight_compare_chart.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace tolvane;

namespace {

FlightRecordFields make_flight(int n, qint64 id, double phase)
{
    FlightRecordFields f;
    f.flight_id = id;
    f.board_serial = 1042;
    f.start_unix = 1767225000 + id * 86400;
    f.downloaded_at = double(f.start_unix + 3600);
    f.samples.reserve(n);
    const double span = n * 0.001;
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.001;
        const double alt = 1500.0 * std::sin(t / span * 3.14159 + phase) + (i % 13) * 0.3;
        f.samples.append(
            {t, alt, 120.0 * std::cos(t / span * 3.14159) + (i % 7), 1.0 + (i % 50) * 0.05, false});
    }
    FlightEvent liftoff;
    liftoff.t_s = 2.0 + phase;
    liftoff.label = QStringLiteral("LIFTOFF");
    f.events = {liftoff};
    return f;
}

const FlightRecordFields &flight(int which)
{
    static const FlightRecordFields a = make_flight(1'000'000, 7, 0.0);
    static const FlightRecordFields b = make_flight(1'000'000, 9, 0.3);
    return which == 0 ? a : b;
}

// Fresh records (their metrics not yet computed) sharing the samples.
QList<ComparisonInput> fresh_inputs()
{
    const LocalFlightRecord a(flight(0)), b(flight(1));
    return {{a.key(), a, false}, {b.key(), b, false}};
}

void BM_OpenComparisonMillion(benchmark::State &state)
{
    FlightCompareView view(nullptr, nullptr);
    view.set_notifier([](const QString &, const QString &, const QString &) {});
    view.resize(1920, 1000);
    view.show();
    QApplication::processEvents();
    QPixmap target(view.findChild<FlightCompareChart *>()->size());
    for (auto _ : state) {
        state.PauseTiming();
        const QList<ComparisonInput> inputs = fresh_inputs();
        state.ResumeTiming();
        view.open(inputs);
        view.findChild<FlightCompareChart *>()->render(&target);
    }
    state.counters["points"] = double(view.findChild<FlightCompareChart *>()->drawn_points()[0] +
                                      view.findChild<FlightCompareChart *>()->drawn_points()[1]);
}
BENCHMARK(BM_OpenComparisonMillion)->Unit(benchmark::kMillisecond)->Iterations(10);

struct Chart {
    FlightCompareChart chart;
    QPixmap target;
    // With a simulation of as many samples besides the two flights: its
    // dashed line drawn too.
    explicit Chart(bool with_simulation = false) : target(1920, 600)
    {
        chart.resize(1920, 600);
        QList<ComparisonInput> inputs = fresh_inputs();
        QStringList labels{QStringLiteral("A"), QStringLiteral("B")};
        if (with_simulation) {
            inputs.append({QStringLiteral("simulation.csv"), LocalFlightRecord(flight(1)), true});
            labels.append(QStringLiteral("S"));
        }
        chart.set_flights(FlightComparison(inputs), labels);
        chart.render(&target);
    }
};

void BM_RepaintTwoMillion(benchmark::State &state)
{
    Chart c;
    for (auto _ : state) {
        c.chart.fit_view(); // invalidates the painted chart: a full repaint
        c.chart.render(&c.target);
    }
}
BENCHMARK(BM_RepaintTwoMillion)->Unit(benchmark::kMillisecond);

void BM_RepaintTwoMillionAndSimulation(benchmark::State &state)
{
    Chart c(true);
    for (auto _ : state) {
        c.chart.fit_view();
        c.chart.render(&c.target);
    }
}
BENCHMARK(BM_RepaintTwoMillionAndSimulation)->Unit(benchmark::kMillisecond);

void BM_HoverRepaintTwoMillion(benchmark::State &state)
{
    Chart c;
    const auto [a, b] = c.chart.full_range();
    int i = 0;
    for (auto _ : state) {
        c.chart.set_hover_time(a + (b - a) * double((i++ * 97) % 1000) / 1000.0);
        c.chart.render(&c.target);
    }
}
BENCHMARK(BM_HoverRepaintTwoMillion)->Unit(benchmark::kMillisecond);

// One frame of a drag at 4x zoom, back and forth across the flights.
void BM_PanFrameTwoMillion(benchmark::State &state)
{
    Chart c;
    c.chart.zoom_about(4.0, 0.5);
    const QRectF plot = c.chart.plot_rect();
    const double y = plot.center().y();
    const auto send = [&c](QEvent::Type type, double x, double y, Qt::MouseButton button,
                           Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(x, y), c.chart.mapToGlobal(QPointF(x, y)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&c.chart, &event);
    };
    send(QEvent::MouseButtonPress, plot.center().x(), y, Qt::LeftButton, Qt::LeftButton);
    double x = plot.center().x();
    double step = 7.0;
    for (auto _ : state) {
        x += step;
        if (x > plot.right() || x < plot.left())
            step = -step;
        send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton);
        c.chart.render(&c.target);
    }
    send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(BM_PanFrameTwoMillion)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
