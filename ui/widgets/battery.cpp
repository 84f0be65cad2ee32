/*
 * Paints three battery widgets: a fill gauge, a health ring and a three-node energy flow. Colours
 * come from an attached palette, with built-in fallbacks, and each widget gets an accessibility
 * interface from its own factory. Each setter compares the new state with the stored one and
 * repaints only on a change. It then sends a value-change event when accessibility is active, so
 * an assistive client hears the value on screen. BatteryGauge animates its shown level toward a
 * target level, and its painting, text colour and layout rectangles all derive from shell_rect().
 * The accessible value of the gauge and the ring is their percentage, read as the same formatted
 * text they paint.
 */
#include "ui/widgets/battery.h"

#include "text/i18n.h"
#include "text/units.h"
#include "ui/widgets/components.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QEasingCurve>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace tolvane {

using namespace Qt::StringLiterals;

namespace {

// Colours used when the attached palette lacks a key. battery_color() falls back once more, to a
// single fixed colour, for a key missing here too.
const QHash<QString, QString> &fallback_palette()
{
    static const QHash<QString, QString> colors = {
        {u"card"_s, u"#FBFDFF"_s},     {u"bg_alt"_s, u"#F3F8FC"_s},    {u"raised"_s, u"#F3F8FC"_s},
        {u"border"_s, u"#D4DFEB"_s},   {u"border_hi"_s, u"#8FA6BD"_s}, {u"text"_s, u"#172236"_s},
        {u"text_dim"_s, u"#526276"_s}, {u"text_mute"_s, u"#5F6F82"_s}, {u"text_disabled"_s, u"#8995A4"_s},
        {u"accent"_s, u"#1D5C83"_s},   {u"ok"_s, u"#267A4F"_s},        {u"ok_bg"_s, u"#E7F3EC"_s},
        {u"warn"_s, u"#835D16"_s},     {u"warn_bg"_s, u"#F7EFDF"_s},   {u"crit"_s, u"#A92F38"_s},
        {u"crit_bg"_s, u"#F8E7E8"_s},  {u"neutral"_s, u"#526276"_s},   {u"neutral_bg"_s, u"#EDF1F3"_s},
    };
    return colors;
}

// Takes the colour by value, so the caller's colour keeps its own alpha.
QColor with_alpha(QColor c, int alpha)
{
    c.setAlpha(alpha);
    return c;
}

// A gauge or ring as a progress bar whose value is the percentage.
class LevelAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // Serves both BatteryGauge and HealthRing as a read-only progress bar from 0 to 100.
    explicit LevelAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::ProgressBar) {}

    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QString text(QAccessible::Text t) const override
    {
        // The value text comes from the widget itself, so it follows the widget's language and
        // format, or is a dash when no level is known.
        if (t == QAccessible::Value) {
            if (auto *g = qobject_cast<BatteryGauge *>(widget()))
                return g->value_text();
            if (auto *r = qobject_cast<HealthRing *>(widget()))
                return r->center_text();
        }
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        return s;
    }
    // The number is rounded. No level gives an invalid QVariant.
    QVariant currentValue() const override
    {
        const auto v = level();
        return v ? QVariant(qRound(*v)) : QVariant();
    }
    // Ignored, since the gauge and the ring are read-only.
    void setCurrentValue(const QVariant &) override {}
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }

private:
    // The gauge reports its target, not the animated shown value, so the accessible value is final
    // as soon as set_state() returns.
    std::optional<double> level() const
    {
        if (auto *g = qobject_cast<BatteryGauge *>(widget()))
            return g->target();
        if (auto *r = qobject_cast<HealthRing *>(widget())) {
            const auto v = r->value();
            return v ? std::optional<double>(*v) : std::nullopt;
        }
        return std::nullopt;
    }
};

class FlowAccessible : public QAccessibleWidget {
public:
    // A Graphic whose value is the sentence from flow_text(), for example "USB → Sistem ·
    // Batarya".
    explicit FlowAccessible(EnergyFlow *w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return static_cast<EnergyFlow *>(widget())->flow_text();
        // The tooltip serves as the description only when one is set. Otherwise Qt's default
        // description applies.
        if (t == QAccessible::Description && !widget()->toolTip().isEmpty())
            return widget()->toolTip();
        return QAccessibleWidget::text(t);
    }
};

