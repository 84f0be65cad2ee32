// The three series of a flight: the normalisers on loose and damaged input,
// the decoder's own field maps passing through unchanged, the flight
// metrics on small flights worked out by hand, the display events with a
// calculated apogee, and the names of a download.

#include "core/protocol_flight.h"
#include "records/flight_export.h"
#include "records/flight_record.h"
#include "records/flight_series.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tolvane;
using namespace Qt::StringLiterals;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

// Builds one loose sample map as a download hands it over; velocity defaults to 0 and acceleration
// to 1 g, so a test names only the fields it cares about.
QVariantMap sample(double t, double alt, double v = 0.0, double a = 1.0)
{
    return {{u"t_s"_s, t}, {u"altitude_m"_s, alt}, {u"velocity_ms"_s, v}, {u"accel_g"_s, a}};
}

// Each row is time, altitude, velocity and acceleration in that order, and every sample gets
// velocity_derived false; used to feed the typed overloads directly.
FlightSampleList typed(std::initializer_list<std::array<double, 4>> rows)
{
    FlightSampleList out;
    for (const auto &r : rows)
        out.append({r[0], r[1], r[2], r[3], false});
    return out;
}

// Every field an event needs is present with a valid value (flag 8, state 3, source recorded), so
// a test can replace a single member and see only that member's effect.
QVariantMap eventMap(const QVariant &t, const QString &label, const QVariant &counter = 0)
{
    return {{u"t_s"_s, t},          {u"label"_s, label},     {u"event_flag"_s, 8},
            {u"flight_state"_s, 3}, {u"counter"_s, counter}, {u"source"_s, u"recorded"_s}};
}

// Renders every metric on one line so that one string comparison checks them all; an absent
// optional prints as "-". The four optionals go through one multi-argument arg, which takes
// strings only; the integer sample_count needs its own arg call, and apogee follows it.
QString describe(const FlightMetrics &m)
{
    const auto opt = [](const std::optional<double> &v) { return v ? QString::number(*v) : u"-"_s; };
    return u"alt %1 speed %2 accel %3 dur %4 n %5 apogee %6"_s
        .arg(opt(m.maximum_altitude_m), opt(m.maximum_speed_ms), opt(m.maximum_acceleration_g),
             opt(m.duration_s))
        .arg(m.sample_count)
        .arg(opt(m.apogee_time_s));
}

} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows that its
// namesake reads with QFETCH.
class TstFlightSeries : public QObject {
    Q_OBJECT
private slots:
    void finiteNumber_data();
    void finiteNumber();
    void samplesNormalised();
    void slowSamplesNormalised();
    void events_data();
    void events();
    void eventsRejected_data();
    void eventsRejected();
    void decoderOutputPassesThrough();
    void metrics_data();
    void metrics();
    void displayEvents();
    void namesOfADownload_data();
    void namesOfADownload();
    void downloadFigures_data();
    void downloadFigures();
};

// A row expecting -1.0 is one that finite_number rejects, because -1.0 is the fallback passed in
// the test. Text is parsed with a dot decimal, so "1,5" fails. Padding blanks and an exponent are
// accepted, while NaN, infinity and "inf" are all rejected.
void TstFlightSeries::finiteNumber_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<double>("expected");
    QTest::newRow("integer") << QVariant(42) << 42.0;
    QTest::newRow("real") << QVariant(-3.25) << -3.25;
    QTest::newRow("true") << QVariant(true) << 1.0;
    QTest::newRow("text with blanks") << QVariant(u" 12.5 "_s) << 12.5;
    QTest::newRow("text exponent") << QVariant(u"1e3"_s) << 1000.0;
    QTest::newRow("not a number text") << QVariant(u"abc"_s) << -1.0;
    QTest::newRow("comma decimal is not a number") << QVariant(u"1,5"_s) << -1.0;
    QTest::newRow("NaN") << QVariant(NaN) << -1.0;
    QTest::newRow("infinity") << QVariant(-Inf) << -1.0;
    QTest::newRow("infinity text") << QVariant(u"inf"_s) << -1.0;
    QTest::newRow("absent") << QVariant() << -1.0;
    QTest::newRow("list") << QVariant(QVariantList{1}) << -1.0;
}

