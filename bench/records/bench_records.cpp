// The flight archive under load. Targets:
// - a warm listing of 1,000 archive files: at most 50 ms;
// - saving and parsing back a record of 100,000 samples: at most 300 ms;
// - the host's work after the last byte of a 1 MiB download (join the
//   chunks, decode the log, normalise the series, save to the archive):
//   at most 0.5 s.

#include "core/protocol_flight.h"
#include "records/flight_archive.h"
#include "records/record_json.h"
#include "sim/sim_flights.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace tolvane;

namespace {

// Samples are 10 ms apart. The second value is a sine half-wave over the run plus a small (i % 7)
// * 0.01 ripple; for n = 100000 the time spans 0 to 999.99 s and the peak near 1500 falls around
// 500 s.
FlightSampleList make_samples(int n)
{
    FlightSampleList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        const double t = i * 0.01;
        out.append({t, 1500.0 * std::sin(t / (n * 0.01) * 3.14159) + (i % 7) * 0.01,
                    80.0 * std::cos(t / 30.0), 1.0 + (i % 50) * 0.013, true});
    }
    return out;
}

// The first value steps by 1 per sample, and the next two drift by 1e-5 per sample in opposite
// directions.
SlowSampleList make_slow(int n)
{
    SlowSampleList out;
    for (int i = 0; i < n; ++i)
        out.append({double(i), 39.8254 + i * 1e-5, 32.7331 - i * 1e-5, 1050.0 + i, -1.5, 21.25, 3950, -120,
                    87, 9, 1.1});
    return out;
}

// One event per entry of EVENT_LABELS. Entry i gets time 10 * i and the value 1 << i (1, 2, 4, …);
// the comma expression increments counter after each append.
FlightEventList make_events()
{
    FlightEventList out;
    int counter = 0;
    for (const QString &label : EVENT_LABELS)
        out.append({counter * 10.0, label, 1 << counter, 3, counter, EVENT_SOURCE_RECORDED}), ++counter;
    return out;
}

void BM_ListingWarm1000(benchmark::State &state)
{
    QTemporaryDir dir;
    FlightArchive archive(dir.path());
    // An injected clock that advances one second before each save, so every save sees a later time
    // than the one before.
    double now = 1767225600.0;
    archive.set_clock([&now] { return now; });
    const FlightSampleList samples = make_samples(200);
    for (int i = 0; i < 1000; ++i) {
        now += 1.0;
        // The first value cycles through 1..50, the timestamp is distinct per record, and the last
        // argument cycles 42, 43, 44.
        archive.save({i % 50 + 1, 1767000000 + i, 60, 900, 0}, samples, QStringLiteral("Halvek"),
                     make_events(), make_slow(20), 42 + i % 3);
    }
    // A second archive on the same directory, so its listing starts from the files on disk and not
    // from anything the writer holds.
    FlightArchive reader(dir.path());
    benchmark::DoNotOptimize(reader.records().size()); // cold: every file parsed once
    for (auto _ : state) {
        // Only this warm listing is inside the timed loop.
        const FlightRecordListing l = reader.records(42);
        benchmark::DoNotOptimize(l.size());
    }
}
BENCHMARK(BM_ListingWarm1000)->Unit(benchmark::kMillisecond);

void BM_SaveAndParse100k(benchmark::State &state)
{
    QTemporaryDir dir;
    FlightArchive archive(dir.path());
    const FlightSampleList samples = make_samples(100000);
    const SlowSampleList slow = make_slow(1000);
    const FlightEventList events = make_events();
    for (auto _ : state) {
        // The save and the read back from its file are both timed; the size check makes a short
        // read fail the run instead of reporting a fast time.
        const FlightArchive::SaveResult saved =
            archive.save({7, 1767000000, 0, 0, 0}, samples, QStringLiteral("Halvek"), events, slow, 42);
        const std::optional<LocalFlightRecord> back = FlightArchive::read_file(saved.record->file_path());
        if (!back || back->samples().size() != samples.size())
            state.SkipWithError("record did not read back");
    }
}
BENCHMARK(BM_SaveAndParse100k)->Unit(benchmark::kMillisecond);

void BM_Save100k(benchmark::State &state)
{
    QTemporaryDir dir;
    FlightArchive archive(dir.path());
    const FlightSampleList samples = make_samples(100000);
    // The two-argument save, so the figure excludes events and slow samples.
    for (auto _ : state)
        benchmark::DoNotOptimize(archive.save({7, 1767000000, 0, 0, 0}, samples).ok());
}
BENCHMARK(BM_Save100k)->Unit(benchmark::kMillisecond);

void BM_Parse100k(benchmark::State &state)
{
    // The record is built in memory, so only parsing is timed.
    const LocalFlightRecord r(FlightRecordFields{7, 1767000000, 1000, 1500, 0, QStringLiteral("Halvek"),
                                                 1767225600.5, make_samples(100000), 42, make_events(),
                                                 make_slow(1000), QStringLiteral("0A1B2C3D4E5F60718293A4B5"),
                                                 FlightIntegrity{100000, 3, 0, 0, 1}});
    // Serialised once before the loop; each iteration parses the same bytes.
    const QByteArray doc = archive_document(r);
    for (auto _ : state)
        benchmark::DoNotOptimize(parse_archive_document(doc, 0.0).has_value());
    // Throughput is counted in document bytes.
    state.SetBytesProcessed(state.iterations() * doc.size());
}
BENCHMARK(BM_Parse100k)->Unit(benchmark::kMillisecond);

void BM_HostWorkAfter1MiBDownload(benchmark::State &state)
{
    // The simulator's 1 MiB flight, as the answer payloads of the download.
    const SimFlightPlan plan = default_flight_specs(1).at(2);
    const SimFlightLog log = build_flight_log(plan);
    // Encoding happens outside the loop, so timing starts where the last byte of the download has
    // arrived.
    const QList<QByteArray> payloads = encode_flight_download(log.data, log.record_count);
    QTemporaryDir dir;
    FlightArchive archive(dir.path());
    for (auto _ : state) {
        // These steps run in the order the host uses after a download: join the chunks, decode the
        // log, normalise the series, then save.
        const FlightDownload d = assemble_flight_download(payloads);
        FlightLog f = decode_flight_log(d.data);
        const FlightSampleList samples = normalize_samples(f.samples);
        // When normalize_events gives no value, an empty event list is saved.
        const std::optional<FlightEventList> events = normalize_events(f.events);
        const SlowSampleList slow = normalize_slow_samples(f.slow);
        const FlightArchive::SaveResult saved =
            archive.save({plan.flight_id, plan.start_unix, log.duration_s, log.max_alt_m, 0}, samples,
                         QStringLiteral("Halvek"), events.value_or(FlightEventList{}), slow, 42);
        if (!saved.ok())
            state.SkipWithError("save failed");
    }
    // Throughput is counted in raw log bytes, not in payload bytes with their framing.
    state.SetBytesProcessed(state.iterations() * log.data.size());
}
BENCHMARK(BM_HostWorkAfter1MiBDownload)->Unit(benchmark::kMillisecond);

} // namespace

// BENCHMARK_MAIN supplies main, which runs each benchmark registered in this file.
BENCHMARK_MAIN();