// Matches by qobject_cast on the meta-object rather than by class-name string. Any other object
// gets nullptr and goes to other factories.
QAccessibleInterface *battery_factory(const QString &, QObject *object)
{
    if (qobject_cast<BatteryGauge *>(object) || qobject_cast<HealthRing *>(object))
        return new LevelAccessible(static_cast<QWidget *>(object));
    if (auto *flow = qobject_cast<EnergyFlow *>(object))
        return new FlowAccessible(flow);
    return nullptr;
}

// The static initializer installs battery_factory once, however many widgets are constructed.
void install_accessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(battery_factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void announce_value(QWidget *w, const QVariant &value)
{
    // Without an active assistive client, no event object is built at all.
    if (!QAccessible::isActive())
        return;
    QAccessibleValueChangeEvent event(w, value);
    QAccessible::updateAccessibility(&event);
}

} // namespace

// Lookup order: the palette's own colour for `key`, then the fallback table, then one fixed
// colour.
QColor battery_color(const Palette &palette, const QString &key)
{
    return palette_color(palette, key, QColor(fallback_palette().value(key, u"#526276"_s)));
}

QColor severity_color(const Palette &palette, const QString &severity)
{
    // Any other severity string, an empty one included, is drawn with the neutral colour.
    const bool known =
        severity == u"ok" || severity == u"warn" || severity == u"crit" || severity == u"neutral";
    return battery_color(palette, known ? severity : u"neutral"_s);
}

bool is_light(const QColor &c)
{
    // Weighted brightness above 150 counts as light. Pure yellow gives 76.2 + 149.7 = 225.9 and is
    // light; pure blue gives 29.1 and is dark.
    return 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue() > 150.0;
}

// ---- BatteryGauge

BatteryGauge::BatteryGauge(QWidget *parent) : QWidget(parent)
{
    // The factory must be installed before Qt first asks for this widget's interface.
    install_accessibility();
    setObjectName(u"batteryGauge"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(104);
    setMaximumWidth(300);
    _anim = new QVariantAnimation(this);
    _anim->setDuration(ANIMATION_MS);
    _anim->setEasingCurve(QEasingCurve::OutCubic);
    // Each frame moves _shown and repaints. _target already holds the final level throughout.
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        _shown = v.toDouble();
        update();
    });
}

void BatteryGauge::set_state(std::optional<double> level, const QString &severity, bool charging)
{
    // An out-of-range level is clamped, so 130 becomes 100 and -5 becomes 0.
    if (level)
        level = std::clamp(*level, 0.0, 100.0);
    // Computed before the fields are overwritten, so a severity or charging change alone still
    // repaints.
    const bool look_changed = severity != _severity || charging != _charging;
    _severity = severity;
    _charging = charging;
    // With no level, the animation stops and nothing is filled. A repaint happens only if
    // something visible changed, and an empty value is announced only if a level was shown before.
    if (!level) {
        const bool had = _target.has_value();
        _anim->stop();
        _target.reset();
        _shown = 0.0;
        if (had || look_changed)
            update();
        if (had)
            announce_value(this, QVariant());
        return;
    }
    // The same target leaves a running animation alone, so a repeated update neither restarts nor
    // re-announces it.
    if (_target == level) {
        if (look_changed)
            update();
        return;
    }
    _target = level;
    _anim->stop();
    // Starting from the drawn value makes a change mid-animation continue smoothly. For example,
    // shown 55 on the way to 80, with a new level of 60, animates from 55 to 60.
    _anim->setStartValue(_shown);
    _anim->setEndValue(*level);
    _anim->start();
    // The rounded target is announced when the animation starts, not when it ends.
    announce_value(this, qRound(*level));
}

bool BatteryGauge::animating() const
{
    return _anim->state() == QAbstractAnimation::Running;
}

void BatteryGauge::set_height(int height)
{
    setFixedHeight(height);
    // The width is capped at 2.9 times the height. For example, 104 gives lround(301.6) = 302.
    setMaximumWidth(int(std::lround(height * 2.9)));
    updateGeometry();
}

