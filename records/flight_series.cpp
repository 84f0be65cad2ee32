/*
 * Brings series that are already typed lists into their clean form and computes a flight's
 * headline figures. The typed normalisers work on a copy: they replace non-finite numbers with 0.0
 * and stable-sort by time. Events are also relabelled through canonical_event_label, and unknown
 * ones are dropped. The records_detail helpers supply the field keys, the event-field readers and
 * the sorts that the header's template normalisers call. analyze_flight normalises its input again
 * before scanning it, and round_half_even turns doubles into whole figures.
 */
#include "records/flight_series.h"

#include <cmath>

namespace tolvane {

namespace {

// NaN and both infinities become 0.0; finite values pass unchanged.
double finite_or_zero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// An absent value stays absent, so a slow sample without a fix keeps lat and lon empty rather than
// 0.0.
std::optional<double> finite_or_zero(const std::optional<double> &v)
{
    if (!v)
        return std::nullopt;
    return finite_or_zero(*v);
}

// 2^53: the largest magnitude up to which every whole number is a double.
constexpr double EXACT_LIMIT = 9007199254740992.0;

} // namespace

QString canonical_event_label(const QString &label)
{
    // Legacy labels are checked first, so LANDING reads as LANDED.
    for (const LegacyEventLabel &l : LEGACY_EVENT_LABELS)
        if (label == l.legacy)
            return l.label;
    // Any other label must match an entry of EVENT_LABELS exactly, case included. An empty result
    // makes the callers drop the event.
    return EVENT_LABELS.contains(label) ? label : QString();
}

namespace records_detail {

const SeriesKeys &series_keys()
{
    // Built once, on the first call. The third values run from 0 to 19 in member order, one for
    // each of the SERIES_KEY_COUNT keys.
    static const SeriesKeys keys = {
        {QStringLiteral("t_s"), "t_s", 0},
        {QStringLiteral("altitude_m"), "altitude_m", 1},
        {QStringLiteral("velocity_ms"), "velocity_ms", 2},
        {QStringLiteral("accel_g"), "accel_g", 3},
        {QStringLiteral("velocity_derived"), "velocity_derived", 4},
        {QStringLiteral("lat"), "lat", 5},
        {QStringLiteral("lon"), "lon", 6},
        {QStringLiteral("gnss_alt_m"), "gnss_alt_m", 7},
        {QStringLiteral("vspeed_ms"), "vspeed_ms", 8},
        {QStringLiteral("temp_c"), "temp_c", 9},
        {QStringLiteral("batt_mv"), "batt_mv", 10},
        {QStringLiteral("current_ma"), "current_ma", 11},
        {QStringLiteral("soc"), "soc", 12},
        {QStringLiteral("sats"), "sats", 13},
        {QStringLiteral("hdop"), "hdop", 14},
        {QStringLiteral("label"), "label", 15},
        {QStringLiteral("event_flag"), "event_flag", 16},
        {QStringLiteral("flight_state"), "flight_state", 17},
        {QStringLiteral("counter"), "counter", 18},
        {QStringLiteral("source"), "source", 19},
    };
    return keys;
}

std::optional<qint64> event_integer(const LooseValue &v)
{
    // A missing field counts as 0, so an event with no counter is still valid. A present value
    // must be a whole number in the qint64 range.
    if (v.kind == LooseValue::Kind::Missing)
        return 0;
    return whole_number(v, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max());
}

QString event_source(const LooseValue &v)
{
    // An empty text, or a value that is neither text nor a number, reads as recorded. A number is
    // written as text, as an integer when it carries one.
    switch (v.kind) {
    case LooseValue::Kind::Text:
        return v.text.isEmpty() ? EVENT_SOURCE_RECORDED : v.text;
    case LooseValue::Kind::Number:
        return v.integer ? QString::number(*v.integer) : QString::number(v.number);
    default:
        return EVENT_SOURCE_RECORDED;
    }
}

void sort_samples(FlightSampleList &samples)
{
    const auto by_time = [](const FlightSample &a, const FlightSample &b) { return a.t_s < b.t_s; };
    // The is_sorted check skips sorting for input that is already ordered. stable_sort keeps
    // samples of equal time in input order.
    if (!std::is_sorted(samples.cbegin(), samples.cend(), by_time))
        std::stable_sort(samples.begin(), samples.end(), by_time);
}

void sort_slow_samples(SlowSampleList &samples)
{
    const auto by_time = [](const SlowSample &a, const SlowSample &b) { return a.t_s < b.t_s; };
    if (!std::is_sorted(samples.cbegin(), samples.cend(), by_time))
        std::stable_sort(samples.begin(), samples.end(), by_time);
}

void sort_events(FlightEventList &events)
{
    // Events at the same time are ordered by counter. Events with equal time and counter keep
    // their input order.
    const auto order = [](const FlightEvent &a, const FlightEvent &b) {
        return a.t_s < b.t_s || (a.t_s == b.t_s && a.counter < b.counter);
    };
    if (!std::is_sorted(events.cbegin(), events.cend(), order))
        std::stable_sort(events.begin(), events.end(), order);
}

} // namespace records_detail

FlightSampleList normalize_samples(const FlightSampleList &samples)
{
    // velocity_derived is kept as given; only the four numbers are cleaned.
    FlightSampleList out = samples;
    for (FlightSample &s : out) {
        s.t_s = finite_or_zero(s.t_s);
        s.altitude_m = finite_or_zero(s.altitude_m);
        s.velocity_ms = finite_or_zero(s.velocity_ms);
        s.accel_g = finite_or_zero(s.accel_g);
    }
    records_detail::sort_samples(out);
    return out;
}

SlowSampleList normalize_slow_samples(const SlowSampleList &samples)
{
    SlowSampleList out = samples;
    for (SlowSample &s : out) {
        s.t_s = finite_or_zero(s.t_s);
        s.lat = finite_or_zero(s.lat);
        s.lon = finite_or_zero(s.lon);
        s.gnss_alt_m = finite_or_zero(s.gnss_alt_m);
        // The pointers let one loop clean the seven plain numbers. lat, lon and gnss_alt_m go
        // through the optional overload, so absence survives.
        for (double *v : {&s.vspeed_ms, &s.temp_c, &s.batt_mv, &s.current_ma, &s.soc, &s.sats, &s.hdop})
            *v = finite_or_zero(*v);
    }
    records_detail::sort_slow_samples(out);
    return out;
}

std::optional<FlightEventList> normalize_events(const FlightEventList &events, QString *)
{
    FlightEventList out;
    out.reserve(events.size());
    for (FlightEvent e : events) {
        e.label = canonical_event_label(e.label);
        if (e.label.isEmpty())
            continue;
        // A non-finite time first becomes 0, then a negative time is raised to 0.
        e.t_s = std::max(0.0, finite_or_zero(e.t_s));
        if (e.source.isEmpty())
            e.source = EVENT_SOURCE_RECORDED;
        out.append(std::move(e));
    }
    records_detail::sort_events(out);
    return out;
}

FlightMetrics analyze_flight(const FlightSampleList &input)
{
    // Normalising again means unsorted or non-finite input still gives figures.
    const FlightSampleList samples = normalize_samples(input);
    FlightMetrics m;
    if (samples.isEmpty())
        return m;
    double max_alt = samples.front().altitude_m;
    double apogee_t = samples.front().t_s;
    // Speed and acceleration start at 0, so they are largest magnitudes. Duration is the largest
    // time, not the span: samples from 2 s to 10 s give 10.
    double max_speed = 0.0, max_accel = 0.0, last_t = samples.front().t_s;
    for (const FlightSample &s : samples) {
        // The strict comparison keeps the first sample at the largest altitude: altitudes 100, 250
        // and 250 at 1, 2 and 3 s give an apogee at 2 s.
        if (s.altitude_m > max_alt) {
            max_alt = s.altitude_m;
            apogee_t = s.t_s;
        }
        max_speed = std::max(max_speed, std::abs(s.velocity_ms));
        max_accel = std::max(max_accel, std::abs(s.accel_g));
        last_t = std::max(last_t, s.t_s);
    }
    m.maximum_altitude_m = max_alt;
    m.maximum_speed_ms = max_speed;
    m.maximum_acceleration_g = max_accel;
    m.duration_s = last_t;
    m.sample_count = int(samples.size());
    m.apogee_time_s = apogee_t;
    return m;
}

qint64 round_half_even(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Clamping to 2^53 keeps the cast within qint64. nearbyint rounds in the current mode, which
    // by default is to nearest even, so 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(std::clamp(value, -EXACT_LIMIT, EXACT_LIMIT));
    return qint64(r);
}

} // namespace tolvane
