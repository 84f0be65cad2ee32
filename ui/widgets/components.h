#pragma once

// The small set of reusable widgets that give the pages one visual language.
// Widgets that draw their own colours take the palette through
// attach_palette(); the others are styled by the application style sheet
// through their object names.

#include "ui/theme.h"

#include <QAbstractButton>
#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QStaticText>
#include <QStringList>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <optional>

class QPropertyAnimation;

namespace tolvane {

// The palette value of a key as a colour, or the fallback when the palette
// lacks the key (or holds an empty value).
QColor palette_color(const Palette &palette, const QString &key, const QColor &fallback);
// The theme name of a palette: its "name", or "dark" when it has none.
QString palette_theme_name(const Palette &palette);

// Re-applies the style sheet to a widget after one of its dynamic
// properties changed, and repaints it.
void repolish(QWidget *widget);

// Sets the label's text only when it differs: a label relays itself out and
// repaints on every setText, changed or not. A null label is left alone.
void set_text_if_changed(QLabel *label, const QString &text);

// One text as both the tooltip and the accessible name of a control whose
// hint says what it does (an icon button).
void set_tooltip_and_name(QWidget *widget, const QString &text);

// Room between a button's icon and its text.
constexpr int ICON_GAP = 6;
// The icon with a transparent gap on its right, so that a button's text
// does not touch it (the style sheet sets no gap of its own). The button's
// icon size is then (size + gap) by size.
QIcon spaced_icon(const QIcon &icon, int size, int gap = ICON_GAP);

// A sliding on/off switch. Each toggled signal slides the knob to its new
// end; a state set while the switch's signals are blocked shows at once.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double offset READ offset WRITE set_offset)
public:
    explicit ToggleSwitch(QWidget *parent = nullptr);

    void attach_palette(const Palette &palette);

    // Knob position from 0.0 (off) to 1.0 (on).
    double offset() const;
    void set_offset(double offset);
    // Left edge of the knob in pixels for the current offset.
    int knob_x() const;

    QSize sizeHint() const override { return QSize(WIDTH, HEIGHT); }

    static constexpr int WIDTH = 44;
    static constexpr int HEIGHT = 24;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _animate(bool checked);
    double _shown_offset(bool checked) const;

    double _offset = 0.0;
    bool _offset_state = false; // the state the knob last slid to
    Palette _palette;
    QPropertyAnimation *_anim = nullptr;
};

// The product mark of the title bar: the maker's symbol and the product name.
class BrandHeader : public QFrame {
    Q_OBJECT
public:
    explicit BrandHeader(QWidget *parent = nullptr);

    void set_compact(bool compact);
    void attach_palette(const Palette &palette);

private:
    QLabel *_logo = nullptr;
    QLabel *_product = nullptr;
    QString _theme = QStringLiteral("dark");
};

// The standard surface of a page section.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget *parent = nullptr);

    QWidget *add(QWidget *widget);
    template <typename W> W *add(W *widget)
    {
        _column->addWidget(widget);
        return widget;
    }
    // The card's layout: its margins, spacing and contents.
    QVBoxLayout *column() const { return _column; }

private:
    QVBoxLayout *_column = nullptr;
};

class CardTitle : public QLabel {
    Q_OBJECT
public:
    explicit CardTitle(const QString &text, QWidget *parent = nullptr);
};

// A label showing a palette-tinted icon; empty until a palette is attached.
class ThemedIcon : public QLabel {
    Q_OBJECT
public:
    explicit ThemedIcon(const QString &icon_name, int size = 18, bool accent = false,
                        const QString &color_key = QString(), QWidget *parent = nullptr);

    void attach_palette(const Palette &palette);
    void set_icon_name(const QString &icon_name);

    QString icon_name() const { return _name; }
    int icon_size() const { return _size; }

private:
    void _redraw();

    QString _name;
    int _size;
    bool _accent;
    QString _color_key;
    Palette _palette;
    bool _has_palette = false;
};

// An icon followed by a card title.
class IconTitle : public QWidget {
    Q_OBJECT
public:
    IconTitle(const QString &text, const QString &icon_name, bool compact = false,
              std::optional<int> icon_size = std::nullopt, QWidget *parent = nullptr);

    void attach_palette(const Palette &palette);

private:
    ThemedIcon *_icon = nullptr;
    CardTitle *_title = nullptr;
};

// A numeric stepper with large minus and plus buttons around a spin box.
// Callers read and write the value, the range and the signals through
// spin_box().
class ValueStepper : public QWidget {
    Q_OBJECT
public:
    ValueStepper(int minimum, int maximum, int step = 1, const QString &suffix = QString(),
                 QWidget *parent = nullptr);

