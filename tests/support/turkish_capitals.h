#pragma once

// Turkish capitals: the capital of i is İ, the capital of ı is I. A word
// written in capitals with I where the same word in small letters has i
// ("YÖNELIM" beside "Yönelim") is a spelling fault.
//
//   const QStringList faults = tolvane::testing::dotless_capital_faults(texts);
//   QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringList>

namespace tolvane::testing {

// The word in small letters as Turkish writes them (İ -> i, I -> ı).
inline QString turkish_small(const QString &word)
{
    QString out = word;
    out.replace(QChar(u'\u0130'), QChar(u'i'));
    out.replace(QChar(u'I'), QChar(u'\u0131'));
    return out.toLower();
}

inline QStringList words_of(const QString &text)
{
    static const QRegularExpression word(QStringLiteral("\\p{L}+"));
    QStringList out;
    for (auto it = word.globalMatch(text); it.hasNext();)
        out << it.next().captured();
    return out;
}

inline bool in_capitals(const QString &word)
{
    bool letter = false;
    for (QChar c : word) {
        if (c.isLower())
            return false;
        letter = letter || c.isLetter();
    }
    return letter && word.size() > 1;
}

// Every word in capitals in `texts` that holds I where the same word written
// in small letters somewhere in `texts` or `small_texts` has i, as
// "WORD in “text”", one a fault, sorted. A word that `english_texts` write
// in the same capitals is a term kept in English ("DISARM", "FIX") and not
// a Turkish word.
inline QStringList dotless_capital_faults(const QStringList &texts, const QStringList &small_texts = {},
                                          const QStringList &english_texts = {})
{
    QSet<QString> english_words;
    for (const QString &text : english_texts) {
        for (const QString &word : words_of(text)) {
            if (in_capitals(word))
                english_words.insert(word);
        }
    }
    // Words in small letters, keyed by their spelling with every ı read as i.
    QHash<QString, QSet<QString>> small_words;
    for (const QStringList *list : {&texts, &small_texts}) {
        for (const QString &text : *list) {
            for (const QString &word : words_of(text)) {
                if (in_capitals(word))
                    continue;
                const QString small = turkish_small(word);
                small_words[QString(small).replace(QChar(u'\u0131'), QChar(u'i'))].insert(small);
            }
        }
    }
    QSet<QString> faults;
    for (const QString &text : texts) {
        for (const QString &word : words_of(text)) {
            if (!in_capitals(word) || !word.contains(QChar(u'I')) || english_words.contains(word))
                continue;
            const QString small = turkish_small(word);
            const QSet<QString> known =
                small_words.value(QString(small).replace(QChar(u'\u0131'), QChar(u'i')));
            if (!known.isEmpty() && !known.contains(small))
                faults.insert(QStringLiteral("%1 in “%2”").arg(word, text));
        }
    }
    QStringList out(faults.begin(), faults.end());
    out.sort();
    return out;
}

} // namespace tolvane::testing
