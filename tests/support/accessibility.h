#pragma once

// Operating the interface as a screen reader does: through Qt's
// accessibility interfaces, not through the widgets.
//
//   const QStringList unnamed = tolvane::testing::unnamed_controls(page);
//   QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
//
//   QVERIFY(tolvane::testing::activate(button));          // the default action
//   QAccessibleInterface *connect = tolvane::testing::find_control(page, u"Bağlan"_s);
//   QVERIFY(connect && tolvane::testing::activate(connect));
//
// The walk follows QAccessibleInterface::child() from the root, so it sees
// what an assistive technology sees: a widget Qt leaves out of the tree is
// not reached, and a painted widget is only what its interface reports.

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QWidget>

#include <functional>

// Qt sends accessibility events only while its platform accessibility is
// active, which it turns on when an assistive technology connects. A test
// has none; these exported members of Qt's platform layer turn it on. The
// declarations name only what is called.
class QPlatformAccessibility {
public:
    void setActive(bool active);
};
class QPlatformIntegration {
public:
    QPlatformAccessibility *accessibility() const;
};
class QGuiApplicationPrivate {
public:
    static QPlatformIntegration *platform_integration;
};

namespace tolvane::testing {

// Roles of controls a user operates; each of them needs a name.
inline bool is_interactive_role(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::ButtonDropGrid:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::HotkeyField:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Tree:
        return true;
    default:
        return false;
    }
}

// "ClassName#objectName [role] 'name'" for messages; "in Parent#name" added
// when the control has no object name of its own.
inline QString describe(QAccessibleInterface *iface)
{
    if (!iface)
        return QStringLiteral("(no interface)");
    QString out;
    QObject *object = iface->object();
    if (object) {
        out = QString::fromLatin1(object->metaObject()->className());
        if (!object->objectName().isEmpty())
            out += QLatin1Char('#') + object->objectName();
        else if (object->parent())
            out += QStringLiteral(" in ") + QString::fromLatin1(object->parent()->metaObject()->className()) +
                   QLatin1Char('#') + object->parent()->objectName();
    } else {
        out = QStringLiteral("(no object)");
    }
    out += QStringLiteral(" [") + QString::number(int(iface->role()), 16) + QStringLiteral("] '") +
           iface->text(QAccessible::Name) + QLatin1Char('\'');
    return out;
}

// Calls `visit` for the interface of `root` and every interface below it
// that is not invisible (hidden widgets are not walked into unless
// include_hidden). `visit` returns false to stop the walk.
inline bool walk_accessible(QAccessibleInterface *iface,
                            const std::function<bool(QAccessibleInterface *)> &visit,
                            bool include_hidden = false, int depth = 0)
{
    if (!iface || !iface->isValid() || depth > 64)
        return true;
    if (!include_hidden && iface->state().invisible)
        return true;
    if (!visit(iface))
        return false;
    // The parts of a spin box or combo box (its line edit, its list) are
    // named by the control itself.
    const QAccessible::Role role = iface->role();
    if (depth > 0 && (role == QAccessible::SpinBox || role == QAccessible::ComboBox))
        return true;
    const int count = iface->childCount();
    for (int i = 0; i < count; ++i) {
        if (!walk_accessible(iface->child(i), visit, include_hidden, depth + 1))
            return false;
    }
    return true;
}

inline bool walk_accessible(QWidget *root, const std::function<bool(QAccessibleInterface *)> &visit,
                            bool include_hidden = false)
{
    return walk_accessible(QAccessible::queryAccessibleInterface(root), visit, include_hidden);
}

// Every shown interactive control under `root` (root included) that a
// screen reader would announce without a name, one description a line.
// Disabled controls count: a screen reader still reads them.
inline QStringList unnamed_controls(QWidget *root)
{
    QStringList out;
    // A hidden widget's whole tree is invisible to a screen reader, so a
    // walk of it would check nothing.
    if (!root || !root->isVisible())
        return {QStringLiteral("%1 is not shown: show it before walking it")
                    .arg(describe(QAccessible::queryAccessibleInterface(root)))};
    walk_accessible(root, [&out](QAccessibleInterface *iface) {
        if (is_interactive_role(iface->role()) && iface->text(QAccessible::Name).trimmed().isEmpty())
            out << describe(iface);
        return true;
    });
    return out;
}

// The first shown control under `root` whose accessible name is `name`
// (and whose role is `role`, when given); null when there is none.
inline QAccessibleInterface *find_control(QAccessibleInterface *root, const QString &name,
                                          QAccessible::Role role = QAccessible::NoRole)
{
    QAccessibleInterface *found = nullptr;
    walk_accessible(root, [&](QAccessibleInterface *iface) {
        if (iface->text(QAccessible::Name) == name &&
            (role == QAccessible::NoRole || iface->role() == role)) {
            found = iface;
            return false;
        }
        return true;
    });
    return found;
}

