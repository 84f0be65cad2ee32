// Renders every built page of the route table in every look (theme,
// language, connected or not, compact or roomy) to PNG files, with one
// contact sheet per page, for a visual check. Not a test; run it under
// xvfb-run or with QT_QPA_PLATFORM=offscreen:
//   page_shots OUTPUT_DIR [ROUTE...]

#include "core/device_service.h"
#include "lora/lora_devices.h"
#include "prefs/app_settings.h"
#include "shots_start.h"
#include "sim/sim_server.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/pages/connection.h"
#include "ui/pages/lora.h"
#include "ui/resources.h"
#include "ui/routes.h"
#include "ui/theme.h"
#include "ui/translation_pass.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>
#include <stdexcept>

using namespace tolvane;

namespace {

// A Look is one variant a page is shot in: a theme name, a language code, and compact or roomy
// size.
struct Look {
    QString theme;
    QString language;
    bool compact;
};

QSize size_for(bool compact)
{
    return compact ? QSize(820, 560) : QSize(1180, 780);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const std::optional<QString> output = shots::start(argc, argv, "page_shots OUTPUT_DIR [ROUTE...]");
    if (!output)
        return 2;
    const QString out = *output;
    QStringList only;
    // Any arguments after OUTPUT_DIR name the routes to shoot; with none, every route is shot.
    for (int i = 2; i < argc; ++i)
        only << QString::fromLocal8Bit(argv[i]);

    QTemporaryDir dir;
    QSettings store(dir.filePath(QStringLiteral("prefs.ini")), QSettings::IniFormat);
    AppSettings prefs(&store);
    LanguageManager language;
    UnitFormatter formatter(&prefs, &language);
    // As the main window does: painted widgets take the interface language
    // from the process-wide formatter.
    set_formatter(&formatter);
    DeviceService service;
    // This registry is the one put into the shared page context, so pages built from the route
    // table see it.
    LoRaDeviceRegistry registry(&service);
    // The machine's own serial ports stay closed: the pages show the
    // simulated devices only.
    registry.set_port_lister([] { return PortList{}; });
    const PageContext context{&service, &language, &prefs, &formatter, &registry, &store};

    SimDeviceConfig cfg;
    auto sim = SimServer::start_pty(cfg);

    // The looks are built theme by theme, then language, then roomy before compact: eight in all.
    QList<Look> looks;
    for (const QString &theme : {QStringLiteral("light"), QStringLiteral("dark")})
        for (const QString &lang : {QStringLiteral("tr"), QStringLiteral("en")})
            for (bool compact : {false, true})
                looks.append({theme, lang, compact});

    // One page in one look, refreshed and translated as the window does.
    auto shoot = [&](const NavItem &route, const Look &look, bool connected) {
        // Each shot gets a fresh host. The page joins its layout, so the page is destroyed when
        // the host goes out of scope at the end of the lambda.
        QWidget host;
        const Palette palette = PALETTES.value(look.theme);
        host.setStyleSheet(build_qss(palette));
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        BasePage *page = route.factory(context);
        // The connection page is offered the simulator and one Bluetooth entry in place of the
        // machine's real ports.
        if (auto *p = qobject_cast<ConnectionPage *>(page)) {
            p->set_port_lister([&sim] {
                return PortList{
                    {sim->port_path(), QStringLiteral("Halvek (simülasyon)"), QStringLiteral("usb")},
                    {QStringLiteral("/dev/rfcomm0"), QStringLiteral("Bluetooth SPP"), QStringLiteral("bt")}};
            });
        }
        layout->addWidget(page);
        language.set_language(look.language);
        page->attach_palette(palette);
        host.resize(size_for(look.compact));
        host.show();
        if (auto *p = qobject_cast<ConnectionPage *>(page)) {
            // A scan runs and is given up to 5 s to finish; when connected, a further 400 ms
            // passes before the shot.
            p->scan_ports();
            (void)QTest::qWaitFor([p] { return !p->scan_running(); }, 5000);
            if (connected)
                QTest::qWait(400);
        }
        for (int i = 0; i < 3; ++i) {
            page->refresh();
            page->fit_canvas_to_viewport();
            apply_translation(&language, page);
            QTest::qWait(60);
        }
        // The grab is turned into a QImage before the host and page are destroyed, so it stays
        // valid.
        QImage shot = host.grab().toImage();
        host.hide();
        return shot;
    };

    QMap<QString, QList<QImage>> sheets;
    // The disconnected pass runs before the service connects, so the first set of shots shows
    // pages with no device.
    for (bool connected : {false, true}) {
        if (connected) {
            service.connect_serial(sim->port_path());
            QElapsedTimer t;
            t.start();
            // Identified and polled once: the live pages have readings to show.
            while (
                (service.snapshot().info.last_seen <= 0.0 || service.snapshot().sensors.last_update <= 0.0) &&
                t.elapsed() < 20000)
                QTest::qWait(50);
        }
        for (const NavItem &route : NAV_ITEMS) {
            // Routes without a factory are skipped, as are routes left out by the arguments.
            if (!route.factory || (!only.isEmpty() && !only.contains(route.route)))
                continue;
            for (const Look &look : looks) {
                const QImage shot = shoot(route, look, connected);
                shot.save(QStringLiteral("%1/%2-%3-%4-%5-%6.png")
                              .arg(out, route.route, look.theme, look.language,
                                   connected ? QStringLiteral("connected") : QStringLiteral("disconnected"),
                                   look.compact ? QStringLiteral("compact") : QStringLiteral("roomy")));
                // Each route's sheet collects 16 images: eight looks × disconnected and connected.
                sheets[route.route].append(shot);
            }
        }
    }

    // The live pages while a flight download holds the board: every live
    // value paused, with the reason.
    {
        // The stream timeout is raised to 60 s, longer than the 40 s download stall set below.
        DeviceService::Timing timing = service.timing();
        timing.stream_timeout = 60.0;
        service.set_timing(timing);
        sim->update_faults([](SimFaults &f) {
            f.download_stall_after = 2;
            f.download_stall_ms = 40000;
        });
        // Flight 2 is downloaded with the stall in place, and the run waits up to 20 s for the
        // sensor section to report Paused.
        service.request_download_flight(2);
        (void)QTest::qWaitFor(
            [&] { return service.snapshot().liveness(Section::Sensors).reason == NotLive::Paused; }, 20000);
        const QStringList live_routes{QStringLiteral("configuration"), QStringLiteral("sensors"),
                                      QStringLiteral("gnss"), QStringLiteral("battery")};
        for (const NavItem &route : NAV_ITEMS) {
            if (!route.factory || !live_routes.contains(route.route) ||
                (!only.isEmpty() && !only.contains(route.route)))
                continue;
            for (const Look &look : looks) {
                // Only roomy looks are taken here, four per live route, and these images do not go
                // on the contact sheets.
                if (!look.compact)
                    shoot(route, look, true)
                        .save(QStringLiteral("%1/%2-%3-%4-paused.png")
                                  .arg(out, route.route, look.theme, look.language));
            }
        }
        // All simulator faults are reset to their defaults.
        sim->update_faults([](SimFaults &f) { f = SimFaults{}; });
    }

    // The empty list after a failed scan, in both languages.
    service.disconnect();
    // A 300 ms wait lets the disconnect settle before the scan-error shots.
    QTest::qWait(300);
    for (const QString &lang : {QStringLiteral("tr"), QStringLiteral("en")}) {
        QWidget host;
        host.setStyleSheet(build_qss(LIGHT));
        auto *layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *page = new ConnectionPage(context);
        // The lister throws, so the scan ends with the error state shown.
        page->set_port_lister([]() -> PortList { throw std::runtime_error("Seri port listesi okunamadı"); });
        layout->addWidget(page);
        language.set_language(lang);
        page->attach_palette(LIGHT);
        host.resize(size_for(true));
        host.show();
        page->scan_ports();
        (void)QTest::qWaitFor([page] { return !page->scan_running(); }, 5000);
        page->refresh();
        apply_translation(&language, page);
        QTest::qWait(60);
        host.grab().save(QStringLiteral("%1/connection-scan-error-%2.png").arg(out, lang));
    }

    // The LoRa page with two and three devices, one of them off the fixed
    // profile, in every theme and language.
    if (only.isEmpty() || only.contains(QStringLiteral("lora"))) {
        // The ground station is a GANTREL with seed 2; the second board keeps the default model
        // with seed 3.
        SimDeviceConfig ground_cfg;
        ground_cfg.model = DeviceModel::GANTREL;
        ground_cfg.seed = 2;
        SimDeviceConfig second_cfg;
        second_cfg.seed = 3;
        auto ground = SimServer::start_pty(ground_cfg);
        auto second = SimServer::start_pty(second_cfg);
        // The main service reconnects and waits up to 20 s for fresh LoRa data.
        service.connect_serial(sim->port_path());
        (void)QTest::qWaitFor([&] { return service.is_fresh(Section::LoRa); }, 20000);
        for (int devices : {2, 3}) {
            // Each device count gets its own registry, which is shut down and destroyed at the end
            // of its iteration.
            LoRaDeviceRegistry lora(&service);
            lora.set_port_lister([&, devices] {
                PortList ports{{ground->port_path(), QStringLiteral("Gantrel"), QStringLiteral("usb")}};
                if (devices == 3)
                    ports.append({second->port_path(), QStringLiteral("Halvek"), QStringLiteral("usb")});
                return ports;
            });
            lora.scan();
            (void)QTest::qWaitFor([&] { return !lora.scanning(); }, 20000);
            if (devices == 3) {
                // The ground station runs another air rate than the product's.
                const auto g = lora.get(QStringLiteral("port:") + ground->port_path());
                if (g && g->service) {
                    FieldMap odd = g->service->snapshot().lora.as_dict(2, false);
                    // The ground station's air data rate is set to 4 and written; the run waits up
                    // to 10 s to read 4 back before the shots.
                    odd.set(QStringLiteral("air_data_rate"), 4);
                    g->service->request_write_lora(odd);
                    (void)QTest::qWaitFor([&] { return g->service->snapshot().lora.air_data_rate == 4; },
                                          10000);
                }
            }
            const PageContext lora_context{&service, &language, &prefs, &formatter, &lora, &store};
            for (const Look &look : looks) {
                QWidget host;
                const Palette palette = PALETTES.value(look.theme);
                host.setStyleSheet(build_qss(palette));
                auto *layout = new QVBoxLayout(&host);
                layout->setContentsMargins(0, 0, 0, 0);
                auto *page = new LoRaPage(lora_context);
                layout->addWidget(page);
                language.set_language(look.language);
                page->attach_palette(palette);
                // Roomy hosts are 1180 px wide and 980 or 1480 px tall for two or three devices;
                // compact ones use the 820×560 size.
                host.resize(look.compact ? size_for(true) : QSize(1180, devices == 2 ? 980 : 1480));
                host.show();
                for (int i = 0; i < 3; ++i) {
                    page->render();
                    page->fit_canvas_to_viewport();
                    apply_translation(&language, page);
                    QTest::qWait(60);
                }
                const QImage shot = host.grab().toImage();
                shot.save(QStringLiteral("%1/lora-%2-devices-%3-%4-%5.png")
                              .arg(out)
                              .arg(devices)
                              .arg(look.theme, look.language,
                                   look.compact ? QStringLiteral("compact") : QStringLiteral("roomy")));
                // These sheets are named lora-2 and lora-3, kept apart from the route-table
                // sheets.
                sheets[QStringLiteral("lora-%1").arg(devices)].append(shot);
                host.hide();
            }
            lora.shutdown();
        }
        service.disconnect();
    }

    // One contact sheet per page: four columns, at half size.
    for (auto it = sheets.cbegin(); it != sheets.cend(); ++it) {
        const int columns = 4;
        const QSize cell(600, 400);
        // The rows are rounded up. For 16 images, (16 + 3) / 4 = 4 rows, so the sheet is 2400×1600
        // px.
        const int rows = (int(it.value().size()) + columns - 1) / columns;
        QImage sheet(cell.width() * columns, cell.height() * rows, QImage::Format_RGB32);
        // The gray fill shows as the 4 px border around each cell and in any empty cells of the
        // last row.
        sheet.fill(Qt::gray);
        QPainter p(&sheet);
        for (int i = 0; i < it.value().size(); ++i) {
            const QImage scaled =
                it.value()[i].scaled(cell - QSize(8, 8), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            p.drawImage((i % columns) * cell.width() + 4, (i / columns) * cell.height() + 4, scaled);
        }
        // The painter is ended before the sheet is saved.
        p.end();
        sheet.save(QStringLiteral("%1/sheet-%2.png").arg(out, it.key()));
    }
    service.disconnect();
    std::printf("%s\n", qPrintable(out));
    return 0;
}
