/*
 * Supplies the small custom widgets and helpers the pages build from: palette colour lookup, a
 * toggle switch, the brand header, cards and titles, a value stepper, a duration slider, labels
 * for live readings and elided text, a divider and a status pill. None of them carries colours of
 * its own. Each widget with an attach_palette method keeps the palette it is given and repaints or
 * restyles from it, using a hard-coded colour wherever a key is missing or unreadable. Widgets
 * that draw themselves (switch, slider, labels) work out their geometry in helper methods that
 * both painting and input handling share.
 */
#include "ui/widgets/components.h"

#include "text/units.h"
#include "ui/resources.h"
#include "ui/widgets/accessible.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolTip>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace tolvane {

// An absent key, an empty value and text that QColor cannot parse all give the fallback, so
// callers never see an invalid colour.
QColor palette_color(const Palette &palette, const QString &key, const QColor &fallback)
{
    const QString text = palette.value(key);
    if (text.isEmpty())
        return fallback;
    const QColor color(text);
    return color.isValid() ? color : fallback;
}

// A palette without a "name" entry is treated as the dark theme.
QString palette_theme_name(const Palette &palette)
{
    const QString name = palette.value(QStringLiteral("name"));
    return name.isEmpty() ? QStringLiteral("dark") : name;
}

// Unpolishing before polishing makes the style apply its rules again, for example after an object
// name or property that a style sheet selects on has changed; update() then repaints with the new
// look.
void repolish(QWidget *widget)
{
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    widget->update();
}

// A null label is ignored, and setText is skipped when the text is unchanged.
void set_text_if_changed(QLabel *label, const QString &text)
{
    if (label && label->text() != text)
        label->setText(text);
}

// The same text serves as the tooltip and as the screen reader's name.
void set_tooltip_and_name(QWidget *widget, const QString &text)
{
    widget->setToolTip(text);
    widget->setAccessibleName(text);
}

// The icon is drawn at the left of a transparent pixmap that is `gap` pixels wider than the icon,
// so a button shows space after it. The pixmap is built at the application's device pixel ratio:
// size 16, gap 4 at ratio 2 gives 40×32 device pixels showing as 20×16.
QIcon spaced_icon(const QIcon &icon, int size, int gap)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap out(QSize(qRound((size + gap) * dpr), qRound(size * dpr)));
    out.setDevicePixelRatio(dpr);
    out.fill(Qt::transparent);
    QPainter painter(&out);
    painter.drawPixmap(0, 0, icon.pixmap(QSize(size, size), dpr));
    painter.end();
    return QIcon(out);
}

// ---------------------------------------------------------------- ToggleSwitch

ToggleSwitch::ToggleSwitch(QWidget *parent) : QAbstractButton(parent)
{
    // A switch: activated through accessibility it clicks, as the mouse does.
    mark_click_accessible(this, QAccessible::CheckBox);
    setCheckable(true);
    setFixedSize(WIDTH, HEIGHT);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    _anim = new QPropertyAnimation(this, "offset", this);
    _anim->setDuration(150);
    _anim->setEasingCurve(QEasingCurve::Linear);
    connect(this, &QAbstractButton::toggled, this, &ToggleSwitch::_animate);
}

// While the slide runs, or when `checked` is the state the knob was last animated to, the knob is
// wherever _offset has it; otherwise it rests at 0 (off) or 1 (on).
double ToggleSwitch::_shown_offset(bool checked) const
{
    // A change of state that no toggled signal announced (the caller blocked
    // the switch's signals) has no slide: the knob sits at the end position.
    if ((_anim && _anim->state() == QAbstractAnimation::Running) || checked == _offset_state)
        return _offset;
    return checked ? 1.0 : 0.0;
}

double ToggleSwitch::offset() const
{
    return _shown_offset(isChecked());
}

// `!checked` is the state just left. If a slide was running it continues from the current
// position; if the state had changed silently it starts from that state's end.
void ToggleSwitch::_animate(bool checked)
{
    // Slide from wherever the knob showed the previous state.
    const double from = _shown_offset(!checked);
    _anim->stop();
    // _offset_state is set before the animation starts, so _shown_offset treats the new state as
    // the one being animated to.
    _offset_state = checked;
    _offset = from;
    _anim->setStartValue(from);
    _anim->setEndValue(checked ? 1.0 : 0.0);
    _anim->start();
}

