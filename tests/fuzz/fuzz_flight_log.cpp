// Fuzz target for the flight-log decoder. The first input byte steers the
// harness: bit 0 fixes the CRC of every record that has a known marker and
// length byte, so that most records get past the check and reach the field
// decoding; bit 1 makes the first record look like the record format. The
// decoded series must be sorted by time, with no negative time.

#include "core/protocol.h"
#include "core/protocol_flight.h"

#include <cmath>
#include <cstdlib>

using namespace Qt::StringLiterals;

using namespace tolvane;

namespace {

bool is_marker(quint8 m)
{
    return m == LOG_SAMPLE || m == LOG_SLOW || m == LOG_EVENT || m == LOG_HEADER || m == LOG_F2;
}

void check_series(const FieldMapList &series)
{
    double last = 0.0;
    for (const FieldMap &m : series) {
        const double t = m.value(u"t_s"_s).toDouble();
        if (!(t >= 0.0) || t < last)
            std::abort();
        last = t;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const quint8 steer = data[0];
    QByteArray log(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if ((steer & 2) && log.size() >= 2) {
        if (!is_marker(quint8(log[0])))
            log[0] = char(LOG_SAMPLE);
        log[1] = char(LOG_RECORD_PAYLOAD);
    }
    if (steer & 1) {
        for (qsizetype pos = 0; pos + LOG_RECORD_SIZE <= log.size(); pos += LOG_RECORD_SIZE) {
            if (!is_marker(quint8(log[pos])) || quint8(log[pos + 1]) != LOG_RECORD_PAYLOAD)
                continue;
            const quint16 crc = crc16_ccitt(QByteArrayView(log).sliced(pos, 30));
            log[pos + 30] = char(crc >> 8);
            log[pos + 31] = char(crc & 0xFF);
        }
    }
    const FlightLog f = decode_flight_log(log);
    if (f.legacy) {
        if (!f.events.isEmpty() || !f.slow.isEmpty())
            std::abort();
        return 0;
    }
    check_series(f.samples);
    check_series(f.slow);
    check_series(f.events);
    for (const FieldMap &s : f.samples)
        if (!std::isfinite(s.value(u"velocity_ms"_s).toDouble()))
            std::abort();
    return 0;
}
