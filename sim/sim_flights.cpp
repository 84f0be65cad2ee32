/*
 * Generates a simulated flight's stored log. simulate steps a one-dimensional flight every 10 ms
 * through pad, boost, coast, drogue, main and landed phases, and collects timed events along the
 * way. build_flight_log samples that trajectory with seeded noise into 32-byte records. Legacy
 * plans get evenly spaced four-field records only; other plans get a header, then samples, 1 Hz
 * slow records and events interleaved by time, then a closing record. Every random draw comes from
 * generators seeded by the plan's seed. flight_summary and cached_flight_log put process-wide
 * caches, guarded by one mutex, in front of simulate and build_flight_log.
 */
#include "sim/sim_flights.h"

#include "core/protocol_flight.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <tuple>
#include <vector>

namespace tolvane {

namespace {

constexpr double G = 9.80665;
constexpr double DT = 0.01; // trajectory step, s
// Every record of either layout is this many bytes; the record count and the byte offsets of
// damaged records are computed from it.
constexpr int RECORD_SIZE = 32;
constexpr double PAD_S = 4.0;          // recording before lift-off
constexpr double POST_LANDING_S = 6.0; // recording after touchdown
// Slow records stamped before this many seconds carry no position, GNSS altitude or vertical
// speed, and report no-fix satellite and HDOP values.
constexpr double GNSS_FIX_AFTER_S = 6.5;

// Event codes as the board writes them (32 and 256 carry no label).
constexpr int EV_READY = 1, EV_LIFTOFF = 2, EV_BURNOUT = 4, EV_APOGEE = 8, EV_APOGEE_PYRO = 16,
              EV_DROGUE_OK = 32, EV_MAIN_DEPLOY = 64, EV_MAIN = 128, EV_BATT_SAG = 256, EV_LANDED = 512;

// t is in seconds from the start of the recording, code is one of the EV_ values, and flight_state
// is the number simulate pairs with the phase, from 1 before lift-off to 5 after landing.
struct Event {
    double t;
    int code;
    int flight_state;
};

// alt, vel and acc hold one value per DT step from the start of the recording, and every time
// field uses that same clock in seconds.
struct Trajectory {
    std::vector<float> alt; // m above the pad
    std::vector<float> vel; // m/s
    std::vector<float> acc; // axial specific force, mg
    double liftoff = PAD_S, burnout = 0, apogee = 0, main = 0, landed = 0, end = 0;
    double max_alt = 0;
    double wind_ms = 4.0, wind_dir = 0.0, drift_per_m = 0.05;
    std::vector<Event> events;

    // Linearly interpolates v at time t; times before the first step give the first value.
    // Example: t = 0.015 gives x = 1.5, i = 1 and f = 0.5, so the result is the mean of v[1] and
    // v[2].
    double at(const std::vector<float> &v, double t) const
    {
        if (v.empty())
            return 0.0;
        double x = t / DT;
        if (x <= 0)
            return v.front();
        const auto i = static_cast<size_t>(x);
        // Once i reaches the last index there is no upper neighbour, so the last value is
        // returned.
        if (i + 1 >= v.size())
            return v.back();
        const double f = x - static_cast<double>(i);
        return v[i] * (1.0 - f) + v[i + 1] * f;
    }
    // Horizontal offset from the pad (east, north) in metres.
    std::pair<double, double> drift(double t) const
    {
        double d = 0.0;
        // While rising, drift grows with altitude; after apogee it is the apogee drift plus wind
        // speed times the time since apogee, and it stops growing at landing. Example: drift_per_m
        // 0.05, max_alt 1000 m, wind 4 m/s, 20 s after apogee gives 50 + 80 = 130 m.
        if (t <= apogee) {
            d = drift_per_m * at(alt, t);
        } else {
            d = drift_per_m * max_alt + wind_ms * (std::min(t, landed) - apogee);
        }
        // Returning sin as east and cos as north makes wind_dir an angle in radians from north
        // toward east.
        return {d * std::sin(wind_dir), d * std::cos(wind_dir)};
    }
};

Trajectory simulate(const SimFlightPlan &plan)
{
    // This generator is seeded only from plan.seed, so each call with the same seed draws the same
    // launch parameters in the same order.
    std::mt19937_64 rng(plan.seed * 0x9E3779B97F4A7C15ULL + 17);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };

