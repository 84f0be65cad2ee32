#pragma once

// Command line of tolvane-cli:
//
//   tolvane-cli [--port NAME [--kind usb|bt] | --tcp HOST[:PORT]] [--json] COMMAND [ARGS]
//
// parse_cli_args() turns the arguments into CliOptions or throws UsageError
// with a one-line reason. Only the shape and the syntax of the values are
// checked here; whether a key exists on the connected device and whether a
// value fits its field is decided once the device is known.

#include "records/flight_comparison.h"
#include "records/flight_export.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>
#include <utility>

namespace tolvane {

// Exit statuses of the tool.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_USAGE = 1;
inline constexpr int EXIT_UNREACHABLE = 2;
inline constexpr int EXIT_FAILED = 3;

// Port of the device protocol over TCP when --tcp names none.
inline constexpr int CLI_DEFAULT_TCP_PORT = 5760;

class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString &text) : std::runtime_error(text.toStdString()), _text(text) {}
    const QString &text() const { return _text; }

private:
    QString _text;
};

enum class CliCommand {
    Ports,
    Info,
    Status,
    ConfigGet,
    ConfigSet,
    LoraGet,
    LoraSet,
    RtcGet,
    RtcSet,
    Flights,
    Download,
    ArchiveList,
    ArchiveShow,
    ArchiveExport,
    ArchiveDelete,
    ArchiveCompare
};

struct CliOptions {
    bool help = false;

    // Carrier: exactly one of serial_port / tcp_host for a connection command.
    QString serial_port;
    QString kind = QStringLiteral("usb");
    QString tcp_host;
    int tcp_port = CLI_DEFAULT_TCP_PORT;
    bool json = false;

    CliCommand command = CliCommand::Ports;
    // status
    int cycles = 1;
    // config set, lora set: KEY=VALUE in the order given (value text unparsed)
    QList<std::pair<QString, QString>> assignments;
    // rtc set: a Unix time, or nullopt for "now" (taken when the job is queued)
    std::optional<qint64> rtc_time;
    // download
    qint64 flight_id = 0;
    QString output_file;  // download, archive export
    bool archive = false; // download --archive
    // archive list --board
    std::optional<qint64> board_serial;
    // archive show, export, delete
    QString archive_key;
    ExportFormat export_format = ExportFormat::Csv;
    // archive compare: 1 to 4 keys in the order given (with --sim, 2 to 4
    // flights in all), the moment they are aligned on, a simulation file
    QStringList compare_keys;
    CompareAlign compare_align = CompareAlign::Liftoff;
    QString simulation_file;

    bool is_archive_command() const
    {
        return command == CliCommand::ArchiveList || command == CliCommand::ArchiveShow ||
               command == CliCommand::ArchiveExport || command == CliCommand::ArchiveDelete ||
               command == CliCommand::ArchiveCompare;
    }
    bool needs_connection() const { return command != CliCommand::Ports && !is_archive_command(); }
    bool uses_tcp() const { return !tcp_host.isEmpty(); }
};

// Parses the arguments without the program name. Throws UsageError.
CliOptions parse_cli_args(const QStringList &args);

// Splits "HOST[:PORT]" ("[v6]:PORT" for an IPv6 address). Throws UsageError.
std::pair<QString, int> parse_tcp_target(const QString &text);

// A truth value as the tool accepts it: true/false/1/0 (any letter case).
std::optional<bool> parse_truth(const QString &text);

// A decimal integer (optional sign); nullopt for anything else.
std::optional<qint64> parse_integer(const QString &text);

// The usage text printed for --help.
QString cli_usage();

} // namespace tolvane
