/*
 * Gives a status label its accessible status role and drives a notice that starts hidden and shows
 * only while it holds a reason.
 */
#include "ui/widgets/live_notice.h"

#include "ui/widgets/accessible.h"

#include <QAccessible>

namespace tolvane {

StatusLabel::StatusLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    mark_status(this);
}

LiveNotice::LiveNotice(QWidget *parent) : StatusLabel(QString(), parent)
{
    setObjectName(QStringLiteral("liveNotice"));
    setProperty("severity", QStringLiteral("warn"));
    setWordWrap(true);
    setAccessibleDescription(QStringLiteral("Canlı veri durumu"));
    hide();
}

void LiveNotice::show_liveness(Section section, const Liveness &live)
{
    show_reason(not_live_text(section, live.reason));
}

void LiveNotice::show_reason(const QString &reason)
{
    // An unchanged reason returns early, so a screen reader does not hear the same notice again on
    // each update.
    if (reason == _reason)
        return;
    _reason = reason;
    setText(reason);
    // An empty reason hides the line.
    setVisible(!reason.isEmpty());
    // The name is the reason; setting it sends NameChanged.
    announce(this, reason);
}

} // namespace tolvane