    Trajectory tr;
    const double boost_acc = plan.legacy ? uni(35, 55) : uni(55, 95); // m/s^2 net of gravity at lift-off
    const double burn = plan.legacy ? uni(0.8, 1.2) : uni(1.1, 2.3);
    const double k = uni(0.0009, 0.0018); // quadratic drag per metre
    const double v_drogue = uni(16, 22);
    const double v_main = uni(5, 7);
    tr.wind_ms = uni(2, 7);
    tr.wind_dir = uni(0, 2 * M_PI);
    tr.drift_per_m = uni(0.02, 0.08);

    double t = 0, alt = 0, vel = 0;
    // The loop runs once per DT step. The phase sets the acceleration a and the specific force the
    // accelerometer reads, and a phase change happens at the first step whose condition holds.
    enum Phase { Pad, Boost, Coast, Drogue, Main, Landed } phase = Pad;
    double shock_until = -1, shock_mg = 0;
    double landed_at = -1;
    tr.events.push_back({0.5, EV_READY, 1});
    // Caps the series at 400000 steps (4000 s), so a plan that never lands still ends.
    const size_t max_steps = static_cast<size_t>(4000.0 / DT); // a flight never lasts longer
    while (tr.alt.size() < max_steps) {
        double a = 0.0; // acceleration, m/s^2
        double specific = 0.0;
        switch (phase) {
        case Pad:
            // At rest the accelerometer reads 1 g, which becomes 1000 mg below.
            specific = G;
            if (t >= PAD_S) {
                phase = Boost;
                tr.events.push_back({t, EV_LIFTOFF, 2});
            }
            break;
        case Boost: {
            const double thrust = boost_acc + G;
            // Because the G added in thrust cancels, a is boost_acc less quadratic drag. Example:
            // boost_acc 60 at vel 0 gives a = 60 m/s², a reading of 69.8 m/s² and about 7118 mg.
            a = thrust - G - k * vel * std::fabs(vel);
            specific = a + G;
            if (t >= tr.liftoff + burn) {
                phase = Coast;
                tr.burnout = t;
                tr.events.push_back({t, EV_BURNOUT, 3});
            }
            break;
        }
        case Coast:
            a = -G - k * vel * std::fabs(vel);
            specific = a + G;
            // vel here comes from the previous step, so apogee is the first step at which it is no
            // longer positive. The deployment shock is added to the acceleration for the next 0.38
            // s.
            if (vel <= 0.0) {
                phase = Drogue;
                tr.apogee = t;
                tr.max_alt = alt;
                tr.events.push_back({t + 0.25, EV_APOGEE, 4});
                tr.events.push_back({t + 0.30, EV_APOGEE_PYRO, 4});
                tr.events.push_back({t + 0.90, EV_DROGUE_OK, 4});
                shock_until = t + 0.38;
                shock_mg = uni(6000, 11000);
            }
            break;
        case Drogue:
            // Velocity relaxes toward -v_drogue with a 0.9 s time constant, so the descent settles
            // at the drawn drogue rate whatever speed apogee left.
            a = (-v_drogue - vel) / 0.9;
            specific = a + G;
            if (alt <= plan.main_deploy_m) {
                phase = Main;
                tr.main = t;
                tr.events.push_back({t, EV_MAIN_DEPLOY, 4});
                tr.events.push_back({t + 0.4, EV_MAIN, 4});
                shock_until = t + 0.1;
                shock_mg = uni(4000, 7000);
            }
            break;
        case Main:
            a = (-v_main - vel) / 0.7;
            specific = a + G;
            // The clamp below holds altitude at exactly 0, so touchdown is seen on the step after
            // the descent reaches the ground. LANDED is stamped 1.5 s later.
            if (alt <= 0.0) {
                phase = Landed;
                landed_at = t;
                tr.landed = t;
                tr.events.push_back({t + 1.5, EV_LANDED, 5});
                shock_until = t + 0.05;
                shock_mg = uni(2500, 4500);
            }
            break;
        case Landed:
            specific = G;
            break;
        }
        // Velocity is advanced first and altitude moves with the new velocity; on the pad and
        // after landing both are held at zero.
        if (phase != Pad && phase != Landed) {
            vel += a * DT;
            alt += vel * DT;
            if (alt < 0 && phase != Boost) {
                alt = 0;
            }
        } else {
            vel = 0;
            alt = 0;
        }
        // Specific force in mg; inside a shock window the drawn shock is added on top.
        double mg = specific / G * 1000.0;
        if (t < shock_until)
            mg += shock_mg;
        tr.alt.push_back(static_cast<float>(alt));
        tr.vel.push_back(static_cast<float>(vel));
        tr.acc.push_back(static_cast<float>(mg));
        t += DT;
        // Recording continues POST_LANDING_S past touchdown; tr.end is the time just after the
        // last stored step.
        if (phase == Landed && t >= landed_at + POST_LANDING_S)
            break;
    }
    tr.end = t;
    // If the step cap ended the loop before touchdown or apogee, those times fall back to the end
    // time, keeping them inside the recording.
    if (tr.landed <= 0)
        tr.landed = t;
    if (tr.apogee <= 0)
        tr.apogee = t;
    // A label-less code: the board notes the battery sag of the pyro firing.
    tr.events.push_back({tr.apogee + 1.6, EV_BATT_SAG, 4});
    // BATT_SAG is pushed last but falls mid-flight, and other offsets may cross, so events are
    // sorted by time; stable_sort keeps push order among equal times.
    std::stable_sort(tr.events.begin(), tr.events.end(),
                     [](const Event &x, const Event &y) { return x.t < y.t; });
    return tr;
}

qint32 clamp_i32(double v)
{
    // Saturates before the cast, since converting an out-of-range double to an integer is
    // undefined behaviour; 3e9 gives 2147483647.
    return static_cast<qint32>(std::clamp(v, -2147483648.0, 2147483647.0));
}
qint16 clamp_i16(double v)
{
    return static_cast<qint16>(std::clamp(v, -32768.0, 32767.0));
}

// The cache key holds every plan field except status, so plans that differ only in status share
// cached results.
auto plan_key(const SimFlightPlan &s)
{
    return std::make_tuple(s.seed, s.record_count, s.legacy, s.damaged, s.main_deploy_m, s.flight_id,
                           s.start_unix, s.site_altitude_m, s.site_lat, s.site_lon);
}
using PlanKey = decltype(plan_key(SimFlightPlan{}));

// One mutex guards both caches below.
std::mutex g_cache_mx;

} // namespace

