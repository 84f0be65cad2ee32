// Renders the flight chart and the battery history charts in the views that
// matter for their painting (whole flight, zoomed and panned, every mode,
// hover, both themes) to PNG files, so that a change to how they paint can be
// compared picture by picture. Not a test; run it with
// QT_QPA_PLATFORM=offscreen:
//   chart_shots OUTPUT_DIR

#include "shots_start.h"
#include "ui/theme.h"
#include "ui/widgets/battery_chart.h"
#include "ui/widgets/flight_chart.h"

#include <QApplication>
#include <QDir>
#include <QImage>

#include <cmath>
#include <cstdio>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// A flight of n samples at 1 kHz: a climb, a coast and a descent, with noise
// and a few one-sample spikes that must stay visible at every zoom.
FlightSampleList make_flight(int n)
{
    FlightSampleList out;
    out.reserve(n);
    const double span = n * 0.001;
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.001;
        double alt = 1500.0 * std::sin(t / span * 3.14159) + (i % 13) * 0.3;
        double vel = 120.0 * std::cos(t / span * 3.14159) + (i % 7);
        if (i % 99'991 == 5'000) {
            alt += 400.0;
            vel -= 90.0;
        }
        out.append({t, alt, vel, 1.0 + (i % 50) * 0.05 + (i == n / 3 ? 9.0 : 0.0), false});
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

void save(QWidget &w, const QString &path)
{
    QImage image(w.size(), QImage::Format_ARGB32_Premultiplied);
    w.render(&image);
    image.save(path);
    std::printf("%s\n", qPrintable(path));
}

QList<BatterySample> minute_of_readings()
{
    QList<BatterySample> out;
    for (int i = 0; i < 240; ++i) {
        const double v = 3.9 + 0.02 * std::sin(i / 7.0);
        const int ma = -140 + int(40 * std::sin(i / 5.0)) + (i == 120 ? 300 : 0);
        out << BatterySample{1'700'000'000.0 + i * 0.25, v, ma, v * ma / 1000.0};
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::optional<QString> output = shots::start(argc, argv, "chart_shots OUTPUT_DIR", false);
    if (!output)
        return 2;
    const QString out = *output;

    const FlightSampleList big = make_flight(1'000'000);
    const FlightSampleList small = make_flight(400);
    for (const auto &[theme, palette] : {std::pair{u"light"_s, LIGHT}, std::pair{u"dark"_s, DARK}}) {
        FlightTelemetryChart chart;
        chart.resize(1920, 600);
        chart.set_palette_map(palette);
        chart.set_samples(big);
        chart.set_events(make_events(1000.0));
        for (const FlightChartModeInfo &m : FLIGHT_CHART_MODES) {
            chart.set_mode(m.mode);
            chart.fit_view();
            save(chart, out + u"/flight-%1-%2-whole.png"_s.arg(theme, QLatin1StringView(m.name)));
            chart.zoom_about(4.0, 0.3);
            save(chart, out + u"/flight-%1-%2-zoom4.png"_s.arg(theme, QLatin1StringView(m.name)));
            chart.zoom_about(4.0, 0.8);
            chart.set_hover_index(chart.visible_slice().first + chart.visible_slice().second / 3);
            save(chart, out + u"/flight-%1-%2-zoom16-hover.png"_s.arg(theme, QLatin1StringView(m.name)));
        }
        chart.resize(900, 420);
        chart.set_samples(small);
        chart.set_events(make_events(0.4));
        chart.set_mode(FlightChartMode::Altitude);
        save(chart, out + u"/flight-%1-small-whole.png"_s.arg(theme));
        chart.zoom_about(16.0, 0.5);
        save(chart, out + u"/flight-%1-small-zoom16.png"_s.arg(theme));

        for (const auto mode :
             {BatteryHistoryChart::Mode::Voltage, BatteryHistoryChart::Mode::CurrentPower}) {
            BatteryHistoryChart battery(mode);
            battery.resize(560, 220);
            battery.attach_palette(palette);
            battery.set_samples(minute_of_readings());
            const QString name = mode == BatteryHistoryChart::Mode::Voltage ? u"voltage"_s : u"current"_s;
            save(battery, out + u"/battery-%1-%2.png"_s.arg(theme, name));
            battery.hover_at(battery.plot_rect().left() + battery.plot_rect().width() * 0.4);
            save(battery, out + u"/battery-%1-%2-hover.png"_s.arg(theme, name));
        }
    }
    return 0;
}
