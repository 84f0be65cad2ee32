#pragma once

// The frameless window's own chrome: its size for a screen, the top bar that
// moves the window, window buttons with icons painted at the screen's real
// resolution, resize areas along the edges, the collapsible sidebar, the
// route buttons' painting and the short fade between pages.

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QPushButton>
#include <QSize>
#include <QStackedWidget>
#include <QWidget>

#include <functional>

class QPropertyAnimation;
class QGraphicsOpacityEffect;

namespace tolvane {

inline constexpr QSize BASE_SIZE(1134, 702);
inline constexpr int MARGIN = 16;
inline constexpr int SIDEBAR_ANIMATION_MS = 165;
inline constexpr int INDICATOR_ANIMATION_MS = 150;
inline constexpr int INDICATOR_WIDTH = 3;
inline constexpr int PAGE_FADE_MS = 140;
inline constexpr double PAGE_FADE_START = 0.58;
inline constexpr int RESIZE_EDGE = 6;
inline constexpr int RESIZE_CORNER = 12;
inline constexpr int WINDOW_BUTTON_SIZE = 32;
inline constexpr int WINDOW_ICON_SIZE = 16;

// The window size for a screen's available area: never larger than the base
// size, shrunk with the same aspect ratio where the base does not fit, both
// sides even.
QSize window_size_for(int available_width, int available_height);

// The picture of a window-button icon kind ("minimize", "maximize",
// "restore", "light" (a sun), "dark" (a moon), "close") on a 16 × 16 logical
// square at a device-pixel ratio (at least 1).
QPixmap paint_window_icon(const QString &kind, const QColor &color, double ratio);

// A frame whose animatable `sidebarWidth` fixes both its minimum and maximum width.
class SidebarPanel : public QFrame {
    Q_OBJECT
    Q_PROPERTY(int sidebarWidth READ sidebar_width WRITE set_sidebar_width)
public:
    explicit SidebarPanel(QWidget *parent = nullptr);
    int sidebar_width() const { return _width; }
    void set_sidebar_width(int width);

signals:
    void widthStepped();

private:
    int _width = 0;
};

// A checkable route button that paints its own icon and label.
class NavigationButton : public QPushButton {
    Q_OBJECT
public:
    NavigationButton(const QString &route, QWidget *parent = nullptr);

    QString route() const { return _route; }
    bool compact() const { return _compact; }
    void set_compact(bool compact);

    // Rectangles used for painting, for the current size.
    QRect icon_rect() const;
    QRect label_rect() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString _route;
    bool _compact = true;
};

// A window button that tracks the mouse itself and asks its icon-maker for a
// new icon on every hover change.
class WindowControlButton : public QPushButton {
    Q_OBJECT
public:
    // Makes the icon for a hover state.
    using IconPainter = std::function<QIcon(bool hovered)>;

    explicit WindowControlButton(const QString &icon_kind, QWidget *parent = nullptr);

    void set_icon_painter(IconPainter painter);
    void refresh_icon();
    bool hovered() const { return _hovered; }
    void set_hovered(bool hovered);

    // Whether the focus came from the keyboard (the focus ring shows then only).
    bool keyboard_focus() const { return property("keyFocus").toBool(); }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void set_keyboard_focus(bool on);

    IconPainter _painter;
    bool _hovered = false;
};

// The top bar: a left press starts a system move of the window, a
// double-click toggles maximised.
class ShellTopBar : public QFrame {
    Q_OBJECT
public:
    explicit ShellTopBar(QWidget *parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// A thin child widget that starts a system resize of its window.
class WindowResizeHandle : public QWidget {
    Q_OBJECT
public:
    WindowResizeHandle(Qt::Edges edges, QWidget *parent);
    Qt::Edges edges() const { return _edges; }
    // The handle's rectangle in a window of the given size.
    static QRect placement(Qt::Edges edges, const QSize &window);

    // True once a press has asked the window system for a resize (for tests).
    int resize_requests() const { return _requests; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    Qt::Edges _edges;
    int _requests = 0;
};

// A stacked widget whose show_page switches with a fade.
class PageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit PageStack(QWidget *parent = nullptr);
    void show_page(QWidget *page);

private:
    QPointer<QWidget> _fading_page;
    QPropertyAnimation *_fade = nullptr;
};

} // namespace tolvane