void TstFlightSeries::finiteNumber()
{
    QFETCH(QVariant, value);
    QFETCH(double, expected);
    // The variant first goes through loose_value and only then through finite_number, so the text
    // cases cover both steps together.
    QCOMPARE(finite_number(loose_value(value), -1.0), expected);
}

void TstFlightSeries::samplesNormalised()
{
    QVariantMap derived = sample(1.0, 10.0);
    derived.insert(u"velocity_derived"_s, true);
    derived.insert(u"extra"_s, u"dropped"_s);
    QVariantMap notDerived = sample(1.0, 11.0);
    notDerived.insert(u"velocity_derived"_s, false);
    QVariantMap noAccel = sample(0.5, 99.0);
    noAccel.remove(u"accel_g"_s);
    QVariantMap nanAltitude = sample(0.0, 0.0);
    nanAltitude.insert(u"altitude_m"_s, NaN);
    QVariantMap textTime = sample(0.0, 5.0);
    textTime.insert(u"t_s"_s, u"2.0"_s);

    // Two non-mappings and one sample without accel_g are mixed in, and they must disappear. The
    // two t = 1.0 samples arrive as derived (alt 10) and then not derived (alt 11), which lets the
    // test check that the sort keeps equal times in input order.
    const QVariantList input = {derived,    QVariant(7),        noAccel, textTime, nanAltitude,
                                notDerived, QVariant(u"text"_s)};
    const FlightSampleList out = normalize_samples(input);

    // Sorted by time; equal times keep their input order; the sample
    // without accel_g and the non-mappings are gone.
    const FlightSampleList expected = {
        {0.0, 0.0, 0.0, 1.0, false}, // NaN altitude keeps its place as 0.0
        {1.0, 10.0, 0.0, 1.0, true}, // only a true velocity_derived survives
        {1.0, 11.0, 0.0, 1.0, false},
        {2.0, 5.0, 0.0, 1.0, false}, // time given as text
    };
    QCOMPARE(out.size(), expected.size());
    // QVERIFY2 reports the index, time and altitude of the first sample that differs.
    for (qsizetype i = 0; i < out.size(); ++i)
        QVERIFY2(out[i] == expected[i],
                 qPrintable(u"sample %1: t %2 alt %3"_s.arg(i).arg(out[i].t_s).arg(out[i].altitude_m)));

    // The typed form is cleaned again: NaN becomes 0.0, order restored.
    const FlightSampleList again = normalize_samples(typed({{2.0, NaN, 1.0, 1.0}, {1.0, 3.0, Inf, 1.0}}));
    QCOMPARE(again.size(), 2);
    // After the sort the t = 1.0 sample comes first, and its infinite velocity must read 0.0.
    QCOMPARE(again[0].t_s, 1.0);
    QCOMPARE(again[0].velocity_ms, 0.0);
    // The second sample is the t = 2.0 one whose NaN altitude became 0.0.
    QCOMPARE(again[1].altitude_m, 0.0);
}

void TstFlightSeries::slowSamplesNormalised()
{
    const QVariantMap noFix = {{u"t_s"_s, 2.0},
                               {u"lat"_s, QVariant::fromValue(nullptr)},
                               {u"lon"_s, QVariant()},
                               {u"batt_mv"_s, 3950},
                               {u"sats"_s, u"7"_s}};
    const QVariantMap textLat = {{u"t_s"_s, 1.0},        {u"lat"_s, u"abc"_s}, {u"lon"_s, 32.5},
                                 {u"gnss_alt_m"_s, NaN}, {u"hdop"_s, 1.2},     {u"soc"_s, u"x"_s}};
    const QVariantMap noTime = {{u"lat"_s, 39.0}, {u"lon"_s, 32.0}};

    // noTime has no t_s and QVariant(3) is not a mapping, so both are dropped. Sorting by time
    // puts textLat (t 1) ahead of noFix (t 2).
    const SlowSampleList out = normalize_slow_samples(QVariantList{noFix, noTime, textLat, QVariant(3)});
    QCOMPARE(out.size(), 2);

    const SlowSample &first = out[0];
    QCOMPARE(first.t_s, 1.0);
    // Text that is present but not a number gives a present 0.0. A null or absent lat gives
    // nullopt (see second).
    QCOMPARE(first.lat, std::optional<double>(0.0)); // text that is not a number
    QCOMPARE(first.lon, std::optional<double>(32.5));
    QCOMPARE(first.gnss_alt_m, std::optional<double>(0.0)); // present but not finite
    QCOMPARE(first.hdop, 1.2);
    // The non-numeric "x" becomes 0.0, the same result as a missing member.
    QCOMPARE(first.soc, 0.0);
    QCOMPARE(first.batt_mv, 0.0); // missing numeric member

    const SlowSample &second = out[1];
    // A null lat, an absent lon and an absent gnss_alt_m all come out as nullopt, which is what
    // makes has_fix false.
    QVERIFY(!second.lat && !second.lon && !second.gnss_alt_m);
    QVERIFY(!second.has_fix());
    QCOMPARE(second.batt_mv, 3950.0);
    // The count given as text "7" is parsed to 7.0.
    QCOMPARE(second.sats, 7.0);
}

