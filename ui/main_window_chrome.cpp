// The main window's chrome: building the top bar, the sidebar with its route
// buttons and the resize areas; the sidebar's expansion and indicator; the
// window buttons and their icons; the window's own events.

#include "ui/main_window.h"

#include "prefs/app_settings.h"
#include "prefs/settings_model.h"
#include "text/i18n.h"
#include "ui/resources.h"
#include "ui/widgets/components.h"
#include "ui/widgets/live_notice.h"
#include "ui/window_chrome.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace tolvane {

// ---------------------------------------------------------------- building

void MainWindow::_build_chrome()
{
    // The window's layout has no margins or spacing, so the top bar and the sidebar/page row sit
    // flush against the window edge and against each other. Only the row below takes stretch 1, so
    // extra height goes to the pages and never to the top bar.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    _build_top_bar();
    outer->addWidget(_chrome.topbar);

    // Sidebar and page stack.
    auto *row = new QHBoxLayout;
    // The sidebar comes first with no stretch and the page stack gets stretch 1, so the sidebar
    // keeps its own width while the stack takes the rest.
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _build_sidebar();
    _chrome.stack = new PageStack(this);
    row->addWidget(_chrome.sidebar);
    row->addWidget(_chrome.stack, 1);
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
    // The eight handles belong to no layout; _place_resize_handles positions them. It raises them
    // in this order, so the four corners end above the four edges where they overlap.
    for (Qt::Edges e : edges)
        _chrome.resize_handles << new WindowResizeHandle(e, this);
}

