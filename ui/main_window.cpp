#include "ui/main_window.h"

#include "core/device_service.h"
#include "core/health.h"
#include "core/state.h"
#include "prefs/app_settings.h"
#include "text/i18n.h"
#include "ui/translation_pass.h"
#include "lora/lora_devices.h"
#include "ui/pages/about.h"
#include "ui/pages/base.h"
#include "ui/pages/connection.h"
#include "ui/pages/placeholder.h"
#include "ui/pages/settings.h"
#include "ui/resources.h"
#include "text/units.h"
#include "ui/widgets/components.h"
#include "ui/window_chrome.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMetaObject>
#include <QPropertyAnimation>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace tolvane {

const QList<NavItem> NAV_ITEMS = {
    {QStringLiteral("connection"), QStringLiteral("Bağlantı"), QStringLiteral("plug-zap")},
    {QStringLiteral("configuration"), QStringLiteral("Konfigürasyon"), QStringLiteral("sliders-horizontal")},
    {QStringLiteral("sensors"), QStringLiteral("Sensörler"), QStringLiteral("activity")},
    {QStringLiteral("gnss"), QStringLiteral("GNSS"), QStringLiteral("satellite")},
    {QStringLiteral("lora"), QStringLiteral("LoRa"), QStringLiteral("radio-tower")},
    {QStringLiteral("battery"), QStringLiteral("Batarya"), QStringLiteral("battery-medium")},
    {QStringLiteral("logs"), QStringLiteral("Uçuş Kayıtları"), QStringLiteral("rocket")},
    {QStringLiteral("settings"), QStringLiteral("Ayarlar"), QStringLiteral("settings")},
    {QStringLiteral("about"), QStringLiteral("Hakkında"), QStringLiteral("info")},
};

const QStringList UTILITY_ROUTES = {QStringLiteral("settings"), QStringLiteral("about")};
const QStringList GANTREL_ROUTES = {QStringLiteral("connection"), QStringLiteral("lora"),
                                    QStringLiteral("settings"), QStringLiteral("about")};
const QString GANTREL_ONLY_TOOLTIP =
    QStringLiteral("Bu ekran yalnız Halvek uçuş bilgisayarı içindir (bağlı cihaz: Gantrel).");

namespace {

const QString kConnection = QStringLiteral("connection");

bool is_route(const QString &route)
{
    return std::any_of(NAV_ITEMS.begin(), NAV_ITEMS.end(),
                       [&](const NavItem &n) { return n.route == route; });
}

} // namespace

QString connection_dot_key(const QString &route, const DeviceState &state, int lora_ready_devices, double now)
{
    const bool connected = state.connection.connected;
    if (route == QLatin1String("lora"))
        return lora_ready_devices > 0 ? QStringLiteral("ok") : QStringLiteral("neutral");
    if (route == QLatin1String("battery")) {
        if (connected && state.battery.last_update != 0.0) {
            if (state.battery.soc_percent <= BATT_CRITICAL_SOC)
                return QStringLiteral("crit");
            if (state.battery.soc_percent <= BATT_LOW_SOC || now - state.battery.last_update > 3.0)
                return QStringLiteral("warn");
            return QStringLiteral("ok");
        }
        return QStringLiteral("neutral");
    }
    if (route == QLatin1String("logs"))
        return connected ? QStringLiteral("ok") : QStringLiteral("neutral");
    if (connected)
        return state.is_config_mode() ? QStringLiteral("ok") : QStringLiteral("warn");
    return QStringLiteral("crit");
}

// ---------------------------------------------------------------- construction

