#pragma once

// The application's one top-level window: it owns the shared objects, builds
// the sidebar, the top bar and the page stack, routes between the pages,
// refreshes the visible one, restricts the routes while a ground station is
// connected, and switches theme and language.
//
// Where to look: main_window.cpp holds the shared objects, routing, the
// refresh, the status of the top bar and sidebar, theme and language;
// main_window_chrome.cpp builds the chrome (top bar, sidebar, window buttons,
// resize areas) and handles the window's own events; routes.cpp is the route
// table; geometry_report.cpp is the diagnostics dump.

#include "ui/routes.h"
#include "ui/theme.h"
#include "ui/widgets/dialogs.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QButtonGroup;
class QFrame;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class QSettings;

namespace tolvane {

class AppSettings;
class BasePage;
class BrandHeader;
class DeviceService;
class LanguageManager;
class LoRaDeviceRegistry;
class NavigationButton;
class PageStack;
class ShellTopBar;
class SidebarPanel;
class StatusPill;
class UnitFormatter;
class WindowControlButton;
class WindowResizeHandle;
struct DeviceState;

// Tooltip of a route button closed by the ground-station guard.
extern const QString GANTREL_ONLY_TOOLTIP;

inline constexpr int REFRESH_INTERVAL_MS = 500;
inline constexpr int AUTO_SCAN_DELAY_MS = 250;

// The palette key of the sidebar's connection dot, beside the connection
// text: the main connection's state, the same on every page. "neutral" with
// no device, "ok" for a device known to be in CONFIG mode (its status live),
// "warn" for a device connected but not (or no longer known to be) in it.
QString connection_dot_key(const DeviceState &state, double now);
// What the dot means, for its tooltip and accessible description.
QString connection_dot_text(const QString &key);

// The widgets of the window's chrome, built once with the window.
struct ShellChrome {
    ShellTopBar *topbar = nullptr;
    BrandHeader *brand = nullptr;
    StatusPill *dirty_pill = nullptr;
    QFrame *topbar_divider = nullptr;
    WindowControlButton *theme_button = nullptr;
    WindowControlButton *minimize_button = nullptr;
    WindowControlButton *maximize_button = nullptr;
    WindowControlButton *close_button = nullptr;
    SidebarPanel *sidebar = nullptr;
    QPushButton *menu_button = nullptr;
    QMap<QString, NavigationButton *> nav_buttons;
    QButtonGroup *nav_group = nullptr;
    QFrame *indicator = nullptr;
    QFrame *connection_footer = nullptr;
    QLabel *connection_dot = nullptr;
    QLabel *connection_text = nullptr;
    PageStack *stack = nullptr;
    QList<WindowResizeHandle *> resize_handles;
};

class MainWindow : public QWidget, public DialogHost {
    Q_OBJECT
public:
    // The window with the application's routes (NAV_ITEMS), or with another
    // table of routes (tests).
    explicit MainWindow(QWidget *parent = nullptr);
    explicit MainWindow(const QList<NavItem> &routes, QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shared objects, in creation order.
    QSettings *settings_store() const { return _settings_store; }
    AppSettings *app_settings() const { return _app_settings; }
    LanguageManager *language_manager() const { return _language_manager; }
    UnitFormatter *units() const { return _units; }
    DeviceService *service() const { return _service; }
    LoRaDeviceRegistry *lora_registry() const { return _lora_registry; }
    // What every page was built with.
    const PageContext &page_context() const { return _context; }

    const QList<NavItem> &routes() const { return _routes; }
    const QMap<QString, BasePage *> &pages() const { return _pages; }
    BasePage *page(const QString &route) const { return _pages.value(route, nullptr); }
    const ShellChrome &chrome() const { return _chrome; }
    const QTimer &refresh_timer() const { return _refresh_timer; }

    QString current_route() const { return _route; }
    BasePage *current_page() const;
    bool sidebar_expanded() const { return _expanded; }
    Palette current_palette() const { return _palette; }
    QString dot_key() const { return _dot_key; }

    // Navigates to a route (an unknown one becomes "connection"); a route
    // closed by the ground-station guard, or a page that refuses to be
    // left, keeps the current one.
    void navigate(const QString &route) { _go(route); }
    // Refreshes the visible page and runs the translation pass over it, the
    // top bar and the sidebar.
    void refresh_active();
    void set_sidebar_expanded(bool expanded, bool animate);
    void toggle_sidebar();
    void apply_theme(const QString &mode);
    void toggle_theme();
    void set_language(const QString &language);
    // Restricts the routes for a device model (DeviceModel::Gantrel: a ground station).
    void apply_model_guard(int model);
    void update_status();
    void move_indicator(bool animate);
    // Geometry report of the page showing (diagnostics).
    QString geometry_report() const;

    Palette dialog_palette() const override { return _palette; }
    LanguageManager *dialog_language_manager() const override { return _language_manager; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // main_window.cpp
    void _create_shared_objects();
    void _build_pages();
    void _start();
    void _go(const QString &route);
    bool _is_route(const QString &route) const;
    bool _allowed_with_ground_station(const QString &route) const;
    void _on_connection_changed(bool connected);
    void _on_preference_changed(const QString &key, const QVariant &value);
    void _remember_device();
    void _auto_scan();

    // main_window_chrome.cpp
    void _build_chrome();
    void _build_top_bar();
    void _build_sidebar();
    void _relabel_navigation();
    void _retint_chrome();
    void _refresh_window_icons();
    void _update_window_buttons();
    void _place_resize_handles();
    QIcon _window_icon(const QString &kind, bool hovered) const;

    const QList<NavItem> _routes;
    QSettings *_settings_store = nullptr;
    AppSettings *_app_settings = nullptr;
    LanguageManager *_language_manager = nullptr;
    UnitFormatter *_units = nullptr;
    DeviceService *_service = nullptr;
    LoRaDeviceRegistry *_lora_registry = nullptr;
    PageContext _context;
    QMap<QString, BasePage *> _pages;
    ShellChrome _chrome;
    QTimer _refresh_timer;

    QString _route;
    bool _expanded = false;
    Palette _palette;
    QString _dot_key;
    int _guard_model = 0;
    double _icon_ratio = 0.0;
    bool _shutdown_done = false;
    QMetaObject::Connection _screen_watch;
    QPropertyAnimation *_sidebar_anim = nullptr;
    QPropertyAnimation *_indicator_anim = nullptr;
};

} // namespace tolvane
