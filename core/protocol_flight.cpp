/*
 * Converts flight-related payloads between bytes and field maps or plain values: the stored-flight
 * list, the chunked download of a log, the stored flight log itself, the pyro arm and fire
 * exchange and the erase token. Decoders call require_size first and then read fixed fields with
 * ByteReader. Encoders check each value with checked_range or int_field and then write with
 * ByteWriter. A download is one header payload followed by numbered data chunks;
 * assemble_flight_download joins them, and ChunkSequenceCheck follows their numbers as they
 * arrive. decode_flight_log checks each 32-byte record, sets a time origin, derives vertical speed
 * and builds the maps; the encode_log_* functions write records in the same layout.
 */
#include "core/protocol_flight.h"

#include "core/protocol.h"
#include "core/protocol_fields.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace tolvane::fields;

namespace tolvane {

namespace {

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

} // namespace

// ---- Flight list ----------------------------------------------------------

FieldMapList decode_flights(QByteArrayView payload)
{
    // The first check makes the count byte readable. The second, made once the count is known,
    // makes sure every announced entry is present, so the reads in the loop stay inside the
    // payload. For n = 2 the payload needs 1 + 2 × 12 = 25 bytes; any bytes after that are
    // ignored.
    require_size(payload, 1, "Ucus listesi");
    ByteReader r(payload);
    const int n = r.u8();
    require_size(payload, 1 + qsizetype(n) * FLIGHT_ENTRY_SIZE, "Ucus listesi");
    FieldMapList out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        FieldMap m;
        // Each entry is read in this order: u24 id, u32 start time, u16 duration, u16 maximum
        // altitude and u8 status.
        m.set(key("flight_id"), read_u24(r));
        m.set(key("start_unix"), static_cast<qint64>(r.u32()));
        m.set(key("duration_s"), static_cast<int>(r.u16()));
        m.set(key("max_alt_m"), static_cast<int>(r.u16()));
        m.set(key("status"), static_cast<int>(r.u8()));
        out.append(m);
    }
    return out;
}

QByteArray encode_flights(const FieldMapList &flights)
{
    // Capping the list at MAX_FLIGHT_ENTRIES keeps the entry count within the single count byte
    // written below.
    checked_range(flights.size(), 0, MAX_FLIGHT_ENTRIES, key("flights"));
    ByteWriter w(1 + flights.size() * FLIGHT_ENTRY_SIZE);
    w.u8(static_cast<quint8>(flights.size()));
    for (const FieldMap &m : flights) {
        // All five fields of an entry are range-checked before any of its bytes are written, so a
        // value that does not fit throws with the field's name.
        const auto id = int_field(m, key("flight_id"), 0, U24_MAX);
        const auto start = int_field(m, key("start_unix"), 0, U32_MAX);
        const auto duration = int_field(m, key("duration_s"), 0, U16_MAX);
        const auto max_alt = int_field(m, key("max_alt_m"), 0, U16_MAX);
        const auto status = int_field(m, key("status"), 0, U8_MAX);
        write_u24(w, id);
        w.u32(static_cast<quint32>(start))
            .u16(static_cast<quint16>(duration))
            .u16(static_cast<quint16>(max_alt))
            .u8(static_cast<quint8>(status));
    }
    return w.take();
}

// ---- Flight download ------------------------------------------------------

QByteArray encode_download_request(qint64 flight_id)
{
    // Ids that do not fit the three bytes of the request are rejected.
    checked_range(flight_id, 0, U24_MAX, key("flight_id"));
    ByteWriter w(DOWNLOAD_REQUEST_SIZE);
    write_u24(w, flight_id);
    return w.take();
}

qint64 decode_download_request(QByteArrayView payload)
{
    require_size(payload, DOWNLOAD_REQUEST_SIZE, "DOWNLOAD_FLIGHT istegi");
    ByteReader r(payload);
    // Only the first three bytes are read; anything after them is ignored.
    return read_u24(r);
}