void TstFlightSeries::events_data()
{
    QTest::addColumn<QVariantList>("input");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<double>>("times");
    QTest::addColumn<QStringList>("sources");

    QTest::newRow("legacy LANDING is LANDED")
        << QVariantList{eventMap(5.0, u"LANDING"_s)} << QStringList{u"LANDED"_s} << QList<double>{5.0}
        << QStringList{u"recorded"_s};
    // Unknown labels are dropped, and matching is case sensitive: lowercase "landed" is dropped
    // while "APOGEE" is kept.
    QTest::newRow("unknown label dropped")
        << QVariantList{eventMap(1.0, u"DROGUE"_s), eventMap(2.0, u"APOGEE"_s), eventMap(3.0, u"landed"_s)}
        << QStringList{u"APOGEE"_s} << QList<double>{2.0} << QStringList{u"recorded"_s};
    QTest::newRow("negative time clamped")
        << QVariantList{eventMap(-0.4, u"READY"_s)} << QStringList{u"READY"_s} << QList<double>{0.0}
        << QStringList{u"recorded"_s};
    // Both MAIN events share t 4.0. Counter 8 sorts before counter 9 whatever their input order,
    // and LIFTOFF at t 1.0 comes first.
    QTest::newRow("same time ordered by counter")
        << QVariantList{eventMap(4.0, u"MAIN"_s, 9), eventMap(4.0, u"MAIN DEPLOY"_s, 8),
                        eventMap(1.0, u"LIFTOFF"_s, 10)}
        << QStringList{u"LIFTOFF"_s, u"MAIN DEPLOY"_s, u"MAIN"_s} << QList<double>{1.0, 4.0, 4.0}
        << QStringList{u"recorded"_s, u"recorded"_s, u"recorded"_s};
    QVariantMap calculated = eventMap(3.0, u"APOGEE"_s);
    calculated.insert(u"source"_s, u"calculated"_s);
    QVariantMap emptySource = eventMap(1.0, u"BURNOUT"_s);
    emptySource.insert(u"source"_s, QString());
    // With only a label, the time defaults to 0.0 and the source to recorded, so READY sorts ahead
    // of the others.
    QVariantMap bare = {{u"label"_s, u"READY"_s}};
    QTest::newRow("source kept, empty or missing is recorded")
        << QVariantList{calculated, emptySource, bare} << QStringList{u"READY"_s, u"BURNOUT"_s, u"APOGEE"_s}
        << QList<double>{0.0, 1.0, 3.0} << QStringList{u"recorded"_s, u"recorded"_s, u"calculated"_s};
    // Rows that are not mappings are skipped rather than rejected, so the result still holds a
    // value: an empty list.
    QTest::newRow("non-mappings skipped") << QVariantList{QVariant(1), QVariant(u"APOGEE"_s)} << QStringList{}
                                          << QList<double>{} << QStringList{};
}

void TstFlightSeries::events()
{
    QFETCH(QVariantList, input);
    QFETCH(QStringList, labels);
    QFETCH(QList<double>, times);
    QFETCH(QStringList, sources);
    // normalize_events returns nullopt when it rejects the whole list; every row in events_data
    // must be accepted, as the QVERIFY below requires.
    const std::optional<FlightEventList> out = normalize_events(input);
    QVERIFY(out);
    QStringList gotLabels, gotSources;
    QList<double> gotTimes;
    for (const FlightEvent &e : *out) {
        gotLabels << e.label;
        gotTimes << e.t_s;
        gotSources << e.source;
    }
    QCOMPARE(gotLabels, labels);
    QCOMPARE(gotTimes, times);
    QCOMPARE(gotSources, sources);
}

