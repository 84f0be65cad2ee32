/*
 * Turns the tolvane-devsim command line into DevsimOptions and supplies its help text.
 * parse_devsim_args walks the arguments once, and each option may take the next argument as its
 * value. Options fill a base device configuration, the serving options and the fault settings, and
 * each --halvek or --gantrel adds a device model in order. After the walk it adds a default
 * Halvek, checks the link count and the TCP port range, and copies the base configuration once per
 * device with its own seed. *out is written only on success; on failure *error holds a one-line
 * message.
 */
#include "sim/sim_options.h"

#include "core/device_fields.h"

#include <cmath>

namespace tolvane {

namespace {

// Printed as it stands for -h or --help; it describes every option parse_devsim_args accepts, so
// the two change together.
const char HELP[] = R"(Usage: tolvane-devsim [options]

Serves simulated Halvek flight computers and Gantrel ground stations that
speak the Tolvane device protocol. Prints the port of each device, one per
line, in the order the devices were named, then runs until SIGINT or SIGTERM
(which close the ports and remove the links).

Devices (repeatable; without any, one Halvek):
  --halvek                 a Halvek flight computer
  --gantrel                a Gantrel LoRa ground station

Carrier:
  --tcp                    serve over TCP instead of pseudo-terminals
  --host ADDR              TCP address to listen on (default 127.0.0.1)
  --port N                 TCP port of the first device (default 5760; the
                           next devices take the following ports; 0 picks free ports)
  --link PATH              keep a symbolic link to the Nth device's terminal at
                           PATH (repeatable: one per device, in order)
  --no-link                print the terminal path itself; without a link the
                           device comes back from RESET under a new name
                           (default: links in a private temporary folder)

Line:
  --paced                  deliver bytes no faster than the line rate
  --baud N                 line rate for --paced (default 921600, 8N1: 10 bits a byte)
  --turnaround-ms MS       pause between a request and its answer (default 0.5)
  --reset-downtime-ms MS   how long the port is gone after RESET (default 1200)
  --stream-gap-ms MS       extra pause between flight download frames (default 0)

Device:
  --proto N                payload version, 1 or 2 (default 2)
  --hw-rev N               hardware revision (default 3)
  --seed N                 seed of every random choice (default 1); the same
                           seed gives the same device, flights and faults
  --short-identity         answer the 22-byte identity (no signature, no battery bits)
  --unsigned               no signature serial
  --no-mag                 no magnetometer
  --on-battery             USB power absent: the battery drains instead of charging
  --no-flights             no stored flights
  --flight-clock-unset     stored flights recorded with the clock unset (start 0)
  --auto-disarm S          pyro auto-disarm time reported by PYRO_ARM (default 10)

Faults (apply to every device; N counts requests from 1; CMD is a name such
as GET_STATUS or a code such as 0x20; SHARE is between 0 and 1):
  --late MS                answer MS milliseconds late
  --late-from N            ... from the Nth request on
  --late-cmd CMD           ... only this command
  --mute                   never answer (the request is still carried out)
  --mute-from N            ... from the Nth request on
  --mute-cmd CMD           ... only this command
  --mute-times N           ... only the first N matching answers
  --drop SHARE             drop this share of answers
  --corrupt SHARE          corrupt one byte in this share of answer frames
  --garbage SHARE          garbage bytes before this share of answer frames
  --stale SHARE            send the previous answer (old sequence number) before
                           this share of answers
  --wrong-cmd SHARE        answer this share of requests with another command code
  --old-seq SHARE          answer this share of requests with the previous sequence
                           number instead of the current one
  --download-error-at N    an error answer (ERR_FLASH) in place of download data frame N
  --download-corrupt-at N  a bad CRC on download data frame N (the host drops it)
  --download-repeat-at N   download data frame N is sent twice
  --download-stop-after N  the download stops for good after N data frames
  --download-stall-after N a silent pause after N data frames ...
  --stall-ms MS            ... of this length (default 7000, longer than the
                           6 s stream time-out)
  --disconnect-after N     close the port at the Nth request (it comes back
                           after the reset downtime)
  --bad-magic              wrong family signature in the identity
  --model N                report this model byte (e.g. 9, an unknown model)
  --fw WORD                report this firmware word (e.g. 515 or 0x0203; a
                           Halvek is accepted only with 514, version 2.02)
  --battery STATE          present (default), missing (configuration locked,
                           determinate) or gauge-fault (locked, not determinate)
  --skew FIELD             store this configuration or LoRa field off by one (a
                           switch inverted): verified writes of it fail
  --config-v1-answer       answer GET_CONFIG in the 15-byte version-1 form
  --key-reads-zero         the radio reports its encryption key as 0 (it still
                           stores the key it is sent)