void BatteryGauge::attach_palette(const Palette &palette)
{
    _palette = palette;
    update();
}

void BatteryGauge::set_accessible_texts(const QString &name, const QString &description)
{
    if (accessibleName() != name)
        setAccessibleName(name);
    if (accessibleDescription() != description)
        setAccessibleDescription(description);
}

void BatteryGauge::set_language(const QString &language)
{
    const QString next = normalized_language(language);
    if (next == _language)
        return;
    _language = next;
    update();
}

QString BatteryGauge::value_text() const
{
    return _target ? format_percent(qRound(*_target), 0, _language) : u"—"_s;
}

QSize BatteryGauge::sizeHint() const
{
    return QSize(maximumWidth(), height());
}

QRectF BatteryGauge::shell_rect() const
{
    // The shell sits 2 px inside the widget and leaves room at the right for the terminal plus a
    // gap, but it is never narrower than 80 px. A height of 104 gives a shell 100 px tall.
    return QRectF(2, 2, std::max(80, width() - TERMINAL_WIDTH - 6), height() - 4);
}

QRectF BatteryGauge::inner_rect() const
{
    return shell_rect().adjusted(6, 6, -6, -6);
}

QRectF BatteryGauge::fill_rect() const
{
    // The fill follows the animated _shown, not _target. It is empty with no level or at 0.5 % or
    // less. For example, an inner width of 200 at 25 % gives a 50 px fill.
    if (!_target || _shown <= 0.5)
        return QRectF();
    const QRectF inner = inner_rect();
    return QRectF(inner.left(), inner.top(), inner.width() * _shown / 100.0, inner.height());
}

QRectF BatteryGauge::group_rect() const
{
    const QRectF shell = shell_rect();
    const double h = shell.height();
    QFont number;
    number.setPixelSize(int(std::max(20.0, 0.44 * h)));
    number.setBold(true);
    QFont percent;
    percent.setPixelSize(int(std::max(12.0, 0.24 * h)));
    percent.setBold(true);
    const QString digits = _target ? QString::number(qRound(*_target)) : u"—"_s;
    double w = QFontMetricsF(number).horizontalAdvance(digits);
    if (_target)
        w += QFontMetricsF(percent).horizontalAdvance(u"%"_s) + 2;
    if (_charging && _target)
        w += 0.3 * h + 10;
    // The group is centred horizontally on the shell and spans its full height.
    return QRectF(shell.center().x() - w / 2.0, shell.top(), w, shell.height());
}

QColor BatteryGauge::text_color() const
{
    if (!_target)
        return battery_color(_palette, u"text_mute"_s);
    const QRectF fill = fill_rect();
    // The contrast colour applies when the group's centre lies within the fill. Otherwise the
    // normal text colour is used.
    if (!fill.isEmpty() && group_rect().center().x() <= fill.right())
        return is_light(severity_color(_palette, _severity)) ? QColor(u"#0C1420"_s) : QColor(u"#FFFFFF"_s);
    return battery_color(_palette, u"text"_s);
}

void BatteryGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRectF shell = shell_rect();
    const double h = shell.height();
    // The corner radius is 0.27 of the shell height, capped at 22. For h = 100 it is 22 rather
    // than 27.
    const double r = std::min(22.0, 0.27 * h);

    // Terminal.
    const double th = 0.4 * h;
    p.setPen(Qt::NoPen);
    p.setBrush(battery_color(_palette, u"border_hi"_s));
    // The terminal sits 2 px right of the shell, is 0.4 h tall and is vertically centred.
    p.drawRoundedRect(QRectF(shell.right() + 2, shell.center().y() - th / 2.0, TERMINAL_WIDTH, th), 4, 4);

    // Shell.
    p.setPen(QPen(battery_color(_palette, u"border"_s), 2));
    p.setBrush(battery_color(_palette, u"bg_alt"_s));
    p.drawRoundedRect(shell, r, r);

    const QRectF inner = inner_rect();
    QPainterPath clip;
    // Clipping to the inner rounded rectangle (radius r − 5, at least 4) makes the square fill
    // follow the rounded corners.
    clip.addRoundedRect(inner, std::max(4.0, r - 5), std::max(4.0, r - 5));
    const QRectF fill = fill_rect();
    const QColor sev = severity_color(_palette, _severity);
    p.save();
    p.setClipPath(clip);
    if (!fill.isEmpty()) {
        // A vertical gradient, lighter at the top and darker at the bottom, based on the severity
        // colour.
        QLinearGradient g(0, inner.top(), 0, inner.bottom());
        g.setColorAt(0, sev.lighter(118));
        g.setColorAt(0.55, sev);
        g.setColorAt(1, sev.darker(112));
        p.setPen(Qt::NoPen);
        p.setBrush(g);
        p.drawRect(fill);
    }
    p.restore();

    // Quarter marks.
    for (int q = 1; q <= 3; ++q) {
        const double x = inner.left() + inner.width() * q / 4.0;
        const bool within = !fill.isEmpty() && x <= fill.right();
        p.setPen(Qt::NoPen);
        p.setBrush(within ? with_alpha(battery_color(_palette, u"bg_alt"_s), 150)
                          : with_alpha(battery_color(_palette, u"border"_s), 140));
        p.drawRect(QRectF(x - 1, inner.top(), 2, inner.height()));
    }

    // Value group: [bolt] % number in Turkish, [bolt] number % in English.
    QFont number = font();
    number.setPixelSize(int(std::max(20.0, 0.44 * h)));
    number.setBold(true);
    QFont percent = font();
    percent.setPixelSize(int(std::max(12.0, 0.24 * h)));
    percent.setBold(true);
    const QFontMetricsF nm(number), pm(percent);
    const QString digits = _target ? QString::number(qRound(*_target)) : u"—"_s;
    const QRectF group = group_rect();
    // Places the baseline so that the digits' cap height is centred on the shell.
    const double baseline = shell.center().y() + nm.capHeight() / 2.0;
    const auto draw_group = [&](const QColor &tc) {
        double x = group.left();
        p.setPen(tc);
        if (_target) {
            if (_charging) {
                // The bolt is 0.3 h wide with a 10 px gap after it, the same width group_rect()
                // reserves.
                const double bw = 0.3 * h, bh = 0.46 * h;
                const double top = shell.center().y() - bh / 2.0;
                const QPointF pts[] = {
                    {x + 0.62 * bw, top},     {x, top + 0.58 * bh},     {x + 0.42 * bw, top + 0.58 * bh},
                    {x + 0.3 * bw, top + bh}, {x + bw, top + 0.4 * bh}, {x + 0.56 * bw, top + 0.4 * bh}};
                p.setPen(Qt::NoPen);
                p.setBrush(tc);
                p.drawPolygon(pts, 6);
                p.setPen(tc);
                x += bw + 10;
            }
        }
        // The percent sign's top aligns with the top of the digits.
        const double pbase = baseline - nm.capHeight() + pm.capHeight();
        // The sign comes first for every language but "en", so 75 reads "%75" in Turkish and "75%"
        // in English.
        const bool sign_first = _language != u"en"_s;
        if (_target && sign_first) {
            p.setFont(percent);
            p.drawText(QPointF(x, pbase), u"%"_s);
            x += pm.horizontalAdvance(u"%"_s) + 2;
        }
        p.setFont(number);
        p.drawText(QPointF(x, baseline), digits);
        if (_target && !sign_first) {
            x += nm.horizontalAdvance(digits) + 2;
            p.setFont(percent);
            p.drawText(QPointF(x, pbase), u"%"_s);
        }
    };
    if (fill.isEmpty()) {
        draw_group(text_color());
        return;
    }
    // Over the fill the text takes the fill's contrast colour, beside it the
    // text colour, so a number across the fill's edge stays readable.
    const QColor on_fill = is_light(sev) ? QColor(u"#0C1420"_s) : QColor(u"#FFFFFF"_s);
    // With a fill, the group is drawn twice, each time clipped at the fill's right edge: the
    // contrast colour on the fill, the text colour beyond it.
    p.save();
    p.setClipRect(QRectF(0, 0, fill.right(), height()));
    draw_group(on_fill);
    p.restore();
    p.save();
    p.setClipRect(QRectF(fill.right(), 0, width() - fill.right(), height()));
    draw_group(battery_color(_palette, u"text"_s));
    p.restore();
}

