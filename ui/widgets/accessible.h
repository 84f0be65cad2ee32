#pragma once

// Accessibility of the custom widgets: what a screen reader announces and
// what its actions do. Qt gives standard widgets their interfaces; the
// widgets here paint themselves or act on a click, so they get their own:
//
// - a checkable button marked with mark_click_accessible() (switches,
//   sidebar routes, segments) performs a real click when activated through
//   accessibility. Qt's own interface calls toggle(), which emits no
//   clicked() signal, so code listening to clicks would never hear of it;
// - DurationSlider is a slider with a value, a range, a step and
//   increase/decrease actions, its value read as its bubble shows it;
// - a widget that paints a text (a gauge's level, a chart's notice) names
//   it with set_painted_text() so that it is readable too;
// - a line that reports a state (the pyro card's state) is a status bar
//   whose name is what it says; announce() tells a screen reader of each
//   change, and of an urgent one with an alert.

#include <QAccessible>
#include <QString>

class QAbstractButton;
class QWidget;

namespace tolvane {

// Installs the factory of the interfaces above; idempotent and cheap, called
// by the widgets that need it before their interface can be asked for.
void install_accessibility();

// Makes activation through accessibility click `button`, announced with
// `role` (QAccessible::CheckBox for a switch, PageTab for a route,
// RadioButton for one choice of several). Call it in the constructor,
// before the button's text is set.
void mark_click_accessible(QAbstractButton *button, QAccessible::Role role);

// What a painted widget shows as text, readable through accessibility as
// its description (a gauge's level, "Bağlantı yok" on an empty chart).
// Pass the text as painted (already translated); an empty text clears it.
// Give the widget an accessible name too (what it is: "Batarya geçmişi").
void set_painted_text(QWidget *widget, const QString &text);
QString painted_text(const QWidget *widget);

// Makes `status` a status bar for assistive technology: its name is what
// announce() last gave it. Call it before its interface is asked for.
void mark_status(QWidget *status);
// Sets what `status` says (in the interface language). A change sends
// NameChanged; an `urgent` change (a fire, a lost arm state, a failure)
// sends an Alert too. The same text again sends nothing.
void announce(QWidget *status, const QString &text, bool urgent = false);

} // namespace tolvane