FlightDownload assemble_flight_download(const QList<QByteArray> &payloads)
{
    // An empty list has no header to read, so it is treated as an error rather than as an empty
    // download.
    if (payloads.isEmpty())
        throw PayloadError(QStringLiteral("Ucus indirme yaniti bos"));
    require_size(payloads.first(), DOWNLOAD_HEADER_SIZE, "Ucus indirme basligi");
    ByteReader r(payloads.first());
    FlightDownload out;
    out.total_size = r.u32();
    out.record_count = r.u32();
    out.flash_address = r.u32();
    // Every payload after the first is a data chunk. Its 2-byte prefix is dropped and its chunk
    // number is not checked here, so data is joined in the order the list gives.
    for (qsizetype i = 1; i < payloads.size(); ++i) {
        const QByteArray &p = payloads[i];
        if (p.size() < DOWNLOAD_CHUNK_PREFIX)
            continue;
        // room is what is still missing up to the announced total_size, and the loop stops once it
        // reaches zero. With total_size 1000 and a first chunk of 1022 data bytes, only 1000 bytes
        // are appended, and the loop ends at the next chunk.
        const qsizetype room = out.total_size - out.data.size();
        if (room <= 0)
            break;
        out.data.append(p.constData() + DOWNLOAD_CHUNK_PREFIX,
                        std::min<qsizetype>(p.size() - DOWNLOAD_CHUNK_PREFIX, room));
    }
    return out;
}

bool ChunkSequenceCheck::add(const QByteArray &payload)
{
    // Payloads without a full prefix pass through without touching any counter.
    if (payload.size() < DOWNLOAD_CHUNK_PREFIX)
        return true;
    const quint16 index = be_u16(payload, 0);
    ++_seen;
    // The first chunk only sets the starting point; whether the stream is numbered can be judged
    // only when the second chunk arrives.
    if (_seen == 1) {
        _last = index;
        _previous = payload;
        return true;
    }
    // The decision is made once, on the second chunk. A stream that does not start 0, 1 gets true
    // for every chunk and keeps missing and repeated at zero.
    if (_seen == 2)
        _numbered = _last == 0 && index == 1;
    if (!_numbered)
        return true;
    // Counted modulo 2^16: a long log wraps the count.
    const quint16 step = static_cast<quint16>(index - _last);
    // The difference is taken in 16 bits, so a wrap counts as one step: last 65535 followed by
    // index 0 gives step 1. A step below 0x8000 moves forward, and step − 1 chunks were skipped:
    // last 3 followed by 6 adds 2 to missing. A step of 0, or of 0x8000 and above, is a repeat: 2
    // after 3 gives 65535.
    if (step != 0 && step < 0x8000) {
        _missing += step - 1;
        _last = index;
        _previous = payload;
        return true;
    }
    // A repeat leaves _last and _previous unchanged, so later gaps are still measured from the
    // highest number seen.
    ++_repeated; // the same number again, or an earlier one
    // An exact copy of the chunk before it adds nothing to the log.
    return !(step == 0 && payload == _previous);
}

QList<QByteArray> encode_flight_download(const QByteArray &log, qint64 record_count, qint64 flash_address,
                                         int chunk_data)
{
    // Each header value must fit its u32 field. chunk_data is limited so that the prefix plus the
    // data never exceeds 1024 bytes.
    checked_range(log.size(), 0, U32_MAX, key("total_size"));
    checked_range(record_count, 0, U32_MAX, key("record_count"));
    checked_range(flash_address, 0, U32_MAX, key("flash_address"));
    checked_range(chunk_data, 1, 1024 - DOWNLOAD_CHUNK_PREFIX, key("chunk_data"));
    QList<QByteArray> out;
    ByteWriter head(DOWNLOAD_HEADER_SIZE);
    head.u32(static_cast<quint32>(log.size()))
        .u32(static_cast<quint32>(record_count))
        .u32(static_cast<quint32>(flash_address));
    out.append(head.take());
    // Chunk numbers start at 0, which is what ChunkSequenceCheck expects of a numbered stream.
    // Because index is 16-bit, the numbers wrap after 65535.
    quint16 index = 0;
    // The last chunk carries whatever is left. A 2500-byte log with chunk_data 1022 gives chunks
    // 0, 1 and 2, with 1022, 1022 and 456 data bytes.
    for (qsizetype pos = 0; pos < log.size(); pos += chunk_data) {
        ByteWriter w(DOWNLOAD_CHUNK_PREFIX + chunk_data);
        w.u16(index++).bytes(
            QByteArrayView(log).sliced(pos, std::min<qsizetype>(chunk_data, log.size() - pos)));
        out.append(w.take());
    }
    return out;
}

