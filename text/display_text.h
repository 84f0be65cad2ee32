#pragma once

// Restores the Turkish letters of the device layer's messages, which the
// device side writes without diacritics, before the interface shows them.

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

namespace tolvane {

// Plain substring replacements, applied in a fixed order.
QString turkish_display_text(const QString &text);
QString turkish_display_text(const QVariant &value);
inline QString turkish_display_text(const char *text)
{
    return turkish_display_text(QString::fromUtf8(text));
}
// The repair table in the order it is applied (left side, right side).
QList<QPair<QString, QString>> turkish_display_repairs();

} // namespace tolvane
