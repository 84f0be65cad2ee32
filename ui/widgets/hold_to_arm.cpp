/*
 * Turns a push button into one that acts only after a timed hold, and exposes that hold to
 * assistive technology. A press starts the hold and a release cancels it. A ticker runs every
 * TICK_MS and turns elapsed clock time into progress, which drives both the painted bar and the
 * accessible value. A hold started by the accessibility press action ignores the released signal
 * and is ended only by a second press action, disabling, hiding or completion. Each path back to
 * idle goes through cancel_hold, which zeroes progress.
 */
#include "ui/widgets/hold_to_arm.h"

#include "core/state.h"
#include "ui/widgets/components.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace tolvane {

const QColor HoldToArmButton::FILL = QColor(240, 183, 101, 90);

namespace {

// What assistive technology sees of the button: a push button whose value is
// the hold's progress in percent, pressed while a hold runs, and whose press
// action starts (or cancels) a timed hold rather than clicking.
class HoldToArmAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit HoldToArmAccessible(HoldToArmButton *button) : QAccessibleWidget(button, QAccessible::Button) {}

    HoldToArmButton *button() const { return static_cast<HoldToArmButton *>(object()); }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // Handing out the value interface is what lets a screen reader read the hold as a 0 to 100
        // value.
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override
    {
        switch (t) {
        case QAccessible::Name: {
            const QString name = button()->accessibleName();
            // Without an explicit accessible name the button text is used with '&' removed, so a
            // mnemonic marker is not read aloud.
            return name.isEmpty() ? QString(button()->text()).remove(u'&') : name;
        }
        case QAccessible::Description: {
            const QString description = button()->accessibleDescription();
            return description.isEmpty() ? button()->toolTip() : description;
        }
        case QAccessible::Value:
            // For example, progress 0.5 reads as "50 %".
            return QStringLiteral("%1 %").arg(qRound(button()->progress() * 100));
        default:
            return QAccessibleWidget::text(t);
        }
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Pressed mirrors whether a hold is running, whichever way it was started.
        s.pressed = button()->is_holding();
        return s;
    }

    QStringList actionNames() const override
    {
        // A disabled button offers no action, so a screen reader cannot start a hold it would
        // cancel at once.
        if (!button()->isEnabled())
            return {};
        return {pressAction()};
    }
    void doAction(const QString &name) override
    {
        if (name == pressAction() && button()->isEnabled())
            button()->accessible_press();
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

    // The same rounding as the Value text, so both report the same percentage.
    QVariant currentValue() const override { return qRound(button()->progress() * 100); }
    void setCurrentValue(const QVariant &) override {} // progress comes only from holding
    QVariant maximumValue() const override { return 100; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface *hold_to_arm_factory(const QString &, QObject *object)
{
    // Any other object gets nullptr, so Qt keeps looking for an interface elsewhere.
    if (auto *button = qobject_cast<HoldToArmButton *>(object))
        return new HoldToArmAccessible(button);
    return nullptr;
}

} // namespace

HoldToArmButton::HoldToArmButton(const QString &text, QWidget *parent)
    : QPushButton(text, parent), _idle_text(text), _clock(steady_ms)
{
    // The factory is installed once per process, however many buttons are built.
    static std::once_flag installed;
    std::call_once(installed, [] { QAccessible::installFactory(hold_to_arm_factory); });

    // The armed state is a string property that style rules can match; set_armed keeps it in step.
    setProperty("armed", u"false"_s);
    _ticker.setInterval(TICK_MS);
    connect(&_ticker, &QTimer::timeout, this, &HoldToArmButton::tick);
    connect(this, &QAbstractButton::pressed, this, [this] { _start_hold(false); });
    // A release ends a pointer or keyboard hold, but not one started by the press action, which
    // has no key to release.
    connect(this, &QAbstractButton::released, this, [this] {
        if (!_accessible_hold)
            cancel_hold();
    });
}

void HoldToArmButton::_start_hold(bool accessible)
{
    _holding = true;
    _accessible_hold = accessible;
    _started_ms = _clock();
    _set_progress(0.0);
    _ticker.start();
    QAccessibleStateChangeEvent event(this, [] {
        QAccessible::State s;
        s.pressed = true;
        return s;
    }());
    QAccessible::updateAccessibility(&event);
}

void HoldToArmButton::accessible_press()
{
    // A second press action while holding cancels, so the press action toggles the hold on and
    // off.
    if (_holding) {
        cancel_hold();
        return;
    }
    if (isEnabled())
        _start_hold(true);
}

void HoldToArmButton::cancel_hold()
{
    const bool was_holding = _holding;
    _ticker.stop();
    _holding = false;
    _accessible_hold = false;
    _set_progress(0.0);
    // The event's state names which flag changed (pressed); nothing is sent when no hold was
    // running.
    if (was_holding) {
        QAccessible::State s;
        s.pressed = true;
        QAccessibleStateChangeEvent event(this, s);
        QAccessible::updateAccessibility(&event);
    }
}

void HoldToArmButton::tick()
{
    if (!_holding)
        return;
    // A pointer or keyboard hold also ends when the button is no longer down, in case no released
    // signal arrived.
    if (!isEnabled() || (!_accessible_hold && !isDown())) {
        cancel_hold();
        return;
    }
    // Elapsed time over HOLD_MS, clamped. For example, 750 ms into a 1500 ms hold gives 0.5.
    const double progress = std::clamp(double(_clock() - _started_ms) / HOLD_MS, 0.0, 1.0);
    if (progress < 1.0) {
        _set_progress(progress);
        return;
    }
    // The hold is reset before held is emitted, so a handler sees an idle button and the same hold
    // cannot emit twice.
    cancel_hold();
    emit held();
}

void HoldToArmButton::_set_progress(double progress)
{
    if (progress == _progress)
        return;
    // Assistive technology hears the hold in tenths, not at every tick.
    const bool step = int(progress * 10) != int(_progress * 10);
    _progress = progress;
    update();
    if (step && QAccessible::isActive()) {
        QAccessibleValueChangeEvent event(this, qRound(_progress * 100));
        QAccessible::updateAccessibility(&event);
    }
}

void HoldToArmButton::set_armed(bool armed, const QString &label)
{
    const bool changed = armed != _armed;
    _armed = armed;
    setProperty("armed", armed ? u"true"_s : u"false"_s);
    setText(armed ? label : _idle_text);
    repolish(this);
    // Only a change into the armed state cancels a running hold. The name event is always sent
    // because the text may have changed.
    if (changed && armed)
        cancel_hold();
    QAccessibleEvent event(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

void HoldToArmButton::attach_palette(const Palette &palette)
{
    _palette = palette;
    update();
}

void HoldToArmButton::changeEvent(QEvent *event)
{
    QPushButton::changeEvent(event);
    // A hold never survives the button being disabled or its window going
    // away, whatever started it.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        cancel_hold();
}

void HoldToArmButton::focusOutEvent(QFocusEvent *event)
{
    QPushButton::focusOutEvent(event);
    // A hold survives losing focus only while the button is still down.
    if (_holding && !_accessible_hold && !isDown())
        cancel_hold();
}

void HoldToArmButton::hideEvent(QHideEvent *event)
{
    QPushButton::hideEvent(event);
    // Any hold, including one from the press action, ends when the button is hidden.
    cancel_hold();
}

void HoldToArmButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    if (_progress <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(FILL);
    // The bar grows from the left edge. For example, a 200 px wide button at progress 0.25 gets a
    // 50 px fill with 6 px corners.
    painter.drawRoundedRect(QRectF(0, 0, width() * _progress, height()), 6, 6);
}

} // namespace tolvane
