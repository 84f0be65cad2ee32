#pragma once

// The registry of the application's own preferences: one immutable
// definition per preference with its type, default, allowed values and the
// Turkish texts the settings page shows for it. Device configuration never
// appears here; it stays on its own pages.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

namespace tolvane {

enum class SettingKind {
    Choice, // one of `options`
    Toggle, // boolean
    Number, // whole number, from `options` or clamped to [minimum, maximum]
};

enum class SettingControl {
    Auto,      // a toggle switch for toggles
    Segmented, // one segment per option (or per whole number of the range)
    Select,    // a drop-down list
};

struct SettingOption {
    QVariant value;
    QString label; // Turkish source text
};

struct SettingDef {
    QString key;         // settings key, also the preference's identity
    QString section;     // "general", "units" or "data"
    QString group;       // subheading inside the section (Turkish)
    QString title;       // row title (Turkish)
    QString description; // full sentence, shown as tooltip (Turkish)
    SettingKind kind = SettingKind::Choice;
    QVariant default_value; // its type (QString, bool, int) is the preference's type
    QList<SettingOption> options;
    QString hint; // short line under the title (Turkish)
    int minimum = 0;
    int maximum = 0;
    bool available = true;
    QString unavailable_reason;
    SettingControl control = SettingControl::Auto;
    // Key this preference depends on; a leading '!' means "only while that one is off".
    QString depends_on;

    QStringList option_values() const;
    // The Turkish label of an option value, or an empty text when there is none.
    QString option_label(const QVariant &value) const;
};

// Settings keys of the registry.
inline constexpr char KEY_LANGUAGE[] = "language";
inline constexpr char KEY_THEME[] = "theme";
inline constexpr char KEY_SIDEBAR_REMEMBER[] = "navigation/sidebar_remember";
inline constexpr char KEY_REMEMBER_LAST[] = "navigation/remember_last";
inline constexpr char KEY_STARTUP_ROUTE[] = "navigation/startup_route";
inline constexpr char KEY_AUTO_SCAN[] = "connection/auto_scan";
inline constexpr char KEY_REMEMBER_LAST_DEVICE[] = "connection/remember_last_device";
inline constexpr char KEY_AUTO_RECONNECT[] = "connection/auto_reconnect";
inline constexpr char KEY_UNITS_ALTITUDE[] = "units/altitude";
inline constexpr char KEY_UNITS_SPEED[] = "units/speed";
inline constexpr char KEY_UNITS_TEMPERATURE[] = "units/temperature";
inline constexpr char KEY_UNITS_PRESSURE[] = "units/pressure";
inline constexpr char KEY_UNITS_COORDINATES[] = "units/coordinates";
inline constexpr char KEY_UNITS_DATE_FORMAT[] = "units/date_format";
inline constexpr char KEY_UNITS_TIME_FORMAT[] = "units/time_format";
inline constexpr char KEY_UNITS_DECIMALS[] = "units/decimals";
inline constexpr char KEY_AUTO_ARCHIVE_FLIGHTS[] = "data/auto_archive_flights";

// Keys of this layer outside the registry.
inline constexpr char KEY_LEGACY_LANGUAGE[] = "lang"; // older name, written alongside "language"
inline constexpr char KEY_SIDEBAR_EXPANDED[] = "navigation/sidebar_expanded";    // written by the main window
inline constexpr char KEY_LEGACY_SIDEBAR_PINNED[] = "navigation/sidebar_pinned"; // migrated once

// Every preference, in registry order.
const std::vector<SettingDef> &setting_registry();
// The definition of a key, or nullptr for a key outside the registry.
const SettingDef *find_setting(const QString &key);
// Registry keys in order.
QStringList setting_keys();

} // namespace tolvane
