/*
 * Implements the frameless window's chrome widgets and two free helpers. window_size_for fits the
 * base size into a screen area, and paint_window_icon draws line icons in a 16-unit logical square
 * at a given device-pixel ratio. A WindowControlButton calls the painter function it is given
 * again on each hover change, and it repolishes itself when keyboard focus comes or goes.
 * ShellTopBar and WindowResizeHandle hand moves and resizes to the window system through the
 * window's QWindow handle instead of tracking the mouse. SidebarPanel pins its width from an
 * animatable property, NavigationButton draws its own icon and elided label, and PageStack fades a
 * newly shown page in with an opacity effect that it removes afterwards.
 */
#include "ui/window_chrome.h"

#include "ui/widgets/accessible.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleOptionButton>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace tolvane {

QSize window_size_for(int available_width, int available_height)
{
    // The base aspect is 1134 / 702, about 1.615.
    const double aspect = static_cast<double>(BASE_SIZE.width()) / BASE_SIZE.height();
    // The margin is taken off each side, and the limit never drops below 1, so an empty or
    // negative area still yields a positive limit.
    const double width_limit = std::max(1, available_width - MARGIN);
    const double height_limit = std::max(1, available_height - MARGIN);
    // The height is the smallest of the base height, the height limit and the height that the
    // width limit allows. For a 1920 × 700 area the limits are 1904 and 684, so the height is 684
    // and the width is 684 × 1.615 ≈ 1104.9.
    const double height =
        std::min({static_cast<double>(BASE_SIZE.height()), height_limit, width_limit / aspect});
    const double width = height * aspect;
    int w = static_cast<int>(width);
    int h = static_cast<int>(height);
    // Truncation, then dropping an odd pixel, turns 1104.9 into 1104, giving 1104 × 684.
    w -= w % 2;
    h -= h % 2;
    return QSize(w, h);
}