void MainWindow::_build_top_bar()
{
    ShellChrome &c = _chrome;
    c.topbar = new ShellTopBar(this);
    // From left to right the top bar holds the brand, a stretch, the dirty pill, the divider, then
    // the theme, minimize, maximize and close buttons. The stretch pushes everything after the
    // brand to the right edge.
    c.topbar->setFixedHeight(SIZES.topbar);
    auto *top = new QHBoxLayout(c.topbar);
    top->setContentsMargins(16, 0, 16, 0);
    top->setSpacing(12);
    c.brand = new BrandHeader(c.topbar);
    c.brand->setObjectName(QStringLiteral("topbarBrand"));
    c.brand->setFixedSize(224, 44);
    top->addWidget(c.brand);
    top->addStretch(1);
    c.dirty_pill = new StatusPill(QStringLiteral("Kaydedilmemiş"), QStringLiteral("warn"), c.topbar);
    c.dirty_pill->setObjectName(QStringLiteral("topbarDirtyPill"));
    c.dirty_pill->setMaximumWidth(148);
    c.dirty_pill->setFixedHeight(26);
    c.dirty_pill->setToolTip(QStringLiteral("Konfigürasyonda cihaza gönderilmemiş değişiklikler var"));
    // The unsaved-changes pill starts hidden; nothing in this file shows it.
    c.dirty_pill->hide();
    top->addWidget(c.dirty_pill);
    c.topbar_divider = new QFrame(c.topbar);
    c.topbar_divider->setObjectName(QStringLiteral("topbarDivider"));
    c.topbar_divider->setFixedSize(1, 28);
    top->addWidget(c.topbar_divider);
    c.theme_button = new WindowControlButton(QStringLiteral("light"), c.topbar);
    set_tooltip_and_name(c.theme_button, QStringLiteral("Temayı değiştir"));
    c.minimize_button = new WindowControlButton(QStringLiteral("minimize"), c.topbar);
    set_tooltip_and_name(c.minimize_button, QStringLiteral("Pencereyi küçült"));
    // The maximize button gets no tooltip here; _update_window_buttons gives it one that matches
    // the window state.
    c.maximize_button = new WindowControlButton(QStringLiteral("maximize"), c.topbar);
    c.close_button = new WindowControlButton(QStringLiteral("close"), c.topbar);
    set_tooltip_and_name(c.close_button, QStringLiteral("Pencereyi kapat"));
    for (WindowControlButton *b : {c.theme_button, c.minimize_button, c.maximize_button, c.close_button}) {
        top->addWidget(b);
        // The painter reads the button's "iconKind" property each time it runs, so it follows
        // whatever kind _update_window_buttons last set (sun or moon, maximize or restore).
        b->set_icon_painter(
            [this, b](bool hovered) { return _window_icon(b->property("iconKind").toString(), hovered); });
    }
    connect(c.theme_button, &QPushButton::clicked, this, &MainWindow::toggle_theme);
    connect(c.minimize_button, &QPushButton::clicked, this, &QWidget::showMinimized);
    // The button toggles by the window's current state, so it works the same whether the window
    // was maximized here, by the system or by double-clicking.
    connect(c.maximize_button, &QPushButton::clicked, this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    connect(c.close_button, &QPushButton::clicked, this, &QWidget::close);
    // This must run after all four buttons exist, because it sets their kinds and tooltips and
    // then refreshes every icon.
    _update_window_buttons();
}

void MainWindow::_build_sidebar()
{
    ShellChrome &c = _chrome;
    c.sidebar = new SidebarPanel(this);
    auto *side = new QVBoxLayout(c.sidebar);
    side->setContentsMargins(16, 12, 16, 16);
    side->setSpacing(4);
    c.menu_button = new QPushButton(c.sidebar);
    c.menu_button->setObjectName(QStringLiteral("sidebarMenu"));
    c.menu_button->setFixedHeight(44);
    c.menu_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    c.menu_button->setCursor(Qt::PointingHandCursor);
    c.menu_button->setFocusPolicy(Qt::TabFocus);
    c.menu_button->setIconSize(QSize(18, 18));
    // "expanded" is kept as the string "false" or "true"; set_sidebar_expanded flips it as a
    // string in the same way.
    c.menu_button->setProperty("expanded", QStringLiteral("false"));
    set_tooltip_and_name(c.menu_button, QStringLiteral("Menüyü genişlet"));
    connect(c.menu_button, &QPushButton::clicked, this, &MainWindow::toggle_sidebar);
    side->addWidget(c.menu_button);

    c.nav_group = new QButtonGroup(this);
    // An exclusive group has at most one checked button, and move_indicator follows that one.
    c.nav_group->setExclusive(true);
    for (const NavItem &item : _routes) {
        auto *b = new NavigationButton(item.route, c.sidebar);
        b->setToolTip(item.label);
        // Compact, the button shows only its icon: the label names it.
        b->setAccessibleName(item.label);
        c.nav_group->addButton(b);
        c.nav_buttons.insert(item.route, b);
        side->addWidget(b);
        // The route is captured by value, so each button keeps its own route after the loop ends.
        connect(b, &QPushButton::clicked, this, [this, route = item.route] { _go(route); });
    }
    side->addStretch(1);

    c.connection_footer = new QFrame(c.sidebar);
    c.connection_footer->setObjectName(QStringLiteral("connectionFooter"));
    auto *foot = new QHBoxLayout(c.connection_footer);
    foot->setContentsMargins(10, 10, 10, 2);
    foot->setSpacing(8);
    c.connection_dot = new QLabel(c.connection_footer);
    c.connection_dot->setObjectName(QStringLiteral("connectionDot"));
    c.connection_dot->setFixedSize(7, 7);
    // A status bar: a lost connection is announced (MainWindow).
    c.connection_text = new StatusLabel(QStringLiteral("Bağlı değil"), c.connection_footer);
    c.connection_text->setObjectName(QStringLiteral("connectionText"));
    // The connection text shows only while the sidebar is expanded; compact, the footer keeps only
    // the dot.
    c.connection_text->hide();
    foot->addWidget(c.connection_dot, 0, Qt::AlignVCenter);
    foot->addWidget(c.connection_text, 1);
    side->addWidget(c.connection_footer);

    c.indicator = new QFrame(c.sidebar);
    c.indicator->setObjectName(QStringLiteral("navIndicator"));
    // The indicator belongs to no layout and stays hidden until move_indicator first places it
    // beside a checked button.
    c.indicator->hide();
    _indicator_anim = new QPropertyAnimation(c.indicator, "geometry", this);
    _indicator_anim->setDuration(INDICATOR_ANIMATION_MS);
    _indicator_anim->setEasingCurve(QEasingCurve::OutCubic);

    c.sidebar->set_sidebar_width(SIZES.sidebar_compact);
    _sidebar_anim = new QPropertyAnimation(c.sidebar, "sidebarWidth", this);
    _sidebar_anim->setDuration(SIDEBAR_ANIMATION_MS);
    _sidebar_anim->setEasingCurve(QEasingCurve::OutCubic);
    // While the width animates, the indicator jumps with each step so it stays beside the checked
    // button. Outside an animation, the step signal is ignored.
    connect(c.sidebar, &SidebarPanel::widthStepped, this, [this] {
        if (_sidebar_anim->state() == QAbstractAnimation::Running)
            move_indicator(false);
    });
}

// ---------------------------------------------------------------- sidebar

void MainWindow::set_sidebar_expanded(bool expanded, bool animate)
{
    const int target = expanded ? SIZES.sidebar : SIZES.sidebar_compact;
    // A call without animation first stops any running width animation, so that animation cannot
    // overwrite the width set below.
    if (!animate)
        _sidebar_anim->stop();
    // Same state: a call without animation still snaps to the target width, which finishes a width
    // left half-way by the stopped animation. An animated call changes nothing.
    if (expanded == _expanded) {
        if (!animate)
            _chrome.sidebar->set_sidebar_width(target);
        return;
    }
    _expanded = expanded;
    _chrome.connection_text->setVisible(expanded);
    _relabel_navigation();
    _chrome.menu_button->setProperty("expanded", expanded ? QStringLiteral("true") : QStringLiteral("false"));
    repolish(_chrome.menu_button);
    // These runs of relabelling and compacting happen before the width changes, so the buttons
    // already have their new form while the sidebar grows or shrinks.
    for (NavigationButton *b : std::as_const(_chrome.nav_buttons)) {
        b->set_compact(!expanded);
        repolish(b);
    }
    if (!animate) {
        _chrome.sidebar->set_sidebar_width(target);
        // The move waits one event-loop turn so the layout has applied the new width and labels
        // before the checked button's position is read.
        QTimer::singleShot(0, this, [this] { move_indicator(false); });
        return;
    }
    _sidebar_anim->stop();
    _sidebar_anim->setStartValue(_chrome.sidebar->sidebar_width());
    _sidebar_anim->setEndValue(target);
    _sidebar_anim->start();
}

void MainWindow::toggle_sidebar()
{
    set_sidebar_expanded(!_expanded, true);
    // The new state is stored only when the remember flag is on, and only after
    // set_sidebar_expanded has updated _expanded.
    if (_app_settings->flag(QString::fromLatin1(KEY_SIDEBAR_REMEMBER)))
        _settings_store->setValue(QString::fromLatin1(KEY_SIDEBAR_EXPANDED), _expanded);
}

void MainWindow::_relabel_navigation()
{
    const QString menu_tip = _language_manager->text(_expanded ? QStringLiteral("Menüyü daralt")
                                                               : QStringLiteral("Menüyü genişlet"));
    set_tooltip_and_name(_chrome.menu_button, menu_tip);
    for (const NavItem &item : _routes) {
        NavigationButton *b = _chrome.nav_buttons.value(item.route);
        const QString label = _language_manager->text(item.label);
        // Compact buttons get empty text, but the accessible name always carries the translated
        // label. Tooltips change only on enabled buttons, so a disabled button keeps whatever
        // tooltip it was given elsewhere.
        b->setText(_expanded ? label : QString());
        b->setAccessibleName(label);
        if (b->isEnabled())
            b->setToolTip(label);
    }
}

void MainWindow::move_indicator(bool animate)
{
    QAbstractButton *b = _chrome.nav_group->checkedButton();
    if (!b)
        return;
    QFrame *indicator = _chrome.indicator;
    const QPoint top_left = b->mapTo(_chrome.sidebar, QPoint(0, 0));
    // The bar sits 5 px below the button's top and is 10 px shorter than the button, but never
    // shorter than 18 px. Example: a 44 px button at y 56 gives (0, 61, INDICATOR_WIDTH, 34); a 20
    // px button gives a height of 18.
    const QRect target(0, top_left.y() + 5, INDICATOR_WIDTH, std::max(18, b->height() - 10));
    // The first placement, or any call without animation, jumps straight to the target. raise
    // keeps the bar above the buttons that share the sidebar.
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

// ---------------------------------------------------------------- theme of the chrome

void MainWindow::_retint_chrome()
{
    const QString theme = palette_theme_name(_palette);
    for (const NavItem &item : _routes)
        _chrome.nav_buttons.value(item.route)->setIcon(navigation_icon(item.icon, theme));
    _chrome.menu_button->setIcon(themed_icon(QStringLiteral("menu"), theme));
    _update_window_buttons();
    _chrome.brand->attach_palette(_palette);
    _chrome.dirty_pill->attach_palette(_palette);
}

// ---------------------------------------------------------------- window buttons

QIcon MainWindow::_window_icon(const QString &kind, bool hovered) const
{
    const bool is_close = kind == QLatin1String("close");
    // The close icon uses the "crit" colour both normally and on hover. The other icons use
    // "accent_border", and "text" on hover. Each palette_color call is also given a fixed colour.
    const QColor normal =
        is_close ? palette_color(_palette, QStringLiteral("crit"), QColor(0xC8, 0x3B, 0x43))
                 : palette_color(_palette, QStringLiteral("accent_border"), QColor(0x4E, 0x76, 0x94));
    const QColor hover =
        is_close ? normal : palette_color(_palette, QStringLiteral("text"), QColor(0x17, 0x22, 0x36));
    const double ratio = std::max(1.0, devicePixelRatioF());
    QIcon icon;
    // The Normal pixmap follows the hovered flag; the Active pixmap always uses the hover colour.
    icon.addPixmap(paint_window_icon(kind, hovered ? hover : normal, ratio), QIcon::Normal);
    icon.addPixmap(paint_window_icon(kind, hover, ratio), QIcon::Active);
    return icon;
}

void MainWindow::_update_window_buttons()
{
    // Theme button: a sun while the dark theme shows, a moon while the light one does.
    if (!_palette.isEmpty()) {
        // When the palette is empty, the theme button's kind and tooltip are left unchanged. The
        // window-state part below runs in either case.
        const bool dark = _palette.name() == QLatin1String("dark");
        _chrome.theme_button->setProperty("iconKind",
                                          dark ? QStringLiteral("light") : QStringLiteral("dark"));
        const QString tip = dark ? QStringLiteral("Açık temaya geç") : QStringLiteral("Koyu temaya geç");
        set_tooltip_and_name(_chrome.theme_button, tip);
    }
    const bool maximized = isMaximized();
    _chrome.maximize_button->setProperty("iconKind",
                                         maximized ? QStringLiteral("restore") : QStringLiteral("maximize"));
    const QString max_tip =
        maximized ? QStringLiteral("Önceki boyuta dön") : QStringLiteral("Pencereyi büyüt");
    set_tooltip_and_name(_chrome.maximize_button, max_tip);
    _refresh_window_icons();
}

void MainWindow::_refresh_window_icons()
{
    // The ratio the icons were painted at is stored so showEvent and the screenChanged handler can
    // skip repainting when it is unchanged. It is at least 1, matching _window_icon.
    _icon_ratio = std::max(1.0, devicePixelRatioF());
    for (WindowControlButton *b :
         {_chrome.theme_button, _chrome.minimize_button, _chrome.maximize_button, _chrome.close_button})
        b->refresh_icon();
}

// ---------------------------------------------------------------- window events

void MainWindow::_place_resize_handles()
{
    const bool maximized = isMaximized();
    for (WindowResizeHandle *h : std::as_const(_chrome.resize_handles)) {
        h->setGeometry(WindowResizeHandle::placement(h->edges(), size()));
        // Handles are hidden while maximized, so the window cannot be resized from its edges; they
        // are still placed so they are ready once the window is restored.
        h->setVisible(!maximized);
        h->raise();
    }
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place_resize_handles();
    // The indicator moves on the next event-loop turn, after the child layouts have taken the new
    // size.
    QTimer::singleShot(0, this, [this] { move_indicator(false); });
}

void MainWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A window-state change from any source (the maximize button, the system or a keyboard
    // shortcut) updates the handles and the maximize icon and tooltip.
    if (event->type() == QEvent::WindowStateChange) {
        _place_resize_handles();
        _update_window_buttons();
    }
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The screenChanged handler is connected only once: _screen_watch stays set after the first
    // show, and windowHandle can be null before then.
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
    if (!focusWidget() || focusWidget() == _chrome.menu_button)
        setFocus(Qt::OtherFocusReason);
    // The window may open on a screen whose ratio differs from the one the icons were first
    // painted at.
    if (std::max(1.0, devicePixelRatioF()) != _icon_ratio)
        _refresh_window_icons();
    _place_resize_handles();
    QTimer::singleShot(0, this, [this] { move_indicator(false); });
}

} // namespace tolvane
