/*
 * Fills the main window's route table. Each row pairs a route key with its Turkish sidebar label,
 * an icon name, a make_page factory that builds the page from the shared PageContext, and the
 * ground-station flag.
 */
#include "ui/routes.h"

#include "ui/pages/about.h"
#include "ui/pages/battery.h"
#include "ui/pages/configuration.h"
#include "ui/pages/connection.h"
#include "ui/pages/gnss.h"
#include "ui/pages/logs.h"
#include "ui/pages/lora.h"
#include "ui/pages/sensors.h"
#include "ui/pages/settings.h"

namespace tolvane {

// To add a page: give its route a factory here (make_page<YourPage>).
const QList<NavItem> NAV_ITEMS = {
    {QStringLiteral("connection"), QStringLiteral("Bağlantı"), QStringLiteral("plug-zap"),
     make_page<ConnectionPage>, true},
    {QStringLiteral("configuration"), QStringLiteral("Konfigürasyon"), QStringLiteral("sliders-horizontal"),
     make_page<ConfigurationPage>, false},
    {QStringLiteral("sensors"), QStringLiteral("Sensörler"), QStringLiteral("activity"),
     make_page<SensorsPage>, false},
    {QStringLiteral("gnss"), QStringLiteral("GNSS"), QStringLiteral("satellite"), make_page<GnssPage>, false},
    {QStringLiteral("lora"), QStringLiteral("LoRa"), QStringLiteral("radio-tower"), make_page<LoRaPage>,
     true},
    {QStringLiteral("battery"), QStringLiteral("Batarya"), QStringLiteral("battery-medium"),
     make_page<BatteryPage>, false},
    {QStringLiteral("logs"), QStringLiteral("Uçuş Kayıtları"), QStringLiteral("rocket"), make_page<LogsPage>,
     false},
    {QStringLiteral("settings"), QStringLiteral("Ayarlar"), QStringLiteral("settings"),
     make_page<SettingsPage>, true},
    {QStringLiteral("about"), QStringLiteral("Hakkında"), QStringLiteral("info"), make_page<AboutPage>, true},
};

const QStringList UTILITY_ROUTES = {QStringLiteral("settings"), QStringLiteral("about")};

QStringList ground_station_routes(const QList<NavItem> &items)
{
    QStringList routes;
    for (const NavItem &item : items) {
        // Rows are visited in table order, so the filtered list keeps sidebar order.
        if (item.ground_station)
            routes << item.route;
    }
    return routes;
}

// This must stay below NAV_ITEMS, because globals in one file are initialized in the order they
// are defined. With the flags above, it holds connection, lora, settings and about.
const QStringList GANTREL_ROUTES = ground_station_routes(NAV_ITEMS);

} // namespace tolvane
