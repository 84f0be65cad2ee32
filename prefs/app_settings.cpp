/*
 * Reads and writes typed preferences through a QSettings store, checked against the setting
 * registry's definitions. Reads go through value(), which falls back to a definition's default and
 * coerces by the default's type; set_value coerces the same way, skips unchanged values and writes
 * the key, plus the legacy language key alongside the language. flush() decides whether a write
 * reached the store, and a failed set_value restores the previous entries and throws StorageError.
 * The constructor migrates legacy keys before any read, and restore_defaults rewrites every
 * registry key, then signals. The version helpers pick the first non-empty version text.
 */
#include "prefs/app_settings.h"

#include "tolvane_version.h"

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

namespace tolvane {

StorageError::StorageError(const QString &message)
    : std::runtime_error(message.toStdString()), _message(message)
{
}

QString package_version()
{
    // The project's version, unless a packaging build sets its own (an
    // empty text means the build carries no package version).
#ifdef TOLVANE_PACKAGE_VERSION
    return QString::fromUtf8(TOLVANE_PACKAGE_VERSION);
#else
    return QString::fromLatin1(TOLVANE_VERSION);
#endif
}

// Each candidate is trimmed before use, so ("  ", "1.2 ") gives "1.2"; only when both are blank
// does the Turkish placeholder apply.
ApplicationDetails application_details(const QString &package_version, const QString &application_version)
{
    ApplicationDetails details;
    details.name = QString::fromLatin1(SETTINGS_APPLICATION);
    if (!package_version.trimmed().isEmpty())
        details.version = package_version.trimmed();
    else if (!application_version.trimmed().isEmpty())
        details.version = application_version.trimmed();
    else
        details.version = QStringLiteral("Sürüm bilgisi yok");
    return details;
}

ApplicationDetails application_details()
{
    return application_details(package_version(), QCoreApplication::applicationVersion());
}

namespace {

// Text-like values are parsed from their string form by the converters below instead of by
// QVariant's own conversion.
bool is_text(const QVariant &raw)
{
    const int type = raw.metaType().id();
    return type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QChar;
}

// Text is true only for "true", "1", "yes" or "on" after trimming and case folding, so "Yes " is
// true and "2" is false; numbers are true when non-zero, lists and maps when non-empty.
bool to_bool(const QVariant &raw)
{
    if (is_text(raw)) {
        const QString text = raw.toString().trimmed().toCaseFolded();
        return text == QLatin1String("true") || text == QLatin1String("1") || text == QLatin1String("yes") ||
               text == QLatin1String("on");
    }
    if (!raw.isValid() || raw.isNull())
        return false;
    switch (raw.metaType().id()) {
    case QMetaType::Bool:
        return raw.toBool();
    case QMetaType::Double:
    case QMetaType::Float:
        return raw.toDouble() != 0.0;
    case QMetaType::QStringList:
        return !raw.toStringList().isEmpty();
    case QMetaType::QVariantList:
        return !raw.toList().isEmpty();
    case QMetaType::QVariantMap:
        return !raw.toMap().isEmpty();
    default:
        return raw.toBool();
    }
}

// A whole number from `raw`, or nothing when it is not one. Fractions are
// truncated; values beyond the 64-bit range saturate.
std::optional<qint64> to_whole(const QVariant &raw)
{
    if (!raw.isValid() || raw.isNull())
        return std::nullopt;
    if (is_text(raw)) {
        bool ok = false;
        // Text must be a whole number: "3.5" gives nothing, while the double 3.5 gives 3.
        const qint64 number = raw.toString().trimmed().toLongLong(&ok);
        return ok ? std::optional<qint64>(number) : std::nullopt;
    }
    switch (raw.metaType().id()) {
    case QMetaType::Bool:
        return raw.toBool() ? 1 : 0;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = std::trunc(raw.toDouble());
        if (!std::isfinite(number))
            return std::nullopt;
        // 9.2e18 lies just under the qint64 maximum of about 9.22e18, so the cast below stays in
        // range; 1e19 gives the maximum.
        if (number >= 9.2e18)
            return std::numeric_limits<qint64>::max();
        if (number <= -9.2e18)
            return std::numeric_limits<qint64>::min();
        return static_cast<qint64>(number);
    }
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return raw.toLongLong();
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar: {
        // Unsigned values above the qint64 maximum saturate to it rather than wrapping negative.
        const qulonglong number = raw.toULongLong();
        if (number > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            return std::numeric_limits<qint64>::max();
        return static_cast<qint64>(number);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

AppSettings::AppSettings(QSettings *store, QObject *parent) : QObject(parent), _store(store)
{
    Q_ASSERT(_store);
    // Migration runs before any read, so values under the old keys are already visible under the
    // new ones.
    migrate();
}

const SettingDef &AppSettings::definition(const QString &key) const
{
    const SettingDef *def = find_setting(key);
    if (!def)
        throw std::invalid_argument("unknown preference key: " + key.toStdString());
    return *def;
}

void AppSettings::migrate()
{
    bool wrote = false;
    const QString language = QString::fromLatin1(KEY_LANGUAGE);
    const QString legacy_language = QString::fromLatin1(KEY_LEGACY_LANGUAGE);
    // Copies only when the new key is absent, so a value already chosen is never overwritten; an
    // empty legacy language is not copied.
    if (!_store->contains(language) && _store->contains(legacy_language)) {
        const QVariant old = _store->value(legacy_language);
        if (!old.toString().isEmpty()) {
            _store->setValue(language, old);
            wrote = true;
        }
    }
    const QString expanded = QString::fromLatin1(KEY_SIDEBAR_EXPANDED);
    const QString pinned = QString::fromLatin1(KEY_LEGACY_SIDEBAR_PINNED);
    if (!_store->contains(expanded) && _store->contains(pinned)) {
        _store->setValue(expanded, _store->value(pinned));
        wrote = true;
    }
    // A failed migration write is only warned about, so construction still succeeds.
    if (wrote && !flush())
        qWarning("Preference migration could not be written to the settings store");
}

namespace {

// When and how large the store's file was last written; absent when it does
// not exist.
std::optional<std::pair<std::filesystem::file_time_type, std::uintmax_t>> file_stamp(const QString &path)
{
    // A store with no file name, or a file that cannot be inspected, gives no stamp, which flush
    // counts as not written.
    if (path.isEmpty())
        return std::nullopt;
    std::error_code error;
    const std::filesystem::path file(path.toStdString());
    const auto time = std::filesystem::last_write_time(file, error);
    if (error)
        return std::nullopt;
    const auto size = std::filesystem::file_size(file, error);
    if (error)
        return std::nullopt;
    return std::make_pair(time, size);
}

} // namespace

bool AppSettings::flush()
{
    // QSettings keeps reporting the first error it met, so once one write
    // failed every later one would look failed too. Then the write is judged
    // by whether the file was written anew.
    const bool failed_before = _store->status() == QSettings::AccessError;
    // The stamp is only needed when an error is already recorded; otherwise the status after sync
    // decides alone.
    const auto before = failed_before ? file_stamp(_store->fileName()) : std::nullopt;
    _store->sync();
    // A format error only describes what was read; the write itself fails
    // with an access error.
    if (_store->status() != QSettings::AccessError)
        return true;
    if (!failed_before)
        return false;
    const auto after = file_stamp(_store->fileName());
    // After an earlier failure, a file whose time or size changed counts as written; an unchanged
    // or missing file counts as failed.
    return after.has_value() && after != before;
}

QVariant AppSettings::value(const QString &key) const
{
    const SettingDef &def = definition(key);
    if (!_store->contains(key))
        return coerce(key, def.default_value);
    return coerce(key, _store->value(key));
}

QVariant AppSettings::coerce(const QString &key, const QVariant &raw) const
{
    const SettingDef &def = definition(key);
    switch (def.default_value.metaType().id()) {
    case QMetaType::Bool:
        return to_bool(raw);
    // A number among the options is kept and an unlisted one falls back to the default; without
    // options it is clamped, so 150 with range 0..100 gives 100. Text that is no whole number
    // gives the default.
    case QMetaType::Int: {
        const std::optional<qint64> number = to_whole(raw);
        if (!number)
            return def.default_value;
        if (!def.options.isEmpty()) {
            for (const SettingOption &option : def.options) {
                if (option.value.toLongLong() == *number)
                    return static_cast<int>(*number);
            }
            return def.default_value;
        }
        return static_cast<int>(std::clamp<qint64>(*number, def.minimum, def.maximum));
    }
    // Other settings are kept as text; when options exist, only text equal to one option's value
    // passes.
    default: {
        if (!raw.isValid() || raw.isNull())
            return def.default_value;
        const QString text = raw.toString();
        if (def.options.isEmpty())
            return text;
        for (const SettingOption &option : def.options) {
            if (option.value.toString() == text)
                return text;
        }
        return def.default_value;
    }
    }
}

bool AppSettings::set_value(const QString &key, const QVariant &value)
{
    const QVariant valid = coerce(key, value);
    // Compared with the current effective value, so writing a default that is merely absent from
    // the store does nothing and returns false.
    if (valid == this->value(key))
        return false;

    // Keys written together; the older language key follows the new one.
    QStringList keys{key};
    if (key == QLatin1String(KEY_LANGUAGE))
        keys.append(QString::fromLatin1(KEY_LEGACY_LANGUAGE));

    struct Previous {
        QString key;
        bool stored;
        QVariant value;
    };
    // Each key's earlier state is taken before writing, so a failed flush can put the old value
    // back or remove a key that was absent.
    QList<Previous> previous;
    for (const QString &k : keys)
        previous.append({k, _store->contains(k), _store->value(k)});

    for (const QString &k : keys)
        _store->setValue(k, valid);

    if (!flush()) {
        for (const Previous &p : previous) {
            if (p.stored)
                _store->setValue(p.key, p.value);
            else
                _store->remove(p.key);
        }
        // The restoration is synced without checking it, and changed is not emitted when the write
        // failed.
        _store->sync();
        throw StorageError(QString::fromUtf8(STORAGE_ERROR_MESSAGE));
    }

    emit changed(key, valid);
    return true;
}

bool AppSettings::is_available(const QString &key) const
{
    const SettingDef &def = definition(key);
    if (!def.available)
        return false;
    if (def.depends_on.isEmpty())
        return true;
    // A leading '!' inverts the dependency: the setting is available only while the named setting
    // is false. The dependency is read through value(), so an unknown key throws invalid_argument.
    if (def.depends_on.startsWith(QLatin1Char('!')))
        return !value(def.depends_on.mid(1)).toBool();
    return value(def.depends_on).toBool();
}

QStringList AppSettings::restore_defaults()
{
    QStringList noted;
    // Keys that differ from their defaults are gathered before writing, since afterwards every key
    // would equal its default.
    for (const SettingDef &def : setting_registry()) {
        if (value(def.key) != def.default_value)
            noted.append(def.key);
    }
    for (const SettingDef &def : setting_registry())
        _store->setValue(def.key, def.default_value);
    // The legacy language key is reset too, keeping the pairing that set_value maintains.
    _store->setValue(QString::fromLatin1(KEY_LEGACY_LANGUAGE),
                     find_setting(QString::fromLatin1(KEY_LANGUAGE))->default_value);
    if (!flush())
        qWarning("Preference defaults could not be written to the settings store");

    // reset, then changed for each noted key with its new value, are emitted even when flush
    // failed.
    emit reset();
    for (const QString &key : noted)
        emit changed(key, value(key));
    return noted;
}

} // namespace tolvane