MainWindow::MainWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("root"));
    setWindowTitle(QStringLiteral("Tolvane"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setFocusPolicy(Qt::ClickFocus);

    // Shared objects, in this order.
    settings_store = new QSettings(QStringLiteral("Ostrik"), QStringLiteral("Tolvane"), this);
    app_settings = new AppSettings(settings_store, this);
    language_manager = new LanguageManager(app_settings->text(QStringLiteral("language")), this);
    units = new UnitFormatter(app_settings, language_manager, this);
    set_formatter(units);
    service = new DeviceService(this);
    lora_registry = new LoRaDeviceRegistry(service, this);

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
    refresh_timer.stop();
    // Pages go first: they hold the service, the registry and the formatter,
    // which would otherwise be destroyed before them (creation order).
    delete stack;
    stack = nullptr;
    pages.clear();
    delete lora_registry;
    lora_registry = nullptr;
    if (formatter() == units)
        set_formatter(nullptr);
}

void MainWindow::_build_chrome()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Top bar.
    topbar = new ShellTopBar(this);
    topbar->setFixedHeight(SIZES.topbar);
    auto *top = new QHBoxLayout(topbar);
    top->setContentsMargins(16, 0, 16, 0);
    top->setSpacing(12);
    brand = new BrandHeader(topbar);
    brand->setObjectName(QStringLiteral("topbarBrand"));
    brand->setFixedSize(224, 44);
    top->addWidget(brand);
    top->addStretch(1);
    dirty_pill = new StatusPill(QStringLiteral("Kaydedilmemiş"), QStringLiteral("warn"), topbar);
    dirty_pill->setObjectName(QStringLiteral("topbarDirtyPill"));
    dirty_pill->setMaximumWidth(148);
    dirty_pill->setFixedHeight(26);
    dirty_pill->setToolTip(QStringLiteral("Konfigürasyonda cihaza gönderilmemiş değişiklikler var"));
    dirty_pill->hide();
    top->addWidget(dirty_pill);
    topbar_divider = new QFrame(topbar);
    topbar_divider->setObjectName(QStringLiteral("topbarDivider"));
    topbar_divider->setFixedSize(1, 28);
    top->addWidget(topbar_divider);
    theme_button = new WindowControlButton(QStringLiteral("light"), topbar);
    theme_button->setToolTip(QStringLiteral("Temayı değiştir"));
    theme_button->setAccessibleName(QStringLiteral("Temayı değiştir"));
    minimize_button = new WindowControlButton(QStringLiteral("minimize"), topbar);
    minimize_button->setToolTip(QStringLiteral("Pencereyi küçült"));
    minimize_button->setAccessibleName(QStringLiteral("Pencereyi küçült"));
    maximize_button = new WindowControlButton(QStringLiteral("maximize"), topbar);
    close_button = new WindowControlButton(QStringLiteral("close"), topbar);
    close_button->setToolTip(QStringLiteral("Pencereyi kapat"));
    close_button->setAccessibleName(QStringLiteral("Pencereyi kapat"));
    for (WindowControlButton *b : {theme_button, minimize_button, maximize_button, close_button}) {
        top->addWidget(b);
        b->set_icon_painter(
            [this, b](bool hovered) { return _window_icon(b->property("iconKind").toString(), hovered); });
    }
    connect(theme_button, &QPushButton::clicked, this, &MainWindow::toggle_theme);
    connect(minimize_button, &QPushButton::clicked, this, &QWidget::showMinimized);
    connect(maximize_button, &QPushButton::clicked, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);
    _update_window_buttons();
    outer->addWidget(topbar);

    // Sidebar and page stack.
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar = new SidebarPanel(this);
    auto *side = new QVBoxLayout(sidebar);
    side->setContentsMargins(16, 12, 16, 16);
    side->setSpacing(4);
    menu_button = new QPushButton(sidebar);
    menu_button->setObjectName(QStringLiteral("sidebarMenu"));
    menu_button->setFixedHeight(44);
    menu_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    menu_button->setCursor(Qt::PointingHandCursor);
    menu_button->setFocusPolicy(Qt::TabFocus);
    menu_button->setIconSize(QSize(18, 18));
    menu_button->setProperty("expanded", QStringLiteral("false"));
    menu_button->setToolTip(QStringLiteral("Menüyü genişlet"));
    menu_button->setAccessibleName(QStringLiteral("Menüyü genişlet"));
    connect(menu_button, &QPushButton::clicked, this, &MainWindow::toggle_sidebar);
    side->addWidget(menu_button);

    nav_group = new QButtonGroup(this);
    nav_group->setExclusive(true);
    for (const NavItem &item : NAV_ITEMS) {
        auto *b = new NavigationButton(item.route, sidebar);
        b->setToolTip(item.label);
        nav_group->addButton(b);
        nav_buttons.insert(item.route, b);
        side->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, route = item.route] { _go(route); });
    }
    side->addStretch(1);

    connection_footer = new QFrame(sidebar);
    connection_footer->setObjectName(QStringLiteral("connectionFooter"));
    auto *foot = new QHBoxLayout(connection_footer);
    foot->setContentsMargins(10, 10, 10, 2);
    foot->setSpacing(8);
    connection_dot = new QLabel(connection_footer);
    connection_dot->setObjectName(QStringLiteral("connectionDot"));
    connection_dot->setFixedSize(7, 7);
    connection_text = new QLabel(QStringLiteral("Bağlı değil"), connection_footer);
    connection_text->setObjectName(QStringLiteral("connectionText"));
    connection_text->hide();
    foot->addWidget(connection_dot, 0, Qt::AlignVCenter);
    foot->addWidget(connection_text, 1);
    side->addWidget(connection_footer);

    indicator = new QFrame(sidebar);
    indicator->setObjectName(QStringLiteral("navIndicator"));
    indicator->hide();
    _indicator_anim = new QPropertyAnimation(indicator, "geometry", this);
    _indicator_anim->setDuration(INDICATOR_ANIMATION_MS);
    _indicator_anim->setEasingCurve(QEasingCurve::OutCubic);

    sidebar->set_sidebar_width(SIZES.sidebar_compact);
    _sidebar_anim = new QPropertyAnimation(sidebar, "sidebarWidth", this);
    _sidebar_anim->setDuration(SIDEBAR_ANIMATION_MS);
    _sidebar_anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(sidebar, &SidebarPanel::widthStepped, this, [this] {
        if (_sidebar_anim->state() == QAbstractAnimation::Running)
            move_indicator(false);
    });

    stack = new PageStack(this);
    row->addWidget(sidebar);
    row->addWidget(stack, 1);
    outer->addLayout(row, 1);

    // Resize areas: edges, then corners.
    const Qt::Edges edges[8] = {Qt::TopEdge,
                                Qt::BottomEdge,
                                Qt::LeftEdge,
                                Qt::RightEdge,
                                Qt::TopEdge | Qt::LeftEdge,
                                Qt::TopEdge | Qt::RightEdge,
                                Qt::BottomEdge | Qt::LeftEdge,
                                Qt::BottomEdge | Qt::RightEdge};
    for (Qt::Edges e : edges)
        resize_handles << new WindowResizeHandle(e, this);
}

