/*
 * Builds the application's frameless top-level window, creates the shared objects, and turns them
 * into the PageContext that each route's page factory receives. Navigation always goes through
 * _go. _go turns unknown routes into the connection route and refuses routes closed by the
 * ground-station guard. It also refuses when the page showing will not let itself be left. Device
 * readings, finished writes and a restartable timer refresh the visible page and the sidebar's
 * connection dot. Preference changes switch theme or language, and closing the window shuts down
 * the LoRa registry and the device service once.
 */
#include "ui/main_window.h"

#include "core/commands.h"
#include "core/config_editor.h"
#include "core/device_service.h"
#include "core/health.h"
#include "core/state.h"
#include "lora/lora_devices.h"
#include "prefs/app_settings.h"
#include "prefs/settings_keys.h"
#include "prefs/settings_model.h"
#include "text/i18n.h"
#include "text/units.h"
#include "ui/geometry_report.h"
#include "ui/pages/base.h"
#include "ui/pages/connection.h"
#include "ui/pages/placeholder.h"
#include "ui/resources.h"
#include "ui/translation_pass.h"
#include "ui/widgets/accessible.h"
#include "ui/widgets/components.h"
#include "ui/window_chrome.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

#include <algorithm>

namespace tolvane {

// Set by apply_model_guard as both the tooltip and the accessible description of every route
// button closed while a ground station is connected.
const QString GANTREL_ONLY_TOOLTIP =
    QStringLiteral("Bu ekran yalnız Halvek uçuş bilgisayarı içindir (bağlı cihaz: Gantrel).");

namespace {

// Fallback route: an unknown requested route, an unknown or utility start route, and a route
// closed by the guard all lead here.
const QString kConnection = QStringLiteral("connection");
// Compared with _guard_model, which holds the int last passed to apply_model_guard; that int is 0
// when no device is connected.
constexpr int GROUND_STATION_MODEL = static_cast<int>(DeviceModel::GANTREL);

// Settings keys the window keeps itself, besides the preferences.
const QString KEY_LAST_ROUTE = QStringLiteral("navigation/last_route");
// These five keys are written only by _remember_device, after a connection when the
// remember-last-device preference is on; nothing in this file reads them back.
const QString KEY_LAST_DEVICE_ID = QStringLiteral("connection/last_device/id");
const QString KEY_LAST_DEVICE_MODEL = QStringLiteral("connection/last_device/model");
const QString KEY_LAST_DEVICE_TRANSPORT = QStringLiteral("connection/last_device/transport");
const QString KEY_LAST_DEVICE_PORT = QStringLiteral("connection/last_device/port");
const QString KEY_LAST_DEVICE_SEEN_AT = QStringLiteral("connection/last_device/seen_at");

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

// Both conditions are needed for "ok": for example, a device that is connected and in config mode
// but whose Status section is not live at `now` gives "warn". Without a connection, the result is
// "neutral" whatever else the state holds.
QString connection_dot_key(const DeviceState &state, double now)
{
    if (!state.connection.connected)
        return QStringLiteral("neutral");
    return state.is_config_mode() && state.is_live(Section::Status, now) ? QStringLiteral("ok")
                                                                         : QStringLiteral("warn");
}

// Any key other than "ok" or "warn", "neutral" included, gives the no-device text.
QString connection_dot_text(const QString &key)
{
    if (key == QLatin1String("ok"))
        return QStringLiteral("Cihaz bağlı ve konfigürasyon modunda");
    if (key == QLatin1String("warn"))
        return QStringLiteral("Cihaz bağlı, konfigürasyon modunda değil");
    return QStringLiteral("Bağlı cihaz yok");
}

// ---------------------------------------------------------------- construction

MainWindow::MainWindow(QWidget *parent) : MainWindow(NAV_ITEMS, parent) {}

// The order of steps matters: pages are added to _chrome.stack, so the chrome must exist first,
// and _start navigates, which needs the pages and their navigation buttons.
MainWindow::MainWindow(const QList<NavItem> &routes, QWidget *parent) : QWidget(parent), _routes(routes)
{
    setObjectName(QStringLiteral("root"));
    setWindowTitle(QStringLiteral("Tolvane"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::ClickFocus);

    _create_shared_objects();
    _build_chrome();
    _build_pages();

    // Size for the primary screen's available area, centred on it.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const QSize size = window_size_for(area.width(), area.height());
        resize(size);
        move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    } else {
        resize(BASE_SIZE);
    }
    setMinimumSize(640, 420);

    _start();
}

MainWindow::~MainWindow()
{
    // The timer is stopped before the pages it refreshes are deleted.
    _refresh_timer.stop();
    // Pages go first: they hold the service, the registry and the formatter,
    // which would otherwise be destroyed before them (creation order).
    delete _chrome.stack;
    _chrome.stack = nullptr;
    // _pages still held pointers into the deleted stack; clearing it leaves no dangling entries.
    _pages.clear();
    // Deleting the registry here puts it after the pages but before the service, which QObject
    // deletes later as a child of this window.
    delete _lora_registry;
    _lora_registry = nullptr;
    // The global formatter is cleared only while it still points at this window's formatter.
    if (formatter() == _units)
        set_formatter(nullptr);
}

void MainWindow::_create_shared_objects()
{
    // In this order; every page gets them through its context.
    _settings_store = new QSettings(key(SETTINGS_ORGANISATION), key(SETTINGS_APPLICATION), this);
    _app_settings = new AppSettings(_settings_store, this);
    _language_manager = new LanguageManager(_app_settings->text(key(KEY_LANGUAGE)), this);
    _units = new UnitFormatter(_app_settings, _language_manager, this);
    set_formatter(_units);
    _service = new DeviceService(this);
    // What a connection does on its own follows the preferences, read at
    // each connection: the clock page's sync switch and auto-reconnect.
    _service->set_connection_options_source([store = _settings_store, prefs = _app_settings] {
        ConnectionOptions options;
        options.sync_clock =
            store->value(key(KEY_CLOCK_PC_SYNC_ON_CONNECT), QStringLiteral("true")).toString() ==
            QLatin1String("true");
        options.auto_reconnect = prefs->flag(key(KEY_AUTO_RECONNECT));
        return options;
    });
    _lora_registry = new LoRaDeviceRegistry(_service, this);
    // The context is built last so that every pointer in it is already set.
    _context =
        PageContext{_service, _language_manager, _app_settings, _units, _lora_registry, _settings_store};
}

void MainWindow::_build_pages()
{
    // _pages is keyed by route, so a duplicated route would replace the earlier map entry,
    // although both pages would still be added to the stack.
    for (const NavItem &item : _routes) {
        // A route without a factory shows its title until its page exists.
        BasePage *page = item.factory ? item.factory(_context) : new PlaceholderPage(_context, item.label);
        _pages.insert(item.route, page);
        // A page that asks to navigate goes through the same guarded _go as the sidebar.
        connect(page, &BasePage::navigate, this, &MainWindow::navigate);
        _chrome.stack->addWidget(page);
    }
}

void MainWindow::_start()
{
    // A device's readings refresh the page as they come; the timer refreshes
    // it only after a pause in them (ages, a lost link), so a connected page
    // is not refreshed half as often again for nothing.
    const auto refresh_now = [this] {
        // Restarting an active timer pushes its next timeout a full interval away. With readings
        // every 200 ms, the 500 ms timer never fires; after the last reading, it fires 500 ms
        // later.
        if (_refresh_timer.isActive())
            _refresh_timer.start();
        refresh_active();
    };
    connect(_service, &DeviceService::stateUpdated, this, refresh_now);
    connect(_service, &DeviceService::writeFinished, this, refresh_now);
    connect(_service, &DeviceService::connectionChanged, this, &MainWindow::_on_connection_changed);
    connect(_app_settings, &AppSettings::changed, this, &MainWindow::_on_preference_changed);

    // The theme is applied before the first navigation, so the first page shown already has the
    // palette.
    apply_theme(_app_settings->text(key(KEY_THEME)));

    // Utility routes are never stored as the last route, but the startup-route preference could
    // still name one, so the check below rejects them as well.
    QString initial;
    if (_app_settings->flag(key(KEY_REMEMBER_LAST)))
        initial = _settings_store->value(KEY_LAST_ROUTE, kConnection).toString();
    else
        initial = _app_settings->text(key(KEY_STARTUP_ROUTE));
    if (!_is_route(initial) || UTILITY_ROUTES.contains(initial))
        initial = kConnection;
    _go(initial);

    apply_translation(_language_manager, this);

    // The sidebar opens without animation, and only when both the remember flag and the stored
    // expanded state are true.
    if (_app_settings->flag(key(KEY_SIDEBAR_REMEMBER)) &&
        _settings_store->value(key(KEY_SIDEBAR_EXPANDED), false).toBool())
        set_sidebar_expanded(true, false);

    // _auto_scan itself does nothing if a device is already connected by the time it runs.
    if (_app_settings->flag(key(KEY_AUTO_SCAN)))
        QTimer::singleShot(AUTO_SCAN_DELAY_MS, this, &MainWindow::_auto_scan);

    _refresh_timer.setInterval(REFRESH_INTERVAL_MS);
    connect(&_refresh_timer, &QTimer::timeout, this, &MainWindow::refresh_active);
    _refresh_timer.start();
}

// ---------------------------------------------------------------- navigation

bool MainWindow::_is_route(const QString &route) const
{
    return _pages.contains(route);
}

// Reads the route table rather than _pages, so a route missing from the table counts as closed.
bool MainWindow::_allowed_with_ground_station(const QString &route) const
{
    return std::any_of(_routes.begin(), _routes.end(),
                       [&](const NavItem &n) { return n.route == route && n.ground_station; });
}

BasePage *MainWindow::current_page() const
{
    return _pages.value(_route, nullptr);
}

void MainWindow::_go(const QString &requested)
{
    // Checks run in this order: an unknown route becomes the connection route, then the guard is
    // applied, then the page showing is asked whether it can be left. A refusal re-checks the
    // current route's button so the sidebar marks the page still showing.
    const QString route = _is_route(requested) ? requested : kConnection;
    BasePage *page = _pages.value(route);
    BasePage *showing = current_page();
    if (_guard_model == GROUND_STATION_MODEL && !_allowed_with_ground_station(route)) {
        // The route is closed while a ground station is connected.
        if (NavigationButton *b = _chrome.nav_buttons.value(_route))
            b->setChecked(true);
        return;
    }
    // The page is asked only when leaving it for a different page; choosing the current route
    // again simply refreshes it.
    if (showing && showing != page && !showing->can_navigate_away()) {
        if (NavigationButton *b = _chrome.nav_buttons.value(_route))
            b->setChecked(true);
        return;
    }
    _route = route;
    _chrome.stack->show_page(page);
    _chrome.nav_buttons.value(route)->setChecked(true);
    page->refresh();
    page->fit_canvas_to_viewport();
    // Keeping utility routes out of storage means they never come back as the start route.
    if (!UTILITY_ROUTES.contains(route))
        _settings_store->setValue(KEY_LAST_ROUTE, route);
    update_status();
    apply_translation(_language_manager, this);
    // The indicator move is deferred with a zero-length timer to the event loop's next pass, after
    // the new page has been shown.
    QTimer::singleShot(0, this, [this] { move_indicator(true); });
}

void MainWindow::refresh_active()
{
    BasePage *page = current_page();
    if (!page)
        return;
    page->refresh();
    page->fit_canvas_to_viewport();
    update_status();
    // Unlike _go, this pass covers only the page, the top bar and the sidebar, not the whole
    // window.
    apply_translation(_language_manager, page);
    apply_translation(_language_manager, _chrome.topbar);
    apply_translation(_language_manager, _chrome.sidebar);
}

// ---------------------------------------------------------------- status

void MainWindow::update_status()
{
    const DeviceState state = _service->snapshot();
    // Unsent configuration edits of any page (or card) on this device.
    _chrome.dirty_pill->setVisible(ConfigEditor::any_unsent(state));
    const QString dot = connection_dot_key(state, steady_seconds());
    // The stylesheet is rebuilt only when the key changes, or when the dot has no stylesheet yet.
    // apply_theme clears _dot_key to force a rebuild with new colours, and grey is used when the
    // palette has no colour for the key.
    if (dot != _dot_key || _chrome.connection_dot->styleSheet().isEmpty()) {
        _dot_key = dot;
        const QColor color = palette_color(_palette, dot, QColor(0x88, 0x88, 0x88));
        _chrome.connection_dot->setStyleSheet(
            QStringLiteral("background: %1; border: none; border-radius: 3px;").arg(color.name()));
        _chrome.connection_dot->setToolTip(connection_dot_text(dot));
    }
}

void MainWindow::_on_connection_changed(bool connected)
{
    const QString connection = connected ? QStringLiteral("Bağlı") : QStringLiteral("Bağlı değil");
    _chrome.connection_text->setText(connection);
    // A connection that ends is an alert; one that is made is news.
    const bool lost = !connected && !_chrome.connection_text->accessibleName().isEmpty() &&
                      _chrome.connection_text->property("_was_connected").toBool();
    _chrome.connection_text->setProperty("_was_connected", connected);
    announce(_chrome.connection_text, _language_manager->text(connection), lost);
    const DeviceState state = _service->snapshot();
    if (connected && _app_settings->flag(key(KEY_REMEMBER_LAST_DEVICE)))
        _remember_device();
    // The guard follows the snapshot's own connected flag rather than the signal argument; passing
    // model 0 lifts it.
    apply_model_guard(state.connection.connected ? state.info.model : 0);
    update_status();
}

void MainWindow::_remember_device()
{
    const DeviceState state = _service->snapshot();
    _settings_store->setValue(KEY_LAST_DEVICE_ID, state.info.device_id);
    _settings_store->setValue(KEY_LAST_DEVICE_MODEL, state.info.model_name);
    _settings_store->setValue(KEY_LAST_DEVICE_TRANSPORT, state.connection.transport);
    _settings_store->setValue(KEY_LAST_DEVICE_PORT, state.connection.port);
    _settings_store->setValue(KEY_LAST_DEVICE_SEEN_AT, now_stamp());
}

void MainWindow::apply_model_guard(int model)
{
    _guard_model = model;
    const bool ground_station = model == GROUND_STATION_MODEL;
    for (const NavItem &item : _routes) {
        NavigationButton *b = _chrome.nav_buttons.value(item.route);
        const bool allowed = !ground_station || item.ground_station;
        b->setEnabled(allowed);
        b->setToolTip(allowed ? _language_manager->text(item.label) : GANTREL_ONLY_TOOLTIP);
        // Assistive technology hears why a closed route does nothing.
        b->setAccessibleDescription(allowed ? QString() : GANTREL_ONLY_TOOLTIP);
    }
    // _guard_model is already set, so _go applies the guard to the connection route too and moves
    // only if that route is open to ground stations.
    if (ground_station && !_allowed_with_ground_station(_route))
        _go(kConnection);
}

void MainWindow::_auto_scan()
{
    if (_service->snapshot().connection.connected)
        return;
    // The cast fails for a placeholder page, in which case no scan happens.
    if (auto *connection = qobject_cast<ConnectionPage *>(_pages.value(kConnection)))
        connection->scan_ports();
}

// ---------------------------------------------------------------- theme and language

void MainWindow::apply_theme(const QString &mode)
{
    _palette = resolve(mode);
    // Updates stay off while the stylesheet and the page palettes change, so the window repaints
    // once at the end.
    setUpdatesEnabled(false);
    setStyleSheet(build_qss(_palette));
    _retint_chrome();
    for (BasePage *page : std::as_const(_pages))
        page->attach_palette(_palette);
    // Clearing the key makes update_status restyle the dot with the new palette.
    _dot_key.clear();
    update_status();
    setUpdatesEnabled(true);
}

void MainWindow::toggle_theme()
{
    // Any palette name other than "dark" leads to dark.
    const QString next =
        _palette.name() == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
    bool stored = false;
    try {
        stored = _app_settings->set_value(key(KEY_THEME), next);
    } catch (const StorageError &) {
        stored = false;
    }
    // A stored change is applied by the preference handler.
    if (!stored)
        apply_theme(next);
}

// The language switch reaches the manager even when storing fails. While the guard is active, it
// is rerun so the button tooltips take the new language.
void MainWindow::set_language(const QString &language)
{
    const QString lang = normalized_language(language);
    try {
        _app_settings->set_value(key(KEY_LANGUAGE), lang);
    } catch (const StorageError &) {
        // The switch still applies for this run.
    }
    _language_manager->set_language(lang);
    _relabel_navigation();
    if (_guard_model == GROUND_STATION_MODEL)
        apply_model_guard(_guard_model);
    _update_window_buttons();
    refresh_active();
    apply_translation(_language_manager, this);
}

void MainWindow::_on_preference_changed(const QString &changed, const QVariant &value)
{
    // Only these three keys are handled here; any other preference change is ignored.
    if (changed == QLatin1String(KEY_THEME)) {
        apply_theme(value.toString());
    } else if (changed == QLatin1String(KEY_LANGUAGE)) {
        if (value.toString() != _language_manager->language())
            set_language(value.toString());
    } else if (changed == QLatin1String(KEY_SIDEBAR_REMEMBER)) {
        if (value.toBool())
            _settings_store->setValue(key(KEY_SIDEBAR_EXPANDED), _expanded);
    }
}

// ---------------------------------------------------------------- window events

void MainWindow::closeEvent(QCloseEvent *event)
{
    // The flag makes the shutdown run once, even if another close event arrives; the event is
    // always accepted.
    if (!_shutdown_done) {
        _shutdown_done = true;
        _refresh_timer.stop();
        _lora_registry->shutdown();
        _service->disconnect();
    }
    event->accept();
}

// ---------------------------------------------------------------- diagnostics

QString MainWindow::geometry_report() const
{
    // The report uses whichever widget the page stack currently shows.
    return tolvane::geometry_report(this, _chrome.stack->currentWidget());
}

} // namespace tolvane