QPixmap paint_window_icon(const QString &kind, const QColor &color, double ratio)
{
    // Ratios below 1 are raised to 1. At a ratio of 1.5 the pixmap is 24 pixels square, and the
    // device-pixel ratio lets the drawing below keep using 16-unit coordinates.
    ratio = std::max(1.0, ratio);
    const int side = static_cast<int>(std::lround(WINDOW_ICON_SIZE * ratio));
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(ratio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // Any kind not matched below returns the transparent pixmap.
    if (kind == QLatin1String("minimize")) {
        p.drawLine(QPointF(3.5, 8), QPointF(12.5, 8));
    } else if (kind == QLatin1String("maximize") || kind == QLatin1String("restore")) {
        // Maximize and restore share one picture: four corner brackets. At (3, 3) the arms run to
        // (6.4, 3) and (3, 6.4).
        const double arm = 3.4;
        // Each corner: a horizontal and a vertical arm pointing into the square.
        const QPointF corners[4] = {{3, 3}, {13, 3}, {13, 13}, {3, 13}};
        const QPointF dirs[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
        for (int i = 0; i < 4; ++i) {
            const QPointF c = corners[i];
            p.drawLine(c, c + QPointF(dirs[i].x() * arm, 0));
            p.drawLine(c, c + QPointF(0, dirs[i].y() * arm));
        }
    } else if (kind == QLatin1String("dark")) {
        // The moon is the disc minus an offset circle, which leaves a crescent. It is filled and
        // drawn without a pen.
        QPainterPath disc;
        disc.addEllipse(QRectF(2.8, 2.8, 10.4, 10.4));
        QPainterPath cut;
        cut.addEllipse(QRectF(6.6, 0.9, 10.6, 10.6));
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(disc.subtracted(cut));
    } else if (kind == QLatin1String("light")) {
        // The sun is a core of radius 2.5 at (8, 8) plus eight rays 45° apart, each running from
        // radius 6.2 to 7.6.
        p.drawEllipse(QRectF(5.5, 5.5, 5, 5));
        for (int i = 0; i < 8; ++i) {
            const double a = i * M_PI / 4.0;
            const QPointF d(std::cos(a), std::sin(a));
            p.drawLine(QPointF(8, 8) + d * 6.2, QPointF(8, 8) + d * 7.6);
        }
    } else if (kind == QLatin1String("close")) {
        p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
        p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    }
    return pixmap;
}

// ---------------------------------------------------------------- SidebarPanel

SidebarPanel::SidebarPanel(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("sidebar"));
}

void SidebarPanel::set_sidebar_width(int width)
{
    // Setting both the minimum and the maximum makes layouts give exactly this width. widthStepped
    // is emitted on every set, so once per frame when the property is animated.
    _width = width;
    setMinimumWidth(width);
    setMaximumWidth(width);
    emit widthStepped();
}

// ---------------------------------------------------------------- NavigationButton

NavigationButton::NavigationButton(const QString &route, QWidget *parent) : QPushButton(parent), _route(route)
{
    // A route of the sidebar: activated through accessibility it clicks,
    // which is what the main window listens to.
    mark_click_accessible(this, QAccessible::PageTab);
    setObjectName(QStringLiteral("navItem"));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setIconSize(QSize(20, 20));
    setMinimumHeight(40);
    setProperty("compact", QStringLiteral("true"));
}

void NavigationButton::set_compact(bool compact)
{
    _compact = compact;
    // The text values match the "true" that the constructor sets for the default compact state.
    setProperty("compact", compact ? QStringLiteral("true") : QStringLiteral("false"));
}

QRect NavigationButton::icon_rect() const
{
    const QSize s = iconSize();
    // A compact button centres its icon; otherwise the icon sits 13 px from the left. For a 60 px
    // width and a 20 px icon, x is 20.
    const int x = _compact ? (width() - s.width()) / 2 : 13;
    const int y = (height() - s.height()) / 2;
    return QRect(QPoint(x, y), s);
}

QRect NavigationButton::label_rect() const
{
    // The label starts at 40 px, past the icon, and stops 10 px before the right edge. Narrow
    // buttons get a zero-width rectangle.
    return QRect(40, 0, std::max(0, width() - 50), height());
}

void NavigationButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOptionButton opt;
    initStyleOption(&opt);
    // Text and icon are cleared so that the style paints only the button's background and state,
    // while the icon and label go into this class's own rectangles.
    opt.text.clear();
    opt.icon = QIcon();
    style()->drawControl(QStyle::CE_PushButton, &opt, &p, this);

    // Hovering picks the Active mode, and a checked button picks the On variant of the icon.
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : (underMouse() ? QIcon::Active : QIcon::Normal);
    const QIcon::State state = isChecked() ? QIcon::On : QIcon::Off;
    // A route closed to the connected device is plainly faded, not just a
    // shade lighter than the open ones.
    if (!isEnabled())
        p.setOpacity(0.35);
    icon().paint(&p, icon_rect(), Qt::AlignCenter, mode, state);
    // Opacity is restored so that the label is drawn at full strength.
    p.setOpacity(1.0);

    if (!_compact && !text().isEmpty()) {
        const QRect r = label_rect();
        p.setPen(palette().color(QPalette::ButtonText));
        p.setFont(font());
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
}

// ---------------------------------------------------------------- WindowControlButton

WindowControlButton::WindowControlButton(const QString &icon_kind, QWidget *parent) : QPushButton(parent)
{
    // The close button gets its own object name, so it can be told apart from the other window
    // buttons.
    setObjectName(icon_kind == QLatin1String("close") ? QStringLiteral("windowClose")
                                                      : QStringLiteral("windowControl"));
    setProperty("iconKind", icon_kind);
    setFixedSize(WINDOW_BUTTON_SIZE, WINDOW_BUTTON_SIZE);
    setIconSize(QSize(WINDOW_ICON_SIZE, WINDOW_ICON_SIZE));
    // Reachable from the keyboard (the theme button has no other way in);
    // a click leaves no focus ring behind.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
}

void WindowControlButton::focusInEvent(QFocusEvent *event)
{
    // The focus ring marks focus the keyboard moved here; focus handed back
    // when a dialog closes (after a download, a send) shows none.
    const Qt::FocusReason reason = event->reason();
    // Only Tab, Backtab and shortcut focus count as keyboard focus; mouse and window-activation
    // focus do not.
    set_keyboard_focus(reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                       reason == Qt::ShortcutFocusReason);
    QPushButton::focusInEvent(event);
}

void WindowControlButton::focusOutEvent(QFocusEvent *event)
{
    set_keyboard_focus(false);
    QPushButton::focusOutEvent(event);
}

void WindowControlButton::set_keyboard_focus(bool on)
{
    // The early return applies only after the property exists, so the first call always sets it.
    // Repolishing makes style rules that depend on the dynamic property apply again.
    if (property("keyFocus").toBool() == on && property("keyFocus").isValid())
        return;
    setProperty("keyFocus", on);
    style()->unpolish(this);
    style()->polish(this);
    update();
}

void WindowControlButton::set_icon_painter(IconPainter painter)
{
    // The icon is rebuilt at once for the current hover state.
    _painter = std::move(painter);
    refresh_icon();
}

void WindowControlButton::refresh_icon()
{
    // Without a painter the current icon stays.
    if (_painter)
        setIcon(_painter(_hovered));
}

void WindowControlButton::set_hovered(bool hovered)
{
    // Repeated equal states do not rebuild the icon.
    if (_hovered == hovered)
        return;
    _hovered = hovered;
    refresh_icon();
}

void WindowControlButton::enterEvent(QEnterEvent *event)
{
    set_hovered(true);
    QPushButton::enterEvent(event);
}

void WindowControlButton::leaveEvent(QEvent *event)
{
    set_hovered(false);
    QPushButton::leaveEvent(event);
}

// ---------------------------------------------------------------- ShellTopBar

ShellTopBar::ShellTopBar(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("topbar"));
}