// Only duration and peak altitude are needed, so the trajectory is simulated but no records are
// encoded. The lock is released while simulating, so two threads missing the same plan both
// simulate, and emplace keeps the first result. Past 4096 entries the whole map is dropped rather
// than trimmed.
SimFlightLog flight_summary(const SimFlightPlan &plan)
{
    static std::map<PlanKey, SimFlightLog> cache;
    const PlanKey key = plan_key(plan);
    {
        std::lock_guard<std::mutex> lock(g_cache_mx);
        if (auto it = cache.find(key); it != cache.end())
            return it->second;
    }
    const Trajectory tr = simulate(plan);
    SimFlightLog out;
    // Lift-off to touchdown, rounded to whole seconds; the post-landing recording is not counted.
    out.duration_s = static_cast<int>(std::lround(tr.landed - tr.liftoff));
    out.max_alt_m = static_cast<int>(std::lround(tr.max_alt));
    out.record_count = std::max(plan.record_count, 0);
    std::lock_guard<std::mutex> lock(g_cache_mx);
    if (cache.size() > 4096)
        cache.clear();
    cache.emplace(key, out);
    return out;
}

// Keeps the three most recently built logs, newest at the front. A hit returns the stored pointer
// without moving it, so eviction follows build order. The build runs outside the lock, and a
// returned pointer stays valid after its entry is evicted.
std::shared_ptr<const SimFlightLog> cached_flight_log(const SimFlightPlan &plan)
{
    static std::deque<std::pair<PlanKey, std::shared_ptr<const SimFlightLog>>> cache;
    constexpr size_t KEEP = 3;
    const PlanKey key = plan_key(plan);
    {
        std::lock_guard<std::mutex> lock(g_cache_mx);
        for (const auto &[k, log] : cache) {
            if (k == key)
                return log;
        }
    }
    auto log = std::make_shared<const SimFlightLog>(build_flight_log(plan));
    std::lock_guard<std::mutex> lock(g_cache_mx);
    cache.emplace_front(key, log);
    while (cache.size() > KEEP)
        cache.pop_back();
    return log;
}

