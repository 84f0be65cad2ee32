// Fuzz target for the reader of flight-simulation CSV exports. Whatever the
// bytes, reading must either refuse them with a SimulationImportError (any
// other exception escapes and counts as a finding) or give a flight with at
// least one sample, every value finite and the samples sorted by time,
// events with a flight-event label in time order; and the flight must take
// part in a comparison.

#include "records/flight_comparison.h"
#include "records/simulation_import.h"

#include <cmath>
#include <cstdlib>

using namespace tolvane;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    SimulatedFlight flight;
    try {
        flight = read_simulation_csv(bytes, QStringLiteral("fuzz.csv"));
    } catch (const SimulationImportError &e) {
        check(!e.text().isEmpty() && e.line() >= 0);
        return 0;
    }
    check(!flight.samples.isEmpty());
    double last = -INFINITY;
    for (const FlightSample &s : flight.samples) {
        check(std::isfinite(s.t_s) && std::isfinite(s.altitude_m) && std::isfinite(s.velocity_ms) &&
              std::isfinite(s.accel_g));
        check(s.t_s >= last);
        last = s.t_s;
    }
    last = 0.0;
    for (const FlightEvent &e : flight.events) {
        check(e.t_s >= last && EVENT_LABELS.contains(e.label));
        last = e.t_s;
    }
    const LocalFlightRecord record = flight.record();
    check(record.metrics().sample_count == flight.samples.size());
    FlightComparison comparison({{QStringLiteral("a"), record, true}, {QStringLiteral("b"), record, true}},
                                CompareAlign::Apogee);
    for (const FlightComparison::Flight &f : comparison.flights())
        check(std::isfinite(f.align_time_s) && f.deltas[0] == 0.0);
    comparison_csv_document(comparison);
    return 0;
}
