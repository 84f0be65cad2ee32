// Renders the GNSS map in its states (waiting, live with a track, data
// lost with a marked rail, offline tools open with a complete and an
// incomplete saved area) in both themes and both
// languages to PNG files, against a tile server on this machine. Not a
// test; run it with QT_QPA_PLATFORM=offscreen:
//   map_shots OUTPUT_DIR

#include "maps/area_store.h"
#include "prefs/app_settings.h"
#include "shots_start.h"
#include "tests/support/map_parts.h"
#include "tests/support/tile_server.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/theme.h"
#include "ui/translation_pass.h"
#include "ui/widgets/gnss_map.h"
#include "ui/widgets/gnss_map_offline.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

using namespace tolvane;
using namespace tolvane::testing;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::optional<QString> output = shots::start(argc, argv, "map_shots OUTPUT_DIR", false);
    if (!output)
        return 2;
    const QString out = *output;

    LocalTileServer server;
    if (!server.start())
        return 1;
    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    AppSettings prefs(&store);

    LanguageManager language;
    UnitFormatter units(&prefs, &language);
    set_formatter(&units);

    const GeoPoint site{39.925533, 32.866287};
    // This is one metre expressed in degrees of latitude on a sphere of radius 6 371 km: 180 / (π
    // · 6 371 000) ≈ 8.99 × 10⁻⁶ degrees.
    const double metre = 1.0 / (6371000.0 * M_PI / 180.0);

    // Two saved areas: one complete, one with tiles missing.
    const QString areas = dir.filePath(QStringLiteral("areas"));
    {
        // This AreaStore lives only inside the block, so it is gone before the maps below open the
        // same directory.
        AreaStore store(areas);
        AreaPlan full;
        full.centre = site;
        full.radius_m = 500;
        full.min_zoom = 14;
        full.max_zoom = 16;
        // The partial area starts as a copy of the full one, then moves 0.05° north and 0.08° west
        // with a 1000 m radius and zooms up to 17.
        AreaPlan partial = full;
        partial.centre = {site.latitude + 0.05, site.longitude - 0.08};
        partial.radius_m = 1000;
        partial.max_zoom = 17;
        const QByteArray tile = png_tile(QColor(200, 220, 210));
        const QString a = store.create(partial, QDateTime::currentDateTimeUtc().addDays(-2));
        const QList<TileKey> keys = partial.keys();
        // Every ninth key is skipped (indices 4, 13, 22, …), so the partial area lacks about one
        // tile in nine.
        for (qsizetype i = 0; i < keys.size(); ++i) {
            if (i % 9 != 4)
                store.put(a, keys[i], tile);
        }
        // The full area is dated one hour ago and the partial one two days ago, so the two carry
        // different ages.
        const QString b = store.create(full, QDateTime::currentDateTimeUtc().addSecs(-3600));
        for (const TileKey &key : full.keys())
            store.put(b, key, tile);
    }
    const QStringList states{QStringLiteral("waiting"), QStringLiteral("live"), QStringLiteral("lost"),
                             QStringLiteral("offline-tools")};
    // Two themes × two languages × four states give 16 map shots.
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        for (const QString &lang : {QStringLiteral("tr"), QStringLiteral("en")}) {
            for (const QString &state : states) {
                QWidget host;
                const Palette palette = PALETTES.value(theme);
                host.setStyleSheet(build_qss(palette));
                auto *layout = new QVBoxLayout(&host);
                layout->setContentsMargins(10, 8, 10, 8);
                // `now` is the map's clock for this shot; it starts at 0 and is moved only by the
                // code below.
                qint64 now = 0;
                // Only the Turkish offline-tools shot uses this case: the map is rebuilt from
                // empty source values in offline mode.
                const bool default_server =
                    state == QStringLiteral("offline-tools") && lang == QStringLiteral("tr");
                auto *map =
                    new GnssMapView(TileSource::from_values(
                                        default_server ? QStringLiteral("http://127.0.0.1:9/{z}/{x}/{y}.png")
                                                       : server.url_template(),
                                        QString()),
                                    dir.filePath(QStringLiteral("tiles-") + theme + lang + state), areas);
                if (default_server) {
                    // How the panel reads for the public server (nothing is fetched).
                    TileSource source = TileSource::from_values(QString(), QString());
                    delete map;
                    map = new GnssMapView(source, dir.filePath(QStringLiteral("tiles-default")), areas);
                    map->set_offline_mode(true);
                }
                map->set_clock([&now] { return now; });
                map->set_settings_store(&store);
                layout->addWidget(map);
                language.set_language(lang);
                map->attach_palette(palette);
                host.resize(980, 560);
                host.show();
                if (state == QStringLiteral("waiting")) {
                    map->set_empty_state(QStringLiteral("searching"));
                    map->set_status(QString());
                } else {
                    map->set_launch_point(std::nullopt);
                    // The track has 240 fixes. At i = 120 (t = 0.5), north is sin(1.5)·60 + 130 ≈
                    // 190 m and east is 210 + 40·cos(2.5) ≈ 178 m, before the east offset is
                    // divided by 0.766 and turned into degrees.
                    for (int i = 0; i < 240; ++i) {
                        const double t = i / 240.0;
                        map->update_position(
                            site.latitude + (std::sin(t * 3.0) * 60 + t * 260) * metre,
                            site.longitude + (t * 420 + std::cos(t * 5) * 40) * metre / 0.766, true);
                        // The launch point is marked right after the first fix, so the rail sits
                        // at the start of the track.
                        if (i == 0)
                            map->mark_launch_point();
                        // The map clock moves 1 s per fix, 240 s over the whole track.
                        now += 1000;
                    }
                    map->set_interaction_enabled(true);
                    map->set_empty_state(QStringLiteral("searching"));
                    map->set_telemetry(
                        GnssMapView::Telemetry{
                            {QStringLiteral("latitude"),
                             units.coordinate(map->position()->latitude, QStringLiteral("lat"))},
                            {QStringLiteral("longitude"),
                             units.coordinate(map->position()->longitude, QStringLiteral("lon"))},
                            {QStringLiteral("altitude"), units.altitude(912.4)},
                            {QStringLiteral("vertical_speed"), units.speed(-5.2, std::nullopt, true)}},
                        QStringLiteral("live"));
                    map->set_status(QString());
                    if (state == QStringLiteral("lost")) {
                        // The tiles were seen while the link was up.
                        for (int i = 0; i < 40; ++i) {
                            map->repaint();
                            QTest::qWait(25);
                        }
                        // The clock moves 47 s past the last fix before the loss update, and the
                        // map switches to offline mode with stale telemetry.
                        now += 47000;
                        map->update_position(0, 0, false, true);
                        map->set_offline_mode(true);
                        map->set_telemetry(std::nullopt, QStringLiteral("stale"));
                        map->set_status(QStringLiteral("Çevrimdışı harita · Son konum ve iz gösteriliyor"));
                    }
                    // The offline tools panel is opened with its button, which map_parts finds.
                    if (state == QStringLiteral("offline-tools"))
                        tolvane::testing::map_parts(map).offline_button()->click();
                }
                // Forty repaints with translation passes, 25 ms apart (about 1 s), let tiles load
                // and text settle before the grab.
                for (int i = 0; i < 40; ++i) {
                    map->repaint();
                    apply_translation(&language, &host);
                    QTest::qWait(25);
                }
                host.grab().save(QStringLiteral("%1/map-%2-%3-%4.png").arg(out, state, theme, lang));
            }
        }
    }
    // The formatter is cleared before `units` is destroyed.
    set_formatter(nullptr);
    std::printf("%s\n", qPrintable(out));
    return 0;
}
