/*
 * Translates Turkish interface text to English and keeps widgets translated as pages change them.
 * translate_english tries the exact table, then the supplement table, then a fixed list of
 * whole-text patterns, and otherwise falls back to fragment replacement. LanguageManager caches
 * those results per source text and drops the cache when the language changes or the cache fills.
 * apply walks a widget tree; for each text surface it stores the original source and the last text
 * it rendered as dynamic properties. A later pass therefore translates from the source rather than
 * from its own English, and takes up texts the page has rewritten since.
 */
#include "ui/i18n.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QRegularExpression>
#include <QTabBar>
#include <QVariant>
#include <QWidget>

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
// Measures are copied into the English exactly as written, dots and commas included.
const QString MEASURE = QStringLiteral("([0-9.,]+)");
// Excludes CR, LF and the Unicode line and paragraph separators, so a message never spans lines.
const QString MESSAGE = QStringLiteral("([^\\r\\n\\x{2028}\\x{2029}]+)");
// Only the digit count is checked, so any two-digit groups match.
const QString TIME = QStringLiteral("([0-9]{2}:[0-9]{2}:[0-9]{2})");
// A firmware version: major.minor.
const QString VERSION = QStringLiteral("([0-9]+\\.[0-9]+)");

QString lit(const char *text)
{
    // Escaping makes dots, pipes, brackets and percent signs in the text match themselves.
    return QRegularExpression::escape(QString::fromUtf8(text));
}

QRegularExpression whole(const QString &pattern)
{
    // anchoredPattern makes the pattern match the whole text, not part of it; optimize() compiles
    // it now, once.
    QRegularExpression re(QRegularExpression::anchoredPattern(pattern));
    re.optimize();
    return re;
}

// One value per pattern; the switch in translate_english builds each English form.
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
};

struct PatternRule {
    Rule rule;
    QRegularExpression re;
};

const std::array<PatternRule, 13> &pattern_rules()
{
    // The rules are tried in this order on every turn, and the first match wins.
    static const std::array<PatternRule, 13> rules = {{
        {Rule::LatestDataLoss, whole(lit("Son veri ") + MEASURE + lit(" sn önce") + QStringLiteral("\\s*\\|\\s*") +
                                     lit("Paket kaybı %") + MEASURE)},
        {Rule::LatestEvent, whole(lit("Son olay") + QStringLiteral("\\s+") + TIME + QStringLiteral(":\\s*") + MESSAGE)},
        {Rule::ParametersDiffer, whole(NUMBER + lit(" parametre farklı"))},
        {Rule::ChecksRequireAttention, whole(NUMBER + lit(" kontrol gerekli · ") + MESSAGE)},
        {Rule::ReviewIssues, whole(NUMBER + lit(" sorunu incele"))},
        {Rule::GnssDataLost, whole(lit("GNSS verisi kesildi · Son veri ") + MEASURE + lit(" sn önce"))},
        {Rule::Satellites, whole(NUMBER + lit(" uydu"))},
        {Rule::DeviceClock, whole(lit("Cihaz saati: ") + TIME + lit(" · Kaynak: ") + QStringLiteral("(PC|GNSS|ayarsız)"))},
        {Rule::ArmedCountdown, whole(lit("ARMED — ") + NUMBER + lit(" sn içinde otomatik disarm"))},
        {Rule::ConnectingTo, whole(MESSAGE + lit(" adresine bağlanılıyor — cihazla aynı ağda olmalısınız."))},
        {Rule::OpenDetails, whole(MESSAGE + lit(" ayrıntılarını aç"))},
        {Rule::FirmwareIncompatible, whole(lit("Halvek donanım yazılımınız (FW ") + VERSION +
                                           lit(") bu Tolvane sürümüyle uyumsuz. Lütfen Halvek FW'nizi ") +
                                           VERSION + lit(" sürümüne güncelleyin."))},
        {Rule::UnknownModel, whole(lit("Tanınmayan cihaz modeli (") + QStringLiteral("(-?[0-9]+)") +
                                   lit("); yalnız Halvek ve Gantrel desteklenir"))},
    }};
    return rules;
}

// A run of digits as an integer, without leading zeros and without any
// limit on its size.
QString as_integer(const QString &digits)
{
    // Leading zeros are dropped but the last digit is kept, so "007" gives "7", "000" gives "0",
    // and an empty input stays empty.
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits.at(i) == QLatin1Char('0')) {
        ++i;
    }
    return digits.mid(i);
}

