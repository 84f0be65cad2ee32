// Number text, unit conversion, coordinate notation, dates and times, the
// live samples of the settings page and the formatter's change signal.

#include "prefs/app_settings.h"
#include "text/units.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>

using namespace Qt::StringLiterals;

using namespace tolvane;

// init() gives every test a new settings file and a new formatter reading it.
class TestUnits : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    // Numbers the settings files, so each test writes to a fresh ini file in the temporary
    // directory.
    int _files = 0;
    // Members are destroyed in reverse order of declaration, so the formatter goes before the
    // settings it reads, and the settings go before their store.
    std::unique_ptr<QSettings> _store;
    std::unique_ptr<AppSettings> _settings;
    std::unique_ptr<UnitFormatter> _units;

    // Sets preferences given as "key=value" pairs.
    void prefer(const QStringList &assignments)
    {
        for (const QString &assignment : assignments) {
            // The split is at the first '=', so "units/altitude=ft" sets units/altitude to "ft".
            const qsizetype split = assignment.indexOf(QLatin1Char('='));
            // Writes go through AppSettings, unlike the tests that write _store directly.
            _settings->set_value(assignment.left(split), assignment.mid(split + 1));
        }
    }

private slots:
    void init()
    {
        // The formatter and settings are released before the store they point at. They are then
        // rebuilt on a new file, so no preference carries over from the previous test.
        _units.reset();
        _settings.reset();
        _store = std::make_unique<QSettings>(_dir.filePath(QStringLiteral("units%1.ini").arg(++_files)),
                                             QSettings::IniFormat);
        _settings = std::make_unique<AppSettings>(_store.get());
        _units = std::make_unique<UnitFormatter>(_settings.get());
    }

    void process_wide_formatter();

    void format_number_data();
    void format_number();

    void measurements_data();
    void measurements();
    void units_and_converted_values_data();
    void units_and_converted_values();
    void absent_values();

    void coordinates_data();
    void coordinates();

    void dates_and_times_data();
    void dates_and_times();

    void previews_data();
    void previews();

    void changed_signal();
    void language_follows_the_language_source();
    void works_without_a_store();
};

void TestUnits::process_wide_formatter()
{
    // Expects no process-wide formatter at first. Destroying the installed one must clear the
    // pointer again, so formatter() never returns a deleted object.
    QCOMPARE(formatter(), nullptr);
    auto installed = std::make_unique<UnitFormatter>(_settings.get());
    set_formatter(installed.get());
    QCOMPARE(formatter(), installed.get());
    installed.reset();
    QCOMPARE(formatter(), nullptr);
}