void ShellTopBar::mousePressEvent(QMouseEvent *event)
{
    // The press is accepted even when there is no native handle yet; in that case nothing moves.
    if (event->button() == Qt::LeftButton) {
        if (QWindow *handle = window()->windowHandle())
            handle->startSystemMove();
        event->accept();
        return;
    }
    QFrame::mousePressEvent(event);
}

void ShellTopBar::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        QWidget *w = window();
        if (w->isMaximized())
            w->showNormal();
        else
            w->showMaximized();
        event->accept();
        return;
    }
    QFrame::mouseDoubleClickEvent(event);
}

// ---------------------------------------------------------------- WindowResizeHandle

WindowResizeHandle::WindowResizeHandle(Qt::Edges edges, QWidget *parent) : QWidget(parent), _edges(edges)
{
    setObjectName(QStringLiteral("resizeHandle"));
    Qt::CursorShape shape = Qt::SizeVerCursor;
    const bool top = edges & Qt::TopEdge;
    const bool bottom = edges & Qt::BottomEdge;
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    // The top-left and bottom-right corners take the falling diagonal cursor, the other two
    // corners the rising one. Left or right alone takes the horizontal cursor, and the top or
    // bottom edge keeps the vertical default.
    if ((top && left) || (bottom && right))
        shape = Qt::SizeFDiagCursor;
    else if ((top && right) || (bottom && left))
        shape = Qt::SizeBDiagCursor;
    else if (left || right)
        shape = Qt::SizeHorCursor;
    setCursor(shape);
}

// Corners are c × c squares, and edges run between the corners with thickness e. In a 1104 × 684
// window the top edge is (12, 0, 1080, 6) and the right edge is (1098, 12, 6, 660). Edges with no
// flag set fall through to the right-edge rectangle.
QRect WindowResizeHandle::placement(Qt::Edges edges, const QSize &window)
{
    const int W = window.width();
    const int H = window.height();
    const int e = RESIZE_EDGE;
    const int c = RESIZE_CORNER;
    const bool top = edges & Qt::TopEdge;
    const bool bottom = edges & Qt::BottomEdge;
    const bool left = edges & Qt::LeftEdge;
    const bool right = edges & Qt::RightEdge;
    if (top && left)
        return QRect(0, 0, c, c);
    if (top && right)
        return QRect(W - c, 0, c, c);
    if (bottom && left)
        return QRect(0, H - c, c, c);
    if (bottom && right)
        return QRect(W - c, H - c, c, c);
    if (top)
        return QRect(c, 0, W - 2 * c, e);
    if (bottom)
        return QRect(c, H - e, W - 2 * c, e);
    if (left)
        return QRect(0, c, e, H - 2 * c);
    return QRect(W - e, c, e, H - 2 * c);
}

void WindowResizeHandle::mousePressEvent(QMouseEvent *event)
{
    QWidget *w = window();
    // A maximised window passes the press on. The counter rises before the handle check, so it
    // also counts presses made without a native handle.
    if (event->button() == Qt::LeftButton && !w->isMaximized()) {
        ++_requests;
        if (QWindow *handle = w->windowHandle())
            handle->startSystemResize(_edges);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------- PageStack

PageStack::PageStack(QWidget *parent) : QStackedWidget(parent)
{
    // The target object is set per switch; each fade runs for 140 ms with an OutCubic curve, from
    // 0.58 to full opacity.
    _fade = new QPropertyAnimation(this);
    _fade->setPropertyName("opacity");
    _fade->setDuration(PAGE_FADE_MS);
    _fade->setEasingCurve(QEasingCurve::OutCubic);
    _fade->setStartValue(PAGE_FADE_START);
    _fade->setEndValue(1.0);
    // When the fade finishes, the effect is taken off the page, which Qt deletes. The QPointer is
    // null if the page was destroyed in the meantime.
    connect(_fade, &QPropertyAnimation::finished, this, [this] {
        if (_fading_page)
            _fading_page->setGraphicsEffect(nullptr);
        _fading_page = nullptr;
        _fade->setTargetObject(nullptr);
    });
}

void PageStack::show_page(QWidget *page)
{
    // A null page or the page already shown does nothing and does not restart the fade.
    if (!page || currentWidget() == page)
        return;
    setCurrentWidget(page);
    // A hidden stack switches pages without a fade.
    if (!isVisible())
        return;
    // stop() does not emit finished, so the interrupted page's effect is removed here; otherwise
    // that page would stay partly transparent.
    _fade->stop();
    if (_fading_page)
        _fading_page->setGraphicsEffect(nullptr);
    auto *effect = new QGraphicsOpacityEffect(page);
    // The effect starts at the fade's start value, so the page does not show at full opacity
    // before the first frame.
    effect->setOpacity(PAGE_FADE_START);
    page->setGraphicsEffect(effect);
    _fading_page = page;
    _fade->setTargetObject(effect);
    _fade->start();
}

} // namespace tolvane
