/*
 * Supplies Qt accessibility interfaces for the custom widgets through one factory, which picks an
 * interface from dynamic properties on the widget or from its class name. mark_click_accessible()
 * and mark_status() tag a widget with a property and install the factory. When Qt later asks for
 * that widget's interface, factory() reads the tags and builds a ClickButtonAccessible or a
 * StatusAccessible, or a DurationSliderAccessible for the slider class. set_painted_text() keeps
 * the last painted text in a property and mirrors it into the accessible description. announce()
 * writes a status line's text as its accessible name. The tags matter only if they are set before
 * the factory is asked for the widget.
 */
#include "ui/widgets/accessible.h"

#include "ui/widgets/components.h"

#include <QAbstractButton>
#include <QAccessibleActionInterface>
#include <QAccessibleValueInterface>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace tolvane {

namespace {

// Names of the dynamic properties that the marking functions write and that factory() and
// painted_text() read back.
const char CLICK_ROLE[] = "_a11y_click_role";
const char PAINTED_TEXT[] = "_a11y_painted_text";
const char STATUS[] = "_a11y_status";

QString strip_mnemonic(QString text)
{
    // "&&" stands for one ampersand; a single one marks the shortcut letter.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    // Every ampersand still left is a shortcut marker and is dropped. For example, "Save && &Quit"
    // becomes "Save \x01 Quit" and then "Save & Quit".
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// The name of a control: its accessible name, else its text, else its
// tooltip (icon-only buttons).
QString control_name(const QWidget *widget, const QString &text)
{
    if (!widget->accessibleName().isEmpty())
        return widget->accessibleName();
    if (!text.isEmpty())
        return strip_mnemonic(text);
    // The tooltip is used only when both the name and the text are empty. It is returned as it
    // stands, without stripping.
    return widget->toolTip();
}

// A checkable button whose accessible action is a click.
class ClickButtonAccessible : public QAccessibleWidget {
public:
    // `role` is the one stored in the CLICK_ROLE property, so a switch, a route and a segment can
    // share this class and still be announced differently.
    ClickButtonAccessible(QAbstractButton *button, QAccessible::Role role) : QAccessibleWidget(button, role)
    {
    }

    QAbstractButton *button() const { return static_cast<QAbstractButton *>(widget()); }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return control_name(widget(), button()->text());
        // Only when the name comes from an explicit accessible name and no description is set: a
        // tooltip that differs from that name becomes the description, so its extra words are
        // still read.
        if (t == QAccessible::Description && widget()->accessibleDescription().isEmpty() &&
            !widget()->accessibleName().isEmpty() && widget()->toolTip() != widget()->accessibleName())
            return widget()->toolTip();
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (button()->isDown())
            s.pressed = true;
        // A tab reports selection rather than a check state, so it is read as selected instead of
        // checked. Other checkable roles report checked.
        if (role() == QAccessible::PageTab) {
            s.selectable = true;
            s.selected = button()->isChecked();
        } else if (button()->isCheckable()) {
            s.checkable = true;
            s.checked = button()->isChecked();
        }
        return s;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        // A disabled button lists no click action of its own. A CheckBox offers toggle and every
        // other role offers press, followed by Qt's default actions.
        if (widget()->isEnabled())
            names << (role() == QAccessible::CheckBox ? QAccessibleActionInterface::toggleAction()
                                                      : QAccessibleActionInterface::pressAction());
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (!widget()->isEnabled())
            return;
        // Either action name leads to a click, whatever role was announced, so a client that uses
        // the other name still reaches the same code path.
        if (action == QAccessibleActionInterface::pressAction() ||
            action == QAccessibleActionInterface::toggleAction()) {
            // What a mouse click does: toggled(), then clicked().
            button()->click();
            return;
        }
        QAccessibleWidget::doAction(action);
    }
};

// DurationSlider: a slider with a value interface and step actions.
class DurationSliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit DurationSliderAccessible(DurationSlider *slider) : QAccessibleWidget(slider, QAccessible::Slider)
    {
    }

    DurationSlider *slider() const { return static_cast<DurationSlider *>(widget()); }

