#pragma once

// Conversion of measurements into display text. Pages hand over values in
// their base unit (m, m/s, °C, hPa, decimal degrees, Unix seconds) and get
// text that honours the unit, notation and precision preferences and the
// number separators of the interface language.

#include "prefs/app_settings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace tolvane {

inline constexpr double FEET_PER_METRE = 3.280839895013123;
inline constexpr double KMH_PER_MS = 3.6;

// Shown for an absent value.
inline const QString NO_VALUE = QStringLiteral("—");

// Fixed-point text with exactly `decimals` digits (rounded as the C
// library's fixed-point formatting rounds), thousands grouped. Language
// "en" writes 1,250.0; every other language 1.250,0. With `with_sign` a
// plus sign precedes non-negative values. A value that is not finite gives
// NO_VALUE.
QString format_number(double value, int decimals = 1, const QString &language = QStringLiteral("tr"),
                      bool with_sign = false);

// A percentage in the order the language writes it: "%72" in Turkish,
// "72%" in English.
QString format_percent(double value, int decimals = 0, const QString &language = QStringLiteral("tr"),
                       bool with_sign = false);

// A measurement in a unit that no preference chooses (V, W, mA, mAh, MHz,
// Hz, dBm, g, °/s, ms): the number in the language's separators, a space
// and the unit.
QString format_measure(double value, int decimals, const QString &unit,
                       const QString &language = QStringLiteral("tr"), bool with_sign = false);

// A number from a loosely typed value (a field of a device mapping):
// nothing for an absent, empty, non-numeric or non-finite value.
std::optional<double> optional_number(const QVariant &value);

class UnitFormatter : public QObject {
    Q_OBJECT
public:
    // Reads `settings` on every call and keeps no copy of any preference.
    // Without settings the registry defaults apply. `language_manager` is
    // any object with a text property "language" (the LanguageManager);
    // while it is given and alive its language sets the number separators,
    // otherwise the stored `language` preference does.
    explicit UnitFormatter(AppSettings *settings, QObject *language_manager = nullptr,
                           QObject *parent = nullptr);

    // Where the active interface language comes from, as a function; takes
    // precedence over the language manager while `owner` (when given) is
    // alive.
    void set_language_source(std::function<QString()> source, QObject *owner = nullptr);

    QString language() const;
    int decimals() const;

    QString number(double value, std::optional<int> decimals = std::nullopt, bool with_sign = false) const;
    // format_percent and format_measure in the interface language.
    QString percent(double value, int decimals = 0, bool with_sign = false) const;
    QString measure(double value, int decimals, const QString &unit, bool with_sign = false) const;

    QString altitude_unit() const;
    QString speed_unit() const;
    QString temperature_unit() const;
    QString pressure_unit() const;

    double altitude_value(double metres) const;
    double speed_value(double metres_per_second) const;
    double temperature_value(double celsius) const;
    double pressure_value(double hectopascals) const;

    QString altitude(std::optional<double> metres, std::optional<int> decimals = std::nullopt,
                     bool with_sign = false, bool with_unit = true) const;
    QString speed(std::optional<double> metres_per_second, std::optional<int> decimals = std::nullopt,
                  bool with_sign = false, bool with_unit = true) const;
    QString temperature(std::optional<double> celsius, std::optional<int> decimals = std::nullopt,
                        bool with_unit = true) const;
    QString pressure(std::optional<double> hectopascals, std::optional<int> decimals = std::nullopt,
                     bool with_unit = true) const;

    // Latitude for axis "lat", longitude for any other axis.
    QString coordinate(std::optional<double> degrees, const QString &axis = QStringLiteral("lat")) const;

    // Qt date/time format patterns of the selected notation.
    QString date_pattern() const;
    QString time_pattern(bool seconds = false) const;
    // Local time of the machine; absent or 0 gives NO_VALUE.
    QString date(std::optional<double> timestamp) const;
    QString time(std::optional<double> timestamp, bool seconds = false) const;
    QString datetime(std::optional<double> timestamp, bool seconds = false) const;

    // Live sample text for a preference key; empty for keys without one.
    QString preview(const QString &key) const;

signals:
    void changed();

private:
    QString preference(const char *key) const;
    void on_setting_changed(const QString &key);

    QPointer<AppSettings> _settings;
    QPointer<QObject> _language_manager;
    std::function<QString()> _language_source;
    QPointer<QObject> _language_owner;
    bool _language_owned = false;
};

// The process-wide formatter: the one of the running main window, or
// nullptr before it is created (or after it is gone).
void set_formatter(UnitFormatter *formatter);
UnitFormatter *formatter();

// The interface language as the process-wide formatter has it: "en" or
// "tr" ("tr" without a formatter). For painted widgets that write numbers.
QString active_language();

} // namespace tolvane
