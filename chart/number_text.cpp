/*
 * Formats a number for chart text. QString::number produces the fixed digits, the sign is held
 * aside, and the separators are inserted from the right by language. The minus sign is put back
 * only if a nonzero digit survived the rounding.
 */
#include "chart/number_text.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tolvane {

QString chart_number_text(double value, int decimals, const QString &language)
{
    const bool english = language == u"en"_s;
    if (!std::isfinite(value))
        return u"—"_s;
    // Adding 0.0 turns -0.0 into +0.0 before formatting.
    QString text = QString::number(value + 0.0, 'f', std::max(0, decimals));
    bool negative = text.startsWith(u'-');
    if (negative)
        text.remove(0, 1);
    const qsizetype dot = text.indexOf(u'.');
    QString whole = dot < 0 ? text : text.left(dot);
    const QString fraction = dot < 0 ? QString() : text.mid(dot + 1);
    const QChar group = english ? u',' : u'.';
    const QChar mark = english ? u'.' : u',';
    // Inserting from the right leaves the positions to its left unchanged: "1234567" becomes
    // "1234.567" at 4, then "1.234.567" at 1.
    for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
        whole.insert(i, group);
    QString out = whole;
    if (!fraction.isEmpty())
        out += mark + fraction;
    // "-0,0" reads as a sign on nothing.
    if (negative && std::any_of(out.cbegin(), out.cend(), [](QChar c) { return c >= u'1' && c <= u'9'; }))
        out.prepend(u'-');
    return out;
}

} // namespace tolvane
