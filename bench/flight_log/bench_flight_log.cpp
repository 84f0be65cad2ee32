// Decoding a 1 MiB flight log (32 768 records of 32 bytes): the record
// format with a realistic mix (high-rate samples, 1 Hz slow records, a few
// events, a header), and the same size in the older layout. Target: at most
// 20 ms per log.

#include "core/protocol_flight.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace tolvane;

namespace {

constexpr int LOG_BYTES = 1 << 20;
constexpr int RECORDS = LOG_BYTES / LOG_RECORD_SIZE;

QByteArray record_log()
{
    QByteArray log;
    log.reserve(LOG_BYTES);
    log += encode_log_header(1000, 1000);
    int counter = 0;
    for (int i = 1; i < RECORDS; ++i) {
        const qint64 t_ms = 1000 + i * 10; // 100 Hz
        if (i % 100 == 0) {
            LogSlowRecord s;
            s.t_ms = t_ms;
            s.lat_e7 = 410000000 + i;
            s.lon_e7 = 290000000 - i;
            s.gnss_alt_cm = 10000 + i;
            s.batt_mv = 3900;
            s.sats = 9;
            s.hdop_x10 = 11;
            log += encode_log_slow(s);
        } else if (i % 2000 == 0) {
            log += encode_log_event({t_ms, 2, 0, (i / 2000) % 2 ? 8 : 32, ++counter});
        } else {
            const double h = 150000.0 * std::sin(i / double(RECORDS) * 3.14159);
            log += encode_log_sample({t_ms, qint64(h) + (i % 7), i % 300, -(i % 200), 1000 + i % 50});
        }
    }
    return log;
}

QByteArray legacy_log()
{
    QByteArray log;
    log.reserve(LOG_BYTES);
    for (int i = 0; i < RECORDS; ++i)
        log += encode_legacy_record(i * 10, i * 3, 300, 1000);
    return log;
}

void BM_DecodeFlightLog(benchmark::State &state)
{
    const QByteArray log = record_log();
    for (auto _ : state) {
        FlightLog f = decode_flight_log(log);
        benchmark::DoNotOptimize(f.samples.size());
    }
    state.SetBytesProcessed(state.iterations() * log.size());
}
BENCHMARK(BM_DecodeFlightLog)->Unit(benchmark::kMillisecond);

void BM_DecodeLegacyFlightLog(benchmark::State &state)
{
    const QByteArray log = legacy_log();
    for (auto _ : state) {
        FlightLog f = decode_flight_log(log);
        benchmark::DoNotOptimize(f.samples.size());
    }
    state.SetBytesProcessed(state.iterations() * log.size());
}
BENCHMARK(BM_DecodeLegacyFlightLog)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