void TestUnits::format_number_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("with_sign");
    QTest::addColumn<QString>("expected");

    // Turkish groups thousands with '.' and marks decimals with ','; English does the reverse.
    QTest::newRow("tr groups") << 1250.0 << 1 << "tr" << false << "1.250,0";
    QTest::newRow("en groups") << 1250.0 << 1 << "en" << false << "1,250.0";
    QTest::newRow("tr millions") << 1234567.891 << 2 << "tr" << false << "1.234.567,89";
    QTest::newRow("en millions") << 1234567.891 << 2 << "en" << false << "1,234,567.89";
    // Every language except "en" uses the Turkish separators.
    QTest::newRow("other language is Turkish style") << 1234.5 << 1 << "de" << false << "1.234,5";
    QTest::newRow("three digits no group") << 999.0 << 0 << "tr" << false << "999";
    QTest::newRow("four digits group") << 1000.0 << 0 << "tr" << false << "1.000";
    // 999.95 rounded to one decimal is 1000.0, and grouping happens after rounding, which gives
    // "1.000,0".
    QTest::newRow("rounding makes a new group") << 999.95 << 1 << "tr" << false << "1.000,0";
    QTest::newRow("negative grouped") << -1234.5 << 1 << "tr" << false << "-1.234,5";
    QTest::newRow("negative en grouped") << -1234567.0 << 0 << "en" << false << "-1,234,567";
    QTest::newRow("signed negative") << -3.2 << 1 << "tr" << true << "-3,2";
    // With with_sign, zero and positive values get '+', while negatives keep '-'.
    QTest::newRow("signed zero") << 0.0 << 1 << "tr" << true << "+0,0";
    QTest::newRow("signed positive en") << 1234.0 << 1 << "en" << true << "+1,234.0";
    QTest::newRow("small fraction") << 0.05 << 3 << "tr" << false << "0,050";
    // Rounding of the C library: exact binary ties go to even.
    QTest::newRow("tie 0.125 to even") << 0.125 << 2 << "en" << false << "0.12";
    QTest::newRow("tie 0.375 to even") << 0.375 << 2 << "en" << false << "0.38";
    QTest::newRow("tie 2.5 to even") << 2.5 << 0 << "en" << false << "2";
    QTest::newRow("tie 3.5 to even") << 3.5 << 0 << "en" << false << "4";
    // The double nearest 1.005 lies just below it, so this is no tie and it rounds down to 1.00.
    QTest::newRow("1.005 is below the tie") << 1.005 << 2 << "en" << false << "1.00";
    // 1e21 is written out in full with grouping rather than in exponent form.
    QTest::newRow("huge") << 1e21 << 0 << "en" << false << "1,000,000,000,000,000,000,000";
    // Negative decimals are treated as zero, so 12.7 shows as 13.
    QTest::newRow("negative decimals clamp") << 12.7 << -3 << "tr" << false << "13";
    // NaN and infinity both give an em dash, whether or not a sign is asked for.
    QTest::newRow("nan") << std::nan("") << 1 << "tr" << false << "—";
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << 1 << "en" << true << "—";
}

void TestUnits::format_number()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(QString, language);
    QFETCH(bool, with_sign);
    QFETCH(QString, expected);
    QCOMPARE(tolvane::format_number(value, decimals, language, with_sign), expected);
}