// ---- Flight log -----------------------------------------------------------

QString flight_event_label(int code)
{
    // Linear search of the fixed table; the first entry with exactly this code is used.
    for (const auto &e : FLIGHT_EVENT_LABELS)
        if (e.code == code)
            return QString::fromLatin1(e.label);
    // An empty result marks an unknown code, and decode_flight_log drops events whose code gives
    // it.
    return {};
}

namespace {

// Holds each key string once, so the decoder does not rebuild the same QString for every record.
struct Keys {
    QString t_s = QStringLiteral("t_s");
    QString altitude_m = QStringLiteral("altitude_m");
    QString velocity_ms = QStringLiteral("velocity_ms");
    QString accel_g = QStringLiteral("accel_g");
    QString velocity_derived = QStringLiteral("velocity_derived");
    QString label = QStringLiteral("label");
    QString event_flag = QStringLiteral("event_flag");
    QString flight_state = QStringLiteral("flight_state");
    QString counter = QStringLiteral("counter");
    QString source = QStringLiteral("source");
    QString recorded = QStringLiteral("recorded");
    QString lat = QStringLiteral("lat");
    QString lon = QStringLiteral("lon");
    QString gnss_alt_m = QStringLiteral("gnss_alt_m");
    QString vspeed_ms = QStringLiteral("vspeed_ms");
    QString temp_c = QStringLiteral("temp_c");
    QString batt_mv = QStringLiteral("batt_mv");
    QString current_ma = QStringLiteral("current_ma");
    QString soc = QStringLiteral("soc");
    QString sats = QStringLiteral("sats");
    QString hdop = QStringLiteral("hdop");
};

const Keys &keys()
{
    // A function-local static: it is built on the first call and shared by every later call.
    static const Keys k;
    return k;
}

// CRC-16/CCITT-FALSE of one record: its first 30 bytes.
quint16 record_crc(QByteArrayView rec)
{
    // The CRC covers bytes 0 to 29, that is the marker, the length byte and 28 payload bytes. It
    // is compared with the u16 at bytes 30 and 31.
    return crc16_ccitt(rec.first(30));
}

bool is_record_marker(quint8 m)
{
    // Only these five markers are accepted; any other first byte makes the record invalid or, in
    // the first record, selects the older layout.
    return m == LOG_SAMPLE || m == LOG_SLOW || m == LOG_EVENT || m == LOG_HEADER || m == LOG_F2;
}

// t first holds the raw device time in ms, and later seconds from the origin.
struct Sample {
    double t;
    double altitude;
    double velocity;
    double accel;
};

struct Event {
    double t;
    int code;
    int flight_state;
    int counter;
};

// The integer fields keep their raw scaled values until the maps are built.
struct Slow {
    double t;
    bool fix;
    qint32 lat, lon, gnss_alt;
    qint16 vspeed, temp, current;
    quint16 batt;
    quint8 soc, sats, hdop;
};

// Smoothed derivative of altitude over time, written into velocity.
void derive_speed(std::vector<Sample> &s)
{
    // The first pass takes a central difference over the neighbours at i − 1 and i + 1, and a
    // one-sided difference at either end. dt has a 1 ms floor, so equal times never divide by
    // zero. The second pass averages up to five raw values centred on i, fewer near the ends.
    // Example: times 0, 0.1 and 0.2 s with altitudes 0, 1 and 3 m give raw 10, 15 and 20 m/s.
    // Every output is then 15, because each window covers all three.
    const qsizetype n = static_cast<qsizetype>(s.size());
    if (n == 0)
        return;
    std::vector<double> raw(n);
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype l = std::max<qsizetype>(0, i - 1);
        const qsizetype r = std::min<qsizetype>(n - 1, i + 1);
        const double dt = std::max(s[r].t - s[l].t, 0.001);
        raw[i] = (s[r].altitude - s[l].altitude) / dt;
    }
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype lo = std::max<qsizetype>(0, i - 2);
        const qsizetype hi = std::min<qsizetype>(n - 1, i + 2);
        double sum = 0.0;
        for (qsizetype j = lo; j <= hi; ++j)
            sum += raw[j];
        s[i].velocity = sum / static_cast<double>(hi - lo + 1);
    }
}