void ToggleSwitch::set_offset(double offset)
{
    _offset = offset;
    update();
}

// The knob's left edge travels from 4 px to WIDTH - 20 px and is rounded to an even pixel;
// std::lround rounds a half away from zero, so a left edge of 13.0 gives lround(6.5) = 7, i.e. 14.
int ToggleSwitch::knob_x() const
{
    const double left = 4.0 + offset() * (WIDTH - 16 - 8);
    return static_cast<int>(std::lround(left / 2.0)) * 2;
}

void ToggleSwitch::attach_palette(const Palette &palette)
{
    _palette = palette;
    update();
}

void ToggleSwitch::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // On uses the palette's "ok" colour, off uses "border_hi"; a disabled switch makes the track
    // translucent.
    QColor track = isChecked()
                       ? palette_color(_palette, QStringLiteral("ok"), QColor(0x2E, 0x9E, 0x63))
                       : palette_color(_palette, QStringLiteral("border_hi"), QColor(0x8F, 0xA6, 0xBD));
    if (!isEnabled())
        track.setAlpha(110);
    p.setBrush(track);
    p.drawRoundedRect(QRectF(0, 0, WIDTH, HEIGHT), 12, 12);
    QColor knob(Qt::white);
    if (!isEnabled())
        knob.setAlpha(200);
    p.setBrush(knob);
    // The 16 px knob sits 4 px from the top, at the x knob_x computed from the animated offset.
    p.drawEllipse(QRectF(knob_x(), 4, 16, 16));
    if (hasFocus()) {
        // The keyboard focus ring, on the track's edge (the switch has no margin).
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette_color(_palette, QStringLiteral("accent_border"), QColor(0x4E, 0x76, 0x94)), 2));
        p.drawRoundedRect(QRectF(1, 1, WIDTH - 2, HEIGHT - 2), 11, 11);
    }
}

// ---------------------------------------------------------------- BrandHeader

