#pragma once

// Payloads of the stored flights (GET_FLIGHTS, DOWNLOAD_FLIGHT,
// ERASE_FLIGHTS), the pyro test (PYRO_ARM, PYRO_FIRE), and the stored
// flight log: fixed 32-byte records, each with its own CRC, plus a fallback
// for logs in the older record layout.
//
// Decoders throw PayloadError on a payload shorter than its layout; the
// flight-log decoder never throws (damaged records are skipped). Encoders
// throw PayloadError naming the field when a value does not fit.

#include "core/fieldmap.h"
#include "core/protocol_bytes.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace tolvane {

// ---- Flight list (GET_FLIGHTS) --------------------------------------------

inline constexpr int FLIGHT_ENTRY_SIZE = 12;
inline constexpr int MAX_FLIGHT_ENTRIES = 255;

// One map per entry, keys: flight_id, start_unix (qint64), duration_s,
// max_alt_m, status (int). Throws PayloadError when the payload is empty or
// shorter than its count of entries announces.
FieldMapList decode_flights(QByteArrayView payload);
// Device side: count byte, then the entries (at most 255).
QByteArray encode_flights(const FieldMapList &flights);

// ---- Flight download (DOWNLOAD_FLIGHT) ------------------------------------

inline constexpr int DOWNLOAD_REQUEST_SIZE = 3;
inline constexpr int DOWNLOAD_HEADER_SIZE = 12;
inline constexpr int DOWNLOAD_CHUNK_PREFIX = 2;

// The request: the flight id as a u24 (0..0xFFFFFF).
QByteArray encode_download_request(qint64 flight_id);
// Device side: the flight id of a request.
qint64 decode_download_request(QByteArrayView payload);

// The log as joined from the payloads of a chunked download answer.
struct FlightDownload {
    qint64 total_size = 0;   // bytes of log data announced
    qint64 record_count = 0; // records announced
    qint64 flash_address = 0;
    QByteArray data; // the data parts joined in arrival order, cut to total_size
};

// payloads[0] is the first frame's payload (three u32: total_size,
// record_count, flash address; throws PayloadError when shorter than 12
// bytes); every following payload is a 2-byte prefix and log data (payloads
// under 2 bytes are skipped). Nothing is allocated from the announced size.
FlightDownload assemble_flight_download(const QList<QByteArray> &payloads);

// The chunk numbers of a download as they arrive. A board that numbers its
// data chunks (the 2-byte prefix counts 0, 1, 2, ...) shows chunks lost on
// the way, or sent twice, as gaps and repeats in that count. Only a stream
// whose first two chunks are numbered 0 and 1 is taken as numbered; any
// other shows nothing.
class ChunkSequenceCheck {
public:
    // One data payload (prefix and data), in arrival order. False for an
    // exact copy (same number, same bytes) of the chunk before it in a
    // numbered stream: it adds nothing to the log. Payloads under 2 bytes
    // are not chunks and are kept as they are.
    bool add(const QByteArray &payload);
    qint64 missing() const { return _missing; }
    qint64 repeated() const { return _repeated; }

private:
    int _seen = 0;
    bool _numbered = false;
    quint16 _last = 0; // highest chunk number so far
    QByteArray _previous;
    qint64 _missing = 0;
    qint64 _repeated = 0;
};

// Device side: the answer payloads for a stored log: the 12-byte first
// payload, then data chunks of at most chunk_data bytes, each behind a 2-byte
// prefix (the chunk's index). An empty log gives the first payload only.
QList<QByteArray> encode_flight_download(const QByteArray &log, qint64 record_count, qint64 flash_address = 0,
                                         int chunk_data = 1024 - DOWNLOAD_CHUNK_PREFIX);

// ---- Flight log -----------------------------------------------------------

inline constexpr int LOG_RECORD_SIZE = 32;
inline constexpr int LOG_RECORD_PAYLOAD = 28;
inline constexpr quint8 LOG_SAMPLE = 0xD1; // high-rate sample
inline constexpr quint8 LOG_SLOW = 0xD3;   // 1 Hz slow record
inline constexpr quint8 LOG_EVENT = 0xE1;  // flight event
inline constexpr quint8 LOG_HEADER = 0xF1; // header with the time origin
inline constexpr quint8 LOG_F2 = 0xF2;     // kind not decoded; its time counts