// Maps are built by copying a prototype that already holds every key in
// order (one allocation) and then filling in the values.
const FieldMap &sample_prototype(bool derived)
{
    // Each prototype is built once. The derived one also carries velocity_derived = true, which
    // the legacy decoder leaves out.
    static const FieldMap with = [] {
        const Keys &k = keys();
        return FieldMap{{k.t_s, 0.0},
                        {k.altitude_m, 0.0},
                        {k.velocity_ms, 0.0},
                        {k.accel_g, 0.0},
                        {k.velocity_derived, true}};
    }();
    static const FieldMap without = [] {
        const Keys &k = keys();
        return FieldMap{{k.t_s, 0.0}, {k.altitude_m, 0.0}, {k.velocity_ms, 0.0}, {k.accel_g, 0.0}};
    }();
    return derived ? with : without;
}

FieldMap sample_map(const Sample &s, bool derived)
{
    const Keys &k = keys();
    // Copying the prototype keeps the key order fixed; the set calls only overwrite values.
    FieldMap m = sample_prototype(derived);
    m.set(k.t_s, s.t);
    m.set(k.altitude_m, s.altitude);
    m.set(k.velocity_ms, s.velocity);
    m.set(k.accel_g, s.accel);
    return m;
}

FlightLog decode_legacy(QByteArrayView data, qsizetype count)
{
    FlightLog out;
    // The older layout has no marker or CRC to check, so every whole record counts as valid.
    out.legacy = true;
    out.total_records = count;
    out.valid_records = count;
    out.samples.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        // Each record holds u32 time in ms, i32 altitude in cm, i16 velocity in cm/s and i16
        // acceleration in mg. The stored velocity is used as it is, and times are not shifted to
        // an origin.
        ByteReader r(data.sliced(i * LOG_RECORD_SIZE, LOG_RECORD_SIZE));
        Sample s;
        s.t = r.u32() / 1000.0;
        s.altitude = r.i32() / 100.0;
        s.velocity = r.i16() / 100.0;
        s.accel = r.i16() / 1000.0;
        out.samples.append(sample_map(s, false));
    }
    return out;
}

} // namespace

