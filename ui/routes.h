#pragma once

// The routes of the main window, one row each: the sidebar shows them in this
// order, and the window builds each route's page from its row.

#include "ui/pages/page_context.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace tolvane {

class BasePage;

// Builds a route's page with the shared objects of the window.
using PageFactory = std::function<BasePage *(const PageContext &context)>;

// The factory of a page class whose constructor takes the context.
template <typename Page> BasePage *make_page(const PageContext &context)
{
    return new Page(context);
}

struct NavItem {
    QString route; // key of the route ("connection", "logs", ...)
    QString label; // Turkish source of the sidebar label and tooltip
    QString icon;  // navigation icon name
    // Builds the page; without one the route shows a placeholder with its
    // label (a page not built yet).
    PageFactory factory;
    // Whether the route stays open while a ground station is connected.
    bool ground_station = false;
};

// The routes in sidebar order.
extern const QList<NavItem> NAV_ITEMS;
// Never remembered as the last page, never chosen as the start page.
extern const QStringList UTILITY_ROUTES;
// The routes of a table open while a ground station is connected.
QStringList ground_station_routes(const QList<NavItem> &items);
// ground_station_routes(NAV_ITEMS).
extern const QStringList GANTREL_ROUTES;

} // namespace tolvane
