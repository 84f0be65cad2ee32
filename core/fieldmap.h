#pragma once

// An ordered mapping of field name to value: the shape in which payloads
// travel between the codecs, the device service and its callers. Key order
// is the order of insertion and is observable (lists of differences and
// exported documents keep it). A value that the device did not report is
// "absent": an invalid QVariant, which is different from zero.

#include "core/ordered_map.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace tolvane {

class FieldMap : public OrderedMap<QVariant> {
public:
    using OrderedMap::OrderedMap;

    // The value, or an invalid QVariant when the key is missing.
    using OrderedMap::value;
    // True when the key is missing or its value is absent.
    bool isAbsent(const QString &key) const { return !value(key).isValid(); }

    // Readable one-line form, for logs and test failures.
    QString toDebugString() const;
};

using FieldMapList = QList<FieldMap>;

} // namespace tolvane

Q_DECLARE_METATYPE(tolvane::FieldMap)