BrandHeader::BrandHeader(QWidget *parent) : QFrame(parent)
{
    // The logo label and the product name sit in one row, and the stretch keeps them at the left
    // edge.
    setObjectName(QStringLiteral("brandHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(10);
    _logo = new QLabel(this);
    _logo->setObjectName(QStringLiteral("brandLogo"));
    _logo->setFixedSize(34, 24);
    _logo->setAlignment(Qt::AlignCenter);
    _product = new QLabel(QStringLiteral("Tolvane"), this);
    _product->setObjectName(QStringLiteral("brandProduct"));
    _product->setFont(brand_font(18));
    row->addWidget(_logo);
    row->addWidget(_product);
    row->addStretch(1);
    // The full tooltip is set here and set again by set_compact.
    setToolTip(QStringLiteral("DELVOR Tolvane"));
}

void BrandHeader::set_compact(bool compact)
{
    // Compact mode hides the product name and shortens the tooltip, leaving only the logo.
    _product->setVisible(!compact);
    setToolTip(compact ? QStringLiteral("Tolvane") : QStringLiteral("DELVOR Tolvane"));
}

void BrandHeader::attach_palette(const Palette &palette)
{
    _theme = palette_theme_name(palette);
    // The logo pixmap depends on the theme name, so it is set only once a palette is attached and
    // the logo stays empty until then.
    _logo->setPixmap(brand_symbol_pixmap(_theme));
}

// ---------------------------------------------------------------- Card, titles

Card::Card(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("card"));
    _column = new QVBoxLayout(this);
    // The card's children stack in one column with 16 px side and 14 px top and bottom margins.
    _column->setContentsMargins(16, 14, 16, 14);
    _column->setSpacing(8);
}

// Returning the widget lets a caller add it and keep a typed pointer in one expression.
QWidget *Card::add(QWidget *widget)
{
    _column->addWidget(widget);
    return widget;
}

CardTitle::CardTitle(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setObjectName(QStringLiteral("cardTitle"));
}

// The pixmap is drawn only by _redraw, which runs once a palette has been attached; until then the
// label is an empty square of `size` pixels.
ThemedIcon::ThemedIcon(const QString &icon_name, int size, bool accent, const QString &color_key,
                       QWidget *parent)
    : QLabel(parent), _name(icon_name), _size(size), _accent(accent), _color_key(color_key)
{
    setObjectName(QStringLiteral("themedIcon"));
    setFixedSize(size, size);
    setAlignment(Qt::AlignCenter);
}

void ThemedIcon::attach_palette(const Palette &palette)
{
    _palette = palette;
    _has_palette = true;
    _redraw();
}

// Before a palette arrives the name is only stored, and the first attach_palette draws it.
void ThemedIcon::set_icon_name(const QString &icon_name)
{
    _name = icon_name;
    if (_has_palette)
        _redraw();
}

// With a colour key, the palette's value under that key is passed as a tint; without one the tint
// stays empty.
void ThemedIcon::_redraw()
{
    const QString theme = palette_theme_name(_palette);
    QString tint;
    if (!_color_key.isEmpty())
        tint = _palette.value(_color_key);
    const QIcon icon = themed_icon(_name, theme, _accent, false, tint);
    setPixmap(icon.pixmap(QSize(_size, _size)));
}

IconTitle::IconTitle(const QString &text, const QString &icon_name, bool compact,
                     std::optional<int> icon_size, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("iconTitle"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Without an explicit size the icon is 16 px in compact mode and 18 px otherwise.
    _icon = new ThemedIcon(icon_name, icon_size ? *icon_size : (compact ? 16 : 18), false, QString(), this);
    _title = new CardTitle(text, this);
    if (compact)
        _title->setObjectName(QStringLiteral("compactCardTitle"));
    row->addWidget(_icon);
    row->addWidget(_title);
    row->addStretch(1);
}

// Only the icon depends on the palette; the title label needs none.
void IconTitle::attach_palette(const Palette &palette)
{
    _icon->attach_palette(palette);
}

// ---------------------------------------------------------------- ValueStepper

ValueStepper::ValueStepper(int minimum, int maximum, int step, const QString &suffix, QWidget *parent)
    : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto make_button = [this](const QString &text) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QStringLiteral("stepperButton"));
        b->setFixedSize(34, 34);
        b->setCursor(Qt::PointingHandCursor);
        // Holding a button repeats its click, first after 350 ms and then every 80 ms.
        b->setAutoRepeat(true);
        b->setAutoRepeatDelay(350);
        b->setAutoRepeatInterval(80);
        return b;
    };
    // U+2212 is the typographic minus sign, the same width as "+".
    _minus = make_button(QStringLiteral("\u2212"));
    _plus = make_button(QStringLiteral("+"));
    // Read out as words rather than as the signs they show.
    _minus->setAccessibleName(QStringLiteral("Azalt"));
    _plus->setAccessibleName(QStringLiteral("Artır"));
    _spin = new QSpinBox(this);
    _spin->setObjectName(QStringLiteral("stepperSpin"));
    _spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
    _spin->setAlignment(Qt::AlignCenter);
    _spin->setRange(minimum, maximum);
    _spin->setSingleStep(step);
    if (!suffix.isEmpty())
        _spin->setSuffix(suffix);
    _spin->setMinimumHeight(34);
    row->addWidget(_minus);
    row->addWidget(_spin, 1);
    row->addWidget(_plus);
    // Each click moves the spin box by its single step, which stays within its range.
    connect(_minus, &QPushButton::clicked, this, [this] { _step(-1); });
    connect(_plus, &QPushButton::clicked, this, [this] { _step(1); });
    // The buttons' enabled state follows every value change, whether it came from the buttons,
    // typing or code.
    connect(_spin, &QSpinBox::valueChanged, this, &ValueStepper::_update_buttons);
    // Called once here so the buttons match the starting value, which is the minimum.
    _update_buttons();
}

// Buttons stay square at the given height, and the spin box is fixed to the same height so the row
// lines up.
void ValueStepper::set_control_height(int height)
{
    _minus->setFixedSize(height, height);
    _plus->setFixedSize(height, height);
    _spin->setFixedHeight(height);
    _spin->setMinimumHeight(height);
}

// stepBy may leave the spin box's text selected; deselecting keeps clicking the buttons from
// showing a highlight.
void ValueStepper::_step(int direction)
{
    _spin->stepBy(direction);
    if (QLineEdit *edit = _spin->findChild<QLineEdit *>())
        edit->deselect();
}

void ValueStepper::_update_buttons()
{
    _minus->setEnabled(_spin->value() > _spin->minimum());
    _plus->setEnabled(_spin->value() < _spin->maximum());
}

// ---------------------------------------------------------------- DurationSlider

