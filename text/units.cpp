/*
 * Turns measurements given in base units into display text. The free functions build fixed-point
 * text with std::to_chars, then regroup the digits and swap the separators by language.
 * UnitFormatter reads the unit, notation and precision preferences on every call, converts the
 * value and passes it to format_number with the resolved language. It turns setting changes into
 * its changed() signal. A process-wide QPointer slot holds the current formatter and clears itself
 * when that formatter is destroyed.
 */
#include "text/units.h"

#include "prefs/app_settings.h"
#include "prefs/settings_model.h"

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace tolvane {

namespace {

// Decimals beyond this add nothing a double can hold.
constexpr int MAX_DECIMALS = 17;

// Plain fixed-point text of a finite value: a minus sign when negative, no
// grouping, '.' before the decimals. Locale-independent and rounded like the
// C library's "%.*f".
std::string fixed_text(double value, int decimals)
{
    // Room for the 309 integer digits of the largest double, the decimals,
    // the sign and the point.
    char buffer[352];
    // If the conversion fails, the result is empty, and every caller turns empty text into
    // NO_VALUE.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc())
        return {};
    return std::string(buffer, result.ptr);
}

// Reads back text made by fixed_text. If nothing parses, the value stays 0.0. The coordinate code
// uses this to see whether rounding reaches 60.
double parse_fixed(const std::string &text)
{
    double value = 0.0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

// Worked example: -1234.567 with 1 decimal in "tr" gives "-1234.6" from fixed_text, which splits
// into sign "-", whole "1234" and fraction "6", and comes out as "-1.234,6".
QString format_number(double value, int decimals, const QString &language, bool with_sign)
{
    if (!std::isfinite(value))
        return NO_VALUE;
    // A negative decimals count becomes 0; anything above 17 becomes 17.
    decimals = std::clamp(decimals, 0, MAX_DECIMALS);
    const std::string text = fixed_text(value, decimals);
    if (text.empty())
        return NO_VALUE;

    // start skips the minus so that the grouping loop sees only digits.
    std::string::size_type start = 0;
    QString sign;
    if (text[0] == '-') {
        sign = QStringLiteral("-");
        start = 1;
    } else if (with_sign) {
        sign = QStringLiteral("+");
    }
    // With 0 decimals there is no point, so whole runs to the end and fraction stays empty, which
    // leaves out the decimal separator.
    const std::string::size_type point = text.find('.');
    const std::string whole =
        text.substr(start, point == std::string::npos ? std::string::npos : point - start);
    const std::string fraction = point == std::string::npos ? std::string() : text.substr(point + 1);

    // Only the exact string "en" gets English separators; every other string, including an empty
    // one, uses '.' to group and ',' for decimals.
    const bool english = language == QLatin1String("en");
    const QChar group = english ? QLatin1Char(',') : QLatin1Char('.');
    const QChar decimal = english ? QLatin1Char('.') : QLatin1Char(',');

    // A value that rounds to zero carries no minus ("-0,0" reads as a sign
    // on nothing).
    if (sign == QLatin1String("-") &&
        std::all_of(text.begin() + 1, text.end(), [](char c) { return c == '0' || c == '.'; }))
        sign = with_sign ? QStringLiteral("+") : QString();
    // After the zero check above, -0.04 with 1 decimal, which is "-0.0" as text, has no sign, or
    // has "+" when with_sign is set.
    QString out = sign;
    out.reserve(static_cast<int>(text.size() + whole.size() / 3 + 1));
    for (std::string::size_type i = 0; i < whole.size(); ++i) {
        // A separator goes before digit i when the digits left are a multiple of three. For
        // "1234567", i=1 leaves 6 and i=4 leaves 3, which gives 1,234,567.
        if (i > 0 && (whole.size() - i) % 3 == 0)
            out.append(group);
        out.append(QLatin1Char(whole[i]));
    }
    if (!fraction.empty()) {
        out.append(decimal);
        out.append(QString::fromLatin1(fraction.data(), static_cast<qsizetype>(fraction.size())));
    }
    return out;
}

QString format_percent(double value, int decimals, const QString &language, bool with_sign)
{
    // NO_VALUE is passed on unchanged so that no percent sign gets attached to it.
    const QString number = format_number(value, decimals, language, with_sign);
    if (number == NO_VALUE)
        return NO_VALUE;
    // "en" puts the sign after the number; every other language puts it before, as in "%72".
    if (language == QLatin1String("en"))
        return number + QLatin1Char('%');
    return QLatin1Char('%') + number;
}

QString format_measure(double value, int decimals, const QString &unit, const QString &language,
                       bool with_sign)
{
    const QString number = format_number(value, decimals, language, with_sign);
    // An empty unit gives the bare number; NO_VALUE is returned without a unit.
    if (number == NO_VALUE || unit.isEmpty())
        return number;
    return number + QLatin1Char(' ') + unit;
}

// Checks run from cheapest to strictest: invalid or null, then a blank string, then failed
// conversion, then a non-finite result.
std::optional<double> optional_number(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    const int type = value.metaType().id();
    if (type == QMetaType::QString && value.toString().trimmed().isEmpty())
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

// ---------------------------------------------------------------------------

UnitFormatter::UnitFormatter(AppSettings *settings, QObject *language_manager, QObject *parent)
    : QObject(parent), _settings(settings), _language_manager(language_manager)
{
    // With no settings, nothing is connected and this object never emits changed().
    if (settings) {
        connect(settings, &AppSettings::changed, this,
                [this](const QString &key, const QVariant &) { on_setting_changed(key); });
        // A reset can change every key at once, so it is forwarded as a single changed() without
        // looking at keys.
        connect(settings, &AppSettings::reset, this, &UnitFormatter::changed);
    }
}

void UnitFormatter::on_setting_changed(const QString &key)
{
    // Every key under "units/", plus the language key, gives one changed(); other keys are
    // ignored.
    if (key.startsWith(QLatin1String("units/")) || key == QLatin1String(KEY_LANGUAGE))
        emit changed();
}

// _language_owned records whether an owner was given. With an owner, the source stops applying
// once the QPointer clears; without one, it applies for as long as it is set.
void UnitFormatter::set_language_source(std::function<QString()> source, QObject *owner)
{
    _language_source = std::move(source);
    _language_owner = owner;
    _language_owned = owner != nullptr;
}

// Once settings are missing or destroyed (the QPointer is null), the registry default for the key
// is used instead.
QString UnitFormatter::preference(const char *key) const
{
    const QString name = QString::fromLatin1(key);
    if (_settings)
        return _settings->value(name).toString();
    return find_setting(name)->default_value.toString();
}

// Order of precedence: the language source, then a non-empty "language" property on the manager,
// then the stored language preference.
QString UnitFormatter::language() const
{
    if (_language_source && (!_language_owned || _language_owner))
        return _language_source();
    if (_language_manager) {
        const QString active = _language_manager->property("language").toString();
        if (!active.isEmpty())
            return active;
    }
    return preference(KEY_LANGUAGE);
}

// A non-numeric stored value converts to 0 decimals.
int UnitFormatter::decimals() const
{
    return preference(KEY_UNITS_DECIMALS).toInt();
}

// When no decimals are given, the stored precision preference applies.
QString UnitFormatter::number(double value, std::optional<int> decimals, bool with_sign) const
{
    return format_number(value, decimals.value_or(this->decimals()), language(), with_sign);
}

QString UnitFormatter::percent(double value, int decimals, bool with_sign) const
{
    return format_percent(value, decimals, language(), with_sign);
}

QString UnitFormatter::measure(double value, int decimals, const QString &unit, bool with_sign) const
{
    return format_measure(value, decimals, unit, language(), with_sign);
}

// Only "ft" selects feet; any other stored value shows metres.
QString UnitFormatter::altitude_unit() const
{
    return preference(KEY_UNITS_ALTITUDE) == QLatin1String("ft") ? QStringLiteral("ft") : QStringLiteral("m");
}

QString UnitFormatter::speed_unit() const
{
    return preference(KEY_UNITS_SPEED) == QLatin1String("kmh") ? QStringLiteral("km/h")
                                                               : QStringLiteral("m/s");
}

QString UnitFormatter::temperature_unit() const
{
    return preference(KEY_UNITS_TEMPERATURE) == QLatin1String("f") ? QStringLiteral("°F")
                                                                   : QStringLiteral("°C");
}

// Any value other than "kpa" or "mbar" shows hPa.
QString UnitFormatter::pressure_unit() const
{
    const QString unit = preference(KEY_UNITS_PRESSURE);
    if (unit == QLatin1String("kpa"))
        return QStringLiteral("kPa");
    if (unit == QLatin1String("mbar"))
        return QStringLiteral("mBar");
    return QStringLiteral("hPa");
}

// Reads the same key as altitude_unit, so the number and its label always agree.
double UnitFormatter::altitude_value(double metres) const
{
    return preference(KEY_UNITS_ALTITUDE) == QLatin1String("ft") ? metres * FEET_PER_METRE : metres;
}

double UnitFormatter::speed_value(double metres_per_second) const
{
    return preference(KEY_UNITS_SPEED) == QLatin1String("kmh") ? metres_per_second * KMH_PER_MS
                                                               : metres_per_second;
}

double UnitFormatter::temperature_value(double celsius) const
{
    // For example, 23.4 °C gives 23.4 × 9/5 + 32 = 74.12 °F.
    return preference(KEY_UNITS_TEMPERATURE) == QLatin1String("f") ? celsius * 9.0 / 5.0 + 32.0 : celsius;
}

double UnitFormatter::pressure_value(double hectopascals) const
{
    // Only kPa rescales; mBar keeps the hPa number, since 1 mbar equals 1 hPa.
    return preference(KEY_UNITS_PRESSURE) == QLatin1String("kpa") ? hectopascals * 0.1 : hectopascals;
}

namespace {

// Shared tail of the four measurement methods. A non-finite converted value gives NO_VALUE without
// a unit, and the unit is added only when with_unit is set.
QString measurement(const UnitFormatter &units, double value, int decimals, bool with_sign, bool with_unit,
                    const QString &unit)
{
    if (!std::isfinite(value))
        return NO_VALUE;
    QString text = format_number(value, decimals, units.language(), with_sign);
    if (with_unit)
        text += QLatin1Char(' ') + unit;
    return text;
}

} // namespace

QString UnitFormatter::altitude(std::optional<double> metres, std::optional<int> decimals, bool with_sign,
                                bool with_unit) const
{
    if (!metres)
        return NO_VALUE;
    return measurement(*this, altitude_value(*metres), decimals.value_or(this->decimals()), with_sign,
                       with_unit, altitude_unit());
}

QString UnitFormatter::speed(std::optional<double> metres_per_second, std::optional<int> decimals,
                             bool with_sign, bool with_unit) const
{
    if (!metres_per_second)
        return NO_VALUE;
    return measurement(*this, speed_value(*metres_per_second), decimals.value_or(this->decimals()), with_sign,
                       with_unit, speed_unit());
}

QString UnitFormatter::temperature(std::optional<double> celsius, std::optional<int> decimals,
                                   bool with_unit) const
{
    if (!celsius)
        return NO_VALUE;
    // Temperatures are never signed; with_sign is fixed to false.
    return measurement(*this, temperature_value(*celsius), decimals.value_or(this->decimals()), false,
                       with_unit, temperature_unit());
}

QString UnitFormatter::pressure(std::optional<double> hectopascals, std::optional<int> decimals,
                                bool with_unit) const
{
    if (!hectopascals)
        return NO_VALUE;
    // Pressure ignores the decimals preference: kPa defaults to 3 places and the others to 2. For
    // example, 1013.25 hPa in kPa is 101.325.
    const int unit_decimals = preference(KEY_UNITS_PRESSURE) == QLatin1String("kpa") ? 3 : 2;
    return measurement(*this, pressure_value(*hectopascals), decimals.value_or(unit_decimals), false,
                       with_unit, pressure_unit());
}

QString UnitFormatter::coordinate(std::optional<double> degrees, const QString &axis) const
{
    if (!degrees || !std::isfinite(*degrees))
        return NO_VALUE;
    const bool latitude = axis == QLatin1String("lat");
    // Zero counts as positive and so shows N or E.
    const bool positive = *degrees >= 0.0;
    const QString hemisphere = latitude ? (positive ? QStringLiteral("N") : QStringLiteral("S"))
                                        : (positive ? QStringLiteral("E") : QStringLiteral("W"));
    const double magnitude = std::fabs(*degrees);
    const QString lang = language();
    const QString notation = preference(KEY_UNITS_COORDINATES);

    // Any notation other than "ddm" or "dms", including an empty one, falls back to decimal
    // degrees with 6 places.
    if (notation != QLatin1String("ddm") && notation != QLatin1String("dms"))
        return format_number(magnitude, 6, lang) + QStringLiteral("° ") + hemisphere;

    // Traced with "dms": 41.008238 gives 41 degrees and 0.49428 minutes, so 0 whole minutes and
    // 29.6568 seconds. In "tr" that prints as "41° 00′ 29,7″ N".
    double whole_degrees = std::floor(magnitude);
    double minutes = (magnitude - whole_degrees) * 60.0;
    // Whole degrees go through fixed_text without grouping or sign, so 180 prints as "180".
    const auto whole_text = [](double whole) { return QString::fromStdString(fixed_text(whole, 0)); };

    if (notation == QLatin1String("ddm")) {
        // Minutes that round up to 60 carry into the degrees.
        if (parse_fixed(fixed_text(minutes, 3)) >= 60.0) {
            // For example, 10.99999999 gives minutes of 59.9999994, which rounds to "60.000", so
            // the result is 11° 0,000′.
            whole_degrees += 1.0;
            minutes = 0.0;
        }
        return whole_text(whole_degrees) + QStringLiteral("° ") + format_number(minutes, 3, lang) +
               QStringLiteral("′ ") + hemisphere;
    }

    double whole_minutes = std::floor(minutes);
    double seconds = (minutes - whole_minutes) * 60.0;
    // Seconds that round up to 60 carry into the minutes, and 60 minutes
    // into the degrees.
    if (parse_fixed(fixed_text(seconds, 1)) >= 60.0) {
        seconds = 0.0;
        whole_minutes += 1.0;
    }
    // The seconds carry can push 59 minutes to 60, which then moves into the degrees.
    if (whole_minutes >= 60.0) {
        whole_minutes = 0.0;
        whole_degrees += 1.0;
    }
    // Minutes are always two digits, zero-padded.
    const QString minutes_text =
        QStringLiteral("%1").arg(static_cast<int>(whole_minutes), 2, 10, QLatin1Char('0'));
    return whole_text(whole_degrees) + QStringLiteral("° ") + minutes_text + QStringLiteral("′ ") +
           format_number(seconds, 1, lang) + QStringLiteral("″ ") + hemisphere;
}

QString UnitFormatter::date_pattern() const
{
    // The stored value is validated against the registry options, which are
    // themselves the patterns.
    return preference(KEY_UNITS_DATE_FORMAT);
}

QString UnitFormatter::time_pattern(bool seconds) const
{
    // Only the stored "12" selects AM/PM patterns; anything else gives 24-hour time.
    const bool twelve = preference(KEY_UNITS_TIME_FORMAT) == QLatin1String("12");
    if (twelve)
        return seconds ? QStringLiteral("hh:mm:ss AP") : QStringLiteral("hh:mm AP");
    return seconds ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
}

namespace {

// First and last second of the years 1 to 9999, the range a four-digit year
// can show.
constexpr double FIRST_TIMESTAMP = -62135596800.0;
constexpr double LAST_TIMESTAMP = 253402300799.0;

// A timestamp of 0 counts as absent. Values outside years 1 to 9999 are rejected, and the rest are
// floored to milliseconds, so -1.5 s becomes -1500 ms.
std::optional<QDateTime> local_time(std::optional<double> timestamp)
{
    if (!timestamp || !std::isfinite(*timestamp) || *timestamp == 0.0)
        return std::nullopt;
    if (*timestamp < FIRST_TIMESTAMP || *timestamp > LAST_TIMESTAMP)
        return std::nullopt;
    const auto msecs = static_cast<qint64>(std::floor(*timestamp * 1000.0));
    return QDateTime::fromMSecsSinceEpoch(msecs);
}

} // namespace

QString UnitFormatter::date(std::optional<double> timestamp) const
{
    const std::optional<QDateTime> when = local_time(timestamp);
    if (!when)
        return NO_VALUE;
    // The C locale keeps any month or day names in the pattern independent of the interface
    // language.
    return QLocale::c().toString(*when, date_pattern());
}

QString UnitFormatter::time(std::optional<double> timestamp, bool seconds) const
{
    const std::optional<QDateTime> when = local_time(timestamp);
    if (!when)
        return NO_VALUE;
    return QLocale::c().toString(*when, time_pattern(seconds));
}

QString UnitFormatter::datetime(std::optional<double> timestamp, bool seconds) const
{
    const std::optional<QDateTime> when = local_time(timestamp);
    if (!when)
        return NO_VALUE;
    // The same instant is formatted twice and joined with a single space.
    return QLocale::c().toString(*when, date_pattern()) + QLatin1Char(' ') +
           QLocale::c().toString(*when, time_pattern(seconds));
}

// Each key gets a fixed sample value in its base unit. The decimals key previews through altitude
// because altitude reads the precision preference. Date and time use the current time, and keys
// without a sample give empty text.
QString UnitFormatter::preview(const QString &key) const
{
    if (key == QLatin1String(KEY_UNITS_ALTITUDE) || key == QLatin1String(KEY_UNITS_DECIMALS))
        return altitude(1250.0);
    if (key == QLatin1String(KEY_UNITS_SPEED))
        return speed(24.5);
    if (key == QLatin1String(KEY_UNITS_TEMPERATURE))
        return temperature(23.4);
    if (key == QLatin1String(KEY_UNITS_PRESSURE))
        return pressure(1013.25);
    if (key == QLatin1String(KEY_UNITS_COORDINATES))
        return coordinate(41.008238, QStringLiteral("lat"));
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (key == QLatin1String(KEY_UNITS_DATE_FORMAT))
        return date(now);
    if (key == QLatin1String(KEY_UNITS_TIME_FORMAT))
        return time(now);
    return {};
}

// ---------------------------------------------------------------------------

namespace {

QPointer<UnitFormatter> &formatter_slot()
{
    // Function-local static; the QPointer turns null by itself when the registered formatter is
    // destroyed.
    static QPointer<UnitFormatter> slot;
    return slot;
}

} // namespace

void set_formatter(UnitFormatter *formatter)
{
    // Replaces any earlier formatter; passing nullptr clears the slot.
    formatter_slot() = formatter;
}

UnitFormatter *formatter()
{
    return formatter_slot().data();
}

QString active_language()
{
    const UnitFormatter *units = formatter();
    // Anything but "en", including the case with no formatter, reports "tr".
    return units && units->language() == QLatin1String("en") ? QStringLiteral("en") : QStringLiteral("tr");
}

} // namespace tolvane