void TestUnits::measurements_data()
{
    QTest::addColumn<QStringList>("preferences");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals"); // -1: the preference's precision
    QTest::addColumn<bool>("with_sign");
    QTest::addColumn<bool>("with_unit");
    QTest::addColumn<QString>("expected");

    const QStringList none;
    // With no preferences the defaults apply: Turkish separators, metres and one decimal.
    QTest::newRow("altitude m") << none << "altitude" << 1250.0 << -1 << false << true << "1.250,0 m";
    // 1250 m divided by 0.3048 is 4101.05 ft, which shows at the one default decimal as "4.101,0".
    QTest::newRow("altitude ft") << QStringList{u"units/altitude=ft"_s} << u"altitude"_s << 1250.0 << -1
                                 << false << true << "4.101,0 ft";
    QTest::newRow("altitude en") << QStringList{u"language=en"_s} << u"altitude"_s << 1250.0 << -1 << false
                                 << true << "1,250.0 m";
    QTest::newRow("altitude without unit")
        << none << "altitude" << 1250.0 << -1 << false << false << "1.250,0";
    QTest::newRow("altitude decimals 0") << QStringList{u"units/decimals=0"_s} << u"altitude"_s << 1250.4
                                         << -1 << false << true << u"1.250 m"_s;
    QTest::newRow("altitude decimals 3") << QStringList{u"units/decimals=3"_s} << u"altitude"_s << 1250.0
                                         << -1 << false << true << u"1.250,000 m"_s;
    // A precision passed by the caller overrides the decimals preference, so 12.345 shows as 12.
    QTest::newRow("altitude caller precision")
        << QStringList{u"units/decimals=3"_s} << u"altitude"_s << 12.345 << 0 << false << true << u"12 m"_s;
    // -10 m is -32.808 ft, which rounds to "-32,8".
    QTest::newRow("altitude signed negative ft") << QStringList{u"units/altitude=ft"_s} << u"altitude"_s
                                                 << -10.0 << -1 << true << true << u"-32,8 ft"_s;
    QTest::newRow("speed m/s") << none << "speed" << 24.5 << -1 << false << true << "24,5 m/s";
    // 24.5 m/s × 3.6 = 88.2 km/h.
    QTest::newRow("speed km/h") << QStringList{u"units/speed=kmh"_s} << u"speed"_s << 24.5 << -1 << false
                                << true << "88,2 km/h";
    QTest::newRow("speed signed negative") << none << "speed" << -3.2 << -1 << true << true << "-3,2 m/s";
    QTest::newRow("speed signed zero") << none << "speed" << 0.0 << -1 << true << true << "+0,0 m/s";
    QTest::newRow("temperature c") << none << "temperature" << 23.4 << -1 << false << true << "23,4 °C";
    // 23.4 × 9/5 + 32 = 74.12 °F, shown as "74,1".
    QTest::newRow("temperature f") << QStringList{u"units/temperature=f"_s} << u"temperature"_s << 23.4 << -1
                                   << false << true << "74,1 °F";
    // -40 is the same value on both scales.
    QTest::newRow("temperature f at -40") << QStringList{u"units/temperature=f"_s} << u"temperature"_s
                                          << -40.0 << -1 << false << true << u"-40,0 °F"_s;
    // 100 °C is 212 °F, shown with English separators and no unit.
    QTest::newRow("temperature no unit en") << QStringList{u"language=en"_s, u"units/temperature=f"_s}
                                            << "temperature" << 100.0 << -1 << false << false << "212.0";
    // hPa values show two decimals here, as 998 shows as "998,00" further down.
    QTest::newRow("pressure hPa") << none << "pressure" << 1013.25 << -1 << false << true << "1.013,25 hPa";
    // 1013.25 hPa is 101.325 kPa, shown with three decimals even though units/decimals is 1.
    QTest::newRow("pressure kPa ignores decimals preference")
        << QStringList{u"units/pressure=kpa"_s, u"units/decimals=1"_s} << u"pressure"_s << 1013.25 << -1
        << false << true << "101,325 kPa";
    QTest::newRow("pressure kPa en") << QStringList{u"units/pressure=kpa"_s, u"language=en"_s}
                                     << u"pressure"_s << 1013.25 << -1 << false << true << "101.325 kPa";
    QTest::newRow("pressure mBar") << QStringList{u"units/pressure=mbar"_s} << u"pressure"_s << 1013.25 << -1
                                   << false << true << "1.013,25 mBar";
    // A caller precision of 1 does apply to kPa, so 101.325 rounds to "101,3".
    QTest::newRow("pressure caller precision") << QStringList{u"units/pressure=kpa"_s} << u"pressure"_s
                                               << 1013.25 << 1 << false << true << u"101,3 kPa"_s;
    QTest::newRow("pressure without unit") << none << "pressure" << 998.0 << -1 << false << false << "998,00";
}

void TestUnits::measurements()
{
    QFETCH(QStringList, preferences);
    QFETCH(QString, quantity);
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(bool, with_sign);
    QFETCH(bool, with_unit);
    QFETCH(QString, expected);

    prefer(preferences);
    // A decimals column of -1 means no caller precision, so the preference decides.
    const std::optional<int> precision = decimals < 0 ? std::nullopt : std::optional<int>(decimals);
    QString text;
    // Temperature and pressure take no with_sign argument, so that column only affects altitude
    // and speed.
    if (quantity == u"altitude"_s)
        text = _units->altitude(value, precision, with_sign, with_unit);
    else if (quantity == u"speed"_s)
        text = _units->speed(value, precision, with_sign, with_unit);
    else if (quantity == u"temperature"_s)
        text = _units->temperature(value, precision, with_unit);
    else
        text = _units->pressure(value, precision, with_unit);
    QCOMPARE(text, expected);
}