void MainWindow::_build_pages()
{
    for (const NavItem &item : NAV_ITEMS) {
        BasePage *page = nullptr;
        if (item.route == QLatin1String("connection")) {
            page = new ConnectionPage(service);
        } else if (item.route == QLatin1String("about")) {
            page = new AboutPage(service);
        } else if (item.route == QLatin1String("settings")) {
            auto *settings_page = new SettingsPage(service, settings_store, app_settings);
            settings_page->attach_units(units);
            page = settings_page;
        } else {
            // Routes whose page is not built yet show their title.
            page = new PlaceholderPage(service, item.label);
        }
        page->language_manager = language_manager;
        page->app_settings = app_settings;
        page->units = units;
        pages.insert(item.route, page);
        stack->addWidget(page);
    }
}

void MainWindow::_start()
{
    connect(service, &DeviceService::stateUpdated, this, &MainWindow::refresh_active);
    connect(service, &DeviceService::writeFinished, this, &MainWindow::refresh_active);
    connect(service, &DeviceService::connectionChanged, this, &MainWindow::_on_connection_changed);
    connect(app_settings, &AppSettings::changed, this, &MainWindow::_on_preference_changed);

    apply_theme(app_settings->text(QStringLiteral("theme")));

    QString initial;
    if (app_settings->flag(QStringLiteral("navigation/remember_last")))
        initial = settings_store->value(QStringLiteral("navigation/last_route"), kConnection).toString();
    else
        initial = app_settings->text(QStringLiteral("navigation/startup_route"));
    if (!is_route(initial) || UTILITY_ROUTES.contains(initial))
        initial = kConnection;
    _go(initial);

    apply_translation(language_manager, this);

    if (app_settings->flag(QStringLiteral("navigation/sidebar_remember")) &&
        settings_store->value(QStringLiteral("navigation/sidebar_expanded"), false).toBool())
        set_sidebar_expanded(true, false);

    if (app_settings->flag(QStringLiteral("connection/auto_scan")))
        QTimer::singleShot(AUTO_SCAN_DELAY_MS, this, &MainWindow::_auto_scan);

    refresh_timer.setInterval(REFRESH_INTERVAL_MS);
    connect(&refresh_timer, &QTimer::timeout, this, &MainWindow::refresh_active);
    refresh_timer.start();
}

// ---------------------------------------------------------------- navigation

BasePage *MainWindow::current_page() const
{
    return pages.value(_route, nullptr);
}

