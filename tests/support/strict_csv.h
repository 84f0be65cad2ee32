/*
 * Splits CSV bytes into rows of fields by walking the text one character at a time with three
 * flags: inQuotes while inside quotes, quoted once a field opened with a quote, and fieldStarted
 * once the field holds anything. The first breach writes to *error and returns no rows, so error
 * must not be null. Text left after the last CR LF is the only error reported with the complete
 * rows still returned.
 */
#pragma once

// A strict CSV reader for tests of the CSV exports.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace tolvane::test {

using namespace Qt::StringLiterals;

// A strict CSV reader (RFC 4180): UTF-8 with a byte-order mark, CR LF after
// every row, quotes only around whole fields, and every row with as many
// fields as the header. Anything else is an error.
inline QList<QStringList> read_strict_csv(const QByteArray &bytes, QString *error)
{
    QList<QStringList> rows;
    // These three bytes are the UTF-8 byte-order mark; mid(3) below drops them so the header's
    // first field does not begin with it.
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        *error = u"no byte-order mark"_s;
        return rows;
    }
    const QString text = QString::fromUtf8(bytes.mid(3));
    QStringList row;
    QString field;
    bool quoted = false, inQuotes = false, fieldStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (inQuotes) {
            // A doubled quote inside quotes is one literal quote, and the lookahead character is
            // skipped.
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                inQuotes = false;
            } else {
                field += c;
            }
            continue;
        }
        if (c == u'"') {
            // A quote is only allowed to open a field, so a"b is rejected.
            if (fieldStarted) {
                *error = u"quote inside a field at %1"_s.arg(i);
                return {};
            }
            // quoted stays set after the closing quote, so any plain character before the next
            // comma or CR is an error.
            inQuotes = quoted = fieldStarted = true;
        } else if (c == u',') {
            row << field;
            field.clear();
            quoted = fieldStarted = false;
        } else if (c == u'\r') {
            if (i + 1 >= text.size() || text.at(i + 1) != u'\n') {
                *error = u"bare CR at %1"_s.arg(i);
                return {};
            }
            ++i;
            row << field;
            rows << row;
            // The header fixes the field count, and each later row is checked against it as soon
            // as its CR LF is read.
            if (rows.size() > 1 && row.size() != rows.first().size()) {
                *error = u"row %1 has %2 fields, the header %3"_s.arg(rows.size())
                             .arg(row.size())
                             .arg(rows.first().size());
                return {};
            }
            row.clear();
            field.clear();
            quoted = fieldStarted = false;
        } else if (c == u'\n') {
            *error = u"bare LF at %1"_s.arg(i);
            return {};
        } else {
            if (quoted) {
                *error = u"text after a closing quote at %1"_s.arg(i);
                return {};
            }
            field += c;
            fieldStarted = true;
        }
    }
    // Callers must check error as well as the result, because the rows already read are still
    // returned here.
    if (inQuotes || !row.isEmpty() || !field.isEmpty())
        *error = u"the last row is not ended by CR LF"_s;
    return rows;
}

} // namespace tolvane::test
