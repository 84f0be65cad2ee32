/*
 * Translates Turkish interface texts into English at run time. For each text, translate_english
 * tries the exact table, then the supplement table, then the anchored whole-text patterns, then
 * the device-message table, then a "tag: message" split, and finally falls back to fragment
 * replacement. A rule that wraps an inner message moves its English wrapper into a prefix or
 * suffix and loops on the inner text. translate and translate_complete are the entry points; the
 * second refuses any result that would need fragments. LanguageManager holds the active language
 * and a bounded memo of translate results, which it clears whenever the language changes.
 */
#include "text/i18n.h"

#include "text/device_messages.h"

#include <QRegularExpression>

#include <array>

namespace tolvane {

namespace {

// ---------------------------------------------------------------------------
// Whole-text patterns

// Pieces of a pattern: literal text is escaped, the named parts are regular
// expressions. A number is a run of decimal digits; a measure a run of
// digits, points and commas; a message any non-empty text without line
// breaks; a time HH:MM:SS.
const QString NUMBER = QStringLiteral("([0-9]+)");
// Digits with either decimal separator, so "1,5" and "0.8" are both accepted. The capture is
// copied into the English as it stands, with no reformatting.
const QString MEASURE = QStringLiteral("([0-9.,]+)");
// Excludes CR, LF, U+2028 and U+2029, so a text that spans lines never matches a pattern
// containing MESSAGE and goes on to the later steps.
const QString MESSAGE = QStringLiteral("([^\\r\\n\\x{2028}\\x{2029}]+)");
// Exactly two digits per field: "09:05:00" matches, "9:05:00" does not.
const QString TIME = QStringLiteral("([0-9]{2}:[0-9]{2}:[0-9]{2})");
// A firmware version: major.minor.
const QString VERSION = QStringLiteral("([0-9]+\\.[0-9]+)");

// Escaping makes characters such as "(", ".", "|", "%" and "$" in the Turkish text match literally
// rather than as regex syntax.
QString lit(const char *text)
{
    return QRegularExpression::escape(QString::fromUtf8(text));
}

// anchoredPattern makes the pattern cover the entire text, never a part of it. optimize compiles
// it now, once per rule, because the rules live in a static array.
QRegularExpression whole(const QString &pattern)
{
    QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    re.optimize();
    return re;
}

// One value per whole-text pattern; the switch in translate_english maps each value to its
// English.
enum class Rule {
    LatestDataLoss,
    LatestEvent,
    ParametersDiffer,
    ChecksRequireAttention,
    ReviewIssues,
    GnssDataLost,
    Satellites,
    DeviceClock,
    ArmedCountdown,
    ConnectingTo,
    OpenDetails,
    FirmwareIncompatible,
    UnknownModel,
    OpenFailed,
    NoPortPermission,
    ModelNotLoaded,
    ModelFileUnreadable,
    ModelFileNotUtf8,
    NoCoreContext,
    DeleteArea,
    RetryArea,
    IncompleteRecords,
    IncompleteChunks,
};

struct PatternRule {
    Rule rule;
    QRegularExpression re;
};

// Built on first call. The 23 in the type is the number of rows listed. Rows are tried in this
// order and the first whole match wins.
const std::array<PatternRule, 23> &pattern_rules()
{
    static const std::array<PatternRule, 23> rules = {{
        {Rule::LatestDataLoss, whole(lit("Son veri ") + MEASURE + lit(" sn önce") +
                                     QStringLiteral("\\s*\\|\\s*") + lit("Paket kaybı %") + MEASURE)},
        {Rule::LatestEvent,
         whole(lit("Son olay") + QStringLiteral("\\s+") + TIME + QStringLiteral(":\\s*") + MESSAGE)},
        {Rule::ParametersDiffer, whole(NUMBER + lit(" parametre farklı"))},
        {Rule::ChecksRequireAttention, whole(NUMBER + lit(" kontrol gerekli · ") + MESSAGE)},
        {Rule::ReviewIssues, whole(NUMBER + lit(" sorunu incele"))},
        {Rule::GnssDataLost, whole(lit("GNSS verisi kesildi · Son veri ") + MEASURE + lit(" sn önce"))},
        {Rule::Satellites, whole(NUMBER + lit(" uydu"))},
        {Rule::DeviceClock,
         whole(lit("Cihaz saati: ") + TIME + lit(" · Kaynak: ") + QStringLiteral("(PC|GNSS|ayarsız)"))},
        {Rule::ArmedCountdown, whole(lit("ARMED — ") + NUMBER + lit(" sn içinde otomatik disarm"))},
        {Rule::ConnectingTo, whole(MESSAGE + lit(" adresine bağlanılıyor — cihazla aynı ağda olmalısınız."))},
        {Rule::OpenDetails, whole(MESSAGE + lit(" ayrıntılarını aç"))},
        {Rule::FirmwareIncompatible, whole(lit("Halvek donanım yazılımınız (FW ") + VERSION +
                                           lit(") bu Tolvane sürümüyle uyumsuz. Lütfen Halvek FW'nizi ") +
                                           VERSION + lit(" sürümüne güncelleyin."))},
        {Rule::UnknownModel, whole(lit("Tanınmayan cihaz modeli (") + QStringLiteral("(-?[0-9]+)") +
                                   lit("); yalnız Halvek ve Gantrel desteklenir"))},
        {Rule::OpenFailed, whole(lit("Bağlantı açılamadı: ") + MESSAGE)},
        {Rule::NoPortPermission,
         whole(MESSAGE + lit(" portunu açma izniniz yok. Linux'ta kullanıcınızı 'dialout' grubuna ekleyin "
                             "(sudo usermod -aG dialout $USER), oturumu kapatıp yeniden açın ve tekrar "
                             "deneyin. Grup yerine udev kuralı örneği: README, \"Serial port permission on "
                             "Linux\"."))},
        {Rule::ModelNotLoaded, whole(lit("3B model yüklenemedi: ") + MESSAGE)},
        {Rule::ModelFileUnreadable, whole(lit("Model dosyası okunamadı: ") + MESSAGE)},
        {Rule::ModelFileNotUtf8, whole(lit("Model dosyası geçerli UTF-8 değil: ") + MESSAGE)},
        {Rule::NoCoreContext, whole(lit("OpenGL 3.3 core bağlamı oluşturulamadı (sürücü OpenGL ") +
                                    QStringLiteral("([0-9]+\\.[0-9]+)") + lit(" sunuyor)."))},
        {Rule::DeleteArea, whole(MESSAGE + lit(" bölgesini sil"))},
        {Rule::RetryArea, whole(MESSAGE + lit(" bölgesinin eksik karolarını indir"))},
        {Rule::IncompleteRecords, whole(lit("Kayıt eksik: ") + NUMBER + lit(" kayıt okunamadı"))},
        {Rule::IncompleteChunks, whole(lit("Kayıt eksik: ") + NUMBER + lit(" veri parçası eksik"))},
    }};
    return rules;
}

// A run of digits as an integer, without leading zeros and without any
// limit on its size.
QString as_integer(const QString &digits)
{
    // Skips zeros while at least one character remains after them: "007" gives "7", "000" gives
    // "0", "10" stays "10".
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits.at(i) == QLatin1Char('0')) {
        ++i;
    }
    return digits.mid(i);
}

// Each pair replaces every case-sensitive occurrence in the output of the pairs before it. Parts
// that no pair covers stay in Turkish.
QString apply_fragments(QString text)
{
    for (const auto &[turkish, english] : fragment_replacements()) {
        text.replace(turkish, english);
    }
    return text;
}

} // namespace