// Each row overrides one member of the second event. A numeric member that cannot be read as a
// number, or 1e19 (beyond the qint64 maximum of about 9.22e18), rejects the event. A counter of
// 3.9 is truncated and the text "12" is parsed, so both are accepted.
void TstFlightSeries::eventsRejected_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("counter text") << u"counter"_s << QVariant(u"x"_s) << false;
    QTest::newRow("flight_state null") << u"flight_state"_s << QVariant::fromValue(nullptr) << false;
    QTest::newRow("event_flag NaN") << u"event_flag"_s << QVariant(NaN) << false;
    QTest::newRow("counter beyond 64 bits") << u"counter"_s << QVariant(1e19) << false;
    QTest::newRow("counter fraction truncated") << u"counter"_s << QVariant(3.9) << true;
    QTest::newRow("counter numeric text") << u"counter"_s << QVariant(u"12"_s) << true;
}

void TstFlightSeries::eventsRejected()
{
    QFETCH(QString, member);
    QFETCH(QVariant, value);
    QFETCH(bool, accepted);
    QVariantMap e = eventMap(1.0, u"APOGEE"_s);
    e.insert(member, value);
    QString error;
    // A valid READY event comes first, which shows that one bad event rejects the whole list
    // instead of being dropped.
    const std::optional<FlightEventList> out =
        normalize_events(QVariantList{eventMap(0.5, u"READY"_s), e}, &error);
    QCOMPARE(out.has_value(), accepted);
    // On rejection the error text names the offending member.
    if (!accepted)
        QVERIFY(error.contains(member));
}

void TstFlightSeries::decoderOutputPassesThrough()
{
    // The device layer's field maps, as a download delivers them: the
    // derived speed flag, absent positions without a fix, integer telemetry.
    QByteArray log = encode_log_header(1000);
    log += encode_log_sample({1000, 10000, 0, 0, 1000});
    log += encode_log_sample({2000, 11000, 0, 0, 2000});
    log += encode_log_slow({1500, 0, 0, 0, 12, 2150, 3950, -120, 87, 0, 25});
    log += encode_log_slow({2500, 398254000, 327331000, 105000, -5, 2100, 3940, -118, 86, 9, 11});
    log += encode_log_event({1800, 3, 0, 512, 4});
    log += encode_log_event({1800, 3, 0, 2, 1});
    // The byte log is built with the protocol's own encoders and decoded, so the inputs below are
    // exactly the maps the decoder produces.
    const FlightLog decoded = decode_flight_log(log);

    const FlightSampleList samples = normalize_samples(decoded.samples);
    QCOMPARE(samples.size(), 2);
    QCOMPARE(samples[1].t_s, 1.0);
    QCOMPARE(samples[1].altitude_m, 110.0);
    QCOMPARE(samples[1].accel_g, 2.0);
    QCOMPARE(samples[0].velocity_ms, 10.0);
    // The decoder fills in velocity and flags it as derived; the normaliser keeps both the value
    // and the flag.
    QVERIFY(samples[0].velocity_derived && samples[1].velocity_derived);

    const SlowSampleList slow = normalize_slow_samples(decoded.slow);
    QCOMPARE(slow.size(), 2);
    // Positions the decoder leaves absent stay nullopt instead of becoming 0.0.
    QVERIFY(!slow[0].lat && !slow[0].lon && !slow[0].gnss_alt_m);
    QCOMPARE(slow[0].batt_mv, 3950.0);
    QCOMPARE(slow[0].current_ma, -120.0);
    QCOMPARE(slow[0].vspeed_ms, 1.2);
    QCOMPARE(slow[1].lat, std::optional<double>(39.8254));
    QCOMPARE(slow[1].gnss_alt_m, std::optional<double>(1050.0));

    const std::optional<FlightEventList> events = normalize_events(decoded.events);
    QVERIFY(events);
    QCOMPARE(events->size(), 2);
    // The two events share one time and come out as LIFTOFF then LANDED.
    QCOMPARE(events->at(0).label, u"LIFTOFF"_s);
    QCOMPARE(events->at(1).label, u"LANDED"_s);
    QCOMPARE(events->at(1).event_flag, 512);
    QCOMPARE(events->at(1).flight_state, 3);
}