    QSpinBox *spin_box() const { return _spin; }
    // Square buttons and a spin box of this height.
    void set_control_height(int height);

private:
    void _step(int direction);
    void _update_buttons();

    QPushButton *_minus = nullptr;
    QPushButton *_plus = nullptr;
    QSpinBox *_spin = nullptr;
};

// A value slider with a live colour fill and a value bubble. Its call shape
// matches a spin box so that a page can swap one for the other.
class DurationSlider : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double knobScale READ knob_scale WRITE set_knob_scale)
public:
    using Formatter = std::function<QString(int)>;

    DurationSlider(int minimum, int maximum, int step = 100,
                   const QStringList &stops = {QStringLiteral("ok"), QStringLiteral("warn"),
                                               QStringLiteral("crit")},
                   Formatter formatter = nullptr, QWidget *parent = nullptr);

    static constexpr int KNOB_R = 9;
    static constexpr int TRACK_H = 8;
    static constexpr int BUBBLE_H = 24;

    int value() const { return _value; }
    void setValue(int value);
    int minimum() const { return _min; }
    int maximum() const { return _max; }
    int step() const { return _step; }
    void set_compact(bool compact);
    bool is_compact() const { return _compact; }
    void attach_palette(const Palette &palette);

    // The value a raw number snaps to.
    int snap(double value) const;
    // The value for a pointer position on the rail.
    int value_from_x(double x) const;
    // The live colour for a fraction of the range.
    QColor color_at(double t) const;
    // The text of the value bubble.
    QString value_text(int value) const;
    // Rail positions of the tick marks (every whole thousand below the maximum).
    QList<double> tick_positions() const;
    // Geometry of the value bubble for the current value.
    QRectF bubble_rect() const;
    double rail_start() const { return KNOB_R + 4; }
    double rail_end() const { return width() - (KNOB_R + 4); }
    bool dragging() const { return _dragging; }

    double knob_scale() const { return _knob_scale; }
    void set_knob_scale(double scale);

signals:
    void valueChanged(int value);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

private:
    double _fraction() const;
    double _x_for(double value) const;
    void _animate_scale(double target);

    int _min;
    int _max;
    int _step;
    int _value;
    QStringList _stops;
    Formatter _formatter;
    bool _dragging = false;
    double _knob_scale = 1.0;
    bool _compact = false;
    int _bubble_h = BUBBLE_H;
    Palette _palette;
    QPropertyAnimation *_scale_anim = nullptr;
};

// A label that elides its text instead of widening its row. Its text stays
// whole (the translation pass rewrites it like any label's); the whole text
// is its tooltip unless the caller set another.
class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = QString(), Qt::TextElideMode mode = Qt::ElideRight,
                         QWidget *parent = nullptr);

    QString full_text() const { return text(); }
    // The text as painted at the current width.
    QString elided_text() const;

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    Qt::TextElideMode _mode;
};

// A label for a reading that changes several times a second. It holds the
// largest size its texts have needed, so a new reading repaints the label
// alone instead of asking its page's layouts for room each time; a text that
// needs more (a longer reading, another language) widens it once. A font or
// style change measures it anew. In a layout it sits centred in its cell
// unless given an alignment.
//
// It fills its own background with its palette's window colour (a style
// sheet's "background" sets it), so a new reading does not repaint what lies
// behind it: give it the colour of the card it sits on.
class LiveValueLabel : public QLabel {
    Q_OBJECT
public:
    explicit LiveValueLabel(const QString &text = QString(), QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QSize needed() const;
    void fit(bool anew);
    // Plain text without interaction, frame, margin or indent: laid out
    // once per text, measured and drawn from that one layout.
    bool plain() const;
    void fit_later();
    bool _fit_queued = false;
    QString _checked_text; // the last text the paint found room for
    QStaticText _laid_out;
    QFont _laid_out_font;
};

// A one-pixel horizontal rule coloured by the style sheet.
class Divider : public QFrame {
    Q_OBJECT
public:
    explicit Divider(QWidget *parent = nullptr);
};

// A coloured status pill.
class StatusPill : public QLabel {
    Q_OBJECT
public:
    explicit StatusPill(const QString &text = QStringLiteral("—"),
                        const QString &severity = QStringLiteral("info"), QWidget *parent = nullptr);

    void set_state(const QString &text, const QString &severity);
    void attach_palette(const Palette &palette);

    QString severity() const { return _severity; }
    // The colours last applied (invalid before a palette is attached).
    QColor foreground() const { return _fg; }
    QColor background() const { return _bg; }

private:
    void _apply();

    QString _severity;
    Palette _palette;
    bool _has_palette = false;
    QColor _fg;
    QColor _bg;
};

} // namespace tolvane
