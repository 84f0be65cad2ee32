/*
 * Renders a FieldMap as {key=value, ...} in insertion order, writing invalid values as "absent"
 * and recursing into values that are themselves FieldMaps.
 */
#include "core/fieldmap.h"

#include <QDebug>

namespace tolvane {

QString FieldMap::toDebugString() const
{
    QStringList parts;
    for (const auto &[key, value] : items()) {
        QString text;
        if (!value.isValid())
            text = QStringLiteral("absent");
        else if (value.canConvert<FieldMap>() && value.metaType() == QMetaType::fromType<FieldMap>())
            text = value.value<FieldMap>().toDebugString();
        else
            text = value.toString();
        parts << key + QStringLiteral("=") + text;
    }
    return QStringLiteral("{") + parts.join(QStringLiteral(", ")) + QStringLiteral("}");
}

} // namespace tolvane
