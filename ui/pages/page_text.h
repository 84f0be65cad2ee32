#pragma once

// Texts that a page rewrites on every refresh.

#include <QString>
#include <QVariant>
#include <QWidget>

namespace tolvane {

// Gives a label or button a Turkish source text only when it differs from
// the source last given. Writing the same source again would undo the
// translation pass's English rendering on every refresh and make it render
// (and lay out) the text anew each time.
template <class Widget> void set_source_text(Widget *widget, const QString &source)
{
    static constexpr char KEY[] = "_page_text_source";
    const QVariant last = widget->property(KEY);
    if (last.isValid() && last.toString() == source)
        return;
    widget->setProperty(KEY, source);
    widget->setText(source);
}

// Enables or disables a widget only when its own setting changes (the
// widget was, or was not, disabled by a call of its own). Pages set their
// controls on every refresh; a call that changes nothing still costs Qt a
// pass over the widget's children and may repaint them.
inline void set_enabled(QWidget *widget, bool enabled)
{
    if (widget->testAttribute(Qt::WA_ForceDisabled) == enabled)
        widget->setEnabled(enabled);
}

} // namespace tolvane