FlightLog decode_flight_log(QByteArrayView data)
{
    // Integer division drops a trailing partial record. Fewer than 32 bytes give an empty log with
    // both counts at zero.
    const qsizetype count = data.size() / LOG_RECORD_SIZE;
    if (count == 0)
        return {};
    // The first record alone picks the layout: a known marker followed by the length byte 28
    // selects the record layout, and anything else selects the older one.
    if (!is_record_marker(static_cast<quint8>(data[0])) || static_cast<quint8>(data[1]) != LOG_RECORD_PAYLOAD)
        return decode_legacy(data, count);

    // Valid records only: known marker, length byte 28, matching CRC.
    // One pass over the valid records (known marker, length byte 28,
    // matching CRC); times hold the raw timestamp until the origin is known.
    std::vector<Sample> samples;
    std::vector<Event> events;
    std::vector<Slow> slow;
    samples.reserve(static_cast<size_t>(count));
    // -1 means not seen yet. Both values stay -1 when the log has no valid header or no other
    // valid record.
    qint64 header_origin = -1; // origin of the first valid header
    qint64 earliest = -1;      // smallest timestamp of the other valid records
    qsizetype valid = 0;
    for (qsizetype i = 0; i < count; ++i) {
        const QByteArrayView rec = data.sliced(i * LOG_RECORD_SIZE, LOG_RECORD_SIZE);
        const quint8 marker = static_cast<quint8>(rec[0]);
        if (!is_record_marker(marker) || static_cast<quint8>(rec[1]) != LOG_RECORD_PAYLOAD)
            continue;
        // A record with the right marker and length but the wrong CRC is skipped and does not
        // count as valid.
        if (record_crc(rec) != be_u16(rec, 30))
            continue;
        ++valid;
        ByteReader r(rec);
        // Only the first valid header sets the origin, which is read at offset 8, after the time
        // at 2 and a u16 at 6. Headers add nothing to any series.
        if (marker == LOG_HEADER) {
            if (header_origin < 0) {
                r.seek(8);
                header_origin = r.u32();
            }
            continue;
        }
        // Every other record has its time as a u32 at offset 2. The smallest of these is kept as
        // the fallback origin, and 0xF2 records count too.
        r.seek(2);
        const qint64 ts = r.u32();
        if (earliest < 0 || ts < earliest)
            earliest = ts;
        switch (marker) {
        case LOG_SAMPLE: {
            // Altitude is a u24 in cm at offset 6, and the three accelerations start at offset 12.
            // Acceleration is reduced to its magnitude in g: 0, 0 and 1000 mg give 1.0 g. Velocity
            // stays 0 until derive_speed runs.
            const qint64 alt = read_u24(r);
            r.seek(12);
            const double ax = r.i16(), ay = r.i16(), az = r.i16();
            samples.push_back(
                {double(ts), alt / 100.0, 0.0, std::sqrt(ax * ax + ay * ay + az * az) / 1000.0});
            break;
        }
        case LOG_SLOW: {
            Slow s;
            s.t = double(ts);
            s.lat = r.i32();
            s.lon = r.i32();
            s.gnss_alt = r.i32();
            s.vspeed = r.i16();
            s.temp = r.i16();
            s.batt = r.u16();
            s.current = r.i16();
            s.soc = r.u8();
            s.sats = r.u8();
            s.hdop = r.u8();
            // A record whose three position values are all zero is taken as having no fix.
            s.fix = s.lat != 0 || s.lon != 0 || s.gnss_alt != 0;
            slow.push_back(s);
            break;
        }
        case LOG_EVENT: {
            // After the time come a u16 flight state, a u16 system status that is not kept, a u16
            // event code and a u16 counter.
            const int state = r.u16();
            r.skip(2); // system status
            const int code = r.u16();
            const int counter = r.u16();
            // An event whose code has no label is dropped, but its record still counts as valid.
            if (!flight_event_label(code).isEmpty())
                events.push_back({double(ts), code, state, counter});
            break;
        }
        default: // 0xF2: only its time counts
            break;
        }
    }

    // Time origin: the first header's origin, else the earliest timestamp.
    // Timestamps are u32, exact in a double.
    const double origin = double(header_origin >= 0 ? header_origin : std::max<qint64>(earliest, 0));
    // Times at or before the origin become 0. With origin 5000 ms, ts 7500 gives 2.5 s and ts 4000
    // gives 0.
    auto to_seconds = [origin](double &t) { t = t > origin ? (t - origin) / 1000.0 : 0.0; };
    for (Slow &s : slow)
        to_seconds(s.t);
    for (Event &e : events)
        to_seconds(e.t);

    // The speed is derived from the signed times: samples taken on the pad
    // before the origin keep their real spacing (with every one of them at
    // t = 0, barometer noise divided by the 1 ms floor would become tens of
    // m/s). Only then are their times clamped to the origin.
    for (Sample &s : samples)
        s.t = (s.t - origin) / 1000.0;
    // derive_speed works on list neighbours, so samples are sorted by signed time first.
    // stable_sort keeps the file order among equal times.
    std::stable_sort(samples.begin(), samples.end(),
                     [](const Sample &a, const Sample &b) { return a.t < b.t; });
    derive_speed(samples);
    for (Sample &s : samples)
        s.t = std::max(s.t, 0.0);
    std::stable_sort(slow.begin(), slow.end(), [](const Slow &a, const Slow &b) { return a.t < b.t; });
    // Events with the same time are ordered by their counter.
    std::stable_sort(events.begin(), events.end(), [](const Event &a, const Event &b) {
        return a.t < b.t || (a.t == b.t && a.counter < b.counter);
    });

    const Keys &k = keys();
    FlightLog out;
    out.total_records = count;
    out.valid_records = valid;
    out.samples.reserve(static_cast<qsizetype>(samples.size()));
    for (const Sample &s : samples)
        out.samples.append(sample_map(s, true));
    out.events.reserve(static_cast<qsizetype>(events.size()));
    for (const Event &e : events) {
        FieldMap m;
        m.set(k.t_s, e.t);
        m.set(k.label, flight_event_label(e.code));
        m.set(k.event_flag, e.code);
        m.set(k.flight_state, e.flight_state);
        m.set(k.counter, e.counter);
        // Every event from this decoder gets source "recorded".
        m.set(k.source, k.recorded);
        out.events.append(m);
    }
    out.slow.reserve(static_cast<qsizetype>(slow.size()));
    for (const Slow &s : slow) {
        FieldMap m;
        m.set(k.t_s, s.t);
        // lat and lon are degrees × 10^7, GNSS altitude is in cm, vspeed in 0.1 m/s, temperature
        // in 0.01 °C and hdop is × 10. Without a fix, the three position values are null.
        m.set(k.lat, s.fix ? QVariant(s.lat / 10000000.0) : QVariant());
        m.set(k.lon, s.fix ? QVariant(s.lon / 10000000.0) : QVariant());
        m.set(k.gnss_alt_m, s.fix ? QVariant(s.gnss_alt / 100.0) : QVariant());
        m.set(k.vspeed_ms, s.vspeed / 10.0);
        m.set(k.temp_c, s.temp / 100.0);
        m.set(k.batt_mv, static_cast<int>(s.batt));
        m.set(k.current_ma, static_cast<int>(s.current));
        m.set(k.soc, static_cast<int>(s.soc));
        m.set(k.sats, static_cast<int>(s.sats));
        m.set(k.hdop, s.hdop / 10.0);
        out.slow.append(m);
    }
    return out;
}