void MainWindow::_go(const QString &requested)
{
    const QString route = is_route(requested) ? requested : kConnection;
    BasePage *page = pages.value(route);
    BasePage *showing = current_page();
    if (_guard_model == DEVICE_MODEL_GANTREL && !GANTREL_ROUTES.contains(route)) {
        // The route is closed while a ground station is connected.
        if (NavigationButton *b = nav_buttons.value(_route))
            b->setChecked(true);
        return;
    }
    if (showing && showing != page && !showing->can_navigate_away()) {
        if (NavigationButton *b = nav_buttons.value(_route))
            b->setChecked(true);
        return;
    }
    _route = route;
    stack->show_page(page);
    nav_buttons.value(route)->setChecked(true);
    page->refresh();
    page->fit_canvas_to_viewport();
    if (!UTILITY_ROUTES.contains(route))
        settings_store->setValue(QStringLiteral("navigation/last_route"), route);
    update_status();
    apply_translation(language_manager, this);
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
    apply_translation(language_manager, page);
    apply_translation(language_manager, topbar);
    apply_translation(language_manager, sidebar);
}

// ---------------------------------------------------------------- sidebar

void MainWindow::set_sidebar_expanded(bool expanded, bool animate)
{
    const int target = expanded ? SIZES.sidebar : SIZES.sidebar_compact;
    if (!animate)
        _sidebar_anim->stop();
    if (expanded == _expanded) {
        if (!animate)
            sidebar->set_sidebar_width(target);
        return;
    }
    _expanded = expanded;
    connection_text->setVisible(expanded);
    _relabel_navigation();
    menu_button->setProperty("expanded", expanded ? QStringLiteral("true") : QStringLiteral("false"));
    repolish(menu_button);
    for (NavigationButton *b : nav_buttons) {
        b->set_compact(!expanded);
        repolish(b);
    }
    if (!animate) {
        sidebar->set_sidebar_width(target);
        QTimer::singleShot(0, this, [this] { move_indicator(false); });
        return;
    }
    _sidebar_anim->stop();
    _sidebar_anim->setStartValue(sidebar->sidebar_width());
    _sidebar_anim->setEndValue(target);
    _sidebar_anim->start();
}

void MainWindow::toggle_sidebar()
{
    set_sidebar_expanded(!_expanded, true);
    if (app_settings->flag(QStringLiteral("navigation/sidebar_remember")))
        settings_store->setValue(QStringLiteral("navigation/sidebar_expanded"), _expanded);
}

void MainWindow::_relabel_navigation()
{
    const QString menu_tip = language_manager->text(_expanded ? QStringLiteral("Menüyü daralt")
                                                              : QStringLiteral("Menüyü genişlet"));
    menu_button->setToolTip(menu_tip);
    menu_button->setAccessibleName(menu_tip);
    for (const NavItem &item : NAV_ITEMS) {
        NavigationButton *b = nav_buttons.value(item.route);
        const QString label = language_manager->text(item.label);
        b->setText(_expanded ? label : QString());
        if (b->isEnabled())
            b->setToolTip(label);
    }
}

void MainWindow::move_indicator(bool animate)
{
    QAbstractButton *b = nav_group->checkedButton();
    if (!b)
        return;
    const QPoint top_left = b->mapTo(sidebar, QPoint(0, 0));
    const QRect target(0, top_left.y() + 5, INDICATOR_WIDTH, std::max(18, b->height() - 10));
    if (indicator->isHidden() || !animate) {
        _indicator_anim->stop();
        indicator->setGeometry(target);
        indicator->show();
        indicator->raise();
        return;
    }
    _indicator_anim->stop();
    _indicator_anim->setStartValue(indicator->geometry());
    _indicator_anim->setEndValue(target);
    _indicator_anim->start();
}

// ---------------------------------------------------------------- status

void MainWindow::update_status()
{
    const DeviceState state = service->snapshot();
    dirty_pill->setVisible(state.config_dirty);
    const int lora_ready = _route == QLatin1String("lora") ? lora_registry->ready_count() : 0;
    const QString key = connection_dot_key(_route, state, lora_ready, now_stamp());
    if (key != _dot_key || connection_dot->styleSheet().isEmpty()) {
        _dot_key = key;
        const QColor color = palette_color(_palette, key, QColor(0x88, 0x88, 0x88));
        connection_dot->setStyleSheet(
            QStringLiteral("background: %1; border: none; border-radius: 3px;").arg(color.name()));
    }
}

void MainWindow::_on_connection_changed(bool connected)
{
    connection_text->setText(connected ? QStringLiteral("Bağlı") : QStringLiteral("Bağlı değil"));
    const DeviceState state = service->snapshot();
    if (connected && app_settings->flag(QStringLiteral("connection/remember_last_device")))
        _remember_device();
    apply_model_guard(state.connection.connected ? state.info.model : 0);
    update_status();
}