void TestUnits::units_and_converted_values_data()
{
    QTest::addColumn<QString>("preference");
    QTest::addColumn<QString>("quantity");
    QTest::addColumn<double>("base");
    QTest::addColumn<QString>("label");
    QTest::addColumn<double>("converted");

    QTest::newRow("m") << "units/altitude=m"
                       << "altitude" << 100.0 << "m" << 100.0;
    // 100 m divided by 0.3048 m per foot is 328.0839895… ft.
    QTest::newRow("ft") << "units/altitude=ft"
                        << "altitude" << 100.0 << "ft" << 328.0839895013123;
    QTest::newRow("m/s") << "units/speed=ms"
                         << "speed" << 10.0 << "m/s" << 10.0;
    QTest::newRow("km/h") << "units/speed=kmh"
                          << "speed" << 10.0 << "km/h" << 36.0;
    QTest::newRow("°C") << "units/temperature=c"
                        << "temperature" << -12.5 << "°C" << -12.5;
    // -12.5 × 9/5 + 32 = 9.5 °F.
    QTest::newRow("°F") << "units/temperature=f"
                        << "temperature" << -12.5 << "°F" << 9.5;
    QTest::newRow("hPa") << "units/pressure=hpa"
                         << "pressure" << 1013.25 << "hPa" << 1013.25;
    // Going from hPa to kPa divides by ten; hPa and mBar are the same number.
    QTest::newRow("kPa") << "units/pressure=kpa"
                         << "pressure" << 1013.25 << "kPa" << 101.325;
    QTest::newRow("mBar") << "units/pressure=mbar"
                          << "pressure" << 1013.25 << "mBar" << 1013.25;
    // An invalid stored unit reads as the default unit.
    QTest::newRow("stored psi is hPa") << "units/pressure=psi"
                                       << "pressure" << 1000.0 << "hPa" << 1000.0;
}

void TestUnits::units_and_converted_values()
{
    QFETCH(QString, preference);
    QFETCH(QString, quantity);
    QFETCH(double, base);
    QFETCH(QString, label);
    QFETCH(double, converted);

    const qsizetype split = preference.indexOf(u'=');
    // The value is written straight to the QSettings store, so these rows pass only if the
    // formatter reads the current stored value when asked.
    _store->setValue(preference.left(split), preference.mid(split + 1));
    QString unit;
    double value = 0.0;
    if (quantity == u"altitude"_s) {
        unit = _units->altitude_unit();
        value = _units->altitude_value(base);
    } else if (quantity == u"speed"_s) {
        unit = _units->speed_unit();
        value = _units->speed_value(base);
    } else if (quantity == u"temperature"_s) {
        unit = _units->temperature_unit();
        value = _units->temperature_value(base);
    } else {
        unit = _units->pressure_unit();
        value = _units->pressure_value(base);
    }
    QCOMPARE(unit, label);
    // The comparison allows 1e-9 because conversions such as feet are not exact in binary. The
    // failure message prints 17 significant digits.
    QVERIFY2(std::fabs(value - converted) < 1e-9, qPrintable(QString::number(value, 'g', 17)));
}

void TestUnits::absent_values()
{
    const QString dash = QStringLiteral("—");
    QCOMPARE(_units->altitude(std::nullopt), dash);
    // An absent value gives the em dash even when a sign is requested.
    QCOMPARE(_units->speed(std::nullopt, std::nullopt, true), dash);
    QCOMPARE(_units->temperature(std::nullopt), dash);
    QCOMPARE(_units->pressure(std::nullopt), dash);
    QCOMPARE(_units->coordinate(std::nullopt), dash);
    QCOMPARE(_units->coordinate(std::nullopt, u"lon"_s), dash);
    QCOMPARE(_units->altitude(std::nan("")), dash);
    QCOMPARE(_units->coordinate(std::numeric_limits<double>::infinity()), dash);
    QCOMPARE(_units->date(std::nullopt), dash);
    // A timestamp of 0 counts as absent for dates and times, as do NaN and 1e300.
    QCOMPARE(_units->date(0.0), dash);
    QCOMPARE(_units->time(0.0, true), dash);
    QCOMPARE(_units->datetime(0.0), dash);
    QCOMPARE(_units->datetime(std::nan("")), dash);
    QCOMPARE(_units->datetime(1e300), dash);

    // Loosely typed device values: absent, empty and non-numeric are absent; zero is a value.
    QCOMPARE(optional_number(QVariant()), std::nullopt);
    QCOMPARE(optional_number(QVariant(QString())), std::nullopt);
    QCOMPARE(optional_number(QVariant(u"n/a"_s)), std::nullopt);
    QCOMPARE(optional_number(QVariant(std::nan(""))), std::nullopt);
    // Zero is kept as a value, and a numeric string such as "12.5" is parsed. Only absent, empty,
    // non-numeric or NaN values become nullopt.
    QCOMPARE(optional_number(QVariant(0)), std::optional<double>(0.0));
    QCOMPARE(optional_number(QVariant(u"12.5"_s)), std::optional<double>(12.5));
    QCOMPARE(_units->altitude(optional_number(QVariant())), dash);
}