QString apply_fragments(QString text)
{
    // Each row replaces every occurrence, in table order. Later rows see the output of earlier
    // ones.
    for (const auto &[turkish, english] : fragment_replacements()) {
        text.replace(turkish, english);
    }
    return text;
}

// ---------------------------------------------------------------------------
// Per-widget memory

struct SurfaceKeys {
    // The text as the page wrote it, which is what gets translated.
    QByteArray source;
    // The text this code last put on the widget, used to notice later writes by the page.
    QByteArray rendered;
};

SurfaceKeys surface_keys(const char *surface)
{
    // Builds a property-name pair such as _i18n_text_source and _i18n_text_rendered.
    return {QByteArray("_i18n_") + surface + "_source", QByteArray("_i18n_") + surface + "_rendered"};
}

const SurfaceKeys &text_keys()
{
    // Built once, on first use; the same holds for each kind below.
    static const SurfaceKeys keys = surface_keys("text");
    return keys;
}

const SurfaceKeys &placeholder_keys()
{
    static const SurfaceKeys keys = surface_keys("placeholder");
    return keys;
}

const SurfaceKeys &tooltip_keys()
{
    static const SurfaceKeys keys = surface_keys("tooltip");
    return keys;
}

const SurfaceKeys &accessible_keys()
{
    static const SurfaceKeys keys = surface_keys("accessible");
    return keys;
}

// Keys of per-index surfaces ("combo", "tab"); the first indices are built
// once so that a pass allocates nothing for them.
class IndexedKeys {
public:
    explicit IndexedKeys(const char *kind) : _kind(kind)
    {
        // Indices below 64 come from this list; higher ones are built on every call.
        for (int i = 0; i < PREBUILT; ++i) {
            _keys.push_back(build(i));
        }
    }
    SurfaceKeys at(int index) const { return index < PREBUILT ? _keys[size_t(index)] : build(index); }

private:
    static constexpr int PREBUILT = 64;
    SurfaceKeys build(int index) const
    {
        // Kind "combo" with index 3 gives _i18n_combo_3_source and _i18n_combo_3_rendered.
        const QByteArray stem = QByteArray("_i18n_") + _kind + '_' + QByteArray::number(index);
        return {stem + "_source", stem + "_rendered"};
    }
    const char *_kind;
    std::vector<SurfaceKeys> _keys;
};

const IndexedKeys &combo_keys()
{
    static const IndexedKeys keys("combo");
    return keys;
}

const IndexedKeys &tab_keys()
{
    static const IndexedKeys keys("tab");
    return keys;
}

} // namespace

// ---------------------------------------------------------------------------
// Tables

const QHash<QString, QString> &exact_translations()
{
    // Filled once from the row arrays. If a Turkish key appears twice, QHash::insert keeps the
    // later row.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> t;
        t.reserve(qsizetype(i18n_detail::EXACT_ROW_COUNT));
        for (std::size_t i = 0; i < i18n_detail::EXACT_ROW_COUNT; ++i) {
            const auto &row = i18n_detail::EXACT_ROWS[i];
            t.insert(QString::fromUtf8(row.turkish), QString::fromUtf8(row.english));
        }
        return t;
    }();
    return table;
}

const QHash<QString, QString> &supplement_translations()
{
    // Consulted only when the exact table misses.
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
    // An ordered vector, because apply_fragments depends on the order of the rows.
    static const std::vector<std::pair<QString, QString>> rows = [] {
        std::vector<std::pair<QString, QString>> r;
        r.reserve(i18n_detail::FRAGMENT_ROW_COUNT);
        for (std::size_t i = 0; i < i18n_detail::FRAGMENT_ROW_COUNT; ++i) {
            const auto &row = i18n_detail::FRAGMENT_ROWS[i];
            r.emplace_back(QString::fromUtf8(row.turkish), QString::fromUtf8(row.english));
        }
        return r;
    }();
    return rows;
}