// ---- HealthRing

HealthRing::HealthRing(QWidget *parent) : QWidget(parent)
{
    install_accessibility();
    setObjectName(u"batteryHealthRing"_s);
    setFixedSize(112, 112);
}

void HealthRing::set_value(std::optional<int> value, const QString &severity)
{
    // Clamped to 0–100 before the comparison, so 120 and 100 count as the same value.
    if (value)
        value = std::clamp(*value, 0, 100);
    // A severity change alone repaints without an announcement. Only a value change is announced.
    if (value == _value && severity == _severity)
        return;
    const bool value_changed = value != _value;
    _value = value;
    _severity = severity;
    update();
    if (value_changed)
        announce_value(this, _value ? QVariant(*_value) : QVariant());
}

void HealthRing::set_ring_size(int size)
{
    // Rounds an odd size down to even, so 113 becomes 112.
    size -= size % 2;
    setFixedSize(size, size);
}

void HealthRing::attach_palette(const Palette &palette)
{
    _palette = palette;
    update();
}

void HealthRing::set_language(const QString &language)
{
    const QString next = normalized_language(language);
    if (next == _language)
        return;
    _language = next;
    update();
}

QString HealthRing::center_text() const
{
    return _value ? format_percent(*_value, 0, _language) : u"—"_s;
}

void HealthRing::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    // The 7 px inset keeps the 10 px round-capped pen inside the widget.
    const QRectF box = QRectF(rect()).adjusted(7, 7, -7, -7);
    QPen track(battery_color(_palette, u"bg_alt"_s), 10);
    track.setCapStyle(Qt::RoundCap);
    p.setPen(track);
    // Qt angles are in sixteenths of a degree, and a negative span runs clockwise.
    p.drawArc(box, START_DEGREES * 16, -SWEEP_DEGREES * 16);
    if (_value) {
        QPen arc(severity_color(_palette, _severity), 10);
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        // The coloured arc covers the value's share of the sweep. For example, 50 covers half of
        // SWEEP_DEGREES.
        p.drawArc(box, START_DEGREES * 16, -int(std::lround(SWEEP_DEGREES * 16 * *_value / 100.0)));
    }
    QFont f = font();
    // The centre text is 0.26 of the height, so 29 px at 112 and never below 1 px.
    f.setPixelSize(std::max(1, int(0.26 * height())));
    f.setBold(true);
    p.setFont(f);
    p.setPen(battery_color(_palette, _value ? u"text"_s : u"text_mute"_s));
    p.drawText(rect(), Qt::AlignCenter, center_text());
}

// ---- EnergyFlow

const QStringList EnergyFlow::SOURCE_LABELS = {u"USB"_s, u"Sistem"_s, u"Batarya"_s};

EnergyFlow::EnergyFlow(QWidget *parent) : QWidget(parent)
{
    install_accessibility();
    setObjectName(u"batteryEnergyFlow"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(58);
    setMinimumWidth(200);
    setMaximumWidth(380);
}

void EnergyFlow::set_flow(bool usb_present, bool charging, bool discharging)
{
    // USB is lit when present, the system node always, the battery when USB is present or it is
    // discharging. The first leg points right with USB. The second points right when charging,
    // left when discharging and is idle otherwise; charging wins when both are set.
    const std::array<bool, 3> active{usb_present, true, usb_present || discharging};
    const std::array<Leg, 2> legs{usb_present ? Leg::Right : Leg::Idle,
                                  charging ? Leg::Right : (discharging ? Leg::Left : Leg::Idle)};
    if (active == _active && legs == _legs)
        return;
    _active = active;
    _legs = legs;
    changed();
}

void EnergyFlow::clear_flow()
{
    const std::array<bool, 3> active{false, false, false};
    const std::array<Leg, 2> legs{Leg::Idle, Leg::Idle};
    if (active == _active && legs == _legs)
        return;
    _active = active;
    _legs = legs;
    changed();
}

void EnergyFlow::set_labels(const QStringList &labels)
{
    // Only exactly three labels are accepted, since flow_text() and paintEvent read indices 0 to
    // 2.
    if (labels.size() != 3 || labels == _labels)
        return;
    _labels = labels;
    changed();
}

// Shared by every setter: one repaint plus a value-change event carrying the new sentence.
void EnergyFlow::changed()
{
    update();
    if (QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, flow_text());
        QAccessible::updateAccessibility(&event);
    }
}