void TestUnits::coordinates_data()
{
    QTest::addColumn<QString>("notation");
    QTest::addColumn<QString>("language");
    QTest::addColumn<double>("degrees");
    QTest::addColumn<QString>("axis");
    QTest::addColumn<QString>("expected");

    // 41.008238° is 41° plus 0.008238 × 60 = 0.49428′, or 0′ 29.66″. These give the ddm and dms
    // rows below.
    const double lat = 41.008238;
    QTest::newRow("dd north") << "dd"
                              << "tr" << lat << "lat"
                              << "41,008238° N";
    QTest::newRow("dd north en") << "dd"
                                 << "en" << lat << "lat"
                                 << "41.008238° N";
    QTest::newRow("dd south") << "dd"
                              << "tr" << -lat << "lat"
                              << "41,008238° S";
    QTest::newRow("dd east") << "dd"
                             << "tr" << lat << "lon"
                             << "41,008238° E";
    // dd always shows six decimals, so -73.9857 becomes "73,985700" with W for the negative sign.
    QTest::newRow("dd west") << "dd"
                             << "tr" << -73.9857 << "lon"
                             << "73,985700° W";
    // Only "lat" gives N or S; any other axis string is read as longitude.
    QTest::newRow("dd any other axis is longitude") << "dd"
                                                    << "tr" << 12.0 << "x"
                                                    << "12,000000° E";
    QTest::newRow("dd rounds to 6 decimals") << "dd"
                                             << "tr" << 10.12345678 << "lat"
                                             << "10,123457° N";
    QTest::newRow("ddm") << "ddm"
                         << "tr" << lat << "lat"
                         << "41° 0,494′ N";
    QTest::newRow("ddm en") << "ddm"
                            << "en" << lat << "lat"
                            << "41° 0.494′ N";
    // 0.9857 × 60 = 59.142 minutes.
    QTest::newRow("ddm west") << "ddm"
                              << "tr" << -73.9857 << "lon"
                              << "73° 59,142′ W";
    // Minutes are padded to two digits and seconds keep one decimal, so 29.66″ shows as "29,7".
    QTest::newRow("dms") << "dms"
                         << "tr" << lat << "lat"
                         << "41° 00′ 29,7″ N";
    QTest::newRow("dms south") << "dms"
                               << "tr" << -lat << "lat"
                               << "41° 00′ 29,7″ S";
    // 0.985° is exactly 59′ 6″. Seconds are not zero-padded, unlike minutes.
    QTest::newRow("dms west") << "dms"
                              << "tr" << -73.985 << "lon"
                              << "73° 59′ 6,0″ W";
    // 0.8688 × 60 = 52.128′, and 0.128 × 60 = 7.68″, which shows as 7.7.
    QTest::newRow("dms en") << "dms"
                            << "en" << -33.8688 << "lat"
                            << "33° 52′ 7.7″ S";
    // Zero and the range limits.
    QTest::newRow("zero dd") << "dd"
                             << "tr" << 0.0 << "lat"
                             << "0,000000° N";
    // -0.0 shows N, so the hemisphere is chosen by the value being below zero, not by its sign
    // bit.
    QTest::newRow("negative zero is north") << "dd"
                                            << "tr" << -0.0 << "lat"
                                            << "0,000000° N";
    QTest::newRow("zero dms east") << "dms"
                                   << "tr" << 0.0 << "lon"
                                   << "0° 00′ 0,0″ E";
    // -1e-9 shows as 0,000′ yet keeps S, because the hemisphere comes from the unrounded value.
    QTest::newRow("tiny negative is south") << "ddm"
                                            << "tr" << -1e-9 << "lat"
                                            << "0° 0,000′ S";
    QTest::newRow("pole ddm") << "ddm"
                              << "tr" << 90.0 << "lat"
                              << "90° 0,000′ N";
    QTest::newRow("south pole dms") << "dms"
                                    << "tr" << -90.0 << "lat"
                                    << "90° 00′ 0,0″ S";
    QTest::newRow("antimeridian dms") << "dms"
                                      << "tr" << 180.0 << "lon"
                                      << "180° 00′ 0,0″ E";
    QTest::newRow("antimeridian west ddm") << "ddm"
                                           << "tr" << -180.0 << "lon"
                                           << "180° 0,000′ W";
    // Whole degrees are never grouped.
    QTest::newRow("no grouping of degrees") << "dms"
                                            << "tr" << 1234.5 << "lon"
                                            << "1234° 30′ 0,0″ E";
    // Rounding that reaches 60 carries into the next unit.
    QTest::newRow("ddm 59.9999 minutes carries") << "ddm"
                                                 << "tr" << 10.0 + 59.9999 / 60.0 << "lat"
                                                 << "11° 0,000′ N";
    QTest::newRow("ddm 59.9994 minutes stays") << "ddm"
                                               << "tr" << 10.0 + 59.9994 / 60.0 << "lat"
                                               << "10° 59,999′ N";
    // 59.96″ rounds to 60.0, which carries into 31′ 0,0″. In the next row the carry at 59′
    // continues into the degrees.
    QTest::newRow("dms 59.96 seconds carries to minutes")
        << "dms"
        << "tr" << 10.0 + 30.0 / 60.0 + 59.96 / 3600.0 << "lat"
        << "10° 31′ 0,0″ N";
    QTest::newRow("dms carries to degrees") << "dms"
                                            << "tr" << -(10.0 + 59.0 / 60.0 + 59.97 / 3600.0) << "lon"
                                            << "11° 00′ 0,0″ W";
    QTest::newRow("dms 59.94 seconds stays") << "dms"
                                             << "tr" << 10.0 + 59.0 / 60.0 + 59.94 / 3600.0 << "lat"
                                             << "10° 59′ 59,9″ N";
}

