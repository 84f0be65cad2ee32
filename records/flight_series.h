#pragma once

// The three series of a decoded flight (high-rate samples, 1 Hz slow
// samples, flight events), the rules that bring any input of them into one
// clean, time-sorted form, and the headline figures of a flight.
//
// The normalisers accept any sequence of mappings: the device layer's field
// maps, QVariantMaps, QVariants holding maps, the archive file's JSON
// objects, or lists of the typed records below (which are cleaned again).
// Elements of the wrong shape are dropped; bad numbers become 0.0.

#include "records/loose_value.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <array>
#include <optional>

namespace tolvane {

// Field names, in the order of the archive file.
inline const QStringList SAMPLE_FIELDS = {QStringLiteral("t_s"), QStringLiteral("altitude_m"),
                                          QStringLiteral("velocity_ms"), QStringLiteral("accel_g")};
inline const QStringList SLOW_FIELDS = {
    QStringLiteral("t_s"),        QStringLiteral("lat"),        QStringLiteral("lon"),
    QStringLiteral("gnss_alt_m"), QStringLiteral("vspeed_ms"),  QStringLiteral("temp_c"),
    QStringLiteral("batt_mv"),    QStringLiteral("current_ma"), QStringLiteral("soc"),
    QStringLiteral("sats"),       QStringLiteral("hdop")};
inline const QStringList SLOW_NUMERIC_FIELDS = {QStringLiteral("t_s"),        QStringLiteral("vspeed_ms"),
                                                QStringLiteral("temp_c"),     QStringLiteral("batt_mv"),
                                                QStringLiteral("current_ma"), QStringLiteral("soc"),
                                                QStringLiteral("sats"),       QStringLiteral("hdop")};
inline const QStringList SLOW_NULLABLE_FIELDS = {QStringLiteral("lat"), QStringLiteral("lon"),
                                                 QStringLiteral("gnss_alt_m")};

// Flight event labels, in display order.
inline const QStringList EVENT_LABELS = {QStringLiteral("READY"),       QStringLiteral("LIFTOFF"),
                                         QStringLiteral("BURNOUT"),     QStringLiteral("APOGEE"),
                                         QStringLiteral("APOGEE PYRO"), QStringLiteral("MAIN DEPLOY"),
                                         QStringLiteral("MAIN"),        QStringLiteral("LANDED")};
// Labels of older records and the label they are read as.
struct LegacyEventLabel {
    QString legacy;
    QString label;
};
inline const QList<LegacyEventLabel> LEGACY_EVENT_LABELS = {
    {QStringLiteral("LANDING"), QStringLiteral("LANDED")}};

inline const QString EVENT_APOGEE = QStringLiteral("APOGEE");

inline const QString EVENT_SOURCE_RECORDED = QStringLiteral("recorded");
inline const QString EVENT_SOURCE_CALCULATED = QStringLiteral("calculated");

// One point of the high-rate series.
struct FlightSample {
    double t_s = 0.0; // seconds from the record's time origin
    double altitude_m = 0.0;
    double velocity_ms = 0.0;      // vertical speed
    double accel_g = 0.0;          // acceleration magnitude
    bool velocity_derived = false; // speed computed from the altitude series

    bool operator==(const FlightSample &) const = default;
};

// One point of the 1 Hz series. Position and GNSS altitude are absent
// without a fix.
struct SlowSample {
    double t_s = 0.0;
    std::optional<double> lat;
    std::optional<double> lon;
    std::optional<double> gnss_alt_m;
    double vspeed_ms = 0.0; // GNSS vertical speed
    double temp_c = 0.0;
    double batt_mv = 0.0;
    double current_ma = 0.0;
    double soc = 0.0; // state of charge, %
    double sats = 0.0;
    double hdop = 0.0;

    bool has_fix() const { return lat.has_value() && lon.has_value(); }
    bool operator==(const SlowSample &) const = default;
};

struct FlightEvent {
    double t_s = 0.0; // never negative
    QString label;    // one of EVENT_LABELS
    qint64 event_flag = 0;
    qint64 flight_state = 0;
    qint64 counter = 0; // orders events that share a time
    QString source = EVENT_SOURCE_RECORDED;