  -h, --help               this text
)";

// Reads the whole string as a decimal int, or as hexadecimal after a 0x or 0X prefix, and sets
// *out only on success. Example: "0x20" gives 32 and "-5" gives -5, while "0x" alone and "12ab"
// fail.
bool to_int(const QString &text, int *out)
{
    bool ok = false;
    const int v = text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16)
                                                                            : text.toInt(&ok, 10);
    if (ok)
        *out = v;
    return ok;
}

} // namespace

QString devsim_help()
{
    return QString::fromLatin1(HELP);
}

// Returns a command code from 0 to 255, or -1. Text that parses as a number is taken as a code and
// never looked up as a name, so "300" gives -1. Other text is compared, ignoring case, with each
// command's name.
int parse_command(const QString &text)
{
    int v = -1;
    if (to_int(text, &v))
        return v >= 0 && v <= 255 ? v : -1;
    for (Cmd c : ALL_CMDS) {
        if (cmd_name(c).compare(text, Qt::CaseInsensitive) == 0)
            return cmd_code(c);
    }
    return -1;
}

bool parse_devsim_args(const QStringList &args, DevsimOptions *out, QString *error)
{
    DevsimOptions o;
    SimDeviceConfig base;
    // 500 µs, line rate 921600 and port 5760 are the defaults the help text states. All options
    // edit this one base, which is copied to every device at the end.
    base.turnaround_us = 500;
    // Device models in command-line order; the Nth model pairs with the Nth --link and takes the
    // Nth consecutive TCP port.
    QList<DeviceModel> models;
    bool no_link = false;
    int baud = 921600;
    int port = 5760;

    // Stores the message and returns false, so each failure path ends the parse with one return.
    auto fail = [&](const QString &msg) {
        *error = msg;
        return false;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        // Takes the following argument as this option's value and moves i past it, so the value is
        // not read as an option; fails when the option is the last argument.
        auto value = [&](QString *v) {
            if (i + 1 >= args.size())
                return false;
            *v = args[++i];
            return true;
        };
        QString v;
        // Takes an integer value, decimal or 0x hex, from min to max inclusive; *dst is left
        // unchanged on failure.
        auto need_int = [&](int *dst, int min, int max) {
            if (!value(&v))
                return false;
            int x = 0;
            if (!to_int(v, &x) || x < min || x > max)
                return false;
            *dst = x;
            return true;
        };
        // Takes milliseconds, fractions allowed, from 0 to 3.6e6 (one hour), and stores
        // microseconds with any fraction cut off: "0.5" gives 500.
        auto need_ms = [&](qint64 *dst_us) {
            if (!value(&v))
                return false;
            bool ok = false;
            const double ms = v.toDouble(&ok);
            if (!ok || !std::isfinite(ms) || ms < 0 || ms > 3.6e6)
                return false;
            *dst_us = static_cast<qint64>(ms * 1000.0);
            return true;
        };
        auto need_share = [&](double *dst) {
            if (!value(&v))
                return false;
            bool ok = false;
            const double s = v.toDouble(&ok);
            // The range test is negated so that NaN, for which every comparison is false, is
            // refused as well.
            if (!ok || !(s >= 0.0 && s <= 1.0))
                return false;
            *dst = s;
            return true;
        };
        auto need_cmd = [&](int *dst) {
            if (!value(&v))
                return false;
            *dst = parse_command(v);
            return *dst >= 0;
        };
        // Each bad value is reported with the option's own name, e.g. "--baud: missing or bad
        // value".
        const auto bad = [&] { return fail(QStringLiteral("%1: missing or bad value").arg(a)); };
        qint64 us = 0;
        int n = 0;

        // Only sets a flag; parsing continues, so a bad option after -h still fails.
        if (a == QLatin1String("-h") || a == QLatin1String("--help")) {
            o.help = true;
        } else if (a == QLatin1String("--halvek")) {
            models.append(DeviceModel::HALVEK);
        } else if (a == QLatin1String("--gantrel")) {
            models.append(DeviceModel::GANTREL);
        } else if (a == QLatin1String("--tcp")) {
            o.serve.carrier = SimServeOptions::Carrier::Tcp;
        } else if (a == QLatin1String("--host")) {
            // The address is stored as given, without any check here.
            if (!value(&o.serve.tcp_host))
                return bad();
        } else if (a == QLatin1String("--port")) {
            // 0 is accepted and asks for free ports; whether later devices still fit is checked
            // after the loop.
            if (!need_int(&port, 0, 65535))
                return bad();
        } else if (a == QLatin1String("--link")) {
            // Each --link adds one path in device order; an empty path is refused.
            if (!value(&v) || v.isEmpty())
                return bad();
            o.links.append(v);
        } else if (a == QLatin1String("--no-link")) {
            no_link = true;
        } else if (a == QLatin1String("--paced")) {
            o.serve.paced = true;
        } else if (a == QLatin1String("--baud")) {
            if (!need_int(&baud, 300, 100000000))
                return bad();
        } else if (a == QLatin1String("--turnaround-ms")) {
            if (!need_ms(&us))
                return bad();
            base.turnaround_us = static_cast<int>(us);
        } else if (a == QLatin1String("--reset-downtime-ms")) {
            if (!need_ms(&us))
                return bad();
            // This setting is kept in whole milliseconds: 1200.7 ms becomes 1200700 µs and is
            // stored as 1200.
            base.reset_downtime_ms = static_cast<int>(us / 1000);
        } else if (a == QLatin1String("--stream-gap-ms")) {
            if (!need_ms(&base.stream_gap_us))
                return bad();
        } else if (a == QLatin1String("--proto")) {
            if (!need_int(&base.proto_ver, 1, 2))
                return bad();
        } else if (a == QLatin1String("--hw-rev")) {
            if (!need_int(&base.hw_rev, 0, 255))
                return bad();
        } else if (a == QLatin1String("--seed")) {
            // The seed is read as decimal only, over the full unsigned 64-bit range, unlike the
            // integer options that also take 0x hex.
            if (!value(&v))
                return bad();
            bool ok = false;
            base.seed = v.toULongLong(&ok);
            if (!ok)
                return bad();
        } else if (a == QLatin1String("--short-identity")) {
            base.short_identity = true;
        } else if (a == QLatin1String("--unsigned")) {
            base.signed_device = false;
        } else if (a == QLatin1String("--flight-clock-unset")) {
            base.flight_clock_unset = true;
        } else if (a == QLatin1String("--no-mag")) {
            base.magnetometer = false;
        } else if (a == QLatin1String("--on-battery")) {
            base.usb_power = false;
        } else if (a == QLatin1String("--no-flights")) {
            base.flights = false;
        } else if (a == QLatin1String("--auto-disarm")) {
            if (!need_int(&base.auto_disarm_s, 1, 255))
                return bad();
        } else if (a == QLatin1String("--late")) {
            if (!need_int(&o.faults.late_ms, 0, 3600000))
                return bad();
        } else if (a == QLatin1String("--late-from")) {
            if (!need_int(&o.faults.late_from, 0, INT32_MAX))
                return bad();
        } else if (a == QLatin1String("--late-cmd")) {
            if (!need_cmd(&o.faults.late_cmd))
                return bad();
        } else if (a == QLatin1String("--mute")) {
            o.faults.mute = true;
        } else if (a == QLatin1String("--mute-from")) {
            // --mute-from, --mute-times and --mute-cmd each switch muting on, so none of them
            // needs --mute as well.
            o.faults.mute = true;
            if (!need_int(&o.faults.mute_from, 0, INT32_MAX))
                return bad();
        } else if (a == QLatin1String("--mute-times")) {
            o.faults.mute = true;
            if (!need_int(&o.faults.mute_times, 0, INT32_MAX))
                return bad();
        } else if (a == QLatin1String("--mute-cmd")) {
            o.faults.mute = true;
            if (!need_cmd(&o.faults.mute_cmd))
                return bad();
        } else if (a == QLatin1String("--drop")) {
            if (!need_share(&o.faults.drop_share))
                return bad();
        } else if (a == QLatin1String("--corrupt")) {
            if (!need_share(&o.faults.corrupt_share))
                return bad();
        } else if (a == QLatin1String("--garbage")) {
            if (!need_share(&o.faults.garbage_share))
                return bad();
        } else if (a == QLatin1String("--stale")) {
            if (!need_share(&o.faults.stale_share))
                return bad();
        } else if (a == QLatin1String("--wrong-cmd")) {
            if (!need_share(&o.faults.wrong_cmd_share))
                return bad();
        } else if (a == QLatin1String("--old-seq")) {
            if (!need_share(&o.faults.old_seq_share))
                return bad();
        } else if (a == QLatin1String("--download-error-at")) {
            // Frame positions count from 1, while the stop and stall options take counts that may
            // be 0.
            if (!need_int(&o.faults.download_error_at, 1, INT32_MAX))
                return bad();
        } else if (a == QLatin1String("--download-corrupt-at")) {
            if (!need_int(&o.faults.download_corrupt_at, 1, INT32_MAX))
                return bad();
        } else if (a == QLatin1String("--download-repeat-at")) {
            if (!need_int(&o.faults.download_repeat_at, 1, INT32_MAX))
                return bad();
        } else if (a == QLatin1String("--download-stop-after")) {
            if (!need_int(&o.faults.download_stop_after, 0, INT32_MAX))
                return bad();
        } else if (a == QLatin1String("--download-stall-after")) {
            if (!need_int(&o.faults.download_stall_after, 0, INT32_MAX))
                return bad();
        } else if (a == QLatin1String("--stall-ms")) {
            if (!need_int(&o.faults.download_stall_ms, 0, 3600000))
                return bad();
        } else if (a == QLatin1String("--disconnect-after")) {
            if (!need_int(&o.faults.disconnect_after, 1, INT32_MAX))
                return bad();
        } else if (a == QLatin1String("--bad-magic")) {
            o.faults.bad_magic = true;
        } else if (a == QLatin1String("--model")) {
            if (!need_int(&n, 0, 255))
                return bad();
            o.faults.model_byte = n;
        } else if (a == QLatin1String("--fw")) {
            if (!need_int(&n, 0, 0xFFFF))
                return bad();
            o.faults.fw_version = n;
        } else if (a == QLatin1String("--battery")) {
            if (!value(&v))
                return bad();
            // Only these three exact lowercase words are accepted.
            if (v == QLatin1String("present"))
                o.faults.battery = SimBattery::Present;
            else if (v == QLatin1String("missing"))
                o.faults.battery = SimBattery::Missing;
            else if (v == QLatin1String("gauge-fault"))
                o.faults.battery = SimBattery::GaugeFault;
            else
                return bad();
        } else if (a == QLatin1String("--skew")) {
            // The name must match a configuration field or a LoRa field, so an unknown field name
            // fails the parse.
            if (!value(&o.faults.skew_field) ||
                (!find_config_field(o.faults.skew_field) && !find_lora_field(o.faults.skew_field)))
                return bad();
        } else if (a == QLatin1String("--config-v1-answer")) {
            o.faults.config_v1_answer = true;
        } else if (a == QLatin1String("--key-reads-zero")) {
            o.faults.lora_key_reads_zero = true;
        } else {
            // Any other argument, including a stray value, ends the parse with an error.
            return fail(QStringLiteral("unknown option: %1 (see --help)").arg(a));
        }
    }

    if (models.isEmpty())
        models.append(DeviceModel::HALVEK);
    // Fewer links than devices is allowed; more links than devices is refused.
    if (o.links.size() > models.size())
        return fail(
            QStringLiteral("--link given %1 times for %2 devices").arg(o.links.size()).arg(models.size()));
    // Devices take consecutive ports starting at port, so the last one must still fit: port 65534
    // with 3 devices would need 65536 and is refused. Port 0 and the terminal carrier skip this
    // check.
    if (o.serve.carrier == SimServeOptions::Carrier::Tcp && port != 0 && port + models.size() - 1 > 65535)
        return fail(QStringLiteral("--port %1 leaves no room for %2 devices").arg(port).arg(models.size()));
    o.serve.tcp_port = static_cast<quint16>(port);
    o.serve.temp_link = !no_link;
    // 8N1 framing spends 10 bits per byte, so 921600 baud becomes 92160 bytes per second.
    o.serve.bytes_per_s = baud / 10.0;
    int k = 0;
    for (DeviceModel m : models) {
        // Every device starts from the same base and differs only in model and seed; with seed 1
        // the devices get seeds 1, 7920, 15839 and so on.
        SimDeviceConfig c = base;
        c.model = m;
        // Two devices of one run differ even with one seed.
        c.seed = base.seed + static_cast<quint64>(k) * 7919u;
        o.devices.append(c);
        ++k;
    }
    *out = o;
    return true;
}

} // namespace tolvane