void TestUnits::coordinates()
{
    QFETCH(QString, notation);
    QFETCH(QString, language);
    QFETCH(double, degrees);
    QFETCH(QString, axis);
    QFETCH(QString, expected);

    prefer({u"units/coordinates="_s + notation, u"language="_s + language});
    QCOMPARE(_units->coordinate(degrees, axis), expected);
}

void TestUnits::dates_and_times_data()
{
    QTest::addColumn<QDateTime>("when");
    QTest::addColumn<QString>("date_format");
    QTest::addColumn<QString>("time_format");
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("time");
    QTest::addColumn<QString>("time_with_seconds");

    // The noon date is a leap day. after_midnight checks that the 12-hour clock shows hour 0 as 12
    // AM.
    const QDateTime afternoon(QDate(2026, 3, 7), QTime(14, 5, 9));
    const QDateTime after_midnight(QDate(2025, 12, 31), QTime(0, 7, 3));
    const QDateTime noon(QDate(2024, 2, 29), QTime(12, 0, 0));
    QTest::newRow("dotted 24") << afternoon << "dd.MM.yyyy"
                               << "24"
                               << "07.03.2026"
                               << "14:05"
                               << "14:05:09";
    QTest::newRow("iso 24") << afternoon << "yyyy-MM-dd"
                            << "24"
                            << "2026-03-07"
                            << "14:05"
                            << "14:05:09";
    QTest::newRow("us 12") << afternoon << "MM/dd/yyyy"
                           << "12"
                           << "03/07/2026"
                           << "02:05 PM"
                           << "02:05:09 PM";
    QTest::newRow("midnight 24") << after_midnight << "dd.MM.yyyy"
                                 << "24"
                                 << "31.12.2025"
                                 << "00:07"
                                 << "00:07:03";
    QTest::newRow("midnight 12") << after_midnight << "dd.MM.yyyy"
                                 << "12"
                                 << "31.12.2025"
                                 << "12:07 AM"
                                 << "12:07:03 AM";
    QTest::newRow("noon 12") << noon << "yyyy-MM-dd"
                             << "12"
                             << "2024-02-29"
                             << "12:00 PM"
                             << "12:00:00 PM";
    // Stored values that are not among the offered options fall back to the defaults: dd.MM.yyyy
    // and the 24-hour clock.
    QTest::newRow("stored pattern outside the options") << noon << "yyyy"
                                                        << "13"
                                                        << "29.02.2024"
                                                        << "12:00"
                                                        << "12:00:00";
}

