// Fuzz target for the parser of flight archive files. Whatever the bytes,
// parsing must not crash; the streaming JSON reader must accept exactly the
// documents that nlohmann's parser accepts; a document taken as a record
// must hold only finite series values, sorted by time, with flight number
// and board serial in range, and writing the record back must give a file
// that reads back as the same record.

#include "records/json_reader.h"
#include "records/record_json.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>

using namespace tolvane;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

void check_record(const LocalFlightRecord &r)
{
    check(r.flight_id() >= 0 && r.flight_id() <= MAX_FLIGHT_ID);
    check(r.board_serial() >= 0 && r.board_serial() <= MAX_BOARD_SERIAL);
    check(std::isfinite(r.downloaded_at()));
    double last = -INFINITY;
    for (const FlightSample &s : r.samples()) {
        check(std::isfinite(s.t_s) && std::isfinite(s.altitude_m) && std::isfinite(s.velocity_ms) &&
              std::isfinite(s.accel_g));
        check(s.t_s >= last);
        last = s.t_s;
    }
    last = -INFINITY;
    for (const SlowSample &s : r.slow_samples()) {
        check(std::isfinite(s.t_s) && (!s.lat || std::isfinite(*s.lat)));
        check(s.t_s >= last);
        last = s.t_s;
    }
    last = 0.0;
    for (const FlightEvent &e : r.events()) {
        check(e.t_s >= last && EVENT_LABELS.contains(e.label) && !e.source.isEmpty());
        last = e.t_s;
    }
    r.metrics();
    display_events(r);
}

// Takes every event: the reader alone decides.
struct AcceptAll {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool integer(qint64) { return true; }
    bool number(double) { return true; }
    bool string(std::string_view) { return true; }
    bool key(std::string_view) { return true; }
    bool start_object() { return true; }
    bool end_object() { return true; }
    bool start_array() { return true; }
    bool end_array() { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    AcceptAll all;
    json_reader::Reader reader(bytes.begin(), bytes.end());
    const bool valid = reader.read(all);
    // nlohmann's reader takes a NUL byte for the end of the input; ours
    // refuses anything after the document, so compare only without one.
    if (!bytes.contains('\0'))
        check(valid == nlohmann::json::accept(bytes.begin(), bytes.end()));
    const std::optional<ParsedArchiveFile> parsed = parse_archive_document(bytes, 1767225600.0);
    if (!parsed)
        return 0;
    check(valid);
    const LocalFlightRecord &r = parsed->record;
    check_record(r);

    const QByteArray written = archive_document(r);
    const std::optional<ParsedArchiveFile> again = parse_archive_document(written, 0.0);
    check(again.has_value() && again->schema == ARCHIVE_SCHEMA);
    const FlightRecordFields &a = r.fields(), &b = again->record.fields();
    check(a.flight_id == b.flight_id && a.start_unix == b.start_unix && a.duration_s == b.duration_s &&
          a.max_alt_m == b.max_alt_m && a.status == b.status && a.source == b.source &&
          a.downloaded_at == b.downloaded_at && a.board_serial == b.board_serial);
    check(a.samples == b.samples && a.events == b.events && a.slow_samples == b.slow_samples);
    check(archive_document(again->record) == written);
    return 0;
}
