#pragma once

// Stored flights of the simulated flight computer, generated the way a real
// board records them: a pad phase, boost, coast, apogee with the drogue,
// descent, main deployment and landing, as high-rate samples (0xD1), 1 Hz
// slow records (0xD3, without a GNSS fix during the first seconds), events
// (0xE1, including codes without a label) and a header record (0xF1), each a
// 32-byte record with its own CRC. One kind of flight is written in the older
// layout, and a flight may carry a few damaged records.
//
// Everything is derived from the flight's seed: the same plan always gives
// the same bytes.

#include <QByteArray>
#include <QList>

#include <memory>

namespace tolvane {

struct SimFlightPlan {
    int flight_id = 1;
    quint32 start_unix = 0;  // start of the recording, seconds since 1970 UTC
    int record_count = 2048; // total records in the log (its size is 32 x this)
    bool legacy = false;     // older layout: time, altitude, velocity, acceleration
    int damaged = 0;         // records whose bytes are corrupted (CRC fails)
    quint64 seed = 1;
    int status = 0;          // status byte of the flight list entry
    int main_deploy_m = 150; // main parachute altitude
    double site_altitude_m = 1050.0;
    double site_lat = 39.8254; // launch site
    double site_lon = 32.7331;
};

struct SimFlightLog {
    QByteArray data;      // the log exactly as stored (total_size = data.size())
    int record_count = 0; // data.size() / 32
    int duration_s = 0;   // lift-off to landing
    int max_alt_m = 0;    // highest altitude above the pad
};

// Builds the whole log of a flight.
SimFlightLog build_flight_log(const SimFlightPlan &plan);

// Only the figures of the flight list (duration, highest altitude), without
// building the records. Remembered per plan for the whole process.
SimFlightLog flight_summary(const SimFlightPlan &plan);

// build_flight_log through a small process-wide cache (the last few logs
// built), shared between devices. Thread-safe.
std::shared_ptr<const SimFlightLog> cached_flight_log(const SimFlightPlan &plan);

// The flights a simulated Halvek stores by default: a short flight in the
// older layout (8 KiB), a small flight (48 KiB), a 1 MiB flight, a 256 KiB
// flight with damaged records and a 4 MiB flight, with ids 1 to 5.
QList<SimFlightPlan> default_flight_specs(quint64 seed);

} // namespace tolvane