namespace {

// Colours for the slider's stop keys when the palette lacks them; any other key is grey.
QColor fallback_color(const QString &key)
{
    if (key == QLatin1String("ok"))
        return QColor(0x2E, 0x9E, 0x63);
    if (key == QLatin1String("warn"))
        return QColor(0xD0, 0x87, 0x00);
    if (key == QLatin1String("crit"))
        return QColor(0xC8, 0x3B, 0x43);
    if (key == QLatin1String("accent"))
        return QColor(0x1D, 0x5C, 0x83);
    return QColor(0x88, 0x88, 0x88);
}

// Linear mix of one channel, rounded: a = 0, b = 255, f = 0.5 gives lround(127.5) = 128.
int mix_channel(int a, int b, double f)
{
    return static_cast<int>(std::lround(a + (b - a) * f));
}

} // namespace

// A step below 1 is raised to 1 so snapping never divides by zero, and an empty stop list becomes
// a single "ok" stop. The value starts at the minimum.
DurationSlider::DurationSlider(int minimum, int maximum, int step, const QStringList &stops,
                               Formatter formatter, QWidget *parent)
    : QWidget(parent), _min(minimum), _max(maximum), _step(std::max(1, step)), _value(minimum),
      _stops(stops.isEmpty() ? QStringList{QStringLiteral("ok")} : stops), _formatter(std::move(formatter))
{
    install_accessibility(); // a slider with a value, for screen readers
    setObjectName(QStringLiteral("durationSlider"));
    // Room for the value bubble above plus 34 px for the rail and knob below it.
    setMinimumHeight(_bubble_h + 34);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The value bubble writes its number in the interface language; the
    // formatter hears a change of language before the language manager
    // switches, so the bubble is painted again on the next turn.
    if (UnitFormatter *units = tolvane::formatter()) {
        connect(units, &UnitFormatter::changed, this,
                [this] { QTimer::singleShot(0, this, qOverload<>(&QWidget::update)); });
    }
    _scale_anim = new QPropertyAnimation(this, "knobScale", this);
    _scale_anim->setDuration(120);
    _scale_anim->setEasingCurve(QEasingCurve::Linear);
}

// Truncates toward zero, clamps into [min, max] (max is taken as at least min), then rounds to a
// whole number of steps from the minimum. With min 0 and step 250, 375.9 gives 375, 1.5 steps,
// rounded to the even 2, so 500.
int DurationSlider::snap(double value) const
{
    double v = std::trunc(value);
    v = std::clamp(v, static_cast<double>(_min), static_cast<double>(std::max(_min, _max)));
    // std::nearbyint rounds an exact half to the even count (default rounding mode).
    const double steps = std::nearbyint((v - _min) / _step);
    return _min + static_cast<int>(steps) * _step;
}

void DurationSlider::setValue(int value)
{
    // Only an actual change of the snapped value emits valueChanged, but the widget repaints in
    // any case.
    const int snapped = snap(value);
    if (snapped != _value) {
        _value = snapped;
        emit valueChanged(snapped);
    }
    update();
}

void DurationSlider::set_compact(bool compact)
{
    _compact = compact;
    // Compact mode uses a 20 px bubble and 8 px less room below it.
    _bubble_h = compact ? 20 : BUBBLE_H;
    setMinimumHeight(compact ? _bubble_h + 26 : _bubble_h + 34);
    // updateGeometry makes layouts read the new minimum height.
    updateGeometry();
    update();
}

void DurationSlider::attach_palette(const Palette &palette)
{
    _palette = palette;
    update();
}

// The x position becomes a fraction of the rail, clamped to 0..1, so presses beyond either end
// give the minimum or maximum; a rail of no width gives the minimum.
int DurationSlider::value_from_x(double x) const
{
    const double x0 = rail_start();
    const double x1 = rail_end();
    if (x1 <= x0)
        return _min;
    const double t = std::clamp((x - x0) / (x1 - x0), 0.0, 1.0);
    return snap(_min + t * (_max - _min));
}

// The stop colours lie evenly along 0..1 and the result mixes the two neighbouring stops. With
// three stops, t = 0.75 gives segment 1.5, index 1, f = 0.5: halfway between the second and third.
// The index is capped so t = 1 uses the last pair with f = 1.
QColor DurationSlider::color_at(double t) const
{
    QList<QColor> colors;
    for (const QString &key : _stops)
        colors << palette_color(_palette, key, fallback_color(key));
    if (colors.size() == 1)
        return colors.first();
    t = std::clamp(t, 0.0, 1.0);
    const double segment = t * (colors.size() - 1);
    const int index = std::min(static_cast<int>(segment), static_cast<int>(colors.size()) - 2);
    const double f = segment - index;
    const QColor &a = colors[index];
    const QColor &b = colors[index + 1];
    return QColor(mix_channel(a.red(), b.red(), f), mix_channel(a.green(), b.green(), f),
                  mix_channel(a.blue(), b.blue(), f));
}

