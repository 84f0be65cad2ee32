#pragma once

// Run-time translation of the interface.
//
// Every text the code sets on a widget is a Turkish source text. `translate`
// turns a whole Turkish text into English: first by the exact table, then by
// the supplement table of the application's further texts, then by thirteen
// whole-text patterns, and otherwise by substring replacement of known
// fragments. `LanguageManager` holds the active language (`tr` or `en`); the
// interface's translation pass over live widget trees (ui/translation_pass.h)
// renders what widgets show through it.

#include <QHash>
#include <QObject>
#include <QString>

#include <cstddef>
#include <utility>
#include <vector>

// The documentation host of the maker, shown on the About page and named in
// its tooltip. A setting of the build: define TOLVANE_DOCUMENTATION_HOST as a
// string literal to change it.
#ifndef TOLVANE_DOCUMENTATION_HOST
#define TOLVANE_DOCUMENTATION_HOST "docs.tolvane.example"
#endif

namespace tolvane {

inline constexpr char LANGUAGE_TR[] = "tr";
inline constexpr char LANGUAGE_EN[] = "en";

// Source texts of the exact table that are composed from build settings or
// markup; pages use these constants so that the key matches byte for byte.
inline constexpr char DOCUMENTATION_HOST[] = TOLVANE_DOCUMENTATION_HOST;
// Tooltip of the documentation link: the host followed by " adresini tarayıcıda açar".
inline constexpr char DOCUMENTATION_TOOLTIP[] = TOLVANE_DOCUMENTATION_HOST " adresini tarayıcıda açar";
// The maker's rights line of the About page.
inline constexpr char ABOUT_RIGHTS_LINE[] = "© 2026 DELVOR Teknoloji. Tüm hakları saklıdır.";
// Rich-text link to the flight-records route (`logs`), link text "Kayıtlar".
inline constexpr char RECORDS_LINK_SOURCE[] = "<a href=\"logs\">Kayıtlar</a>";

// Returns `en` for "en" and `tr` for anything else.
QString normalized_language(const QString &language);

// The pure translation function. Returns `text` unchanged unless `language`
// is "en" and the text is non-empty.
QString translate(const QString &text, const QString &language = QStringLiteral("tr"));

// `text` in capitals as `language` writes them: in Turkish the capital of
// i is İ and that of ı is I ("Referans irtifa" -> "REFERANS İRTİFA"); in
// English the plain upper case.
QString upper_case(const QString &text, const QString &language = QStringLiteral("tr"));

// The English of `text` when table rows and whole-text patterns cover all of
// it; an empty string when any part would be left to fragment replacement.
// For pages that show a text in English at once (a notice, a refusal) and
// must not show a half-translated mix.
QString translate_complete(const QString &text);

// The exact whole-text table (Turkish -> English).
const QHash<QString, QString> &exact_translations();
// The supplement table, consulted after the exact table (Turkish -> English).
const QHash<QString, QString> &supplement_translations();
// The fragment replacements in the order they are applied (longest first).
const std::vector<std::pair<QString, QString>> &fragment_replacements();

class LanguageManager : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString language READ language WRITE set_language NOTIFY languageChanged)

public:
    explicit LanguageManager(const QString &language = QStringLiteral("tr"), QObject *parent = nullptr);

    // The active language: "tr" or "en".
    QString language() const { return _language; }
    bool is_english() const { return _english; }

    // translate(source, active language), remembered for the active
    // language; for texts composed in code and for the translation pass.
    QString text(const QString &source) const;

public slots:
    // "en" selects English, anything else Turkish. Emits languageChanged only
    // when the active language changes. Does not touch widgets.
    void set_language(const QString &language);

signals:
    void languageChanged(const QString &language);

private:
    QString _language;
    bool _english = false;
    // Memo of translate() for the active language; texts that miss the exact
    // table go through patterns and 65 replacements, so a pass over a page
    // must not redo that work for every unchanged text.
    mutable QHash<QString, QString> _cache;
};

namespace i18n_detail {
struct TranslationRow {
    const char *turkish;
    const char *english;
};
extern const TranslationRow EXACT_ROWS[];
extern const std::size_t EXACT_ROW_COUNT;
extern const TranslationRow SUPPLEMENT_ROWS[];
extern const std::size_t SUPPLEMENT_ROW_COUNT;
extern const TranslationRow FRAGMENT_ROWS[];
extern const std::size_t FRAGMENT_ROW_COUNT;
} // namespace i18n_detail

} // namespace tolvane
