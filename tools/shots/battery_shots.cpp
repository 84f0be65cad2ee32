// Renders the battery page against a simulated board in each battery state
// (no device, charging on USB, discharging, low, critical, stale), in both
// themes and languages, to PNG files. Not a test; run it with
// QT_QPA_PLATFORM=offscreen:
//   battery_shots OUTPUT_DIR

#include "core/device_service.h"
#include "shots_start.h"
#include "sim/sim_server.h"
#include "text/i18n.h"
#include "ui/pages/battery.h"
#include "ui/theme.h"
#include "ui/translation_pass.h"

#include <QApplication>
#include <QDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

// Each scenario builds a fresh language manager and device service polling every 0.1 s; when
// connect is set, a simulated serial device gets the scenario's state of charge and USB flag, and
// the run waits up to 20 s for a first battery update. A BatteryPage is hosted at 1180×780; for
// the stale case its clock returns the Power section's read time plus 5 s, so the data looks five
// seconds old. Connected cases get 60 refreshes 100 ms apart before capture, while no-device skips
// both waits. For each of two themes and two languages it applies stylesheet, language and
// palette, refreshes, refits, retranslates and saves one PNG named from the scenario name, theme
// and language, four per scenario, then disconnects.
struct Scenario {
    QString name;
    bool connect;
    bool usb;
    double soc;
    bool stale;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::optional<QString> output = shots::start(argc, argv, "battery_shots OUTPUT_DIR");
    if (!output)
        return 2;
    const QString out = *output;

    const QList<Scenario> scenarios = {
        {u"no-device"_s, false, true, 0, false},    {u"charging"_s, true, true, 64, false},
        {u"discharging"_s, true, false, 72, false}, {u"low"_s, true, false, 24, false},
        {u"critical"_s, true, false, 9, false},     {u"stale"_s, true, false, 58, true},
    };
    for (const Scenario &sc : scenarios) {
        LanguageManager language;
        DeviceService service;
        DeviceService::Timing timing;
        timing.poll_interval = 0.1;
        service.set_timing(timing);
        std::unique_ptr<SimServer> sim;
        if (sc.connect) {
            sim = SimServer::start_pty();
            sim->with_device([&sc](SimulatedDevice &d) {
                d.set_battery_soc(sc.soc);
                d.set_usb_power(sc.usb);
            });
            service.connect_serial(sim->port_path());
            // About six seconds of history for the charts.
            (void)QTest::qWaitFor([&] { return service.snapshot().battery.last_update > 0; }, 20000);
        }
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *page = new BatteryPage(PageContext{.service = &service, .language_manager = &language});
        layout->addWidget(page);
        host.resize(1180, 780);
        host.show();
        if (sc.stale)
            page->set_clock(
                [&service] { return service.snapshot().section_read_at[size_t(Section::Power)] + 5.0; });
        for (int i = 0; sc.connect && i < 60; ++i) {
            page->refresh();
            QTest::qWait(100);
        }
        for (const QString &theme : {u"light"_s, u"dark"_s}) {
            for (const QString &lang : {u"tr"_s, u"en"_s}) {
                const Palette palette = PALETTES.value(theme);
                host.setStyleSheet(build_qss(palette));
                language.set_language(lang);
                page->attach_palette(palette);
                page->refresh();
                page->fit_canvas_to_viewport();
                apply_translation(&language, page);
                QTest::qWait(600); // the gauge settles
                host.grab().save(u"%1/battery-%2-%3-%4.png"_s.arg(out, sc.name, theme, lang));
            }
        }
        service.disconnect();
    }
    return 0;
}