// A formatter given to the constructor replaces the built-in text. Values under 1000 read as
// milliseconds.
QString DurationSlider::value_text(int value) const
{
    if (_formatter)
        return _formatter(value);
    if (value < 1000)
        return QString::number(value) + QStringLiteral(" ms");
    // Whole seconds without decimals, else one: "1 sn", "1,5 sn" ("1.5 s").
    const QString language = active_language();
    // The decimal count is 0 for a whole number of seconds and 1 otherwise: 2000 gives "2" and
    // 1500 gives "1.5", written in the active language's number format.
    const QString seconds = format_number(value / 1000.0, value % 1000 == 0 ? 0 : 1, language);
    return seconds + (language == QLatin1String("en") ? QStringLiteral(" s") : QStringLiteral(" sn"));
}

// An empty or inverted range places the knob at the start of the rail.
double DurationSlider::_fraction() const
{
    if (_max <= _min)
        return 0.0;
    return static_cast<double>(_value - _min) / (_max - _min);
}

double DurationSlider::_x_for(double value) const
{
    if (_max <= _min)
        return rail_start();
    const double t = (value - _min) / (_max - _min);
    return rail_start() + t * (rail_end() - rail_start());
}

// Ticks mark each whole thousand from the minimum up to, but not including, the maximum: min 500
// and max 3000 give ticks at 1000 and 2000.
QList<double> DurationSlider::tick_positions() const
{
    QList<double> ticks;
    for (int k = 1000; k < _max; k += 1000) {
        if (k >= _min)
            ticks << _x_for(k);
    }
    return ticks;
}

// The bubble is the text width plus 16 px, centred on the knob. It is then limited to the rail's
// ends widened by the knob radius. The right limit is applied first, so a bubble wider than that
// span aligns to the left end. It uses the same bold font that paintEvent sets, so the measured
// width matches the drawn text.
QRectF DurationSlider::bubble_rect() const
{
    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(_compact ? 12 : 13);
    const QFontMetricsF fm(font);
    const double w = fm.horizontalAdvance(value_text(_value)) + 16;
    const double knob = _x_for(_value);
    const double x0 = rail_start();
    const double x1 = rail_end();
    double left = knob - w / 2.0;
    left = std::min(left, x1 + KNOB_R - w);
    left = std::max(left, x0 - KNOB_R);
    const double h = _bubble_h - (_compact ? 2 : 4);
    return QRectF(left, 0, w, h);
}

void DurationSlider::set_knob_scale(double scale)
{
    _knob_scale = scale;
    update();
}

// The animation starts from the current scale, so releasing mid-growth shrinks back without a
// jump.
void DurationSlider::_animate_scale(double target)
{
    _scale_anim->stop();
    _scale_anim->setStartValue(_knob_scale);
    _scale_anim->setEndValue(target);
    _scale_anim->start();
}