void MainWindow::_remember_device()
{
    const DeviceState state = service->snapshot();
    settings_store->setValue(QStringLiteral("connection/last_device/id"), state.info.device_id);
    settings_store->setValue(QStringLiteral("connection/last_device/model"), state.info.model_name);
    settings_store->setValue(QStringLiteral("connection/last_device/transport"), state.connection.transport);
    settings_store->setValue(QStringLiteral("connection/last_device/port"), state.connection.port);
    settings_store->setValue(QStringLiteral("connection/last_device/seen_at"), now_stamp());
}

void MainWindow::apply_model_guard(int model)
{
    _guard_model = model;
    const bool gantrel = model == DEVICE_MODEL_GANTREL;
    for (const NavItem &item : NAV_ITEMS) {
        NavigationButton *b = nav_buttons.value(item.route);
        const bool allowed = !gantrel || GANTREL_ROUTES.contains(item.route);
        b->setEnabled(allowed);
        b->setToolTip(allowed ? language_manager->text(item.label) : GANTREL_ONLY_TOOLTIP);
    }
    if (gantrel && !GANTREL_ROUTES.contains(_route))
        _go(kConnection);
}

void MainWindow::_auto_scan()
{
    if (service->snapshot().connection.connected)
        return;
    QObject *page = pages.value(kConnection);
    if (page && page->metaObject()->indexOfMethod("scan_ports()") >= 0)
        QMetaObject::invokeMethod(page, "scan_ports");
}

// ---------------------------------------------------------------- theme and language

void MainWindow::apply_theme(const QString &mode)
{
    _palette = resolve(mode);
    const QString theme = palette_theme_name(_palette);
    setUpdatesEnabled(false);
    setStyleSheet(build_qss(_palette));
    for (const NavItem &item : NAV_ITEMS)
        nav_buttons.value(item.route)->setIcon(navigation_icon(item.icon, theme));
    menu_button->setIcon(themed_icon(QStringLiteral("menu"), theme));
    _update_window_buttons();
    brand->attach_palette(_palette);
    dirty_pill->attach_palette(_palette);
    for (BasePage *page : pages)
        page->attach_palette(_palette);
    _dot_key.clear();
    update_status();
    setUpdatesEnabled(true);
}

void MainWindow::toggle_theme()
{
    const QString next =
        _palette.name() == QLatin1String("dark") ? QStringLiteral("light") : QStringLiteral("dark");
    bool stored = false;
    try {
        stored = app_settings->set_value(QStringLiteral("theme"), next);
    } catch (const StorageError &) {
        stored = false;
    }
    // A stored change is applied by the preference handler.
    if (!stored)
        apply_theme(next);
}

void MainWindow::set_language(const QString &language)
{
    const QString lang = (language == QLatin1String("en")) ? QStringLiteral("en") : QStringLiteral("tr");
    try {
        app_settings->set_value(QStringLiteral("language"), lang);
    } catch (const StorageError &) {
        // The switch still applies for this run.
    }
    language_manager->set_language(lang);
    _relabel_navigation();
    if (_guard_model == DEVICE_MODEL_GANTREL)
        apply_model_guard(_guard_model);
    _update_window_buttons();
    refresh_active();
    apply_translation(language_manager, this);
}

void MainWindow::_on_preference_changed(const QString &key, const QVariant &value)
{
    if (key == QLatin1String("theme")) {
        apply_theme(value.toString());
    } else if (key == QLatin1String("language")) {
        if (value.toString() != language_manager->language())
            set_language(value.toString());
    } else if (key == QLatin1String("navigation/sidebar_remember")) {
        if (value.toBool())
            settings_store->setValue(QStringLiteral("navigation/sidebar_expanded"), _expanded);
    }
}

// ---------------------------------------------------------------- window buttons

QIcon MainWindow::_window_icon(const QString &kind, bool hovered) const
{
    const bool is_close = kind == QLatin1String("close");
    const QColor normal =
        is_close ? palette_color(_palette, QStringLiteral("crit"), QColor(0xC8, 0x3B, 0x43))
                 : palette_color(_palette, QStringLiteral("accent_border"), QColor(0x4E, 0x76, 0x94));
    const QColor hover =
        is_close ? normal : palette_color(_palette, QStringLiteral("text"), QColor(0x17, 0x22, 0x36));
    const double ratio = std::max(1.0, devicePixelRatioF());
    QIcon icon;
    icon.addPixmap(paint_window_icon(kind, hovered ? hover : normal, ratio), QIcon::Normal);
    icon.addPixmap(paint_window_icon(kind, hover, ratio), QIcon::Active);
    return icon;
}