void derive_vertical_speed(FieldMapList &samples)
{
    const Keys &k = keys();
    std::vector<Sample> s;
    s.reserve(static_cast<size_t>(samples.size()));
    for (const FieldMap &m : samples)
        s.push_back({m.value(k.t_s).toDouble(), m.value(k.altitude_m).toDouble(), 0.0, 0.0});
    derive_speed(s);
    for (qsizetype i = 0; i < samples.size(); ++i) {
        samples[i].set(k.velocity_ms, s[static_cast<size_t>(i)].velocity);
        samples[i].set(k.velocity_derived, true);
    }
}

// ---- Flight log records (device side) -------------------------------------

namespace {

// Pads a record's payload to 30 bytes and appends the CRC.
QByteArray finish_record(ByteWriter &w)
{
    // Zero-padding to 30 bytes makes the CRC cover the same span that record_crc checks. Appending
    // the 2-byte CRC then gives 32 bytes.
    QByteArray rec = w.take();
    rec.append(QByteArray(30 - rec.size(), '\0'));
    ByteWriter crc;
    crc.u16(crc16_ccitt(rec));
    rec.append(crc.data());
    return rec;
}

ByteWriter start_record(quint8 marker, qint64 t_ms)
{
    // Every record starts with the marker, the length byte 28 and the u32 time, so payload fields
    // begin at offset 6.
    checked_range(t_ms, 0, U32_MAX, key("t_ms"));
    ByteWriter w(LOG_RECORD_SIZE);
    w.u8(marker).u8(LOG_RECORD_PAYLOAD).u32(static_cast<quint32>(t_ms));
    return w;
}

} // namespace