void TestUnits::dates_and_times()
{
    QFETCH(QDateTime, when);
    QFETCH(QString, date_format);
    QFETCH(QString, time_format);
    QFETCH(QString, date);
    QFETCH(QString, time);
    QFETCH(QString, time_with_seconds);

    _store->setValue("units/date_format", date_format);
    _store->setValue("units/time_format", time_format);
    // Seconds since the epoch of a local time, with a fraction that must not round up.
    const double timestamp = static_cast<double>(when.toSecsSinceEpoch()) + 0.9;
    QCOMPARE(_units->date(timestamp), date);
    QCOMPARE(_units->time(timestamp), time);
    QCOMPARE(_units->time(timestamp, true), time_with_seconds);
    // datetime joins the date and the time with one space.
    QCOMPARE(_units->datetime(timestamp), date + u' ' + time);
    QCOMPARE(_units->datetime(timestamp, true), date + u' ' + time_with_seconds);
}

void TestUnits::previews_data()
{
    QTest::addColumn<QStringList>("preferences");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("pattern");

    const QStringList none;
    QTest::newRow("altitude") << none << "units/altitude"
                              << "^1\\.250,0 m$";
    QTest::newRow("altitude ft en") << QStringList{u"units/altitude=ft"_s, u"language=en"_s}
                                    << u"units/altitude"_s << "^4,101\\.0 ft$";
    QTest::newRow("speed") << none << "units/speed"
                           << "^24,5 m/s$";
    QTest::newRow("temperature") << none << "units/temperature"
                                 << "^23,4 °C$";
    QTest::newRow("pressure") << none << "units/pressure"
                              << "^1\\.013,25 hPa$";
    QTest::newRow("pressure kPa") << QStringList{u"units/pressure=kpa"_s} << u"units/pressure"_s
                                  << "^101,325 kPa$";
    QTest::newRow("coordinates") << none << "units/coordinates"
                                 << "^41,008238° N$";
    QTest::newRow("coordinates dms") << QStringList{u"units/coordinates=dms"_s} << u"units/coordinates"_s
                                     << "^41° 00′ 29,7″ N$";
    // The decimals preview is an altitude sample: 1250 m at the chosen two decimals.
    QTest::newRow("decimals") << QStringList{u"units/decimals=2"_s} << u"units/decimals"_s
                              << "^1\\.250,00 m$";
    // Date and time previews are checked only for their shape, not for a fixed value.
    QTest::newRow("date") << none << "units/date_format"
                          << "^\\d\\d\\.\\d\\d\\.\\d{4}$";
    QTest::newRow("date iso") << QStringList{u"units/date_format=yyyy-MM-dd"_s} << u"units/date_format"_s
                              << "^\\d{4}-\\d\\d-\\d\\d$";
    QTest::newRow("time") << none << "units/time_format"
                          << "^([01]\\d|2[0-3]):[0-5]\\d$";
    QTest::newRow("time 12") << QStringList{u"units/time_format=12"_s} << u"units/time_format"_s
                             << "^(0[1-9]|1[0-2]):[0-5]\\d (AM|PM)$";
    // Keys with no unit meaning preview as an empty string.
    QTest::newRow("language has none") << none << "language"
                                       << "^$";
    QTest::newRow("theme has none") << none << "theme"
                                    << "^$";
}

void TestUnits::previews()
{
    QFETCH(QStringList, preferences);
    QFETCH(QString, key);
    QFETCH(QString, pattern);
    prefer(preferences);
    const QString sample = _units->preview(key);
    QVERIFY2(QRegularExpression(pattern).match(sample).hasMatch(), qPrintable(sample));
}

