// Fuzz target for the payload decoders. The first input byte picks the
// decoder, the rest is the payload. Besides never reading out of bounds,
// a decoded telemetry, configuration, LoRa or flight-list payload must
// survive the device-side encoder: encoding the decoded map and decoding
// the result gives the same map again.

#include "core/protocol_config.h"
#include "core/protocol_flight.h"
#include "core/protocol_telemetry.h"

#include <cstdio>
#include <cstdlib>

using namespace Qt::StringLiterals;

using namespace tolvane;

namespace {

void require_same(const FieldMap &a, const FieldMap &b, const char *what)
{
    if (a != b) {
        std::fprintf(stderr, "%s: round trip differs\n  %s\n  %s\n", what, qPrintable(a.toDebugString()),
                     qPrintable(b.toDebugString()));
        std::abort();
    }
}

template <typename Decode, typename Encode>
void round_trip(QByteArrayView payload, Decode decode, Encode encode, const char *what)
{
    FieldMap first;
    try {
        first = decode(payload);
    } catch (const PayloadError &) {
        return; // short payload: refused, as it must be
    }
    require_same(first, decode(encode(first)), what);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArrayView payload(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    switch (data[0] % 12) {
    case 0: {
        // The 22-byte form's battery default is not a status bit: only the
        // 27-byte form re-encodes to itself.
        FieldMap m;
        try {
            m = decode_identify(payload);
        } catch (const PayloadError &) {
            break;
        }
        if (payload.size() >= IDENTIFY_EXT_SIZE)
            require_same(m, decode_identify(encode_identify(m)), "identify");
        break;
    }
    case 1:
        round_trip(payload, decode_status, encode_status, "status");
        break;
    case 2:
        round_trip(payload, decode_power, encode_power, "power");
        break;
    case 3: {
        FieldMap m;
        try {
            m = decode_sensors(payload);
        } catch (const PayloadError &) {
            break;
        }
        // mag_valid set without the magnetometer bytes decodes to absent
        // values, which the encoder cannot express: compare the rest only.
        if (m.value(u"mag_valid"_s).toBool() && m.isAbsent(u"mx_ut"_s))
            m.set(u"mag_valid"_s, false);
        require_same(m, decode_sensors(encode_sensors(m)), "sensors");
        break;
    }
    case 4:
        round_trip(payload, decode_gnss, encode_gnss, "gnss");
        break;
    case 5:
        round_trip(
            payload, decode_rtc, [](const FieldMap &m) { return encode_rtc(m); }, "rtc");
        break;
    case 6: {
        FieldMap m;
        try {
            m = decode_config(payload);
        } catch (const PayloadError &) {
            break;
        }
        // The encoder refuses a buzzer volume above 128 that a device may
        // still report.
        if (m.value(u"buzzer_volume"_s).toInt() > BUZZER_VOLUME_MAX)
            break;
        // A battery capacity of 0 means "not sent".
        if (m.value(u"battery_capacity_mah"_s) == QVariant(0))
            m.remove(u"battery_capacity_mah"_s);
        const bool v2 = m.contains(u"deploy_mode"_s);
        const QByteArray again = m.contains(u"flight_id"_s)
                                     ? encode_get_config(m, m.value(u"flight_id"_s).toLongLong(), v2 ? 2 : 1)
                                     : encode_set_config(m);
        require_same(m, decode_config(again), "config");
        break;
    }
    case 7:
        round_trip(payload, decode_lora, encode_lora, "lora");
        break;
    case 8:
        try {
            const FieldMapList list = decode_flights(payload);
            if (decode_flights(encode_flights(list)) != list)
                std::abort();
        } catch (const PayloadError &) {
        }
        break;
    case 9:
        try {
            decode_pyro_arm_resp(payload);
            decode_pyro_fire(payload);
            decode_erase_token(payload);
            decode_download_request(payload);
            decode_set_rtc(payload);
        } catch (const PayloadError &) {
        }
        break;
    case 10: {
        // A download stream: each piece is a length byte and that many bytes.
        QList<QByteArray> frames;
        qsizetype pos = 0;
        while (pos < payload.size()) {
            const qsizetype n = quint8(payload[pos++]);
            frames.append(payload.sliced(pos, std::min(n, payload.size() - pos)).toByteArray());
            pos += n;
        }
        try {
            const FlightDownload d = assemble_flight_download(frames);
            if (d.data.size() > d.total_size)
                std::abort();
        } catch (const PayloadError &) {
        }
        break;
    }
    default:
        decode_flight_log(payload);
        break;
    }
    return 0;
}
