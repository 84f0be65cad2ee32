#pragma once

// Checks that a screen speaks one language: texts read in English that are
// still Turkish, and numbers written in the other language's notation.

#include <QRegularExpression>
#include <QStringList>

namespace tolvane::testing {

// Texts read in English that hold Turkish: a Turkish letter, a Turkish word
// as the device layer spells it (without its letters), the Turkish unit
// "sn" or a percent sign before its number. Each fault names the text.
inline QStringList turkish_in_english(const QStringList &texts)
{
    // The one Turkish word an English screen shows: the name of the
    // language in the language choice.
    static const QStringList allowed = {QStringLiteral("Türkçe")};
    static const QRegularExpression letters(QStringLiteral("[çğıİöşüÇĞÖŞÜ]"));
    static const QRegularExpression words(
        QStringLiteral("\\b(kayit|kaydi|bildirdi|dogrulandi|okunamadi|parca|baglanti|baglandi|hatasi|"
                       "basarisiz|indirildi|olay|uyari|kritik|zaman asimi|cihaz|yok|degil)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression seconds(QStringLiteral("\\d sn\\b"));
    static const QRegularExpression percent_first(QStringLiteral("%\\d"));
    QStringList faults;
    for (const QString &text : texts) {
        QString rest = text;
        for (const QString &word : allowed)
            rest.remove(word);
        if (rest.contains(letters) || rest.contains(words) || rest.contains(seconds) ||
            rest.contains(percent_first))
            faults << text;
    }
    faults.removeDuplicates();
    return faults;
}

// Texts whose numbers use the other language's decimal mark: in Turkish a
// point before one, two or more than three digits ("-5.1", "+0.01"), in
// English a comma ("873,125" is a thousands group; "2,0" is not).
inline QStringList foreign_decimal_marks(const QStringList &texts, const QString &language)
{
    static const QRegularExpression point(QStringLiteral("\\d\\.(\\d{1,2}|\\d{4,})(?!\\d)"));
    static const QRegularExpression comma(QStringLiteral("\\d,(\\d{1,2}|\\d{4,})(?!\\d)"));
    // A position written for other programs to read, which its label says.
    static const QRegularExpression copyable(QStringLiteral("^-?\\d+\\.\\d+, -?\\d+\\.\\d+$"));
    const QRegularExpression &wrong = language == QLatin1String("en") ? comma : point;
    QStringList faults;
    for (const QString &text : texts) {
        if (text.contains(wrong) && !text.contains(copyable))
            faults << text;
    }
    faults.removeDuplicates();
    return faults;
}

} // namespace tolvane::testing