SimFlightLog build_flight_log(const SimFlightPlan &plan)
{
    const Trajectory tr = simulate(plan);
    // Noise has its own generator and seeding, so its draws leave the trajectory that simulate
    // draws untouched.
    std::mt19937_64 rng(plan.seed * 0xD1B54A32D192ED03ULL + 5);
    std::normal_distribution<double> noise(0.0, 1.0);
    auto uni = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };

    SimFlightLog out;
    out.duration_s = static_cast<int>(std::lround(tr.landed - tr.liftoff));
    out.max_alt_m = static_cast<int>(std::lround(tr.max_alt));
    // At least 4 records, which also keeps total - 1 above zero when the legacy times are spread.
    const int total = std::max(plan.record_count, 4);
    // Timestamps are milliseconds from a seed-dependent origin between 120000 and 209999 ms.
    // Example: seed 5 gives 125000, and t = 4.0 s becomes 129000.
    const quint32 base_ms = 120000u + static_cast<quint32>(plan.seed % 90000u);
    auto ts = [&](double t) { return static_cast<quint32>(base_ms + std::llround(t * 1000.0)); };
    QByteArray &data = out.data;
    data.reserve(static_cast<qsizetype>(total) * RECORD_SIZE);

    if (plan.legacy) {
        // u32 time ms, i32 altitude cm, i16 velocity cm/s, i16 acceleration mg.
        for (int i = 0; i < total; ++i) {
            // Legacy records are spaced evenly from 0 to tr.end, both ends included, with no
            // header, events or slow records.
            const double t = tr.end * i / (total - 1);
            data.append(encode_legacy_record(ts(t), clamp_i32((tr.at(tr.alt, t) + 0.25 * noise(rng)) * 100.0),
                                             clamp_i16(tr.at(tr.vel, t) * 100.0),
                                             clamp_i16(tr.at(tr.acc, t) + 15.0 * noise(rng))));
        }
        out.record_count = total;
        return out;
    }

    // There is one slow record per whole second from 0 to floor(tr.end). Samples fill the rest, so
    // the log holds exactly total records unless that leaves fewer than 2 samples. Example: total
    // 1536, tr.end 60.3 s and 10 events give 61 slow records and 1536 - 2 - 61 - 10 = 1463
    // samples.
    const int n_slow = static_cast<int>(std::floor(tr.end)) + 1;
    const int n_events = static_cast<int>(tr.events.size());
    const int n_samples = std::max(2, total - 2 - n_slow - n_events);

    // Header: the time origin is the start of the recording.
    data.append(encode_log_header(ts(0.0), ts(0.0)));

    // Metres north become degrees at 111320 m per degree; metres east use the same figure scaled
    // by the cosine of the site latitude.
    const double cos_lat = std::cos(plan.site_lat * M_PI / 180.0);
    // State of charge in percent, lowered by 0.004 per slow record. Voltage is 3500 mV plus 6.5 mV
    // per percent, so 80 % gives 4020 mV before noise.
    double soc = uni(70, 95);
    int event_counter = 0;
    int slow_i = 0;
    size_t ev_i = 0;
    // True from 0.3 s to 1.3 s after apogee and for the first second after main deployment;
    // tr.main stays 0 when the main never deployed, and the second test excludes that case.
    auto pyro_near = [&](double t) {
        return (t >= tr.apogee + 0.3 && t < tr.apogee + 1.3) ||
               (tr.main > 0 && t >= tr.main && t < tr.main + 1.0);
    };
    auto write_slow = [&](double t) {
        LogSlowRecord rec;
        rec.t_ms = ts(t);
        const bool fix = t >= GNSS_FIX_AFTER_S;
        if (fix) {
            const auto [east, north] = tr.drift(t);
            const double lat = plan.site_lat + (north + 1.5 * noise(rng)) / 111320.0;
            const double lon = plan.site_lon + (east + 1.5 * noise(rng)) / (111320.0 * cos_lat);
            rec.lat_e7 = clamp_i32(lat * 1e7);
            rec.lon_e7 = clamp_i32(lon * 1e7);
            rec.gnss_alt_cm = clamp_i32((plan.site_altitude_m + tr.at(tr.alt, t) + 2.0 * noise(rng)) * 100.0);
            rec.vspeed_dm_s = clamp_i16(tr.at(tr.vel, t) * 10.0);
        }
        // Starts at 24 °C and falls 6.5 °C per kilometre of altitude.
        rec.temp_centi_c = clamp_i16((24.0 - 0.0065 * tr.at(tr.alt, t) + 0.05 * noise(rng)) * 100.0);
        const bool pyro = pyro_near(t);
        soc = std::max(0.0, soc - 0.004);
        rec.batt_mv =
            std::clamp<qint64>(std::lround(3500 + soc * 6.5 - (pyro ? 380 : 0) + 4 * noise(rng)), 0, 0xFFFF);
        // Inside a pyro window the voltage drops by 380 mV and the current goes to about -2.4 A
        // instead of about -185 mA.
        rec.current_ma = clamp_i16(pyro ? -2400 - 200 * std::fabs(noise(rng)) : -185 + 6 * noise(rng));
        rec.soc = std::lround(soc);
        // Without a fix there are 0 satellites for the first three slow records, then 3, with HDOP
        // 255; with a fix the count cycles from 9 to 12.
        rec.sats = fix ? 9 + (slow_i % 4) : (slow_i < 3 ? 0 : 3);
        rec.hdop_x10 = fix ? std::min<qint64>(255, std::lround(9 + 4 * std::fabs(noise(rng)))) : 255;
        data.append(encode_log_slow(rec));
    };
    auto write_event = [&](const Event &e) {
        LogEventRecord rec;
        rec.t_ms = ts(e.t);
        rec.flight_state = e.flight_state;
        rec.system_status = 0x000F;
        rec.event_flag = e.code;
        // Events are numbered from 1 in the order they are written.
        rec.counter = ++event_counter;
        data.append(encode_log_event(rec));
    };

    // Before each evenly spaced sample, every slow record whose second has been reached and every
    // event whose time has been reached is written, so the records come out in time order.
    for (int i = 0; i < n_samples; ++i) {
        const double t = tr.end * i / (n_samples - 1);
        while (slow_i < n_slow && slow_i <= t) {
            write_slow(slow_i);
            ++slow_i;
        }
        while (ev_i < tr.events.size() && tr.events[ev_i].t <= t) {
            write_event(tr.events[ev_i]);
            ++ev_i;
        }
        LogSampleRecord rec;
        rec.t_ms = ts(t);
        // Altitude is noised, kept non-negative and capped at 16777215 cm, the largest value that
        // fits in 24 bits.
        const double alt_cm = std::max(0.0, (tr.at(tr.alt, t) + 0.3 * noise(rng)) * 100.0);
        rec.altitude_cm = static_cast<qint64>(std::min(alt_cm, 16777215.0));
        // During descent x and y swing by up to 180 mg and 108 mg; z carries the simulated axial
        // acceleration.
        const bool descending = t > tr.apogee && t < tr.landed;
        const double swing = descending ? 180.0 * std::sin(t * 2.1) : 0.0;
        rec.ax_mg = clamp_i16(swing + 25 * noise(rng));
        rec.ay_mg = clamp_i16(0.6 * swing + 25 * noise(rng));
        rec.az_mg = clamp_i16(tr.at(tr.acc, t) + 20 * noise(rng));
        data.append(encode_log_sample(rec));
    }
    // Writes any slow records or events still pending, so each one comes before the closing
    // record.
    while (slow_i < n_slow) {
        write_slow(slow_i);
        ++slow_i;
    }
    while (ev_i < tr.events.size()) {
        write_event(tr.events[ev_i]);
        ++ev_i;
    }
    // Closing summary record (a kind the application does not decode).
    data.append(encode_log_f2(ts(tr.end)));

    // The count comes from the bytes, so it exceeds plan.record_count whenever samples were held
    // at 2.
    out.record_count = static_cast<int>(data.size() / RECORD_SIZE);
    // Damaged records: one byte of each is changed after its CRC was written.
    if (plan.damaged > 0 && out.record_count > 2) {
        // A separate generator, so damage placement depends only on the seed and not on how many
        // noise values were drawn.
        std::mt19937_64 drng(plan.seed ^ 0xDA3A6EDULL);
        for (int k = 0; k < plan.damaged; ++k) {
            const auto rec = std::uniform_int_distribution<int>(1, out.record_count - 1)(drng);
            const auto pos = std::uniform_int_distribution<int>(2, 29)(drng);
            const auto flip = std::uniform_int_distribution<int>(1, 255)(drng);
            const qsizetype at = static_cast<qsizetype>(rec) * RECORD_SIZE + pos;
            data[at] = static_cast<char>(static_cast<quint8>(data[at]) ^ flip);
        }
    }
    return out;
}