void TstFlightSeries::metrics_data()
{
    QTest::addColumn<QVariantList>("samples");
    QTest::addColumn<QString>("expected");

    // Out of order; the highest altitude held twice (apogee at the first);
    // the largest speed and acceleration are negative.
    QTest::newRow("hand flight") << QVariantList{sample(3.0, 100.0, 0.0, 0.5), sample(0.0, 0.0, 0.0, 1.0),
                                                 sample(2.0, 100.0, 30.0, 2.0),
                                                 sample(1.0, 50.0, -60.0, -5.0)}
                                 << u"alt 100 speed 60 accel 5 dur 3 n 4 apogee 2"_s;
    // Duration runs from the origin to the last sample, not first to last.
    QTest::newRow("late start") << QVariantList{sample(2.0, 10.0), sample(5.0, 4.0, 2.0, 0.25)}
                                << u"alt 10 speed 2 accel 1 dur 5 n 2 apogee 2"_s;
    // All altitudes are negative and the maximum is still the highest one, -2 at t 1, without
    // clamping to 0. Speed is max(|-1|, 1.5) = 1.5.
    QTest::newRow("below the pad") << QVariantList{sample(0.0, -3.0, -1.0, 0.0), sample(1.0, -2.0, 1.5, 0.0)}
                                   << u"alt -2 speed 1.5 accel 0 dur 1 n 2 apogee 1"_s;
    QVariantMap broken = sample(4.0, 500.0);
    broken.remove(u"t_s"_s);
    // The sample without t_s and the non-mapping are both dropped. With no samples left every
    // optional is absent and n is 0.
    QTest::newRow("no valid samples")
        << QVariantList{broken, QVariant(1)} << u"alt - speed - accel - dur - n 0 apogee -"_s;
}

void TstFlightSeries::metrics()
{
    QFETCH(QVariantList, samples);
    QFETCH(QString, expected);
    // analyze_flight takes the raw list and normalises it itself.
    QCOMPARE(describe(analyze_flight(samples)), expected);
}

void TstFlightSeries::displayEvents()
{
    FlightRecordFields f;
    // The highest sample, 812 m at t 14.2, is where the calculated apogee must land, between
    // LIFTOFF at 1.0 and LANDED at 30.0.
    f.samples = typed({{0.0, 0.0, 0, 1}, {14.2, 812.0, 0, 1}, {20.0, 300.0, 0, 1}});
    f.events = {{1.0, u"LIFTOFF"_s, 2, 3, 1, u"recorded"_s}, {30.0, u"LANDED"_s, 512, 9, 5, u"recorded"_s}};
    const FlightEventList shown = display_events(LocalFlightRecord(f));
    QCOMPARE(shown.size(), 3);
    QCOMPARE(shown[1].label, u"APOGEE"_s);
    QCOMPARE(shown[1].t_s, 14.2);
    QCOMPARE(shown[1].source, u"calculated"_s);
    QCOMPARE(shown[2].label, u"LANDED"_s);

    // A recorded apogee is kept and none is calculated.
    f.events.append({15.0, u"APOGEE"_s, 8, 5, 3, u"recorded"_s});
    const FlightEventList recorded = display_events(LocalFlightRecord(f));
    // The recorded APOGEE was appended after LANDED, and the result equals f.events as stored. So
    // with a recorded apogee the list comes back unchanged and unsorted, and nothing is added.
    QCOMPARE(recorded, f.events);

    // Without samples there is no apogee to calculate.
    f.samples.clear();
    f.events.clear();
    // With no samples and no events there is no apogee to calculate, so the result is empty.
    QVERIFY(display_events(LocalFlightRecord(f)).isEmpty());
}

