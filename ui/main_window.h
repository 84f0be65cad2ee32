#pragma once

// The application's one top-level window: it owns the shared objects, builds
// the sidebar, the top bar and the page stack, routes between the pages,
// refreshes the visible one, restricts the routes while a ground station is
// connected, and switches theme and language.

#include "ui/theme.h"
#include "ui/widgets/dialogs.h"

#include <QButtonGroup>
#include <QFrame>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

class QSettings;
class QPropertyAnimation;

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

struct NavItem {
    QString route;
    QString label;
    QString icon;
};

// The routes in sidebar order.
extern const QList<NavItem> NAV_ITEMS;
// Never remembered as the last page, never chosen as the start page.
extern const QStringList UTILITY_ROUTES;
// The routes open while a ground station is connected.
extern const QStringList GANTREL_ROUTES;
// Tooltip of a route button closed by the ground-station guard.
extern const QString GANTREL_ONLY_TOOLTIP;

inline constexpr int REFRESH_INTERVAL_MS = 500;
inline constexpr int AUTO_SCAN_DELAY_MS = 250;
inline constexpr int DEVICE_MODEL_GANTREL = 2;

// The palette key of the sidebar's connection dot for the page showing.
QString connection_dot_key(const QString &route, const DeviceState &state, int lora_ready_devices,
                           double now);

class MainWindow : public QWidget, public DialogHost {
    Q_OBJECT
public:
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Shared objects, in creation order.
    QSettings *settings_store = nullptr;
    AppSettings *app_settings = nullptr;
    LanguageManager *language_manager = nullptr;
    UnitFormatter *units = nullptr;
    DeviceService *service = nullptr;
    LoRaDeviceRegistry *lora_registry = nullptr;
    QMap<QString, BasePage *> pages;

    // Chrome.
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
    QTimer refresh_timer;

    QString current_route() const { return _route; }
    BasePage *current_page() const;
    bool sidebar_expanded() const { return _expanded; }
    Palette current_palette() const { return _palette; }
    QString dot_key() const { return _dot_key; }

    // Navigates to a route (an unknown one becomes "connection").
    void _go(const QString &route);
    // Refreshes the visible page and runs the translation pass over it, the
    // top bar and the sidebar.
    void refresh_active();
    void set_sidebar_expanded(bool expanded, bool animate);
    void toggle_sidebar();
    void apply_theme(const QString &mode);
    void toggle_theme();
    void set_language(const QString &language);
    // Restricts the routes for a device model (2: ground station).
    void apply_model_guard(int model);
    void update_status();
    void move_indicator(bool animate);
    // Geometry report of the page showing (diagnostics).
    QString geometry_report() const;

    Palette dialog_palette() const override { return _palette; }
    LanguageManager *dialog_language_manager() const override { return language_manager; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void _build_chrome();
    void _build_pages();
    void _start();
    void _relabel_navigation();
    void _refresh_window_icons();
    void _update_window_buttons();
    void _on_connection_changed(bool connected);
    void _on_preference_changed(const QString &key, const QVariant &value);
    void _remember_device();
    void _auto_scan();
    void _place_resize_handles();
    QIcon _window_icon(const QString &kind, bool hovered) const;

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