QList<SimFlightPlan> default_flight_specs(quint64 seed)
{
    QList<SimFlightPlan> out;
    // Start times are a fixed second count plus a seed-dependent offset under one day, and each
    // following flight starts nine days later.
    const quint32 base = 1746000000u + static_cast<quint32>((seed * 7919u) % 86400u);
    struct Row {
        int records;
        bool legacy;
        int damaged;
        int status;
    };
    const Row rows[] = {
        {256, true, 0, 0},     // 8 KiB, older layout
        {1536, false, 0, 0},   // 48 KiB
        {32768, false, 0, 0},  // 1 MiB
        {8192, false, 6, 1},   // 256 KiB with damaged records
        {131072, false, 0, 0}, // 4 MiB
    };
    int id = 1;
    for (const Row &row : rows) {
        SimFlightPlan s;
        s.flight_id = id;
        s.start_unix = base + static_cast<quint32>(id - 1) * 9u * 86400u;
        s.record_count = row.records;
        s.legacy = row.legacy;
        s.damaged = row.damaged;
        s.status = row.status;
        // Seed 1 gives flights seeded 1001 to 1005, so flights of one device differ and each can
        // be rebuilt.
        s.seed = seed * 1000u + static_cast<quint64>(id);
        out.append(s);
        ++id;
    }
    return out;
}

} // namespace tolvane
