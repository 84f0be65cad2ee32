#pragma once

// Two small flights whose comparison is worked out by hand.
//
// A (flight 7 of board 42): highest altitude 50 m at 2 s; |speed| 30 m/s;
// |acceleration| 6 g (a negative reading); last sample at 4 s; LIFTOFF at
// 0.5 s and again at 1.5 s (the first counts).
// B (flight 9 of board 42): highest altitude 60 m held at 1.5 s and 2 s (the
// apogee is the first); |speed| 40 m/s (a negative reading); 4 g; last
// sample at 2.5 s; no LIFTOFF, an APOGEE event at 1.9 s (not what the
// apogee alignment uses).
// B - A: +10 m, +10 m/s, -2 g, -1.5 s, +1 sample, apogee -0.5 s.

#include "records/flight_comparison.h"

namespace tolvane::test {

inline FlightEvent compare_event(double t, const QString &label, qint64 counter)
{
    FlightEvent e;
    e.t_s = t;
    e.label = label;
    e.counter = counter;
    return e;
}

inline LocalFlightRecord compare_flight_a()
{
    FlightRecordFields f;
    f.flight_id = 7;
    f.board_serial = 42;
    f.start_unix = 1767225000;
    f.downloaded_at = 1767225600.0;
    f.samples = {{0, 0, 0, 1, false},
                 {1, 10, 20, 5, false},
                 {2, 50, 30, -6, false},
                 {3, 40, -10, 1, false},
                 {4, 5, -20, 1, false}};
    f.events = {compare_event(0.0, QStringLiteral("READY"), 1),
                compare_event(0.5, QStringLiteral("LIFTOFF"), 2),
                compare_event(1.5, QStringLiteral("LIFTOFF"), 3)};
    return LocalFlightRecord(f);
}

inline LocalFlightRecord compare_flight_b()
{
    FlightRecordFields f;
    f.flight_id = 9;
    f.board_serial = 42;
    f.start_unix = 1767228000;
    f.downloaded_at = 1767229200.0;
    f.samples = {{0, 0, 0, 2, false},     {0.5, 5, 10, 3, false}, {1.0, 20, -40, 4, false},
                 {1.5, 60, 20, 1, false}, {2.0, 60, 0, 1, false}, {2.5, 10, -5, 1, false}};
    f.events = {compare_event(1.9, QStringLiteral("APOGEE"), 1)};
    return LocalFlightRecord(f);
}

inline ComparisonInput compare_input(const LocalFlightRecord &r)
{
    return {r.key(), r, false};
}

} // namespace tolvane::test