// Painting order matters: rail, then fill, ticks, knob, focus ring and bubble, each drawn over the
// one before.
void DurationSlider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool enabled = isEnabled();
    const double x0 = rail_start();
    const double x1 = rail_end();
    const double t = _fraction();
    const double knob_x = x0 + t * (x1 - x0);
    // The rail's centre line, just below the bubble.
    const double cy = _bubble_h + (_compact ? 12 : 14);
    const QRectF rail(x0, cy - TRACK_H / 2.0, std::max(0.0, x1 - x0), TRACK_H);

    // Rail.
    QColor rail_color = palette_color(_palette, QStringLiteral("card_hi"), QColor(0xE5, 0xEE, 0xF6));
    if (!enabled)
        rail_color.setAlpha(140);
    p.setPen(Qt::NoPen);
    p.setBrush(rail_color);
    p.drawRoundedRect(rail, 4, 4);

    // A disabled slider shows no live colour anywhere: the fill, the knob's
    // outline and the value bubble turn the disabled grey.
    const QColor disabled_grey =
        palette_color(_palette, QStringLiteral("text_disabled"), QColor(0x89, 0x95, 0xA4));

    // Fill up to the knob.
    QLinearGradient gradient(x0, 0, x1, 0);
    // The gradient samples color_at at three points only, so any stops between them appear only as
    // blended in those samples.
    if (enabled) {
        gradient.setColorAt(0.0, color_at(0.0));
        gradient.setColorAt(0.5, color_at(0.5));
        gradient.setColorAt(1.0, color_at(1.0));
    } else {
        gradient.setColorAt(0.0, disabled_grey);
        gradient.setColorAt(1.0, disabled_grey);
    }
    p.save();
    // Clipping at the knob makes the fill end there. The clip is 1 px taller on each side so the
    // rail's antialiased edge is not cut.
    p.setClipRect(QRectF(x0, rail.top() - 1, std::max(0.0, knob_x - x0), rail.height() + 2));
    p.setOpacity(enabled ? 1.0 : 0.45);
    p.setBrush(gradient);
    p.drawRoundedRect(rail, 4, 4);
    p.restore();

    // Tick marks at whole thousands.
    QColor tick = palette_color(_palette, QStringLiteral("border_hi"), QColor(0x8F, 0xA6, 0xBD));
    tick.setAlpha(90);
    p.setBrush(tick);
    // Ticks are drawn over the fill so they stay visible on the coloured part.
    for (double x : tick_positions())
        p.drawRoundedRect(QRectF(x - 0.75, cy - 2, 1.5, 4), 0.5, 0.5);

    // Knob with its outline in the live colour.
    const QColor live = enabled ? color_at(t) : disabled_grey;
    const double r = KNOB_R * _knob_scale;
    QColor knob(Qt::white);
    QColor outline = live;
    if (!enabled) {
        knob.setAlpha(200);
        outline.setAlpha(160);
    }
    p.setBrush(knob);
    p.setPen(QPen(outline, 2));
    p.drawEllipse(QPointF(knob_x, cy), r, r);

    if (hasFocus()) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(palette_color(_palette, QStringLiteral("accent_border"), QColor(0x4E, 0x76, 0x94)), 2));
        // The focus ring circles the knob 3 px outside its scaled radius.
        p.drawEllipse(QPointF(knob_x, cy), r + 3, r + 3);
    }

    // Value bubble.
    QFont font = this->font();
    font.setBold(true);
    font.setPixelSize(_compact ? 12 : 13);
    // The font must match the one bubble_rect measures with, or the text would not fill the bubble
    // as sized.
    p.setFont(font);
    const QRectF bubble = bubble_rect();
    p.setPen(Qt::NoPen);
    if (enabled) {
        p.setBrush(live);
    } else {
        QColor ground = disabled_grey;
        ground.setAlpha(70);
        p.setBrush(ground);
    }
    p.drawRoundedRect(bubble, 6, 6);
    QColor fg = enabled ? palette_color(_palette, QStringLiteral("accent_fg"), QColor(Qt::white))
                        : palette_color(_palette, QStringLiteral("text_mute"), QColor(0x5F, 0x6F, 0x82));
    p.setPen(fg);
    p.drawText(bubble, Qt::AlignCenter, value_text(_value));
}

void DurationSlider::mousePressEvent(QMouseEvent *event)
{
    // Only a left press on an enabled slider starts a drag; other presses go to the base class.
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QWidget::mousePressEvent(event);
        return;
    }
    _dragging = true;
    // The knob grows while held and the value jumps straight to the pressed position.
    _animate_scale(1.35);
    setValue(value_from_x(event->position().x()));
    event->accept();
}

void DurationSlider::mouseMoveEvent(QMouseEvent *event)
{
    // Moves matter only during a drag that a left press started.
    if (!_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    setValue(value_from_x(event->position().x()));
    event->accept();
}

void DurationSlider::mouseReleaseEvent(QMouseEvent *event)
{
    if (!_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _dragging = false;
    _animate_scale(1.0);
    event->accept();
}

void DurationSlider::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        // setValue snaps and clamps, so stepping past either end stays at that end.
        setValue(_value - _step);
        break;
    case Qt::Key_Right:
    case Qt::Key_Up:
        setValue(_value + _step);
        break;
    case Qt::Key_Home:
        setValue(_min);
        break;
    case Qt::Key_End:
        setValue(_max);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    event->accept();
}

void DurationSlider::wheelEvent(QWheelEvent *event)
{
    // Each wheel event moves exactly one step, whatever the size of its delta.
    setValue(event->angleDelta().y() > 0 ? _value + _step : _value - _step);
    event->accept();
}

// ---------------------------------------------------------------- ElidedLabel

LiveValueLabel::LiveValueLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    // A style sheet's background turns a widget's own filling off, so the
    // label fills itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The first fit sizes the label exactly to its initial text plus the spare digit.
    fit(true);
}

