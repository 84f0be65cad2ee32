// Renders the compare view (two flights and a simulation) in both themes
// and languages, with a hover read-out, to PNG files. Not a test; run it with
// QT_QPA_PLATFORM=offscreen:
//   compare_shots OUTPUT_DIR

#include "prefs/app_settings.h"
#include "shots_start.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/pages/flight_compare.h"
#include "ui/theme.h"
#include "ui/widgets/flight_compare_chart.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstdio>

using namespace Qt::StringLiterals;
using namespace tolvane;

namespace {

// A flight sampled at `rate` Hz: pad until `liftoff`, a boost of `thrust`
// m/s² for 1.8 s, a coast to the apogee, then a descent at 14 m/s.
FlightSampleList profile(double liftoff, double thrust, double rate, double noise)
{
    // Integrates the flight with a fixed time step: each sample first adds acc/rate to the
    // velocity, then vel/rate to the altitude. At rate 100 one step is 10 ms, and the loop runs
    // until the landing check below sets `landed`.
    FlightSampleList out;
    const double g = 9.80665;
    double alt = 0.0, vel = 0.0;
    bool landed = false;
    for (int i = 0; !landed; ++i) {
        const double t = i / rate;
        double acc = 0.0;
        if (t < liftoff) {
            acc = 0.0;
        } else if (t < liftoff + 1.8) {
            acc = thrust - g;
        } else if (vel > -14.0 && alt > 0) {
            acc = -g;
        } else {
            // For the descent, acc stays 0 and the velocity is pinned to −14 m/s, so the altitude
            // drops 14/rate metres per step.
            vel = -14.0;
        }
        vel += acc / rate;
        alt += vel / rate;
        // The t > liftoff + 3 guard keeps the zero altitude on the pad from ending the loop at the
        // first sample.
        if (t > liftoff + 3 && alt <= 0) {
            alt = 0;
            landed = true;
        }
        // The wobble follows the step index, so with noise 0 (as for the simulation CSV) the
        // altitude is the exact integrated value.
        const double wobble = noise * std::sin(i * 0.7);
        // accel_g is |acc + g| / g, plus 1 % of the wobble. The pad and the descent give 1 g, the
        // coast gives 0 g, and a boost of thrust 85 gives 85 / 9.80665 ≈ 8.67 g.
        out.append({t, alt + wobble, vel, std::fabs(acc + g) / g + std::fabs(wobble) * 0.01, false});
    }
    return out;
}

// Each record carries a 0.4 m wobble on its 100 Hz samples and one LIFTOFF event at the liftoff
// time, and is marked as downloaded one hour after its start.
LocalFlightRecord record(qint64 id, qint64 start, double liftoff, double thrust, double rate)
{
    FlightRecordFields f;
    f.flight_id = id;
    f.board_serial = 1042;
    f.start_unix = start;
    f.downloaded_at = double(start + 3600);
    f.samples = profile(liftoff, thrust, rate, 0.4);
    FlightEvent e;
    e.t_s = liftoff;
    e.label = u"LIFTOFF"_s;
    f.events = {e};
    return LocalFlightRecord(f);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::optional<QString> output = shots::start(argc, argv, "compare_shots OUTPUT_DIR");
    if (!output)
        return 2;
    const QString out = *output;

    // The temporary directory holds both the preferences file and the simulation CSV, so neither
    // touches the user's own files; both are removed when `dir` goes out of scope.
    QTemporaryDir dir;
    QSettings store(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat);
    AppSettings prefs(&store);
    LanguageManager language;
    UnitFormatter units(&prefs, &language);

    // The simulation of the second flight, in feet.
    QByteArray csv = "# Simulation of flight 9\n# Event LAUNCH occurred at t=0 seconds\n"
                     "# Time (s),Altitude (ft),Vertical velocity (ft/s),Total acceleration (G)\n";
    // The simulation is the clean profile (no noise) at 20 Hz with liftoff at t = 0, which matches
    // the LAUNCH event in its header. Metres and m/s are written in feet by dividing by 0.3048,
    // e.g. 100 m becomes 328.08 ft.
    for (const FlightSample &s : profile(0.0, 92.0, 20.0, 0.0))
        csv += QByteArray::number(s.t_s, 'f', 3) + ',' + QByteArray::number(s.altitude_m / 0.3048, 'f', 2) +
               ',' + QByteArray::number(s.velocity_ms / 0.3048, 'f', 2) + ',' +
               QByteArray::number(s.accel_g, 'f', 3) + '\n';
    const QString sim = dir.filePath(u"simulation_09.csv"_s);
    QFile f(sim);
    f.open(QIODevice::WriteOnly);
    f.write(csv);
    f.close();

    FlightCompareView view(&language, &units);
    view.set_notifier([](const QString &t, const QString &m, const QString &) {
        std::fprintf(stderr, "notice: %s: %s\n", qPrintable(t), qPrintable(m));
    });
    view.resize(1180, 820);
    const LocalFlightRecord a = record(7, 1767225000, 4.0, 85.0, 100.0);
    const LocalFlightRecord b = record(9, 1767312000, 6.5, 95.0, 100.0);
    view.open({{a.key(), a, false}, {b.key(), b, false}});
    // Without the simulation the shots would be incomplete, so the tool exits with 1.
    if (!view.add_simulation(sim))
        return 1;
    view.show();
    // Each language × palette pair yields two shots: aligned on liftoff with no hover, and aligned
    // on apogee with the hover at −4 s. That is eight PNG files in all.
    for (const char *lang : {"tr", "en"}) {
        language.set_language(QString::fromLatin1(lang));
        for (const Palette *palette : {&LIGHT, &DARK}) {
            view.setStyleSheet(build_qss(*palette));
            view.attach_palette(*palette);
            const QString theme = palette == &LIGHT ? u"light"_s : u"dark"_s;
            view.set_align(CompareAlign::Liftoff);
            view.findChild<FlightCompareChart *>()->set_hover_time(std::nullopt);
            // The 50 ms wait lets the queued layout and paint events run before the grab.
            QTest::qWait(50);
            view.grab().save(u"%1/compare-%2-%3.png"_s.arg(out, theme, QString::fromLatin1(lang)));
            view.set_align(CompareAlign::Apogee);
            view.findChild<FlightCompareChart *>()->set_hover_time(-4.0);
            QTest::qWait(50);
            view.grab().save(u"%1/compare-apogee-%2-%3.png"_s.arg(out, theme, QString::fromLatin1(lang)));
        }
    }
    // The read-out is taken after the last pass (English, dark palette, apogee alignment) and
    // printed to stdout.
    std::printf("%s\n", qPrintable(view.findChild<FlightCompareChart *>()->readout(-4.0)));
    return 0;
}