inline QAccessibleInterface *find_control(QWidget *root, const QString &name,
                                          QAccessible::Role role = QAccessible::NoRole)
{
    return find_control(QAccessible::queryAccessibleInterface(root), name, role);
}

// Every name under `root` a screen reader would read (names, values and
// descriptions), for checking that a painted text is exposed.
inline QStringList readable_texts(QWidget *root)
{
    QStringList out;
    walk_accessible(root, [&out](QAccessibleInterface *iface) {
        for (QAccessible::Text t : {QAccessible::Name, QAccessible::Value, QAccessible::Description}) {
            const QString text = iface->text(t);
            if (!text.isEmpty())
                out << text;
        }
        return true;
    });
    return out;
}

// The action names the control offers through accessibility.
inline QStringList accessible_actions(QAccessibleInterface *iface)
{
    QAccessibleActionInterface *actions = iface ? iface->actionInterface() : nullptr;
    return actions ? actions->actionNames() : QStringList();
}

inline QStringList accessible_actions(QWidget *widget)
{
    return accessible_actions(QAccessible::queryAccessibleInterface(widget));
}

// Performs an action through accessibility, as an assistive technology
// does. False when the control does not offer it.
inline bool do_accessible_action(QAccessibleInterface *iface, const QString &action)
{
    if (!accessible_actions(iface).contains(action))
        return false;
    iface->actionInterface()->doAction(action);
    return true;
}

inline bool do_accessible_action(QWidget *widget, const QString &action)
{
    return do_accessible_action(QAccessible::queryAccessibleInterface(widget), action);
}

// The default action of a control, the one a screen reader's "activate"
// performs: press, else toggle, else the first offered. False when the
// control offers none.
inline bool activate(QAccessibleInterface *iface)
{
    const QStringList names = accessible_actions(iface);
    if (names.isEmpty())
        return false;
    for (const QString &preferred :
         {QAccessibleActionInterface::pressAction(), QAccessibleActionInterface::toggleAction()}) {
        if (names.contains(preferred))
            return do_accessible_action(iface, preferred);
    }
    return do_accessible_action(iface, names.first());
}

inline bool activate(QWidget *widget)
{
    return activate(QAccessible::queryAccessibleInterface(widget));
}

// Sets a value through the value interface (sliders, spin boxes). False
// when the control has none.
inline bool set_accessible_value(QWidget *widget, const QVariant &value)
{
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
    QAccessibleValueInterface *v = iface ? iface->valueInterface() : nullptr;
    if (!v)
        return false;
    v->setCurrentValue(value);
    return true;
}

// The accessibility events the application sends while it lives, as an
// assistive technology hears them: type, object, and the object's name and
// description at that moment. One recorder at a time.
class EventRecorder {
public:
    struct Heard {
        QAccessible::Event type;
        QObject *object;
        QString name;
        QString description;
    };

    EventRecorder()
    {
        current() = this;
        if (QGuiApplicationPrivate::platform_integration) {
            if (QPlatformAccessibility *platform =
                    QGuiApplicationPrivate::platform_integration->accessibility())
                platform->setActive(true);
        }
        QAccessible::installUpdateHandler(&record);
    }
    ~EventRecorder()
    {
        QAccessible::installUpdateHandler(nullptr);
        current() = nullptr;
    }
    EventRecorder(const EventRecorder &) = delete;
    EventRecorder &operator=(const EventRecorder &) = delete;

    // The names (or descriptions, for DescriptionChanged) heard from
    // `object` with events of `type`, in order.
    QStringList heard(QObject *object, QAccessible::Event type) const
    {
        QStringList out;
        for (const Heard &h : events) {
            if (h.object == object && h.type == type)
                out << (type == QAccessible::DescriptionChanged ? h.description : h.name);
        }
        return out;
    }

    QList<Heard> events;

private:
    static EventRecorder *&current()
    {
        static EventRecorder *recorder = nullptr;
        return recorder;
    }
    static void record(QAccessibleEvent *event)
    {
        EventRecorder *self = current();
        if (!self)
            return;
        QAccessibleInterface *iface = event->accessibleInterface();
        self->events.append({event->type(), event->object(),
                             iface ? iface->text(QAccessible::Name) : QString(),
                             iface ? iface->text(QAccessible::Description) : QString()});
    }
};

} // namespace tolvane::testing