QSize LiveValueLabel::needed() const
{
    // The text's own extent, as a plain label measures it: a fixed label's
    // size hint may follow its current size.
    const QSize text = fontMetrics().size(0, this->text());
    const QMargins m = contentsMargins();
    const int pad = 2 * margin() + std::max(0, indent());
    return {text.width() + m.left() + m.right() + pad, text.height() + m.top() + m.bottom() + 2 * margin()};
}

// With `anew` the label is sized to the text from scratch and may shrink; otherwise it only grows.
// Example with a digit 8 px wide: a 40 px text fixes the width at 48, a later 44 px text still
// fits and nothing changes, and a 50 px text widens it to 58.
void LiveValueLabel::fit(bool anew)
{
    const QSize need = needed();
    if (!anew && need.width() <= minimumWidth() && need.height() <= minimumHeight() &&
        minimumSize() == maximumSize())
        return;
    // A digit's width to spare: readings whose digits differ in width do not
    // widen it again one pixel at a time.
    const int spare = fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int w = anew ? need.width() + spare : std::max(need.width() + spare, minimumWidth());
    const int h = anew ? need.height() : std::max(need.height(), minimumHeight());
    // setFixedSize is called only when a bound actually differs, because each call asks the layout
    // to recompute.
    if (w != minimumWidth() || w != maximumWidth() || h != minimumHeight() || h != maximumHeight())
        setFixedSize(w, h);
}

void LiveValueLabel::changeEvent(QEvent *event)
{
    QLabel::changeEvent(event);
    // A new font or style changes the text's size in both directions, so it is measured from
    // scratch.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        fit(true);
}

void LiveValueLabel::showEvent(QShowEvent *event)
{
    // Texts written while it was hidden are measured before the first paint.
    fit(false);
    QLabel::showEvent(event);
}

// The conditions under which drawing the text directly as a static text, in the contents rect,
// matches what QLabel would draw.
bool LiveValueLabel::plain() const
{
    return textInteractionFlags() == Qt::NoTextInteraction && !wordWrap() && margin() == 0 && indent() < 0 &&
           frameWidth() == 0 && pixmap().isNull() &&
           (textFormat() == Qt::PlainText || (textFormat() == Qt::AutoText && !Qt::mightBeRichText(text())));
}

// Repeated requests before the queued call runs collapse into one. Queuing also keeps the resize
// out of the paint event that asked for it.
void LiveValueLabel::fit_later()
{
    if (_fit_queued)
        return;
    _fit_queued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            _fit_queued = false;
            fit(false);
        },
        Qt::QueuedConnection);
}

void LiveValueLabel::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    // The background is filled by hand because the opaque-paint attribute set in the constructor
    // stops Qt from filling it.
    p.fillRect(event->rect(), palette().brush(backgroundRole()));
    if (!plain()) {
        // Whoever wrote the text (the page, the translation pass), a text
        // that does not fit widens the label on the next turn of the event
        // loop. Each text is measured once, not on every paint.
        if (text() != _checked_text) {
            _checked_text = text();
            const QSize need = needed();
            if (need.width() > width() || need.height() > height())
                fit_later();
        }
        // The painter is ended before QLabel::paintEvent opens its own on the same widget.
        p.end();
        QLabel::paintEvent(event);
        return;
    }
    // A reading's text is shaped once: the same layout tells whether it
    // fits and is drawn, where a label would shape it twice.
    if (_laid_out.text() != text() || _laid_out_font != font()) {
        _laid_out.setTextFormat(Qt::PlainText);
        _laid_out.setText(text());
        _laid_out.prepare(QTransform(), font());
        _laid_out_font = font();
    }
    const QSizeF size = _laid_out.size();
    const QMargins m = contentsMargins();
    // A text that overflows is still drawn, clipped, in this paint; the label widens on the next
    // turn of the event loop.
    if (std::ceil(size.width()) + m.left() + m.right() > width() ||
        std::ceil(size.height()) + m.top() + m.bottom() > height())
        fit_later();
    // Placed as a label places its text in its contents.
    const QRectF box = contentsRect();
    // visualAlignment resolves leading and trailing alignment for right-to-left layouts before the
    // text is placed.
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    double x = box.left(), y = box.top();
    if (align & Qt::AlignRight)
        x = box.right() - size.width();
    else if (align & Qt::AlignHCenter)
        x += (box.width() - size.width()) / 2.0;
    if (align & Qt::AlignBottom)
        y = box.bottom() - size.height();
    else if (align & Qt::AlignVCenter)
        y += (box.height() - size.height()) / 2.0;
    p.setFont(font());
    p.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, foregroundRole()));
    p.drawStaticText(QPointF(x, y), _laid_out);
}

