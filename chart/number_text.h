#pragma once

#include <QString>

namespace tolvane {

// A number with `decimals` decimals and thousands grouping: "1.234,5" in
// Turkish, "1,234.5" in English ("en"; anything else is Turkish). A value
// that is not finite is "—"; a negative value that rounds to zero has no sign.
QString chart_number_text(double value, int decimals, const QString &language);

} // namespace tolvane