void TstFlightSeries::namesOfADownload_data()
{
    QTest::addColumn<qint64>("board");
    QTest::addColumn<qint64>("flight");
    QTest::addColumn<double>("at");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("shown");
    // The key is the serial padded to four digits, the flight as six uppercase hex digits (42 →
    // 00002A) and whole seconds, with the fraction cut off: 1767225600.73 → 1767225600. The shown
    // id below 1000 is decimal padded to three digits.
    QTest::newRow("example") << qint64(42) << qint64(42) << 1767225600.73 << u"0042-00002A-1767225600"_s
                             << u"flight_s0042_00002A_1767225600.json"_s << u"042"_s;
    // A serial wider than four digits is written in full. From 1000 upward the shown id is six hex
    // digits: 1200 → 0004B0.
    QTest::newRow("wide serial, hex flight")
        << qint64(4294967295) << qint64(1200) << 5.0 << u"4294967295-0004B0-5"_s
        << u"flight_s4294967295_0004B0_5.json"_s << u"0004B0"_s;
    // 0.999 truncates to 0, which shows the time is truncated, not rounded.
    QTest::newRow("time under a second") << qint64(0) << qint64(7) << 0.999 << u"0000-000007-0"_s
                                         << u"flight_s0000_000007_0.json"_s << u"007"_s;
    // 1e20 is written out in digits, not in exponent form.
    QTest::newRow("far future, no exponent")
        << qint64(3) << qint64(999) << 1e20 << u"0003-0003E7-100000000000000000000"_s
        << u"flight_s0003_0003E7_100000000000000000000.json"_s << u"999"_s;
    QTest::newRow("first hexadecimal number") << qint64(1) << qint64(1000) << 10.0 << u"0001-0003E8-10"_s
                                              << u"flight_s0001_0003E8_10.json"_s << u"0003E8"_s;
}

void TstFlightSeries::namesOfADownload()
{
    QFETCH(qint64, board);
    QFETCH(qint64, flight);
    QFETCH(double, at);
    QFETCH(QString, key);
    QFETCH(QString, fileName);
    QFETCH(QString, shown);
    QCOMPARE(flight_record_key(board, flight, at), key);
    QCOMPARE(flight_record_file_name(board, flight, at), fileName);
    QCOMPARE(format_flight_id(flight), shown);
}

void TstFlightSeries::downloadFigures_data()
{
    QTest::addColumn<qint64>("entryDuration");
    QTest::addColumn<qint64>("entryAltitude");
    QTest::addColumn<double>("lastTime");
    QTest::addColumn<double>("topAltitude");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<qint64>("altitude");
    // Figures from samples round half to even: 12.5 → 12, 300.5 → 300, 13.5 → 14, 301.5 → 302.
    // Nonzero figures on the entry override the samples. With no samples both figures are 0.
    QTest::newRow("half rounds down to even")
        << qint64(0) << qint64(0) << 12.5 << 300.5 << qint64(12) << qint64(300);
    QTest::newRow("half rounds up to even")
        << qint64(0) << qint64(0) << 13.5 << 301.5 << qint64(14) << qint64(302);
    QTest::newRow("the entry's figures win")
        << qint64(40) << qint64(900) << 13.5 << 301.5 << qint64(40) << qint64(900);
    QTest::newRow("no samples") << qint64(0) << qint64(0) << -1.0 << 0.0 << qint64(0) << qint64(0);
}

void TstFlightSeries::downloadFigures()
{
    QFETCH(qint64, entryDuration);
    QFETCH(qint64, entryAltitude);
    QFETCH(double, lastTime);
    QFETCH(double, topAltitude);
    QFETCH(qint64, duration);
    QFETCH(qint64, altitude);
    FlightListEntry entry{7, 1767225600, entryDuration, entryAltitude, 0};
    // A negative lastTime stands for no samples. Otherwise topAltitude sits at t 0 and a 10 m
    // sample at lastTime, so the maximum altitude is topAltitude in every row that has samples.
    const FlightSampleList samples =
        lastTime < 0 ? FlightSampleList{} : typed({{0.0, topAltitude, 0, 1}, {lastTime, 10.0, 0, 1}});
    const LocalFlightRecord r =
        LocalFlightRecord::from_download(entry, samples, {}, {}, QString(), 3, 1767225700.5);
    QCOMPARE(r.duration_s(), duration);
    QCOMPARE(r.max_alt_m(), altitude);
    QCOMPARE(r.source(), u"Halvek"_s);
    // The key uses board 3, flight 7 and the download time 1767225700.5 truncated to 1767225700,
    // not the entry's start time.
    QCOMPARE(r.key(), u"0003-000007-1767225700"_s);
    // A record made from a download but not archived has no file path.
    QVERIFY(r.file_path().isEmpty());
}

// QTEST_APPLESS_MAIN is used because these tests create no widgets and need no application object.
QTEST_APPLESS_MAIN(TstFlightSeries)
#include "tst_flight_series.moc"