ElidedLabel::ElidedLabel(const QString &text, Qt::TextElideMode mode, QWidget *parent)
    : QLabel(text, parent), _mode(mode)
{
}

// This applies only when no tooltip was set explicitly; it shows the full, unelided text. The
// event is consumed either way.
bool ElidedLabel::event(QEvent *event)
{
    // The tooltip is read when it is asked for, so it always shows the text
    // as it is now (in the language the last translation pass rendered).
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        auto *help = static_cast<QHelpEvent *>(event);
        if (text().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text(), this);
        return true;
    }
    return QLabel::event(event);
}

QSize ElidedLabel::minimumSizeHint() const
{
    // Allowing at most 48 px lets layouts shrink the label well below its text, which is then
    // elided.
    const QSize base = QLabel::minimumSizeHint();
    return QSize(std::min(48, base.width()), base.height());
}

QString ElidedLabel::elided_text() const
{
    // The text is elided to the width of the contents rect, using the mode chosen at construction.
    return fontMetrics().elidedText(text(), _mode, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QStyleOption opt;
    opt.initFrom(this);
    // PE_Widget paints the style sheet's background and border before the text.
    style()->drawPrimitive(QStyle::PE_Widget, &opt, &p, this);
    p.setPen(palette().color(foregroundRole()));
    // TextSingleLine keeps line breaks in the text from wrapping the single elided line.
    p.drawText(contentsRect(), static_cast<int>(alignment()) | Qt::TextSingleLine, elided_text());
}

// ---------------------------------------------------------------- Divider, StatusPill

Divider::Divider(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("divider"));
    // A 1 px line whose colour comes from the style sheet rule for its object name.
    setFixedHeight(1);
}

StatusPill::StatusPill(const QString &text, const QString &severity, QWidget *parent)
    : QLabel(text, parent), _severity(severity)
{
    setAlignment(Qt::AlignCenter);
    // 22 px is the full height of the style sheet's 11 px corner radius, so the pill's ends are
    // round.
    setMinimumHeight(22);
}

void StatusPill::set_state(const QString &text, const QString &severity)
{
    _severity = severity;
    setText(text);
    _apply();
}

void StatusPill::attach_palette(const Palette &palette)
{
    _palette = palette;
    _has_palette = true;
    _apply();
}

// Nothing is styled before a palette arrives. An unknown severity uses "text_dim". The background
// uses the key plus "_bg" when the palette has it and "card_hi" otherwise, so "warn" uses "warn"
// and "warn_bg". The border takes the text colour, and each call replaces the whole style sheet.
void StatusPill::_apply()
{
    if (!_has_palette)
        return;
    static const QStringList known = {QStringLiteral("ok"), QStringLiteral("warn"), QStringLiteral("crit"),
                                      QStringLiteral("info"), QStringLiteral("neutral")};
    const QString key = known.contains(_severity) ? _severity : QStringLiteral("text_dim");
    _fg = palette_color(_palette, key, QColor(0x88, 0x88, 0x88));
    const QString bg_key = key + QStringLiteral("_bg");
    _bg = _palette.contains(bg_key)
              ? palette_color(_palette, bg_key, QColor(0x88, 0x88, 0x88))
              : palette_color(_palette, QStringLiteral("card_hi"), QColor(0x88, 0x88, 0x88));
    setStyleSheet(QStringLiteral("background: %1; color: %2; border: 1px solid %2; border-radius: 11px; "
                                 "padding: 2px 12px; font-weight: 700; font-size: 12px;")
                      .arg(_bg.name(), _fg.name()));
}

} // namespace tolvane