QString upper_case(const QString &text, const QString &language)
{
    if (normalized_language(language) == QLatin1String(LANGUAGE_EN))
        return text.toUpper();
    QString dotted = text;
    dotted.replace(QChar(u'i'), QChar(u'\u0130'));
    // ı has I as its plain capital; İ stays as it is.
    return dotted.toUpper();
}

// ---------------------------------------------------------------------------
// Tables

const QHash<QString, QString> &exact_translations()
{
    // The lambda runs once, on the first call; later calls return the same table.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        t.reserve(qsizetype(i18n_detail::EXACT_ROW_COUNT));
        for (std::size_t i = 0; i < i18n_detail::EXACT_ROW_COUNT; ++i) {
            const auto &row = i18n_detail::EXACT_ROWS[i];
            // QHash::insert replaces an existing key, so if a Turkish text appears twice, the
            // later row's English is kept.
            t.insert(QString::fromUtf8(row.turkish), QString::fromUtf8(row.english));
        }
        return t;
    }();
    return table;
}

const QHash<QString, QString> &supplement_translations()
{
    // Built once on first call, in the same way as the exact table; a duplicate key here also
    // keeps its later row.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        t.reserve(qsizetype(i18n_detail::SUPPLEMENT_ROW_COUNT));
        for (std::size_t i = 0; i < i18n_detail::SUPPLEMENT_ROW_COUNT; ++i) {
            const auto &row = i18n_detail::SUPPLEMENT_ROWS[i];
            t.insert(QString::fromUtf8(row.turkish), QString::fromUtf8(row.english));
        }
        return t;
    }();
    return table;
}