QString EnergyFlow::flow_text() const
{
    const auto arrow = [](Leg leg) {
        switch (leg) {
        case Leg::Right:
            return u" → "_s;
        case Leg::Left:
            return u" ← "_s;
        case Leg::Idle:
            break;
        }
        return u" · "_s;
    };
    // For example, with USB present and charging the sentence reads "USB → Sistem → Batarya".
    return _labels.at(0) + arrow(_legs[0]) + _labels.at(1) + arrow(_legs[1]) + _labels.at(2);
}

void EnergyFlow::set_flow_height(int height)
{
    setFixedHeight(height);
    updateGeometry();
}

void EnergyFlow::attach_palette(const Palette &palette)
{
    _palette = palette;
    update();
}

QSize EnergyFlow::sizeHint() const
{
    return QSize(maximumWidth(), height());
}

void EnergyFlow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const double w = width();
    // The connector is 9 % of the width, clamped to 16–26. A width of 300 gives 26 and nodes of
    // (300 − 52 − 4) / 3 ≈ 81.3 px.
    const double connector = std::clamp(w * 0.09, 16.0, 26.0);
    const double node_w = (w - 2 * connector - 4) / 3.0;
    const double node_h = std::min(38.0, height() - 8.0);
    const double top = (height() - node_h) / 2.0;
    QFont f = font();
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    p.setFont(f);
    const QFontMetricsF fm(f);
    for (int i = 0; i < 3; ++i) {
        const QRectF node(2 + i * (node_w + connector), top, node_w, node_h);
        const bool on = _active[size_t(i)];
        p.setPen(QPen(battery_color(_palette, on ? u"ok"_s : u"border"_s), 2));
        p.setBrush(battery_color(_palette, on ? u"ok_bg"_s : u"bg_alt"_s));
        p.drawRoundedRect(node, 7, 7);
        p.setPen(battery_color(_palette, on ? u"ok"_s : u"text_mute"_s));
        // A label too wide for its node is elided at the right with 4 px of padding each side.
        p.drawText(node, Qt::AlignCenter, fm.elidedText(_labels.at(i), Qt::ElideRight, node_w - 8));
    }
    const double cy = top + node_h / 2.0;
    for (int leg = 0; leg < 2; ++leg) {
        // Each leg starts 5 px after the left node's right edge and ends 5 px before the next
        // node's left edge.
        const double x0 = 2 + (leg + 1) * node_w + leg * connector + 5;
        const double x1 = x0 + connector - 10;
        const Leg dir = _legs[size_t(leg)];
        // An idle leg is a grey dotted line with no arrowhead.
        if (dir == Leg::Idle) {
            QPen pen(battery_color(_palette, u"text_disabled"_s), 2, Qt::DotLine);
            pen.setCapStyle(Qt::RoundCap);
            p.setPen(pen);
            p.drawLine(QPointF(x0, cy), QPointF(x1, cy));
            continue;
        }
        const QColor ok = battery_color(_palette, u"ok"_s);
        QPen pen(ok, 2);
        pen.setCapStyle(Qt::RoundCap);
        p.setPen(pen);
        p.drawLine(QPointF(x0, cy), QPointF(x1, cy));
        // The arrowhead is 5 px long and 8 px tall, with its tip at the end the flow points to.
        const double tip = dir == Leg::Right ? x1 : x0;
        const double base = dir == Leg::Right ? x1 - 5 : x0 + 5;
        const QPointF head[] = {{tip, cy}, {base, cy - 4}, {base, cy + 4}};
        p.setPen(Qt::NoPen);
        p.setBrush(ok);
        p.drawPolygon(head, 3);
    }
}

} // namespace tolvane