void MainWindow::_update_window_buttons()
{
    // Theme button: a sun while the dark theme shows, a moon while the light one does.
    if (!_palette.isEmpty()) {
        const bool dark = _palette.name() == QLatin1String("dark");
        theme_button->setProperty("iconKind", dark ? QStringLiteral("light") : QStringLiteral("dark"));
        const QString tip = dark ? QStringLiteral("Açık temaya geç") : QStringLiteral("Koyu temaya geç");
        theme_button->setToolTip(tip);
        theme_button->setAccessibleName(tip);
    }
    const bool maximized = isMaximized();
    maximize_button->setProperty("iconKind",
                                 maximized ? QStringLiteral("restore") : QStringLiteral("maximize"));
    const QString max_tip =
        maximized ? QStringLiteral("Önceki boyuta dön") : QStringLiteral("Pencereyi büyüt");
    maximize_button->setToolTip(max_tip);
    maximize_button->setAccessibleName(max_tip);
    _refresh_window_icons();
}

void MainWindow::_refresh_window_icons()
{
    _icon_ratio = std::max(1.0, devicePixelRatioF());
    for (WindowControlButton *b : {theme_button, minimize_button, maximize_button, close_button})
        b->refresh_icon();
}

// ---------------------------------------------------------------- window events

void MainWindow::_place_resize_handles()
{
    const bool maximized = isMaximized();
    for (WindowResizeHandle *h : resize_handles) {
        h->setGeometry(WindowResizeHandle::placement(h->edges(), size()));
        h->setVisible(!maximized);
        h->raise();
    }
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place_resize_handles();
    QTimer::singleShot(0, this, [this] { move_indicator(false); });
}

void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        _place_resize_handles();
        _update_window_buttons();
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (QWindow *handle = windowHandle(); handle && !_screen_watch) {
        // Re-create the window-button icons when the window reaches a screen
        // of another scaling factor.
        _screen_watch = connect(handle, &QWindow::screenChanged, this, [this](QScreen *) {
            if (std::max(1.0, devicePixelRatioF()) != _icon_ratio)
                _refresh_window_icons();
        });
    }
    // Focus reaches the sidebar by Tab only: the window itself holds it at
    // first, so activation does not hand it to the menu button.
    if (!focusWidget() || focusWidget() == menu_button)
        setFocus(Qt::OtherFocusReason);
    if (std::max(1.0, devicePixelRatioF()) != _icon_ratio)
        _refresh_window_icons();
    _place_resize_handles();
    QTimer::singleShot(0, this, [this] { move_indicator(false); });
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!_shutdown_done) {
        _shutdown_done = true;
        refresh_timer.stop();
        lora_registry->shutdown();
        service->disconnect();
    }
    event->accept();
}

// ---------------------------------------------------------------- diagnostics

QString MainWindow::geometry_report() const
{
    QStringList lines;
    lines << QStringLiteral("dpr=%1 window=%2x%3")
                 .arg(QString::number(devicePixelRatioF()), QString::number(width()),
                      QString::number(height()));
    QWidget *page = stack->currentWidget();
    if (!page)
        return lines.join(QLatin1Char('\n'));
    const auto quote = [](const QString &text) {
        QString cut = text.left(40);
        cut.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        cut.replace(QLatin1Char('\''), QStringLiteral("\\'"));
        cut.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
        return QLatin1Char('\'') + cut + QLatin1Char('\'');
    };
    const QList<QWidget *> widgets = page->findChildren<QWidget *>();
    for (QWidget *w : widgets) {
        QString text;
        if (auto *label = qobject_cast<QLabel *>(w))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(w))
            text = button->text();
        const QPoint pos = w->mapTo(const_cast<MainWindow *>(this), QPoint(0, 0));
        lines
            << QStringLiteral("%1#%2 text=%3 x=%4 y=%5 w=%6 h=%7 visible=%8")
                   .arg(QString::fromLatin1(w->metaObject()->className()).remove(QStringLiteral("tolvane::")),
                        w->objectName().isEmpty() ? QStringLiteral("-") : w->objectName(), quote(text),
                        QString::number(pos.x()), QString::number(pos.y()), QString::number(w->width()),
                        QString::number(w->height()),
                        w->isVisible() ? QStringLiteral("True") : QStringLiteral("False"));
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace tolvane
