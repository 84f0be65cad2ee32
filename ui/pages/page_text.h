#pragma once

// Texts that a page rewrites on every refresh.

#include <QString>
#include <QVariant>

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

} // namespace tolvane