QString normalized_language(const QString &language)
{
    // Any value other than LANGUAGE_EN, including an empty or unknown code, becomes "tr".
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
    // Each turn either returns or sets current to a strictly shorter embedded message, since the
    // rule's literal text is removed, so the loop ends.
    for (;;) {
        // A table hit ends the loop, with the prefix and suffix gathered so far around it.
        if (const auto hit = table.constFind(current); hit != table.cend()) {
            return prefix + *hit + suffix;
        }
        if (const auto hit = supplement.constFind(current); hit != supplement.cend()) {
            return prefix + *hit + suffix;
        }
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
                prefix += QStringLiteral("Latest event ") + m.captured(1) + QStringLiteral(": ");
                // The time is kept as written; the message is translated on the next turn.
                current = m.captured(2);
                descended = true;
                break;
            case Rule::ParametersDiffer:
                result = m.captured(1) + QStringLiteral(" parameters differ");
                break;
            case Rule::ChecksRequireAttention: {
                // Singular only when the stripped count is exactly "1": "01" gives "check", while
                // "0" and "2" give "checks". The stripped count is what gets written.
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
            case Rule::OpenDetails:
                prefix += QStringLiteral("Open ");
                // Prepending puts an inner rule's suffix inside the outer one's, mirroring the
                // prefix, which grows from the outside in.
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
            case Rule::UnknownModel:
                result = QStringLiteral("Unrecognised device model (") + m.captured(1) +
                         QStringLiteral("); only Halvek and Gantrel are supported");
                break;
            }
            // A rule that descends leaves the pattern loop so the tables are tried again on the
            // embedded message.
            if (descended) {
                break;
            }
            return prefix + result + suffix;
        }
        // No table hit and no pattern. With complete_only the whole result is empty even when
        // outer rules matched, because part of it would need fragments.
        if (!descended) {
            if (complete_only) {
                return {};
            }
            return prefix + apply_fragments(current) + suffix;
        }
    }
}

} // namespace

QString translate(const QString &text, const QString &language)
{
    // Any language other than English returns the text unchanged, and empty text never reaches the
    // tables.
    if (language != QLatin1String(LANGUAGE_EN) || text.isEmpty()) {
        return text;
    }
    return translate_english(text, false);
}

QString translate_complete(const QString &text)
{
    // Translates to English whatever the language setting; an empty result means no full
    // translation exists.
    if (text.isEmpty()) {
        return {};
    }
    return translate_english(text, true);
}

// ---------------------------------------------------------------------------
// LanguageManager

namespace {

// At this many cached entries the whole cache is dropped, not one entry; texts still in use are
// translated again on their next lookup.
constexpr qsizetype CACHE_LIMIT = 4096;

} // namespace

// The language is normalised before it is stored, so _english holds only for LANGUAGE_EN.
LanguageManager::LanguageManager(const QString &language, QObject *parent)
    : QObject(parent), _language(normalized_language(language)),
      _english(_language == QLatin1String(LANGUAGE_EN))
{
}

void LanguageManager::set_language(const QString &language)
{
    const QString next = normalized_language(language);
    // The same language after normalisation clears nothing and emits nothing.
    if (next == _language) {
        return;
    }
    _language = next;
    _english = _language == QLatin1String(LANGUAGE_EN);
    // Cached results belong to the old language.
    _cache.clear();
    emit languageChanged(_language);
}

QString LanguageManager::cached_translation(const QString &source) const
{
    // In Turkish the source is itself the shown text, so nothing is looked up or cached.
    if (!_english || source.isEmpty()) {
        return source;
    }
    if (const auto hit = _cache.constFind(source); hit != _cache.cend()) {
        return *hit;
    }
    // Status texts carrying live numbers are new on every pass; keep the
    // memo bounded over a long session.
    if (_cache.size() >= CACHE_LIMIT) {
        _cache.clear();
    }
    const QString translated = translate(source, _language);
    _cache.insert(source, translated);
    return translated;
}

QString LanguageManager::text(const QString &source) const
{
    return cached_translation(source);
}