    bool operator==(const FlightEvent &) const = default;
};

using FlightSampleList = QList<FlightSample>;
using SlowSampleList = QList<SlowSample>;
using FlightEventList = QList<FlightEvent>;

// Headline figures of a flight; absent without samples.
struct FlightMetrics {
    std::optional<double> maximum_altitude_m;
    std::optional<double> maximum_speed_ms;       // largest |vertical speed|
    std::optional<double> maximum_acceleration_g; // largest |acceleration|
    std::optional<double> duration_s;             // time of the last sample from the origin
    int sample_count = 0;
    std::optional<double> apogee_time_s; // first sample holding the largest altitude

    bool operator==(const FlightMetrics &) const = default;
};

// The label an event is shown under: legacy labels mapped; empty when the
// result is not one of EVENT_LABELS.
QString canonical_event_label(const QString &label);

namespace records_detail {

inline constexpr int SERIES_KEY_COUNT = 20;
struct SeriesKeys {
    FieldKey t_s, altitude_m, velocity_ms, accel_g, velocity_derived;
    FieldKey lat, lon, gnss_alt_m, vspeed_ms, temp_c, batt_mv, current_ma, soc, sats, hdop;
    FieldKey label, event_flag, flight_state, counter, source;
};
const SeriesKeys &series_keys();

template <typename E> std::optional<FlightSample> sample_from(const E &e)
{
    if (!is_mapping(e))
        return std::nullopt;
    const SeriesKeys &k = series_keys();
    const LooseValue t = member(e, k.t_s), alt = member(e, k.altitude_m), v = member(e, k.velocity_ms),
                     a = member(e, k.accel_g);
    if (t.kind == LooseValue::Kind::Missing || alt.kind == LooseValue::Kind::Missing ||
        v.kind == LooseValue::Kind::Missing || a.kind == LooseValue::Kind::Missing)
        return std::nullopt;
    FlightSample s;
    s.t_s = finite_number(t);
    s.altitude_m = finite_number(alt);
    s.velocity_ms = finite_number(v);
    s.accel_g = finite_number(a);
    s.velocity_derived = member(e, k.velocity_derived).truthy();
    return s;
}

inline std::optional<double> nullable_number(const LooseValue &v)
{
    if (v.is_absent())
        return std::nullopt;
    return finite_number(v);
}

template <typename E> std::optional<SlowSample> slow_sample_from(const E &e)
{
    if (!is_mapping(e))
        return std::nullopt;
    const SeriesKeys &k = series_keys();
    const LooseValue t = member(e, k.t_s);
    if (t.kind == LooseValue::Kind::Missing)
        return std::nullopt;
    SlowSample s;
    s.t_s = finite_number(t);
    s.lat = nullable_number(member(e, k.lat));
    s.lon = nullable_number(member(e, k.lon));
    s.gnss_alt_m = nullable_number(member(e, k.gnss_alt_m));
    s.vspeed_ms = finite_number(member(e, k.vspeed_ms));
    s.temp_c = finite_number(member(e, k.temp_c));
    s.batt_mv = finite_number(member(e, k.batt_mv));
    s.current_ma = finite_number(member(e, k.current_ma));
    s.soc = finite_number(member(e, k.soc));
    s.sats = finite_number(member(e, k.sats));
    s.hdop = finite_number(member(e, k.hdop));
    return s;
}

// What became of one event element.
enum class EventOutcome { Kept, Skipped, Invalid };

// An event integer: missing gives 0; anything that is not a finite number
// in the 64-bit range fails.
std::optional<qint64> event_integer(const LooseValue &v);
QString event_source(const LooseValue &v);

template <typename E> EventOutcome event_from(const E &e, FlightEvent &out, QString *error)
{
    if (!is_mapping(e))
        return EventOutcome::Skipped;
    const SeriesKeys &k = series_keys();
    const LooseValue label = member(e, k.label);
    if (label.kind != LooseValue::Kind::Text)
        return EventOutcome::Skipped;
    out.label = canonical_event_label(label.text);
    if (out.label.isEmpty())
        return EventOutcome::Skipped;
    out.t_s = std::max(0.0, finite_number(member(e, k.t_s)));
    const FieldKey *ints[] = {&k.event_flag, &k.flight_state, &k.counter};
    qint64 *targets[] = {&out.event_flag, &out.flight_state, &out.counter};
    for (int i = 0; i < 3; ++i) {
        const std::optional<qint64> n = event_integer(member(e, *ints[i]));
        if (!n) {
            if (error)
                *error = QStringLiteral("event %1 is not a whole number").arg(ints[i]->name);
            return EventOutcome::Invalid;
        }
        *targets[i] = *n;
    }
    out.source = event_source(member(e, k.source));
    return EventOutcome::Kept;
}

void sort_samples(FlightSampleList &samples);
void sort_slow_samples(SlowSampleList &samples);
void sort_events(FlightEventList &events);

template <typename Seq> qsizetype size_hint(const Seq &seq)
{
    if constexpr (requires { seq.size(); })
        return qsizetype(seq.size());
    else
        return 0;
}

} // namespace records_detail

// Skips elements that are not mappings or lack one of SAMPLE_FIELDS; each
// field becomes a finite number (0.0 when it is not); velocity_derived is
// kept only when set to a true value; sorted by time, stable.
template <typename Seq> FlightSampleList normalize_samples(const Seq &samples)
{
    FlightSampleList out;
    out.reserve(records_detail::size_hint(samples));
    for (const auto &e : samples)
        if (std::optional<FlightSample> s = records_detail::sample_from(e))
            out.append(*s);
    records_detail::sort_samples(out);
    return out;
}
FlightSampleList normalize_samples(const FlightSampleList &samples);

// Skips elements that are not mappings or have no t_s; numeric fields
// become finite numbers (missing: 0.0); lat, lon and gnss_alt_m stay absent
// when missing or null; sorted by time, stable.
template <typename Seq> SlowSampleList normalize_slow_samples(const Seq &samples)
{
    SlowSampleList out;
    out.reserve(records_detail::size_hint(samples));
    for (const auto &e : samples)
        if (std::optional<SlowSample> s = records_detail::slow_sample_from(e))
            out.append(*s);
    records_detail::sort_slow_samples(out);
    return out;
}
SlowSampleList normalize_slow_samples(const SlowSampleList &samples);

// Skips elements that are not mappings or whose label (after the legacy
// map) is not one of EVENT_LABELS; a negative time becomes 0; sorted by
// time, then counter. Absent, with the reason in *error, when an event's
// event_flag, flight_state or counter is not a finite whole number.
template <typename Seq>
std::optional<FlightEventList> normalize_events(const Seq &events, QString *error = nullptr)
{
    FlightEventList out;
    out.reserve(records_detail::size_hint(events));
    for (const auto &e : events) {
        FlightEvent ev;
        switch (records_detail::event_from(e, ev, error)) {
        case records_detail::EventOutcome::Kept:
            out.append(std::move(ev));
            break;
        case records_detail::EventOutcome::Skipped:
            break;
        case records_detail::EventOutcome::Invalid:
            return std::nullopt;
        }
    }
    records_detail::sort_events(out);
    return out;
}
std::optional<FlightEventList> normalize_events(const FlightEventList &events, QString *error = nullptr);

// The figures of a flight from its samples (normalised first).
FlightMetrics analyze_flight(const FlightSampleList &samples);
template <typename Seq> FlightMetrics analyze_flight(const Seq &samples)
{
    return analyze_flight(normalize_samples(samples));
}

// Python-style banker's rounding to a whole number, clamped to what a
// 64-bit integer holds exactly as a double.
qint64 round_half_even(double value);

} // namespace tolvane