QByteArray encode_log_header(qint64 origin_ms, qint64 t_ms)
{
    checked_range(origin_ms, 0, U32_MAX, key("origin_ms"));
    ByteWriter w = start_record(LOG_HEADER, t_ms);
    // The u16 zero fills offsets 6 and 7, which puts the origin at offset 8, where the decoder
    // reads it.
    w.u16(0).u32(static_cast<quint32>(origin_ms));
    return finish_record(w);
}

QByteArray encode_log_sample(const LogSampleRecord &rec)
{
    // Altitude is an unsigned 24-bit field, so only 0 to U24_MAX cm is accepted.
    checked_range(rec.altitude_cm, 0, U24_MAX, key("altitude_cm"));
    checked_range(rec.ax_mg, I16_MIN, I16_MAX, key("ax_mg"));
    checked_range(rec.ay_mg, I16_MIN, I16_MAX, key("ay_mg"));
    checked_range(rec.az_mg, I16_MIN, I16_MAX, key("az_mg"));
    ByteWriter w = start_record(LOG_SAMPLE, rec.t_ms);
    write_u24(w, rec.altitude_cm);
    w.u8(0).u16(0); // offsets 9 to 11 unused
    // The accelerations fill offsets 12 to 17, where the decoder seeks to read them.
    w.i16(static_cast<qint16>(rec.ax_mg))
        .i16(static_cast<qint16>(rec.ay_mg))
        .i16(static_cast<qint16>(rec.az_mg));
    return finish_record(w);
}

QByteArray encode_log_slow(const LogSlowRecord &rec)
{
    checked_range(rec.lat_e7, I32_MIN, I32_MAX, key("lat"));
    checked_range(rec.lon_e7, I32_MIN, I32_MAX, key("lon"));
    checked_range(rec.gnss_alt_cm, I32_MIN, I32_MAX, key("gnss_alt"));
    checked_range(rec.vspeed_dm_s, I16_MIN, I16_MAX, key("vspeed"));
    checked_range(rec.temp_centi_c, I16_MIN, I16_MAX, key("temp"));
    checked_range(rec.batt_mv, 0, U16_MAX, key("batt_mv"));
    checked_range(rec.current_ma, I16_MIN, I16_MAX, key("current_ma"));
    checked_range(rec.soc, 0, U8_MAX, key("soc"));
    checked_range(rec.sats, 0, U8_MAX, key("sats"));
    checked_range(rec.hdop_x10, 0, U8_MAX, key("hdop"));
    // The fields fill offsets 6 to 28 in the order decode_flight_log reads them, and finish_record
    // zero-fills offset 29.
    ByteWriter w = start_record(LOG_SLOW, rec.t_ms);
    w.i32(static_cast<qint32>(rec.lat_e7))
        .i32(static_cast<qint32>(rec.lon_e7))
        .i32(static_cast<qint32>(rec.gnss_alt_cm))
        .i16(static_cast<qint16>(rec.vspeed_dm_s))
        .i16(static_cast<qint16>(rec.temp_centi_c))
        .u16(static_cast<quint16>(rec.batt_mv))
        .i16(static_cast<qint16>(rec.current_ma))
        .u8(static_cast<quint8>(rec.soc))
        .u8(static_cast<quint8>(rec.sats))
        .u8(static_cast<quint8>(rec.hdop_x10));
    return finish_record(w);
}

QByteArray encode_log_event(const LogEventRecord &rec)
{
    checked_range(rec.flight_state, 0, U16_MAX, key("flight_state"));
    checked_range(rec.system_status, 0, U16_MAX, key("system_status"));
    checked_range(rec.event_flag, 0, U16_MAX, key("event_flag"));
    checked_range(rec.counter, 0, U16_MAX, key("counter"));
    ByteWriter w = start_record(LOG_EVENT, rec.t_ms);
    // The four u16 fields fill offsets 6 to 13. system_status is written even though the decoder
    // skips it.
    w.u16(static_cast<quint16>(rec.flight_state))
        .u16(static_cast<quint16>(rec.system_status))
        .u16(static_cast<quint16>(rec.event_flag))
        .u16(static_cast<quint16>(rec.counter));
    return finish_record(w);
}