const std::vector<std::pair<QString, QString>> &fragment_replacements()
{
    static const std::vector<std::pair<QString, QString>> rows = [] {
        std::vector<std::pair<QString, QString>> r;
        r.reserve(i18n_detail::FRAGMENT_ROW_COUNT);
        for (std::size_t i = 0; i < i18n_detail::FRAGMENT_ROW_COUNT; ++i) {
            const auto &row = i18n_detail::FRAGMENT_ROWS[i];
            // Unlike the hashes, this keeps every row in array order, duplicates included; the
            // array order is the application order.
            r.emplace_back(QString::fromUtf8(row.turkish), QString::fromUtf8(row.english));
        }
        return r;
    }();
    return rows;
}

QString normalized_language(const QString &language)
{
    // An exact, case-sensitive match: "EN" or "en-US" give "tr".
    return language == QLatin1String(LANGUAGE_EN) ? QStringLiteral("en") : QStringLiteral("tr");
}

// ---------------------------------------------------------------------------
// translate

namespace {

// English of `text`; with `complete_only`, an empty string where fragment
// replacement would be needed.
QString translate_english(const QString &text, bool complete_only)
{
    const auto &table = exact_translations();
    const auto &supplement = supplement_translations();
    // Rules that translate an embedded message continue with that message;
    // what they put around it accumulates here, so nesting costs no
    // recursion whatever the input.
    QString prefix;
    QString suffix;
    QString current = text;
    // The loop always ends. Each pass either returns or replaces `current` with a capture that is
    // strictly shorter, because every descending pattern and the tag split surround the capture
    // with non-empty literal text.
    for (;;) {
        // The exact table is checked before the supplement, so a key present in both takes the
        // exact table's English.
        if (const auto hit = table.constFind(current); hit != table.cend()) {
            return prefix + *hit + suffix;
        }
        if (const auto hit = supplement.constFind(current); hit != supplement.cend()) {
            return prefix + *hit + suffix;
        }
        // Set when the matched rule hands back an inner text to translate rather than a finished
        // result.
        bool descended = false;
        for (const PatternRule &p : pattern_rules()) {
            const QRegularExpressionMatch m = p.re.match(current);
            if (!m.hasMatch()) {
                continue;
            }
            QString result;
            switch (p.rule) {
            case Rule::LatestDataLoss:
                result = QStringLiteral("Latest data ") + m.captured(1) +
                         QStringLiteral(" s ago  |  Packet loss ") + m.captured(2) + QLatin1Char('%');
                break;
            case Rule::LatestEvent:
                // For "Son olay 12:03:04: X", the prefix gains "Latest event 12:03:04: " and the
                // loop starts again with "X".
                prefix += QStringLiteral("Latest event ") + m.captured(1) + QStringLiteral(": ");
                current = m.captured(2);
                descended = true;
                break;
            case Rule::ParametersDiffer:
                result = m.captured(1) + QStringLiteral(" parameters differ");
                break;
            case Rule::ChecksRequireAttention: {
                // Normalised only to choose singular or plural: "01" reads as "1 check". The other
                // count rules copy their digits as they stand.
                const QString count = as_integer(m.captured(1));
                prefix +=
                    count +
                    (count == QLatin1String("1") ? QStringLiteral(" check") : QStringLiteral(" checks")) +
                    QStringLiteral(" require attention · ");
                current = m.captured(2);
                descended = true;
                break;
            }
            case Rule::ReviewIssues:
                result = QStringLiteral("Review ") + m.captured(1) + QStringLiteral(" issues");
                break;
            case Rule::GnssDataLost:
                result = QStringLiteral("GNSS data lost · Latest data ") + m.captured(1) +
                         QStringLiteral(" s ago");
                break;
            case Rule::Satellites:
                result = m.captured(1) + QStringLiteral(" satellites");
                break;
            case Rule::DeviceClock: {
                // Only "ayarsız" needs English; "PC" and "GNSS" pass through as they are.
                const QString source = m.captured(2);
                result = QStringLiteral("Device clock: ") + m.captured(1) + QStringLiteral(" · Source: ") +
                         (source == QStringLiteral("ayarsız") ? QStringLiteral("unset") : source);
                break;
            }
            case Rule::ArmedCountdown:
                result =
                    QStringLiteral("ARMED — automatic disarm in ") + m.captured(1) + QStringLiteral(" s");
                break;
            case Rule::ConnectingTo:
                result = QStringLiteral("Connecting to ") + m.captured(1) +
                         QStringLiteral(" — you must be on the same network as the device.");
                break;
            case Rule::ModelNotLoaded:
                prefix += QStringLiteral("3-D model could not be loaded: ");
                current = m.captured(1);
                descended = true;
                break;
            case Rule::ModelFileUnreadable:
                result = QStringLiteral("Model file could not be read: ") + m.captured(1);
                break;
            case Rule::ModelFileNotUtf8:
                result = QStringLiteral("Model file is not valid UTF-8: ") + m.captured(1);
                break;
            case Rule::NoCoreContext:
                result =
                    QStringLiteral("Could not create an OpenGL 3.3 core context (the driver offers OpenGL ") +
                    m.captured(1) + QStringLiteral(").");
                break;
            case Rule::DeleteArea:
                result = QStringLiteral("Delete area ") + m.captured(1);
                break;
            case Rule::RetryArea:
                result = QStringLiteral("Download the missing tiles of area ") + m.captured(1);
                break;
            case Rule::OpenDetails:
                prefix += QStringLiteral("Open ");
                // Prepending keeps a suffix added on a deeper pass inside the suffixes added on
                // earlier passes, so the wrappers close in reverse order of opening.
                suffix.prepend(QStringLiteral(" details"));
                current = m.captured(1);
                descended = true;
                break;
            case Rule::FirmwareIncompatible:
                result = QStringLiteral("Your Halvek firmware (FW ") + m.captured(1) +
                         QStringLiteral(") is not compatible with this Tolvane version. Please update your "
                                        "Halvek FW to version ") +
                         m.captured(2) + QLatin1Char('.');
                break;
            case Rule::OpenFailed:
                prefix += QStringLiteral("Connection could not be opened: ");
                current = m.captured(1);
                descended = true;
                break;
            case Rule::NoPortPermission:
                result = QStringLiteral("You are not allowed to open port ") + m.captured(1) +
                         QStringLiteral(". On Linux, add your user to the 'dialout' group (sudo usermod -aG "
                                        "dialout $USER), log out and in again, and retry. For a udev rule "
                                        "instead of the group: README, \"Serial port permission on Linux\".");
                break;
            case Rule::IncompleteRecords: {
                const QString count = as_integer(m.captured(1));
                result =
                    QStringLiteral("Incomplete: ") + count +
                    (count == QLatin1String("1") ? QStringLiteral(" record") : QStringLiteral(" records")) +
                    QStringLiteral(" unreadable");
                break;
            }
            case Rule::IncompleteChunks: {
                const QString count = as_integer(m.captured(1));
                result = QStringLiteral("Incomplete: ") + count +
                         (count == QLatin1String("1") ? QStringLiteral(" data chunk")
                                                      : QStringLiteral(" data chunks")) +
                         QStringLiteral(" missing");
                break;
            }
            case Rule::UnknownModel:
                result = QStringLiteral("Unrecognised device model (") + m.captured(1) +
                         QStringLiteral("); only Halvek and Gantrel are supported");
                break;
            }
            // Leaves the rule loop; the outer loop then starts again at the exact-table lookup
            // with the new `current`.
            if (descended) {
                break;
            }
            // A finished result is wrapped in whatever earlier descents gathered.
            return prefix + result + suffix;
        }
        // Reached only when no whole-text pattern matched `current`.
        if (!descended) {
            // The device layer's messages, with their figures.
            bool incomplete = false;
            // Each %m part goes through translate_english again with the same complete_only flag,
            // so an embedded message receives the full set of steps.
            const auto device = translate_device_message(current, [&](const QString &message) {
                const QString english = translate_english(message, complete_only);
                // Becomes true when any %m part comes back empty, which under complete_only means
                // that part would have needed fragments.
                incomplete = incomplete || english.isEmpty();
                return english;
            });
            // A device translation is used only when every %m part translated; otherwise the text
            // goes on to the tag split.
            if (device && !incomplete) {
                return prefix + *device + suffix;
            }
            // "tag: message": an operation's name, then what happened.
            static const QRegularExpression tagged(QStringLiteral("^([a-z][a-z0-9_]*): (.+)$"),
                                                   QRegularExpression::DotMatchesEverythingOption);
            // The tag is kept untranslated. Because of DotMatchesEverythingOption, the rest may
            // span lines. For "flash_read: Bos cevap", the prefix gains "flash_read: " and "Bos
            // cevap" goes through the loop again.
            if (const auto m = tagged.match(current); m.hasMatch()) {
                prefix += m.captured(1) + QStringLiteral(": ");
                current = m.captured(2);
                continue;
            }
            if (complete_only) {
                // Drops any prefix or suffix gathered so far; the caller sees only an empty
                // string.
                return {};
            }
            // Only the innermost remainder is replaced piecemeal; the prefix and suffix are
            // already English.
            return prefix + apply_fragments(current) + suffix;
        }
    }
}

} // namespace

