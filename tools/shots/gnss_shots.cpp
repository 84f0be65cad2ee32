// Renders the GNSS page in its states (no device, searching, a 3-D fix with
// its track, data lost, offline after the link dropped) in both themes and
// both languages to PNG files, against a simulated board on a
// pseudo-terminal and a tile server on this machine. Not a test; run it with
// QT_QPA_PLATFORM=offscreen:
//   gnss_shots OUTPUT_DIR

#include "core/commands.h"
#include "core/device_service.h"
#include "prefs/app_settings.h"
#include "shots_start.h"
#include "sim/sim_server.h"
#include "sim/simulated_device.h"
#include "tests/support/tile_server.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/pages/gnss.h"
#include "ui/theme.h"
#include "ui/translation_pass.h"
#include "ui/widgets/gnss_map.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cstdio>

using namespace tolvane;
using namespace tolvane::testing;

int main(int argc, char **argv)
{
    // XDG_CACHE_HOME points into the temporary directory and is set before QApplication, so
    // anything cached during the run stays out of the user's cache.
    QTemporaryDir home;
    qputenv("XDG_CACHE_HOME", home.filePath(QStringLiteral("cache")).toLocal8Bit());
    QApplication app(argc, argv);
    const std::optional<QString> output = shots::start(argc, argv, "gnss_shots OUTPUT_DIR", false);
    if (!output)
        return 2;
    const QString out = *output;

    LocalTileServer tiles;
    if (!tiles.start())
        return 1;
    // The tile URL points at the local server; it is set in the environment before the page and
    // its map are built.
    qputenv("TOLVANE_TILE_URL", tiles.url_template().toLocal8Bit());

    QSettings store(home.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    AppSettings prefs(&store);
    LanguageManager language;
    UnitFormatter units(&prefs, &language);
    set_formatter(&units);

    // This atomic counter is the simulated board's uptime. The device reads it through the clock
    // callback, and main moves it forward to step the board through its states.
    std::atomic<qint64> uptime_ms{1000};
    auto sim = SimServer::start_pty();
    sim->with_device([&](SimulatedDevice &d) { d.set_clock([&] { return uptime_ms.load(); }); });
    DeviceService service;
    DeviceService::Timing timing;
    // Polling every 50 ms with a 1 s request timeout keeps each wait below short.
    timing.poll_interval = 0.05;
    timing.request_timeout = 1.0;
    service.set_timing(timing);

    GnssPage page(PageContext{.service = &service,
                              .language_manager = &language,
                              .app_settings = &prefs,
                              .units = &units,
                              .settings_store = &store});
    page.resize(1280, 860);
    page.show();
    // settle keeps refreshing the page every 50 ms for the given time, so the page shows the
    // service's latest data.
    auto settle = [&](int ms) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            page.refresh();
            QTest::qWait(50);
        }
    };
    // The fix tile's value and the map, found by object name and type.
    QLabel *tile_value = page.findChild<QLabel *>(QStringLiteral("gnssHeroValue"));
    GnssMapView *map = page.findChild<GnssMapView *>();
    if (!tile_value || !map) {
        std::fprintf(stderr, "the page has no fix tile or map\n");
        return 1;
    }
    // wait_for polls the fix tile for up to 20 s. On a timeout it only logs to stderr, and the run
    // continues and shoots whatever the page shows.
    auto wait_for = [&](const QString &tile) {
        QElapsedTimer t;
        t.start();
        while (tile_value->text() != tile && t.elapsed() < 20000) {
            page.refresh();
            QTest::qWait(50);
        }
        if (tile_value->text() != tile)
            std::fprintf(stderr, "state not reached: %s\n", qPrintable(tile));
    };
    // shoot takes each theme × language pair with ten repaints of the map before the grab. It ends
    // on Turkish because wait_for compares against Turkish tile texts.
    auto shoot = [&](const QString &state) {
        for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
            const Palette palette = PALETTES.value(theme);
            page.setStyleSheet(build_qss(palette));
            page.attach_palette(palette);
            for (const QString &lang : {QStringLiteral("tr"), QStringLiteral("en")}) {
                language.set_language(lang);
                page.refresh();
                apply_translation(&language, &page);
                for (int i = 0; i < 10; ++i) {
                    map->repaint();
                    QTest::qWait(20);
                }
                page.grab().save(QStringLiteral("%1/gnss-%2-%3-%4.png").arg(out, state, theme, lang));
            }
        }
        language.set_language(QStringLiteral("tr"));
    };

    shoot(QStringLiteral("1-no-device"));

    service.connect_serial(sim->port_path());
    wait_for(QStringLiteral("UYDU\nARANIYOR"));
    shoot(QStringLiteral("2-searching"));

    // A 3-D fix with the rail marked there, and the board walking long
    // enough to leave a track.
    uptime_ms = 20000;
    wait_for(QStringLiteral("3D FIX"));
    settle(300);
    map->mark_launch_point();
    map->set_zoom(19);
    // The uptime advances from 24 s to 320 s in 4 s steps, 75 steps with a 60 ms settle each, so
    // the board's positions build up the track.
    for (int s = 24; s <= 320; s += 4) {
        uptime_ms = qint64(s) * 1000;
        settle(60);
    }
    wait_for(QStringLiteral("3D FIX"));
    settle(1500); // the tiles arrive
    shoot(QStringLiteral("3-fix-3d"));

    // The simulator stops answering GET_GNSS, which should bring the tile to its data-lost text.
    sim->update_faults([](SimFaults &f) {
        f.mute = true;
        f.mute_cmd = int(Cmd::GET_GNSS);
    });
    wait_for(QStringLiteral("VERİ\nKESİLDİ"));
    shoot(QStringLiteral("4-data-lost"));

    // Stopping the simulator drops the link; the loop waits up to 20 s for the service to notice
    // before the offline shots.
    sim->stop();
    QElapsedTimer t;
    t.start();
    while (service.snapshot().connection.connected && t.elapsed() < 20000)
        QTest::qWait(50);
    settle(300);
    shoot(QStringLiteral("5-offline"));

    service.disconnect();
    // The process-wide formatter is cleared before `units` is destroyed at the end of main.
    set_formatter(nullptr);
    return 0;
}
