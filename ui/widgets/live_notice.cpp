#include "ui/widgets/live_notice.h"

#include <QAccessible>

namespace tolvane {

LiveNotice::LiveNotice(QWidget *parent) : QLabel(parent)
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
    if (reason == _reason)
        return;
    _reason = reason;
    setText(reason);
    setVisible(!reason.isEmpty());
    if (!reason.isEmpty()) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&event);
    }
}

} // namespace tolvane