    // Qt asks for the value interface through this cast. Returning this object exposes
    // currentValue() and the range below.
    void *interface_cast(QAccessible::InterfaceType t) override
    {
        if (t == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }

    QString text(QAccessible::Text t) const override
    {
        // The value is read as the slider's own formatted text for its current value, not as the
        // bare integer.
        if (t == QAccessible::Value)
            return slider()->value_text(slider()->value());
        // Without an explicit name, Qt's default name is used, or the tooltip when that default is
        // empty.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return QAccessibleWidget::text(t).isEmpty() ? widget()->toolTip() : QAccessibleWidget::text(t);
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return slider()->value(); }
    void setCurrentValue(const QVariant &value) override
    {
        // Ignored while the slider is disabled. A value that does not convert to int becomes 0.
        if (widget()->isEnabled())
            slider()->setValue(value.toInt());
    }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->step(); }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << QAccessibleActionInterface::increaseAction()
                  << QAccessibleActionInterface::decreaseAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString &action) override
    {
        if (!widget()->isEnabled())
            return;
        // Each action moves the value by one step(). For example, value 30 with step 5 becomes 35
        // or 25.
        if (action == QAccessibleActionInterface::increaseAction())
            slider()->setValue(slider()->value() + slider()->step());
        else if (action == QAccessibleActionInterface::decreaseAction())
            slider()->setValue(slider()->value() - slider()->step());
        else
            QAccessibleWidget::doAction(action);
    }
};

// A line reporting a state: a status bar named by what it says.
class StatusAccessible : public QAccessibleWidget {
public:
    // Adds only the StatusBar role. The name reported is the widget's accessible name, which
    // announce() sets.
    explicit StatusAccessible(QWidget *widget) : QAccessibleWidget(widget, QAccessible::StatusBar) {}
};

// A CLICK_ROLE tag is tried first, then the STATUS tag, then the slider's class name. A tagged
// widget that is not a QAbstractButton falls through. nullptr leaves the object to Qt's other
// factories.
QAccessibleInterface *factory(const QString &class_name, QObject *object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    auto *widget = static_cast<QWidget *>(object);
    // The role is stored as an int in mark_click_accessible() and cast back to QAccessible::Role
    // here.
    const QVariant click_role = widget->property(CLICK_ROLE);
    if (click_role.isValid()) {
        if (auto *button = qobject_cast<QAbstractButton *>(widget))
            return new ClickButtonAccessible(button, QAccessible::Role(click_role.toInt()));
    }
    if (widget->property(STATUS).toBool())
        return new StatusAccessible(widget);
    // The class name is the meta-object name, so the namespace must be part of the comparison.
    if (class_name == QLatin1String("tolvane::DurationSlider"))
        return new DurationSliderAccessible(static_cast<DurationSlider *>(widget));
    return nullptr;
}

} // namespace

void install_accessibility()
{
    // The function-local static's initializer runs on the first call only, so the factory is
    // installed once and later calls cost only a check.
    static const bool installed = [] {
        QAccessible::installFactory(&factory);
        return true;
    }();
    Q_UNUSED(installed);
}

void mark_click_accessible(QAbstractButton *button, QAccessible::Role role)
{
    install_accessibility();
    button->setProperty(CLICK_ROLE, int(role));
}

void set_painted_text(QWidget *widget, const QString &text)
{
    // The description is what every interface reports, whichever one Qt
    // made for the widget; setting it tells an assistive technology.
    // The same text again writes nothing: the translation pass may have
    // rendered the description in English since.
    const QVariant last = widget->property(PAINTED_TEXT);
    // A repeated call with the same text returns here, before the description is compared or
    // written.
    if (last.isValid() && last.toString() == text)
        return;
    widget->setProperty(PAINTED_TEXT, text);
    // The description is written only when it differs, so an equal description is not reported
    // again.
    if (widget->accessibleDescription() != text)
        widget->setAccessibleDescription(text);
}

QString painted_text(const QWidget *widget)
{
    // A null widget, or one never given a painted text, yields an empty string.
    return widget ? widget->property(PAINTED_TEXT).toString() : QString();
}

void mark_status(QWidget *status)
{
    install_accessibility();
    status->setProperty(STATUS, true);
}

void announce(QWidget *status, const QString &text, bool urgent)
{
    if (status->accessibleName() == text)
        return;
    // Setting the name sends NameChanged.
    status->setAccessibleName(text);
    // An empty text clears the name but never raises an alert, even when `urgent` is set.
    if (urgent && !text.isEmpty()) {
        QAccessibleEvent alert(status, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
    }
}

} // namespace tolvane