QString translate(const QString &text, const QString &language)
{
    // Compares the raw argument, not its normalised form, so "EN" returns the text unchanged. An
    // empty text is returned as it is, without any lookup.
    if (language != QLatin1String(LANGUAGE_EN) || text.isEmpty()) {
        return text;
    }
    return translate_english(text, false);
}

QString translate_complete(const QString &text)
{
    // No language check: the result is always English or empty.
    if (text.isEmpty()) {
        return {};
    }
    return translate_english(text, true);
}

// ---------------------------------------------------------------------------
// LanguageManager

namespace {

// Upper bound on memo entries before the whole memo is dropped.
constexpr qsizetype CACHE_LIMIT = 4096;

} // namespace

// _english is derived once from the normalised language. Construction emits no signal.
LanguageManager::LanguageManager(const QString &language, QObject *parent)
    : QObject(parent), _language(normalized_language(language)),
      _english(_language == QLatin1String(LANGUAGE_EN))
{
}

void LanguageManager::set_language(const QString &language)
{
    const QString next = normalized_language(language);
    // Compares normalised values, so switching from "de" to "fr" resolves to "tr" both times and
    // emits nothing.
    if (next == _language) {
        return;
    }
    _language = next;
    _english = _language == QLatin1String(LANGUAGE_EN);
    // The memo is cleared before the signal, so a slot that calls text() in response already sees
    // the new language instead of stale entries.
    _cache.clear();
    emit languageChanged(_language);
}

QString LanguageManager::text(const QString &source) const
{
    // In Turkish mode the source is returned directly and the memo is never used.
    if (!_english || source.isEmpty()) {
        return source;
    }
    if (const auto hit = _cache.constFind(source); hit != _cache.cend()) {
        return *hit;
    }
    // Status texts carrying live numbers are new on every pass; keep the
    // memo bounded over a long session.
    if (_cache.size() >= CACHE_LIMIT) {
        // At the limit the whole memo is dropped, not one entry, so it never holds more than
        // CACHE_LIMIT texts; dropped texts are recomputed on their next use.
        _cache.clear();
    }
    // _language is already normalised, so translate's raw comparison with "en" holds here.
    const QString translated = translate(source, _language);
    _cache.insert(source, translated);
    return translated;
}

} // namespace tolvane