void TestUnits::changed_signal()
{
    QSignalSpy changed(_units.get(), &UnitFormatter::changed);

    // set_value returns true only when the stored value changes, so setting kmh again returns
    // false and emits nothing.
    QVERIFY(_settings->set_value(u"units/speed"_s, u"kmh"_s));
    QCOMPARE(changed.count(), 1);
    QVERIFY(!_settings->set_value(u"units/speed"_s, u"kmh"_s));
    QCOMPARE(changed.count(), 1);
    // The theme and navigation keys do change, but they are not unit or language keys, so no
    // signal is sent.
    QVERIFY(_settings->set_value(u"theme"_s, u"dark"_s));
    QVERIFY(_settings->set_value(u"navigation/remember_last"_s, false));
    QCOMPARE(changed.count(), 1);
    QVERIFY(_settings->set_value(u"language"_s, u"en"_s));
    QCOMPARE(changed.count(), 2);

    // A reset announces once for the reset and once per changed unit or language key.
    changed.clear();
    _settings->restore_defaults(); // speed, language, theme and remember_last change
    QCOMPARE(changed.count(), 3);
    changed.clear();
    _settings->restore_defaults(); // nothing changes, the reset is still announced
    QCOMPARE(changed.count(), 1);
}

void TestUnits::language_follows_the_language_source()
{
    // A language manager: any object with a "language" property.
    auto manager = std::make_unique<QObject>();
    // The formatter reads the manager's language property each time it formats, so a later
    // setProperty takes effect without any signal.
    manager->setProperty("language", QStringLiteral("en"));
    UnitFormatter units(_settings.get(), manager.get());
    QCOMPARE(units.language(), QStringLiteral("en"));
    QCOMPARE(units.altitude(1250.0), QStringLiteral("1,250.0 m"));
    manager->setProperty("language", QStringLiteral("tr"));
    QCOMPARE(units.altitude(1250.0), QStringLiteral("1.250,0 m"));

    // Once the manager is gone, the stored preference decides.
    manager->setProperty("language", QStringLiteral("en"));
    // Once the manager is deleted, the stored language applies, which is still the default tr.
    manager.reset();
    QCOMPARE(units.language(), QStringLiteral("tr"));
    QVERIFY(_settings->set_value(u"language"_s, u"en"_s));
    QCOMPARE(units.pressure(1013.25), QStringLiteral("1,013.25 hPa"));

    // A language function takes precedence while its owner lives.
    auto owner = std::make_unique<QObject>();
    QString active = QStringLiteral("tr");
    // The function captures active by reference and is used only while owner exists. After owner
    // is deleted, the stored "en" applies again.
    units.set_language_source([&active] { return active; }, owner.get());
    QCOMPARE(units.speed(1234.5), QStringLiteral("1.234,5 m/s"));
    owner.reset();
    QCOMPARE(units.speed(1234.5), QStringLiteral("1,234.5 m/s"));
}

void TestUnits::works_without_a_store()
{
    // With no settings the formatter uses its defaults: Turkish, one decimal, metres and decimal
    // degrees.
    UnitFormatter defaults(nullptr);
    QCOMPARE(defaults.language(), QStringLiteral("tr"));
    QCOMPARE(defaults.decimals(), 1);
    QCOMPARE(defaults.altitude(1250.0), QStringLiteral("1.250,0 m"));
    QCOMPARE(defaults.coordinate(41.008238), QStringLiteral("41,008238° N"));

    // A store deleted before the formatter leaves it on the defaults.
    auto store = std::make_unique<QSettings>(_dir.filePath(u"gone.ini"_s), QSettings::IniFormat);
    auto settings = std::make_unique<AppSettings>(store.get());
    UnitFormatter orphan(settings.get());
    QVERIFY(settings->set_value(u"units/altitude"_s, u"ft"_s));
    QCOMPARE(orphan.altitude_unit(), QStringLiteral("ft"));
    // The settings object is deleted while orphan still refers to it. The formatter is expected to
    // notice and go back to the default unit.
    settings.reset();
    QCOMPARE(orphan.altitude_unit(), QStringLiteral("m"));
}

// QTEST_GUILESS_MAIN runs with a QCoreApplication, since none of these tests needs widgets.
QTEST_GUILESS_MAIN(TestUnits)
#include "tst_units.moc"
