// The flight chart on big flights. Targets:
// - a repaint of a 1,000,000-sample flight at 1,920 px width: at most 8 ms;
// - a hover repaint (the pointer moves to another sample): at most 3 ms;
// - set_samples of 200,000 samples: at most 100 ms;
// - a frame of a pan (drag) or a wheel zoom on a 1,000,000-sample flight at
//   1,920 px: at most 16 ms (60 frames a second).
// BM_ReduceMillion shows the share of the min/max reduction with and without
// the pyramid.
// Run with QT_QPA_PLATFORM=offscreen.

#include "ui/widgets/flight_chart.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QWheelEvent>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace tolvane;

namespace {

FlightSampleList make_flight(int n)
{
    FlightSampleList out;
    out.reserve(n);
    const double span = n * 0.001;
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.001;
        const double alt = 1500.0 * std::sin(t / span * 3.14159) + (i % 13) * 0.3;
        out.append({t, alt, 120.0 * std::cos(t / span * 3.14159) + (i % 7), 1.0 + (i % 50) * 0.05, false});
    }
    return out;
}

FlightEventList make_events(double span)
{
    FlightEventList out;
    const char *labels[] = {"LIFTOFF", "BURNOUT", "APOGEE", "MAIN", "LANDED"};
    for (int i = 0; i < 5; ++i) {
        FlightEvent e;
        e.t_s = span * (0.05 + i * 0.2);
        e.label = QString::fromLatin1(labels[i]);
        e.counter = i;
        out.append(e);
    }
    return out;
}

const FlightSampleList &million()
{
    static const FlightSampleList samples = make_flight(1'000'000);
    return samples;
}

void BM_RepaintMillion(benchmark::State &state)
{
    FlightTelemetryChart chart;
    chart.resize(1920, 600);
    chart.set_samples(million());
    chart.set_events(make_events(1000.0));
    QPixmap target(chart.size());
    for (auto _ : state) {
        chart.fit_view(); // invalidates the painted chart: a full repaint
        chart.render(&target);
    }
    state.counters["points"] = double(chart.drawn_points());
}
BENCHMARK(BM_RepaintMillion)->Unit(benchmark::kMillisecond);

void BM_HoverRepaintMillion(benchmark::State &state)
{
    FlightTelemetryChart chart;
    chart.resize(1920, 600);
    chart.set_samples(million());
    chart.set_events(make_events(1000.0));
    QPixmap target(chart.size());
    chart.render(&target); // the first paint fills the cache
    const auto [start, len] = chart.visible_slice();
    qsizetype i = 0;
    for (auto _ : state) {
        chart.set_hover_index(start + (i++ * 997) % len);
        chart.render(&target);
    }
}
BENCHMARK(BM_HoverRepaintMillion)->Unit(benchmark::kMillisecond);

// One frame of a drag: the pointer moves a few pixels with the button held,
// the chart repaints. The drag runs back and forth across the flight.
void BM_PanFrameMillion(benchmark::State &state)
{
    FlightTelemetryChart chart;
    chart.resize(1920, 600);
    chart.set_samples(million());
    chart.set_events(make_events(1000.0));
    chart.zoom_about(4.0, 0.5);
    QPixmap target(chart.size());
    chart.render(&target);
    const QRectF plot = chart.plot_rect();
    const double y = plot.center().y();
    const auto send = [&chart](QEvent::Type type, double x, double y, Qt::MouseButton button,
                               Qt::MouseButtons buttons) {
        QMouseEvent event(type, QPointF(x, y), chart.mapToGlobal(QPointF(x, y)), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(&chart, &event);
    };
    send(QEvent::MouseButtonPress, plot.center().x(), y, Qt::LeftButton, Qt::LeftButton);
    double x = plot.center().x();
    double step = 7.0;
    for (auto _ : state) {
        x += step;
        if (x > plot.right() || x < plot.left())
            step = -step;
        send(QEvent::MouseMove, x, y, Qt::NoButton, Qt::LeftButton);
        chart.render(&target);
    }
    send(QEvent::MouseButtonRelease, x, y, Qt::LeftButton, Qt::NoButton);
}
BENCHMARK(BM_PanFrameMillion)->Unit(benchmark::kMillisecond);

// One frame of a wheel zoom: a notch in or out about the pointer, repaint.
void BM_ZoomFrameMillion(benchmark::State &state)
{
    FlightTelemetryChart chart;
    chart.resize(1920, 600);
    chart.set_samples(million());
    chart.set_events(make_events(1000.0));
    QPixmap target(chart.size());
    const QRectF plot = chart.plot_rect();
    const QPointF at(plot.left() + plot.width() * 0.37, plot.center().y());
    int notch = 0;
    for (auto _ : state) {
        // Seven notches in (to the most zoom), seven out, and again.
        const int delta = (notch++ / 7) % 2 ? -120 : 120;
        QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&chart, &wheel);
        chart.render(&target);
    }
}
BENCHMARK(BM_ZoomFrameMillion)->Unit(benchmark::kMillisecond);

// The reduction of the whole million-sample series to 1,848 pixel columns:
// reading every value, and answering from the pyramid built once per series.
void BM_ReduceMillion(benchmark::State &state)
{
    std::vector<double> v;
    v.reserve(1'000'000);
    for (const FlightSample &s : million())
        v.push_back(s.altitude_m);
    const bool with_pyramid = state.range(0) != 0;
    const MinMaxPyramid pyramid =
        with_pyramid ? MinMaxPyramid(v.data(), qsizetype(v.size())) : MinMaxPyramid();
    for (auto _ : state) {
        const std::vector<qsizetype> kept =
            reduce_min_max(v.data(), 0, qsizetype(v.size()), 1848, with_pyramid ? &pyramid : nullptr);
        benchmark::DoNotOptimize(kept.data());
    }
    state.counters["pyramid_bytes"] = double(pyramid.bytes());
}
BENCHMARK(BM_ReduceMillion)->Arg(0)->Arg(1)->ArgNames({"pyramid"})->Unit(benchmark::kMillisecond);

void BM_SetSamples200k(benchmark::State &state)
{
    const FlightSampleList samples = make_flight(200'000);
    FlightTelemetryChart chart;
    for (auto _ : state)
        chart.set_samples(samples);
}
BENCHMARK(BM_SetSamples200k)->Unit(benchmark::kMillisecond);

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