namespace {

// One surface of one widget: decides the source, returns the text to show,
// and keeps the memory up to date. `write` is called only when the widget
// must change. Reads two properties when nothing changed.
template <typename Translate, typename Write>
void translate_surface(QWidget *widget, const SurfaceKeys &keys, const QString &current,
                       Translate &&translate_fn, Write &&write)
{
    // A missing rendered property means this surface has not been rendered yet.
    const QVariant rendered_value = widget->property(keys.rendered.constData());
    const bool has_rendered = rendered_value.isValid();
    const QString rendered = has_rendered ? rendered_value.toString() : QString();
    QString source;
    bool take_current = false;
    // The widget shows something other than the last rendered text, so the page has rewritten it,
    // and that text becomes the new source.
    if (has_rendered && current != rendered) {
        // The page has written a new text since the last pass.
        take_current = true;
    } else {
        const QVariant remembered = widget->property(keys.source.constData());
        // The text shown is this code's own English, which is not in the tables, so translation
        // starts from the remembered source instead.
        if (remembered.isValid()) {
            source = remembered.toString();
        } else if (!has_rendered && current.isEmpty()) {
            // Nothing shown and nothing remembered: remembering an empty
            // source and rendering it unchanged is the same as no memory.
            return;
        } else {
            // First visit to a non-empty text, which becomes the source.
            take_current = true;
        }
    }
    if (take_current) {
        source = current;
        widget->setProperty(keys.source.constData(), current);
    }
    const QString translated = translate_fn(source);
    // The widget is written only when its text differs, so an unchanged pass triggers no setter.
    if (current != translated) {
        const QPointer<QWidget> alive(widget);
        write(translated);
        if (!alive) {
            return; // page code run by the write deleted the widget
        }
    }
    // The rendered text is recorded even when no write was needed, so the next pass can tell the
    // page's own changes apart.
    if (!has_rendered || rendered != translated) {
        widget->setProperty(keys.rendered.constData(), translated);
    }
}

} // namespace

void LanguageManager::apply(QWidget *root)
{
    if (root == nullptr) {
        return;
    }
    // Writing a text can run page code synchronously (a combo box emits
    // currentTextChanged when its current item is renamed); should that code
    // delete widgets, the guarded list skips them instead of touching freed
    // memory.
    const QList<QWidget *> found = root->findChildren<QWidget *>();
    std::vector<QPointer<QWidget>> descendants(found.cbegin(), found.cend());
    // The root comes first, then the descendants in the order findChildren returned them.
    apply_widget(root);
    for (const QPointer<QWidget> &widget : descendants) {
        if (!widget.isNull()) {
            apply_widget(widget.data());
        }
    }
}

void LanguageManager::apply_widget(QWidget *widget)
{
    const auto tr_fn = [this](const QString &source) { return cached_translation(source); };
    const QPointer<QWidget> alive(widget);

    // These branches exclude each other and are checked in this order. A widget that matches none
    // still gets its tooltip and accessible name handled below.
    if (auto *label = qobject_cast<QLabel *>(widget)) {
        translate_surface(widget, text_keys(), label->text(), tr_fn,
                          [label](const QString &t) { label->setText(t); });
    } else if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
        translate_surface(widget, text_keys(), button->text(), tr_fn,
                          [button](const QString &t) { button->setText(t); });
    } else if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        translate_surface(widget, placeholder_keys(), edit->placeholderText(), tr_fn,
                          [edit](const QString &t) { edit->setPlaceholderText(t); });
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        // alive is checked on every turn, because renaming an item can run page code that deletes
        // the combo box. count() is also read again each time.
        for (int i = 0; alive && i < combo->count(); ++i) {
            translate_surface(widget, combo_keys().at(i), combo->itemText(i), tr_fn,
                              [combo, i](const QString &t) { combo->setItemText(i, t); });
        }
    } else if (auto *tabs = qobject_cast<QTabBar *>(widget)) {
        for (int i = 0; alive && i < tabs->count(); ++i) {
            translate_surface(widget, tab_keys().at(i), tabs->tabText(i), tr_fn,
                              [tabs, i](const QString &t) { tabs->setTabText(i, t); });
        }
    }

    // A write above may have deleted the widget.
    if (!alive) {
        return;
    }
    const QString tooltip = widget->toolTip();
    // An empty tooltip is left alone: no property is read or written for it.
    if (!tooltip.isEmpty()) {
        translate_surface(widget, tooltip_keys(), tooltip, tr_fn,
                          [widget](const QString &t) { widget->setToolTip(t); });
    }
    if (!alive) {
        return;
    }
    const QString accessible = widget->accessibleName();
    if (!accessible.isEmpty()) {
        translate_surface(widget, accessible_keys(), accessible, tr_fn,
                          [widget](const QString &t) { widget->setAccessibleName(t); });
    }
}

} // namespace tolvane
