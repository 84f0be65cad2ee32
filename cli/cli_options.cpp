/*
 * Parses the command line of tolvane-cli into a CliOptions and holds its usage text.
 * parse_cli_args makes one pass that takes options anywhere and gathers the command and its
 * positional words. It then reads the command from those words and checks which options fit that
 * command. Any problem throws UsageError through usage, so a CliOptions that is returned has
 * passed these checks. parse_integer, parse_truth and parse_tcp_target parse single values;
 * parse_integer also decides whether an argument starting with '-' is a negative number rather
 * than an option.
 */
#include "cli/cli_options.h"

namespace tolvane {

namespace {

// Largest clock value the device takes (seconds in 32 bits).
constexpr qint64 MAX_RTC = 0xFFFFFFFFLL;
// Upper bound of --cycles: a status is a snapshot, not a monitor.
constexpr qint64 MAX_CYCLES = 1000;

// Every parse error goes through here. Because it throws, callers need no return after a failed
// check.
[[noreturn]] void usage(const QString &text)
{
    throw UsageError(text);
}

// Takes the value of an option given as "--opt VALUE" or "--opt=VALUE".
QString take_value(const QStringList &args, int &i, const QString &name,
                   const std::optional<QString> &inline_value)
{
    // An inline "--opt=VALUE" wins. Otherwise the next argument is consumed by advancing the
    // caller's index, so the outer loop skips it: for "--port" "COM3", i moves from 0 to 1.
    if (inline_value)
        return *inline_value;
    // A value option given as the last argument is an error. The next argument is taken even if it
    // looks like an option, so "--port --json" names the port "--json".
    if (i + 1 >= args.size())
        usage(QStringLiteral("option %1 needs a value").arg(name));
    return args.at(++i);
}

} // namespace

std::optional<bool> parse_truth(const QString &text)
{
    // The match ignores case and surrounding spaces, so "TRUE" and " 1 " are accepted, while "yes"
    // gives nullopt.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1"))
        return true;
    if (t == QLatin1String("false") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<qint64> parse_integer(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Only ASCII digits pass, with one leading sign allowed when a digit follows. "-", "+", "1e3",
    // "0x10", "1 2" and non-ASCII digits are rejected before any conversion.
    for (qsizetype i = 0; i < t.size(); ++i) {
        const QChar c = t.at(i);
        if (c.isDigit() && c.unicode() < 128)
            continue;
        if (i == 0 && (c == QLatin1Char('-') || c == QLatin1Char('+')) && t.size() > 1)
            continue;
        return std::nullopt;
    }
    bool ok = false;
    // Conversion can still fail when the value exceeds qint64, for example "99999999999999999999",
    // which gives nullopt.
    const qint64 v = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

std::pair<QString, int> parse_tcp_target(const QString &text)
{
    QString host = text.trimmed();
    QString port_text;
    if (host.startsWith(QLatin1Char('['))) {
        const qsizetype close = host.indexOf(QLatin1Char(']'));
        // A bracketed host such as "[::1]:5760" gives host "::1" and port text "5760". Text after
        // the closing bracket must be empty or start with a colon.
        if (close < 0)
            usage(QStringLiteral("bad --tcp address: %1").arg(text));
        const QString rest = host.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                usage(QStringLiteral("bad --tcp address: %1").arg(text));
            port_text = rest.mid(1);
        }
        // The brackets are dropped; "[]" leaves an empty host, which is rejected below.
        host = host.mid(1, close - 1);
    } else if (host.count(QLatin1Char(':')) == 1) {
        // With exactly one colon, "name:80" splits into host "name" and port text "80".
        const qsizetype colon = host.indexOf(QLatin1Char(':'));
        port_text = host.mid(colon + 1);
        host = host.left(colon);
    } else if (host.count(QLatin1Char(':')) > 1) {
        // A bare IPv6 address: no port can be told apart from it.
    }
    if (host.isEmpty())
        usage(QStringLiteral("bad --tcp address: %1").arg(text));
    int port = CLI_DEFAULT_TCP_PORT;
    // A trailing colon, as in "name:" or "[::1]:", leaves empty port text and would otherwise fall
    // back to the default port, so it is rejected. This also rejects a bare address ending in a
    // colon such as "::".
    if (text.trimmed().endsWith(QLatin1Char(':')))
        usage(QStringLiteral("bad --tcp port in %1").arg(text));
    if (!port_text.isEmpty()) {
        const auto p = parse_integer(port_text);
        // parse_integer allows a sign, but a port may not carry one, and it must lie in 1..65535.
        if (!p || *p < 1 || *p > 65535 || port_text.startsWith(QLatin1Char('+')) ||
            port_text.startsWith(QLatin1Char('-')))
            usage(QStringLiteral("bad --tcp port in %1").arg(text));
        port = int(*p);
    }
    return {host, port};
}

CliOptions parse_cli_args(const QStringList &args)
{
    CliOptions o;
    // The *_given flags catch an option given twice and later check whether it fits the command.
    // format_text waits until the command is known, because its allowed values depend on it.
    bool port_given = false;
    bool kind_given = false;
    bool tcp_given = false;
    bool cycles_given = false;
    bool output_given = false;
    bool board_given = false;
    bool format_given = false;
    bool align_given = false;
    bool sim_given = false;
    QString format_text;
    QStringList words; // the command and its positional arguments

    for (int i = 0; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        // "--" ends option parsing: each remaining argument is a positional word, even one
        // starting with '-'.
        if (arg == QLatin1String("--")) {
            for (++i; i < args.size(); ++i)
                words << args.at(i);
            break;
        }
        // An argument is positional if it does not start with '-', is a lone "-", or parses as an
        // integer. So "download -5" reaches the command and fails as "bad flight id: -5".
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-") || parse_integer(arg)) {
            words << arg;
            continue;
        }
        QString name = arg;
        std::optional<QString> inline_value;
        // Only long options accept "=VALUE". "-o=x" stays the name "-o=x" and is reported as
        // unknown.
        if (arg.startsWith(QLatin1String("--"))) {
            const qsizetype eq = arg.indexOf(QLatin1Char('='));
            if (eq > 0) {
                name = arg.left(eq);
                inline_value = arg.mid(eq + 1);
            }
        }
        // Flag options reject an inline value, so "--json=1" is an error rather than being
        // ignored.
        auto no_value = [&] {
            if (inline_value)
                usage(QStringLiteral("option %1 takes no value").arg(name));
        };
        if (name == QLatin1String("-h") || name == QLatin1String("--help")) {
            no_value();
            o.help = true;
        } else if (name == QLatin1String("--json")) {
            no_value();
            o.json = true;
        } else if (name == QLatin1String("--port")) {
            if (port_given)
                usage(QStringLiteral("--port given twice"));
            port_given = true;
            o.serial_port = take_value(args, i, name, inline_value);
            // "--port=" gives an empty value, which is refused here.
            if (o.serial_port.isEmpty())
                usage(QStringLiteral("--port needs a port name"));
        } else if (name == QLatin1String("--kind")) {
            if (kind_given)
                usage(QStringLiteral("--kind given twice"));
            kind_given = true;
            o.kind = take_value(args, i, name, inline_value);
            // The match is exact and case-sensitive: "USB" is refused.
            if (o.kind != QLatin1String("usb") && o.kind != QLatin1String("bt"))
                usage(QStringLiteral("--kind must be usb or bt, not %1").arg(o.kind));
        } else if (name == QLatin1String("--tcp")) {
            if (tcp_given)
                usage(QStringLiteral("--tcp given twice"));
            tcp_given = true;
            const auto [host, port] = parse_tcp_target(take_value(args, i, name, inline_value));
            o.tcp_host = host;
            o.tcp_port = port;
        } else if (name == QLatin1String("--cycles")) {
            if (cycles_given)
                usage(QStringLiteral("--cycles given twice"));
            cycles_given = true;
            const QString v = take_value(args, i, name, inline_value);
            const auto n = parse_integer(v);
            // The count must be a whole number from 1 to MAX_CYCLES; "0", "1001" and "2.5" are
            // refused.
            if (!n || *n < 1 || *n > MAX_CYCLES)
                usage(QStringLiteral("--cycles needs a whole number from 1 to %1, not %2")
                          .arg(MAX_CYCLES)
                          .arg(v));
            o.cycles = int(*n);
        } else if (name == QLatin1String("-o") || name == QLatin1String("--output")) {
            if (output_given)
                usage(QStringLiteral("-o given twice"));
            output_given = true;
            o.output_file = take_value(args, i, name, inline_value);
            if (o.output_file.isEmpty())
                usage(QStringLiteral("-o needs a file name"));
        } else if (name == QLatin1String("--archive")) {
            no_value();
            o.archive = true;
        } else if (name == QLatin1String("--board")) {
            if (board_given)
                usage(QStringLiteral("--board given twice"));
            board_given = true;
            const QString v = take_value(args, i, name, inline_value);
            const auto serial = parse_integer(v);
            // A negative serial fails the range check. A '+' sign is refused separately, since
            // parse_integer would accept "+7".
            if (!serial || *serial < 0 || *serial > MAX_BOARD_SERIAL ||
                v.trimmed().startsWith(QLatin1Char('+')))
                usage(QStringLiteral("--board needs a serial from 0 to %1, not %2")
                          .arg(MAX_BOARD_SERIAL)
                          .arg(v));
            o.board_serial = *serial;
        } else if (name == QLatin1String("--format")) {
            if (format_given)
                usage(QStringLiteral("--format given twice"));
            format_given = true;
            // The text is stored unchecked here and validated once the command is known.
            format_text = take_value(args, i, name, inline_value);
        } else if (name == QLatin1String("--align")) {
            if (align_given)
                usage(QStringLiteral("--align given twice"));
            align_given = true;
            const QString v = take_value(args, i, name, inline_value);
            const std::optional<CompareAlign> align = compare_align_from_name(v);
            if (!align)
                usage(QStringLiteral("--align must be liftoff or apogee, not %1").arg(v));
            o.compare_align = *align;
        } else if (name == QLatin1String("--sim")) {
            if (sim_given)
                usage(QStringLiteral("--sim given twice"));
            sim_given = true;
            o.simulation_file = take_value(args, i, name, inline_value);
            if (o.simulation_file.isEmpty())
                usage(QStringLiteral("--sim needs a file name"));
        } else {
            // The whole argument is echoed, including any "=VALUE".
            usage(QStringLiteral("unknown option: %1").arg(arg));
        }
    }

    // --help skips every check after the loop, but errors found during the loop, such as unknown
    // or repeated options, have already thrown.
    if (o.help)
        return o;
    if (words.isEmpty())
        usage(QStringLiteral("no command given (try --help)"));
    // --port and --tcp cannot be combined, and --kind is accepted only together with --port.
    if (port_given && tcp_given)
        usage(QStringLiteral("--port and --tcp cannot be used together"));
    if (kind_given && !port_given)
        usage(QStringLiteral("--kind applies to --port only"));

    const QString cmd = words.takeFirst();
    // Takes the word after config, lora or rtc, which must be "get" or "set".
    auto expect_sub = [&](const QString &group) -> QString {
        if (words.isEmpty())
            usage(QStringLiteral("%1 needs get or set").arg(group));
        const QString sub = words.takeFirst();
        if (sub != QLatin1String("get") && sub != QLatin1String("set"))
            usage(QStringLiteral("%1 needs get or set, not %2").arg(group, sub));
        return sub;
    };
    auto no_more = [&] {
        if (!words.isEmpty())
            usage(QStringLiteral("unexpected argument: %1").arg(words.first()));
    };
    // Consumes every remaining word as KEY=VALUE, split at the first '=' with key and value
    // trimmed. "a=1=2" gives key "a" and value "1=2", and "mode=" gives an empty value. "=5" is
    // refused, and so is a key repeated after trimming.
    auto take_assignments = [&] {
        if (words.isEmpty())
            usage(QStringLiteral("%1 set needs at least one KEY=VALUE").arg(cmd));
        QStringList seen;
        for (const QString &w : std::as_const(words)) {
            const qsizetype eq = w.indexOf(QLatin1Char('='));
            if (eq <= 0)
                usage(QStringLiteral("expected KEY=VALUE, not %1").arg(w));
            const QString key = w.left(eq).trimmed();
            if (seen.contains(key))
                usage(QStringLiteral("key given twice: %1").arg(key));
            seen << key;
            o.assignments.append({key, w.mid(eq + 1).trimmed()});
        }
        words.clear();
    };

    if (cmd == QLatin1String("ports")) {
        o.command = CliCommand::Ports;
    } else if (cmd == QLatin1String("info")) {
        o.command = CliCommand::Info;
    } else if (cmd == QLatin1String("status")) {
        o.command = CliCommand::Status;
    } else if (cmd == QLatin1String("config") || cmd == QLatin1String("lora")) {
        const bool config = cmd == QLatin1String("config");
        if (expect_sub(cmd) == QLatin1String("get")) {
            o.command = config ? CliCommand::ConfigGet : CliCommand::LoraGet;
        } else {
            o.command = config ? CliCommand::ConfigSet : CliCommand::LoraSet;
            take_assignments();
        }
    } else if (cmd == QLatin1String("rtc")) {
        if (expect_sub(cmd) == QLatin1String("get")) {
            o.command = CliCommand::RtcGet;
        } else {
            o.command = CliCommand::RtcSet;
            if (words.isEmpty())
                usage(QStringLiteral("rtc set needs a Unix time or now"));
            const QString v = words.takeFirst();
            // "now" leaves rtc_time untouched. A number must lie in 0..MAX_RTC, the 32-bit clock
            // range.
            if (v != QLatin1String("now")) {
                const auto t = parse_integer(v);
                if (!t || *t < 0 || *t > MAX_RTC)
                    usage(QStringLiteral("rtc set needs a Unix time from 0 to %1 or now, not %2")
                              .arg(MAX_RTC)
                              .arg(v));
                o.rtc_time = *t;
            }
        }
    } else if (cmd == QLatin1String("flights")) {
        o.command = CliCommand::Flights;
    } else if (cmd == QLatin1String("download")) {
        o.command = CliCommand::Download;
        if (words.isEmpty())
            usage(QStringLiteral("download needs a flight id"));
        const QString v = words.takeFirst();
        const auto id = parse_integer(v);
        // The id must be a whole number from 0 to MAX_FLIGHT_ID.
        if (!id || *id < 0 || *id > MAX_FLIGHT_ID)
            usage(QStringLiteral("bad flight id: %1").arg(v));
        o.flight_id = *id;
    } else if (cmd == QLatin1String("archive")) {
        if (words.isEmpty())
            usage(QStringLiteral("archive needs list, show, export or delete (or compare)"));
        const QString sub = words.takeFirst();
        if (sub == QLatin1String("list")) {
            o.command = CliCommand::ArchiveList;
        } else if (sub == QLatin1String("compare")) {
            o.command = CliCommand::ArchiveCompare;
            o.compare_keys = words;
            words.clear();
            // --sim counts as one flight. Since all options were read in the loop, sim_given is
            // already known here, so two keys plus --sim make 3. At least one key is required even
            // when --sim is given.
            const qsizetype flights = o.compare_keys.size() + (sim_given ? 1 : 0);
            if (o.compare_keys.isEmpty() || flights < FlightComparison::MIN_FLIGHTS ||
                flights > FlightComparison::MAX_FLIGHTS)
                usage(QStringLiteral("archive compare needs %1 to %2 flights: record keys, and a simulation "
                                     "with --sim (%3 given)")
                          .arg(FlightComparison::MIN_FLIGHTS)
                          .arg(FlightComparison::MAX_FLIGHTS)
                          .arg(flights));
        } else if (sub == QLatin1String("show") || sub == QLatin1String("export") ||
                   sub == QLatin1String("delete")) {
            o.command = sub == QLatin1String("show")     ? CliCommand::ArchiveShow
                        : sub == QLatin1String("export") ? CliCommand::ArchiveExport
                                                         : CliCommand::ArchiveDelete;
            if (words.isEmpty())
                usage(QStringLiteral("archive %1 needs a record key").arg(sub));
            // Only one key is taken; any further word fails in no_more below.
            o.archive_key = words.takeFirst();
        } else {
            usage(QStringLiteral("archive needs list, show, export or delete (or compare), not %1").arg(sub));
        }
    } else {
        usage(QStringLiteral("unknown command: %1").arg(cmd));
    }
    // Leftover words fail every command, so "ports extra" is an error.
    no_more();

    // Options that fit only some commands are refused here, once the command is known. The order
    // of these checks decides which message appears when several apply.
    if (cycles_given && o.command != CliCommand::Status)
        usage(QStringLiteral("--cycles applies to status only"));
    if (output_given && o.command != CliCommand::Download && o.command != CliCommand::ArchiveExport)
        usage(QStringLiteral("-o applies to download and archive export only"));
    if (o.archive && o.command != CliCommand::Download)
        usage(QStringLiteral("--archive applies to download only"));
    if (board_given && o.command != CliCommand::ArchiveList)
        usage(QStringLiteral("--board applies to archive list only"));
    if ((align_given || sim_given) && o.command != CliCommand::ArchiveCompare)
        usage(align_given ? QStringLiteral("--align applies to archive compare only")
                          : QStringLiteral("--sim applies to archive compare only"));
    // Export requires --format with one of csv, json, kml or gpx.
    if (o.command == CliCommand::ArchiveExport) {
        if (!format_given)
            usage(QStringLiteral("archive export needs --format csv|json|kml|gpx"));
        const std::optional<ExportFormat> format = export_format_from_name(format_text);
        if (!format)
            usage(QStringLiteral("--format must be csv, json, kml or gpx, not %1").arg(format_text));
        o.export_format = *format;
    } else if (o.command == CliCommand::ArchiveCompare) {
        // --format json is --json; --json with --format text contradicts itself.
        if (format_given) {
            if (format_text != QLatin1String("text") && format_text != QLatin1String("json"))
                usage(QStringLiteral("--format must be text or json, not %1").arg(format_text));
            const bool json = format_text == QLatin1String("json");
            // "--json --format json" is accepted, and "--format json" alone turns JSON output on;
            // only --json with --format text is refused.
            if (o.json && !json)
                usage(QStringLiteral("--json and --format text cannot be used together"));
            o.json = json;
        }
    } else if (format_given) {
        usage(QStringLiteral("--format applies to archive export and archive compare only"));
    }
    if (o.command == CliCommand::ArchiveExport && !output_given)
        usage(QStringLiteral("archive export needs -o FILE"));
    // Archive commands refuse --port and --tcp, and commands that need a device require one of
    // them.
    if (o.is_archive_command() && (port_given || tcp_given))
        usage(QStringLiteral("archive commands use no device: drop --port and --tcp"));
    if (o.needs_connection() && !port_given && !tcp_given)
        usage(QStringLiteral("this command needs --port NAME or --tcp HOST[:PORT]"));
    return o;
}

QString cli_usage()
{
    // The text states the default port, the 2-to-4 flight range and the exit codes as literals, so
    // it has to be edited along with CLI_DEFAULT_TCP_PORT, FlightComparison's limits and the EXIT_
    // values.
    return QStringLiteral(
        "Usage: tolvane-cli [--port NAME [--kind usb|bt] | --tcp HOST[:PORT]] [--json] COMMAND [ARGS]\n"
        "\n"
        "Commands:\n"
        "  ports                   list serial ports (no connection): name, description, kind\n"
        "  info                    identity and connection of the device\n"
        "  status [--cycles N]     after N polling cycles (default 1): flight state, storage, sensors,\n"
        "                          GNSS, battery, packet loss, readiness\n"
        "  config get              the configuration as the connection's start-up read it\n"
        "  config set KEY=VALUE... verified write of the configuration with these keys replaced\n"
        "  lora get                the LoRa parameters\n"
        "  lora set KEY=VALUE...   verified write of the LoRa parameters with these keys replaced\n"
        "  rtc get                 the device clock\n"
        "  rtc set UNIX|now        set the device clock, then read it back\n"
        "  flights                 the stored flights\n"
        "  download ID [-o FILE] [--archive]\n"
        "                          download a flight; the decoded series as JSON to FILE or standard "
        "output;\n"
        "                          --archive also stores it in the local flight archive;\n"
        "                          records lost on the way are counted (\"integrity\") and named on\n"
        "                          standard error, and the exit status stays 0\n"
        "\n"
        "Local flight archive (no device):\n"
        "  archive list [--board SERIAL]          archived records, newest download first\n"
        "  archive show KEY                       one record: fields, metrics, events\n"
        "  archive export KEY --format csv|json|kml|gpx -o FILE\n"
        "                                         the record as the application exports it;\n"
        "                                         csv writes one table per file: the samples in FILE,\n"
        "                                         NAME-slow.csv and NAME-events.csv beside it\n"
        "  archive delete KEY                     delete the record's file\n"
        "  archive compare KEY [KEY [KEY [KEY]]] [--align liftoff|apogee] [--sim FILE] [--format text|json]\n"
        "                                         2 to 4 flights side by side (the simulation counts):\n"
        "                                         each flight's aligned moment, metrics and their\n"
        "                                         differences to the first flight\n"
        "\n"
        "--tcp without a port uses 5760. Truth values accept true/false/1/0.\n"
        "Exit status: 0 success, 1 usage error, 2 device not reached, refused or not identified,\n"
        "3 operation failed.\n");
}

} // namespace tolvane
