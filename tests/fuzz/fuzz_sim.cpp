// Fuzzes the simulated device's request handling. Input: one control byte,
// then steps. Control bits 0-5 switch faults on (garbage, corruption, stale
// answers, wrong command, drops, the version-1 configuration answer), bit 6
// selects a Gantrel, bit 7 protocol version 1. Each step starts with a kind
// byte: even kinds make a well-formed request (command byte mapped onto the
// command set or left raw, a payload length byte, the payload), odd kinds
// feed raw bytes of the given length. Between steps the clock moves on and
// part of the output is drained.
// Checks: no crash or sanitizer finding; what waits to go out stays within
// the device's bound; without line faults, every byte it writes decodes as
// whole answer frames.

#include "core/protocol.h"
#include "sim/simulated_device.h"

#include <cstdlib>

using namespace tolvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const quint8 control = data[0];
    SimDeviceConfig cfg;
    cfg.model = (control & 0x40) ? DeviceModel::GANTREL : DeviceModel::HALVEK;
    cfg.proto_ver = (control & 0x80) ? 1 : 2;
    cfg.reset_downtime_ms = 10;
    SimulatedDevice dev(cfg);
    qint64 now_ms = 0;
    dev.set_clock([&now_ms] { return now_ms; });
    dev.set_wall_clock([] { return qint64(1750000000); });
    SimFaults f;
    f.garbage_share = (control & 0x01) ? 0.3 : 0.0;
    f.corrupt_share = (control & 0x02) ? 0.3 : 0.0;
    f.stale_share = (control & 0x04) ? 0.5 : 0.0;
    f.wrong_cmd_share = (control & 0x08) ? 0.3 : 0.0;
    f.drop_share = (control & 0x10) ? 0.3 : 0.0;
    f.config_v1_answer = (control & 0x20) != 0;
    dev.set_faults(f);
    const bool clean_line = (control & 0x03) == 0;
    FrameDecoder check;

    auto drain = [&](int max_actions) {
        for (int i = 0; i < max_actions; ++i) {
            auto a = dev.next_action();
            if (!a)
                return;
            if (a->bytes.size() > SimulatedDevice::MAX_PENDING_BYTES)
                std::abort();
            if (a->kind == SimAction::Kind::Write && clean_line) {
                for (const Frame &fr : check.feed(a->bytes)) {
                    if (!fr.is_response())
                        std::abort();
                }
            }
            if (a->kind == SimAction::Kind::Close)
                check.reset();
        }
    };

    size_t pos = 1;
    while (pos < size) {
        const quint8 kind = data[pos++];
        if ((kind & 1) == 0) {
            if (pos + 2 > size)
                break;
            int cmd = data[pos++];
            if (kind & 2)
                cmd = cmd_code(ALL_CMDS[cmd % ALL_CMDS.size()]);
            size_t len = data[pos++];
            len = std::min(len, size - pos);
            QByteArray payload(reinterpret_cast<const char *>(data + pos), static_cast<qsizetype>(len));
            pos += len;
            // The 4 MiB flight takes long to build: keep the fuzzer on the others.
            if (cmd == cmd_code(Cmd::DOWNLOAD_FLIGHT) && payload.size() >= 3 && quint8(payload[2]) >= 5)
                payload[2] = char(1 + quint8(payload[2]) % 4);
            dev.receive(Frame{cmd, kind >> 2, 0, payload}.encode());
        } else {
            size_t len = std::min<size_t>(kind >> 1, size - pos);
            dev.receive(
                QByteArrayView(reinterpret_cast<const char *>(data + pos), static_cast<qsizetype>(len)));
            pos += len;
        }
        now_ms += 37 * (kind & 0x0F);
        drain(kind % 64);
    }
    drain(5000);
    return 0;
}
