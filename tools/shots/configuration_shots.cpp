// Renders the configuration page against a simulated Halvek in its states
// (not connected, connected and idle, armed and counting down, with unsent
// edits) in both themes and languages, to PNG files. Not a test; run it with
// QT_QPA_PLATFORM=offscreen:
//   configuration_shots OUTPUT_DIR

#include "core/device_service.h"
#include "prefs/app_settings.h"
#include "shots_start.h"
#include "sim/sim_server.h"
#include "tests/support/find_named.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/pages/configuration.h"
#include "ui/pages/configuration_pyro.h"
#include "ui/theme.h"
#include "ui/translation_pass.h"
#include "ui/widgets/components.h"
#include "ui/widgets/hold_to_arm.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace tolvane;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::optional<QString> output = shots::start(argc, argv, "configuration_shots OUTPUT_DIR");
    if (!output)
        return 2;
    const QString out = *output;

    QTemporaryDir dir;
    QSettings store(dir.filePath(u"prefs.ini"_s), QSettings::IniFormat);
    // The key is written before AppSettings is built on the store, so the settings see it from the
    // start.
    store.setValue(u"configuration/v2_migrated"_s, u"true"_s);
    AppSettings prefs(&store);
    LanguageManager language;
    UnitFormatter formatter(&prefs, &language);
    set_formatter(&formatter); // painted widgets read the language from it
    DeviceService service;
    // Auto-reconnect is off, so the service keeps the single connection made in the idle state
    // below.
    service.set_connection_options(ConnectionOptions{.sync_clock = true, .auto_reconnect = false});
    const PageContext context{&service, &language, &prefs, &formatter, nullptr, &store};
    auto sim = SimServer::start_pty();

    // This hand-driven clock is shared by the pyro card and the arm button, so the hold and the
    // countdown advance only when the code below adds to it. It is never reset, so it keeps
    // growing across all shots.
    qint64 now_ms = 1000000;
    // The states run in this order because the one connection is made on entering idle and then
    // carries through edited and armed. Disconnected therefore has to come first.
    for (const QString &state : {u"disconnected"_s, u"idle"_s, u"edited"_s, u"armed"_s}) {
        if (state == u"idle"_s) {
            // The service waits up to 20 s for fresh configuration and clock data. If that times
            // out, the shots are taken anyway.
            service.connect_serial(sim->port_path());
            (void)QTest::qWaitFor(
                [&] { return service.is_fresh(Section::Config) && service.is_fresh(Section::Clock); }, 20000);
        }
        for (const QString &theme : {u"light"_s, u"dark"_s}) {
            for (const QString &lang : {u"tr"_s, u"en"_s}) {
                // Four states × two themes × two languages × two sizes give 32 PNG files.
                for (const QSize size : {QSize(1180, 780), QSize(900, 600)}) {
                    // A new host is built for every shot. The page is handed to the host's layout,
                    // so it is destroyed with the host at the end of this iteration.
                    QWidget host;
                    const Palette palette = PALETTES.value(theme);
                    host.setStyleSheet(build_qss(palette));
                    auto *layout = new QVBoxLayout(&host);
                    layout->setContentsMargins(0, 0, 0, 0);
                    auto *page = new ConfigurationPage(context);
                    // The controls as a screen reader names them.
                    auto *pyro = page->findChild<PyroTestCard *>();
                    // These are the Turkish names, looked up before the language is set below.
                    auto *altitude =
                        testing::find_named<QSpinBox>(page, u"Main açılma irtifası (100–1000 m)"_s);
                    auto *apogee =
                        testing::find_named<DurationSlider>(page, u"Apogee kanal açık kalma süresi"_s);
                    auto *arm = pyro ? pyro->findChild<HoldToArmButton *>() : nullptr;
                    auto *main_channel = pyro ? testing::find_named<QPushButton>(pyro, u"Main"_s) : nullptr;
                    // qFatal aborts the run, since each state below drives one of these controls.
                    if (!pyro || !altitude || !apogee || !arm || !main_channel)
                        qFatal("configuration page without its named controls");
                    pyro->set_clock([&now_ms] { return now_ms; });
                    arm->set_clock([&now_ms] { return now_ms; });
                    layout->addWidget(page);
                    language.set_language(lang);
                    page->attach_palette(palette);
                    host.resize(size);
                    host.show();
                    page->refresh();
                    if (state == u"edited"_s) {
                        // Raising the altitude by 50 and moving the apogee slider to 2500 leaves
                        // edits that are not yet sent.
                        altitude->setValue(altitude->value() + 50);
                        apogee->setValue(2500);
                    }
                    if (state == u"armed"_s) {
                        // To arm: select the Main channel, press, add HOLD_MS to the clock and
                        // tick so the button sees a full hold, release, and wait up to 10 s for
                        // Armed. Then 3.2 s more on the clock and one card tick put the countdown
                        // part-way along.
                        main_channel->click();
                        QTest::mousePress(arm, Qt::LeftButton);
                        now_ms += HoldToArmButton::HOLD_MS;
                        arm->tick();
                        QTest::mouseRelease(arm, Qt::LeftButton);
                        (void)QTest::qWaitFor([&] { return pyro->phase() == PyroTestCard::Phase::Armed; },
                                              10000);
                        now_ms += 3200;
                        pyro->tick();
                    }
                    // Three passes of refresh, canvas fit and translation, each followed by a 60
                    // ms wait, let the layout settle after the language and palette change.
                    for (int i = 0; i < 3; ++i) {
                        page->refresh();
                        page->fit_canvas_to_viewport();
                        apply_translation(&language, page);
                        QTest::qWait(60);
                    }
                    if (state == u"armed"_s) {
                        // A hold in progress on the way back to idle is not shown; disarm.
                        host.grab().save(u"%1/configuration-%2-%3-%4-%5x%6.png"_s.arg(
                            out, state, theme, lang, QString::number(size.width()),
                            QString::number(size.height())));
                        // After the shot the card is disarmed, and the loop waits up to 10 s for
                        // Idle so the next iteration can arm again from the start.
                        pyro->disarm();
                        (void)QTest::qWaitFor([&] { return pyro->phase() == PyroTestCard::Phase::Idle; },
                                              10000);
                    } else {
                        host.grab().save(u"%1/configuration-%2-%3-%4-%5x%6.png"_s.arg(
                            out, state, theme, lang, QString::number(size.width()),
                            QString::number(size.height())));
                    }
                    // Clearing the page's unsent edits keeps one shot's edits from showing on the
                    // next page built on the same service.
                    service.clear_unsent(ConfigurationPage::EDIT_SOURCE);
                    host.hide();
                }
            }
        }
    }
    service.disconnect();
    std::printf("%s\n", qPrintable(out));
    return 0;
}