QByteArray encode_log_f2(qint64 t_ms)
{
    // Only the marker, length byte and time are written; the rest is zero padding before the CRC.
    ByteWriter w = start_record(LOG_F2, t_ms);
    return finish_record(w);
}

QByteArray encode_legacy_record(qint64 t_ms, qint64 altitude_cm, qint64 velocity_cm_s, qint64 accel_mg)
{
    checked_range(t_ms, 0, U32_MAX, key("t_ms"));
    checked_range(altitude_cm, I32_MIN, I32_MAX, key("altitude_cm"));
    checked_range(velocity_cm_s, I16_MIN, I16_MAX, key("velocity_cm_s"));
    checked_range(accel_mg, I16_MIN, I16_MAX, key("accel_mg"));
    // The older layout has 12 data bytes with no marker, length byte or CRC, and is zero-padded to
    // a full 32-byte record.
    ByteWriter w(LOG_RECORD_SIZE);
    w.u32(static_cast<quint32>(t_ms))
        .i32(static_cast<qint32>(altitude_cm))
        .i16(static_cast<qint16>(velocity_cm_s))
        .i16(static_cast<qint16>(accel_mg));
    QByteArray rec = w.take();
    rec.append(QByteArray(LOG_RECORD_SIZE - rec.size(), '\0'));
    return rec;
}

// ---- Pyro and erase -------------------------------------------------------

QByteArray encode_pyro_arm(int channel)
{
    checked_range(channel, 0, U8_MAX, key("channel"));
    ByteWriter w(1);
    w.u8(static_cast<quint8>(channel));
    return w.take();
}

int decode_pyro_arm(QByteArrayView payload)
{
    require_size(payload, 1, "PYRO_ARM istegi");
    // Only the first byte is read; a longer payload is accepted.
    return static_cast<quint8>(payload[0]);
}

FieldMap decode_pyro_arm_resp(QByteArrayView payload)
{
    require_size(payload, PYRO_ARM_RESP_SIZE, "PYRO_ARM yaniti");
    ByteReader r(payload);
    FieldMap m;
    // The answer is a u16 arm token followed by a u8 auto-disarm time in seconds.
    m.set(key("arm_token"), static_cast<int>(r.u16()));
    m.set(key("auto_disarm_s"), static_cast<int>(r.u8()));
    return m;
}

QByteArray encode_pyro_arm_resp(int arm_token, int auto_disarm_s)
{
    checked_range(arm_token, 0, U16_MAX, key("arm_token"));
    checked_range(auto_disarm_s, 0, U8_MAX, key("auto_disarm_s"));
    ByteWriter w(PYRO_ARM_RESP_SIZE);
    w.u16(static_cast<quint16>(arm_token)).u8(static_cast<quint8>(auto_disarm_s));
    return w.take();
}

QByteArray encode_pyro_fire(int channel, int arm_token)
{
    checked_range(channel, 0, U8_MAX, key("channel"));
    checked_range(arm_token, 0, U16_MAX, key("arm_token"));
    ByteWriter w(PYRO_FIRE_SIZE);
    // Both values are range-checked before the 3-byte request is written.
    w.u8(static_cast<quint8>(channel)).u16(static_cast<quint16>(arm_token));
    return w.take();
}

FieldMap decode_pyro_fire(QByteArrayView payload)
{
    require_size(payload, PYRO_FIRE_SIZE, "PYRO_FIRE istegi");
    ByteReader r(payload);
    FieldMap m;
    m.set(key("channel"), static_cast<int>(r.u8()));
    m.set(key("arm_token"), static_cast<int>(r.u16()));
    return m;
}

QByteArray encode_erase_token(int token)
{
    // Tokens outside 0 to 65535 throw before anything is written.
    checked_range(token, 0, U16_MAX, key("erase_token"));
    ByteWriter w(2);
    w.u16(static_cast<quint16>(token));
    return w.take();
}

int decode_erase_token(QByteArrayView payload)
{
    require_size(payload, 2, "ERASE_FLIGHTS tokeni");
    // Only the first two bytes are read; any others are ignored.
    return be_u16(payload, 0);
}

} // namespace tolvane