struct FlightEventLabel {
    int code;
    const char *label;
};
// Matched by exact value, not by bit. Codes 32 and 256 (and any other) have
// no label.
inline constexpr std::array<FlightEventLabel, 8> FLIGHT_EVENT_LABELS = {{
    {1, "READY"},
    {2, "LIFTOFF"},
    {4, "BURNOUT"},
    {8, "APOGEE"},
    {16, "APOGEE PYRO"},
    {64, "MAIN DEPLOY"},
    {128, "MAIN"},
    {512, "LANDED"},
}};
// The label of an event code; empty when the code has none.
QString flight_event_label(int code);

// The three series of a decoded log, each sorted by time.
//   samples: t_s, altitude_m, velocity_ms, accel_g (double), and
//            velocity_derived = true (left out for the legacy layout);
//   events:  t_s (double), label (QString), event_flag, flight_state,
//            counter (int), source = "recorded";
//   slow:    t_s, lat, lon, gnss_alt_m (double; absent without a fix),
//            vspeed_ms, temp_c (double), batt_mv, current_ma, soc, sats
//            (int), hdop (double).
struct FlightLog {
    FieldMapList samples;
    FieldMapList events;
    FieldMapList slow;
    bool legacy = false; // decoded in the older record layout
    // Whole 32-byte records in the log, and those of them that passed their
    // checks (marker, length byte, CRC; in the older layout, every one).
    qsizetype total_records = 0;
    qsizetype valid_records = 0;
    // Records of the log that failed their checks and were left out.
    qsizetype dropped_records() const { return total_records - valid_records; }
};

// Decodes a stored log. Never throws; a trailing part shorter than a record
// is ignored; records with an unknown marker, a wrong length byte or a
// wrong CRC are skipped.
FlightLog decode_flight_log(QByteArrayView data);

// Replaces velocity_ms of time-ordered samples by the smoothed derivative of
// altitude_m over t_s (central difference, dt at least 1 ms, moving average
// over five samples) and sets velocity_derived on each.
void derive_vertical_speed(FieldMapList &samples);

// Device side: the 32-byte records of a log, CRC included. Times are the
// device clock in ms (u32).
struct LogSampleRecord {
    qint64 t_ms = 0;
    qint64 altitude_cm = 0; // u24
    qint64 ax_mg = 0, ay_mg = 0, az_mg = 0;
};
struct LogSlowRecord {
    qint64 t_ms = 0;
    qint64 lat_e7 = 0, lon_e7 = 0; // degrees × 10^7
    qint64 gnss_alt_cm = 0;
    qint64 vspeed_dm_s = 0; // 0.1 m/s
    qint64 temp_centi_c = 0;
    qint64 batt_mv = 0;
    qint64 current_ma = 0;
    qint64 soc = 0;
    qint64 sats = 0;
    qint64 hdop_x10 = 0;
};
struct LogEventRecord {
    qint64 t_ms = 0;
    qint64 flight_state = 0;
    qint64 system_status = 0;
    qint64 event_flag = 0;
    qint64 counter = 0;
};
QByteArray encode_log_header(qint64 origin_ms, qint64 t_ms = 0);
QByteArray encode_log_sample(const LogSampleRecord &rec);
QByteArray encode_log_slow(const LogSlowRecord &rec);
QByteArray encode_log_event(const LogEventRecord &rec);
// A 0xF2 record: only its time is read.
QByteArray encode_log_f2(qint64 t_ms);
// A record of the older layout: u32 time ms, i32 altitude cm, i16 velocity
// cm/s, i16 acceleration mg, zero padding.
QByteArray encode_legacy_record(qint64 t_ms, qint64 altitude_cm, qint64 velocity_cm_s, qint64 accel_mg);

// ---- Pyro and erase -------------------------------------------------------

inline constexpr int PYRO_ARM_RESP_SIZE = 3;
inline constexpr int PYRO_FIRE_SIZE = 3;

// PYRO_ARM request: the channel byte.
QByteArray encode_pyro_arm(int channel);
// Device side: the channel of a PYRO_ARM request.
int decode_pyro_arm(QByteArrayView payload);
// PYRO_ARM answer, keys: arm_token, auto_disarm_s (int).
FieldMap decode_pyro_arm_resp(QByteArrayView payload);
QByteArray encode_pyro_arm_resp(int arm_token, int auto_disarm_s);
// PYRO_FIRE request: channel byte, u16 arm token.
QByteArray encode_pyro_fire(int channel, int arm_token);
// Device side, keys: channel, arm_token (int).
FieldMap decode_pyro_fire(QByteArrayView payload);
// ERASE_FLIGHTS: the u16 erase token, in the first answer and the second
// request.
QByteArray encode_erase_token(int token);
int decode_erase_token(QByteArrayView payload);

} // namespace tolvane
