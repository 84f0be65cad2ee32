// tolvane-cli against simulated devices served in this process over a
// pseudo-terminal (or TCP). One run of the real executable per command
// checks the whole contract: exit status, standard output, standard error.
// The other cases drive the tool's runner in this process, with the
// service's waits shortened wherever the wait itself is not under test.

#include "cli/cli_options.h"
#include "cli/cli_runner.h"
#include "records/flight_archive.h"
#include "records/flight_export.h"
#include "sim/sim_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace tolvane;
using namespace Qt::StringLiterals;
using Json = nlohmann::ordered_json;

namespace {

// Checks the command-line tool's observable behaviour against simulated boards started per test by
// SimServer, either over a pseudo-terminal path or a local TCP port. Helpers run the tool two
// ways: run_cli launches the built executable in a child process, and run_runner drives CliRunner
// inside this process and captures its two streams in memory. Both return a CliResult, which the
// tests check by exit code, by a one-line standard error, and by the key order of the parsed JSON,
// since ordered_json keeps the order the tool printed. Settings shared by child processes live in
// one temporary config folder, and tests that change the stored clock option restore it.
struct CliResult {
    // Stays -1 when the process did not start, ran past its wait, crashed, or when the runner did
    // not finish in time, so no real exit status can match it by accident.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

// The settings store of the child processes: a folder of the test's own, so
// that no run reads or writes the user's preferences.
QTemporaryDir &config_home()
{
    // A function-local static, so the folder is created on first use and shared by every child run
    // for the whole test binary; initTestCase checks it is valid.
    static QTemporaryDir dir;
    return dir;
}

void set_stored_pc_sync(bool on)
{
    // The subfolder must exist before the file can be opened for writing; mkpath does nothing if
    // it is already there.
    QDir(config_home().path()).mkpath(u"Ostrik"_s);
    QFile file(config_home().filePath(u"Ostrik/Tolvane.conf"_s));
    // Truncate replaces any earlier setting, so the file always holds exactly one group with one
    // key; a failed open ends the calling test through QVERIFY.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(on ? "[clock]\npc_sync_on_connect=true\n" : "[clock]\npc_sync_on_connect=false\n");
}

// Runs the real executable.
CliResult run_cli(const QStringList &args, QProcessEnvironment env = QProcessEnvironment::systemEnvironment())
{
    // XDG_CONFIG_HOME is where Qt settings look on Linux, so pointing it at the test folder makes
    // the child read the file written by set_stored_pc_sync.
    env.insert(u"XDG_CONFIG_HOME"_s, config_home().path());
    QProcess p;
    p.setProgram(QStringLiteral(TOLVANE_CLI_PATH));
    p.setArguments(args);
    p.setProcessEnvironment(env);
    p.start();
    CliResult r;
    // Returns code -1 with empty output if the program cannot be launched within 30 s.
    if (!p.waitForStarted(30000))
        return r;
    // A run longer than 180 s is killed and reported as code -1; the short second wait lets the
    // kill finish before the QProcess is destroyed.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // A crash counts as -1 rather than whatever exitCode() holds, which has no meaning for an
    // abnormal exit.
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

DeviceService::Timing quick_timing()
{
    DeviceService::Timing t;
    // Much shorter than the service defaults so failure cases finish quickly; download_failures
    // relies on stream_timeout (0.8) being shorter than its 2000 ms stall.
    t.request_timeout = 0.3;
    t.stream_timeout = 0.8;
    t.settle_initial = 0.02;
    t.settle_step = 0.005;
    t.identify_retry_wait = 0.05;
    t.poll_interval = 0.05;
    return t;
}

// Runs the tool's runner in this process, as main() does, with shortened
// waits; the clock is set at connection unless said otherwise.
CliResult run_runner(const QStringList &args, bool sync_clock = true)
{
    CliResult r;
    CliOptions options;
    // A usage error is turned into the same result the executable gives: EXIT_USAGE, nothing on
    // standard output, and the message plus one newline on standard error, which keeps one_line
    // true.
    try {
        options = parse_cli_args(args);
    } catch (const UsageError &e) {
        r.code = EXIT_USAGE;
        r.err = e.text().toUtf8() + '\n';
        return r;
    }
    char *out_buf = nullptr;
    char *err_buf = nullptr;
    size_t out_len = 0;
    size_t err_len = 0;
    // open_memstream gives real FILE streams whose bytes collect in growing heap buffers, so the
    // runner writes exactly as it would to the terminal and the test reads what it wrote.
    FILE *out = open_memstream(&out_buf, &out_len);
    FILE *err = open_memstream(&err_buf, &err_len);
    {
        // The runner lives in its own block so it is destroyed before the streams it was handed
        // are closed.
        CliRunner runner(options, out, err);
        runner.set_service_timing(quick_timing());
        CliRunner::Limits limits;
        // Limits in milliseconds for each phase; the overall 60 s wait below is larger than the
        // connect and operation limits, so those limits, not the wait, should end a stuck run.
        limits.connect_ms = 15000;
        limits.operation_ms = 15000;
        limits.per_cycle_ms = 2000;
        limits.download_ms = 30000;
        runner.set_limits(limits);
        ConnectionOptions connection;
        connection.sync_clock = sync_clock;
        runner.set_connection_options(connection);
        // With this off, the test ends the run itself by polling finished() inside the event loop.
        runner.set_exit_on_finish(false);
        runner.start();
        // qWaitFor keeps processing events while it polls; if the runner is still busy after 60 s,
        // code stays -1.
        if (QTest::qWaitFor([&] { return runner.finished(); }, 60000))
            r.code = runner.exit_code();
    }
    // Buffers and lengths are only final after fclose, so both streams are closed before the bytes
    // are copied, and the buffers are then freed with free as open_memstream requires.
    std::fclose(out);
    std::fclose(err);
    r.out = QByteArray(out_buf, qsizetype(out_len));
    r.err = QByteArray(err_buf, qsizetype(err_len));
    std::free(out_buf);
    std::free(err_buf);
    return r;
}

// Keys come back in the order they appear in the text, because ordered_json keeps insertion order;
// comparing these vectors therefore checks both the field names and their order.
std::vector<std::string> keys_of(const Json &obj)
{
    std::vector<std::string> keys;
    for (const auto &[k, v] : obj.items())
        keys.push_back(k);
    return keys;
}

Json parse(const QByteArray &text)
{
    // Throws on malformed text, which fails the test with an exception rather than a false
    // comparison.
    return Json::parse(text.constData(), text.constData() + text.size());
}

// Failure message for assertions: exit code, all of standard error, and only the first 400 bytes
// of standard output so a large download does not flood the log.
QString describe(const CliResult &r)
{
    return u"exit %1, stderr: %2, stdout: %3"_s.arg(r.code).arg(QString::fromUtf8(r.err),
                                                                QString::fromUtf8(r.out.left(400)));
}

// The one-line reason of a failed run.
bool one_line(const QByteArray &err)
{
    // True only for exactly one newline at the very end and some visible text: "no port\n" passes,
    // while "a\nb\n", "a" with no newline, and "\n" alone all fail.
    return !err.trimmed().isEmpty() && err.endsWith('\n') && err.count('\n') == 1;
}

QStringList on_port(const SimServer &sim, const QStringList &rest)
{
    // Puts the target option first, so rest can hold the global options and the command in any
    // order the parser accepts.
    return QStringList{u"--port"_s, sim.port_path()} + rest;
}

// Expected info fields in printed order; the same list holds for a device without a signature,
// where sig_serial is present but null.
const std::vector<std::string> INFO_KEYS = {
    "model",         "model_name",      "device_id",         "hw_rev",     "fw_version",
    "proto_version", "flight_count",    "sig_serial",        "sig_status", "sig_valid",
    "bat_present",   "bat_determinate", "bat_config_locked", "transport",  "port"};
// The configuration keys a protocol-1 device reports, in order; protocol 2 appends
// CONFIG_V2_EXTRA, giving 15 keys in all.
const std::vector<std::string> CONFIG_V1_KEYS = {
    "apogee_min_time", "main_deploy_altitude", "telemetry_interval", "gnss_mode",
    "charge_mode",     "led_brightness",       "buzzer_volume",      "flight_id"};
const std::vector<std::string> CONFIG_V2_EXTRA = {
    "deploy_mode",   "apogee_channel_open_ms", "main_channel_open_ms", "safety_altitude_m",
    "comms_enabled", "gnss_time_sync",         "battery_capacity_mah"};
// The radio parameter keys in printed order; both the get and set commands print exactly this
// list.
const std::vector<std::string> LORA_KEYS = {
    "addr_high", "addr_low",  "net_id",     "uart_baud",      "uart_parity",  "air_data_rate", "tx_power",
    "channel",   "rssi_byte", "fixed_mode", "ambient_rssi",   "subpacket",    "crypt_key",     "wor_role",
    "wor_cycle", "relay",     "lbt",        "dest_addr_high", "dest_addr_low"};

} // namespace

class TestCli : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void usage_errors_data();
    void usage_errors();
    void tcp_target();

    // One run of the executable per command.
    void ports();
    void info();
    void status();
    void config_get();
    void config_set();
    void lora_get();
    void lora_set();
    void rtc_get_follows_the_settings_store();
    void rtc_set();
    void flights();
    void download();
    void download_into_archive();
    void refused_device();

    // The runner in this process.
    void info_forms();
    void config_get_version_1();
    void config_set_failures_data();
    void config_set_failures();
    void lora_set_failures();
    void rtc_follows_the_clock_option_data();
    void rtc_follows_the_clock_option();
    void rtc_set_now();
    void download_to_file();
    void download_failures_data();
    void download_failures();
    void silent_reads_data();
    void silent_reads();
    void unreachable_data();
    void unreachable();
};

void TestCli::initTestCase()
{
    // Every executable test depends on the path given at build time, so a missing file stops the
    // whole run here with the path as the message.
    QVERIFY2(QFileInfo::exists(QStringLiteral(TOLVANE_CLI_PATH)), TOLVANE_CLI_PATH);
    QVERIFY(config_home().isValid());
    // Children read the clock setting from the store, so the default is clock sync on; the one
    // test that turns it off turns it back on afterwards.
    set_stored_pc_sync(true);
}

// ---- Arguments ---------------------------------------------------------------

void TestCli::usage_errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason");
    // A real device path is never opened, because every row fails during argument parsing before
    // any connection is made.
    const QStringList port{u"--port"_s, u"/dev/null"_s};
    QTest::newRow("no command") << QStringList{} << u"no command"_s;
    QTest::newRow("unknown command") << (port + QStringList{u"reboot"_s}) << u"unknown command: reboot"_s;
    QTest::newRow("unknown option") << QStringList{u"--verbose"_s, u"ports"_s}
                                    << u"unknown option: --verbose"_s;
    QTest::newRow("no carrier") << QStringList{u"info"_s} << u"--port NAME or --tcp"_s;
    QTest::newRow("both carriers") << (port + QStringList{u"--tcp"_s, u"host"_s, u"info"_s}) << u"together"_s;
    QTest::newRow("kind without port")
        << QStringList{u"--kind"_s, u"bt"_s, u"--tcp"_s, u"h"_s, u"info"_s} << u"--kind"_s;
    QTest::newRow("bad kind") << (port + QStringList{u"--kind"_s, u"wifi"_s, u"info"_s}) << u"usb or bt"_s;
    // 70000 is above 65535, the largest TCP port number.
    QTest::newRow("bad tcp port") << QStringList{u"--tcp"_s, u"host:70000"_s, u"info"_s} << u"port"_s;
    QTest::newRow("config without get/set") << (port + QStringList{u"config"_s}) << u"get or set"_s;
    QTest::newRow("config set nothing") << (port + QStringList{u"config"_s, u"set"_s}) << u"KEY=VALUE"_s;
    QTest::newRow("unknown key") << (port + QStringList{u"config"_s, u"set"_s, u"warp=9"_s})
                                 << u"unknown key: warp"_s;
    QTest::newRow("read-only key") << (port + QStringList{u"config"_s, u"set"_s, u"flight_id=3"_s})
                                   << u"flight_id"_s;
    QTest::newRow("bad truth value") << (port + QStringList{u"config"_s, u"set"_s, u"comms_enabled=yes"_s})
                                     << u"comms_enabled"_s;
    QTest::newRow("bad number") << (port + QStringList{u"lora"_s, u"set"_s, u"channel=1.5"_s})
                                << u"channel"_s;
    QTest::newRow("lora key unknown")
        << (port + QStringList{u"lora"_s, u"set"_s, u"led_brightness=1"_s}) << u"led_brightness"_s;
    QTest::newRow("rtc set bad") << (port + QStringList{u"rtc"_s, u"set"_s, u"yesterday"_s})
                                 << u"yesterday"_s;
    QTest::newRow("download no id") << (port + QStringList{u"download"_s}) << u"flight id"_s;
    QTest::newRow("download bad id") << (port + QStringList{u"download"_s, u"x1"_s}) << u"x1"_s;
    // Archive commands work without a device, so these rows omit the port; the "archive with
    // device" row shows that giving one is itself a usage error.
    const QStringList no_port;
    QTest::newRow("archive without sub") << QStringList{u"archive"_s} << u"list, show, export or delete"_s;
    QTest::newRow("archive unknown sub") << QStringList{u"archive"_s, u"purge"_s} << u"purge"_s;
    QTest::newRow("archive show no key") << QStringList{u"archive"_s, u"show"_s} << u"record key"_s;
    QTest::newRow("archive with device") << (port + QStringList{u"archive"_s, u"list"_s}) << u"--port"_s;
    QTest::newRow("export without format")
        << QStringList{u"archive"_s, u"export"_s, u"0001-000001-1"_s, u"-o"_s, u"x"_s} << u"--format"_s;
    QTest::newRow("export bad format")
        << QStringList{u"archive"_s, u"export"_s, u"0001-000001-1"_s, u"--format"_s, u"shp"_s,
                       u"-o"_s,      u"x"_s}
        << u"shp"_s;
    QTest::newRow("export without file")
        << QStringList{u"archive"_s, u"export"_s, u"0001-000001-1"_s, u"--format"_s, u"csv"_s}
        << u"-o FILE"_s;
    QTest::newRow("board on show") << QStringList{u"archive"_s, u"show"_s, u"k"_s, u"--board"_s, u"1"_s}
                                   << u"--board"_s;
    // 4294967296 is 2^32, one beyond what an unsigned 32-bit value holds.
    QTest::newRow("bad board") << QStringList{u"archive"_s, u"list"_s, u"--board"_s, u"4294967296"_s}
                               << u"4294967296"_s;
    QTest::newRow("archive flag on flights")
        << (port + QStringList{u"flights"_s, u"--archive"_s}) << u"--archive"_s;
    QTest::newRow("cycles on info") << (port + QStringList{u"--cycles"_s, u"2"_s, u"info"_s})
                                    << u"--cycles"_s;
    // Zero cycles is rejected just like --cycles on a command that takes none.
    QTest::newRow("cycles zero") << (port + QStringList{u"status"_s, u"--cycles"_s, u"0"_s}) << u"--cycles"_s;
    QTest::newRow("extra argument") << (port + QStringList{u"info"_s, u"now"_s})
                                    << u"unexpected argument: now"_s;
}

// The executable, since the exit status and the one line are the contract;
// nothing is connected, so these runs are quick.
void TestCli::usage_errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    const CliResult r = run_cli(args);
    // Every row shares the same contract: the usage exit code, nothing on standard output, and
    // exactly one line of reason that contains the row's expected text.
    QVERIFY2(r.code == EXIT_USAGE, qPrintable(describe(r)));
    QVERIFY(r.out.isEmpty());
    QVERIFY2(one_line(r.err), r.err.constData());
    QVERIFY2(QString::fromUtf8(r.err).contains(reason), r.err.constData());
}

void TestCli::tcp_target()
{
    // Without a port part the default 5760 is used, and brackets around an IPv6 address are
    // removed, both with and without a port.
    QCOMPARE(parse_tcp_target(u"10.0.0.7"_s), std::make_pair(u"10.0.0.7"_s, 5760));
    QCOMPARE(parse_tcp_target(u"gs.local:6000"_s), std::make_pair(u"gs.local"_s, 6000));
    QCOMPARE(parse_tcp_target(u"[::1]:7000"_s), std::make_pair(u"::1"_s, 7000));
    QCOMPARE(parse_tcp_target(u"[::1]"_s), std::make_pair(u"::1"_s, 5760));
    // An empty port, an empty host and port 0 are each rejected with UsageError rather than
    // falling back to the default.
    QVERIFY_THROWS_EXCEPTION(UsageError, parse_tcp_target(u"host:"_s));
    QVERIFY_THROWS_EXCEPTION(UsageError, parse_tcp_target(u":5760"_s));
    QVERIFY_THROWS_EXCEPTION(UsageError, parse_tcp_target(u"host:0"_s));

    // Only parsing is tested, so an unreachable host name is fine; assignments are kept as raw
    // strings in command-line order, and their keys are not checked against any device here.
    const CliOptions o =
        parse_cli_args({u"--tcp"_s, u"gs"_s, u"--json"_s, u"config"_s, u"set"_s, u"a=1"_s, u"b=true"_s});
    QCOMPARE(o.tcp_port, 5760);
    QVERIFY(o.json);
    QCOMPARE(o.command, CliCommand::ConfigSet);
    QCOMPARE(o.assignments.size(), 2);
    QCOMPARE(o.assignments.at(1).second, u"true"_s);
}

// ---- One run of the executable per command -------------------------------------

void TestCli::ports()
{
    auto sim = SimServer::start_pty();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The extra-ports variable adds the pseudo-terminal to the listing; without it the simulated
    // port would not be enumerated and found would stay false.
    env.insert(u"TOLVANE_EXTRA_PORTS"_s, sim->port_path());

    const CliResult r = run_cli({u"--json"_s, u"ports"_s}, env);
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json doc = parse(r.out);
    QVERIFY(doc.is_array());
    bool found = false;
    for (const Json &p : doc) {
        // Every entry, the simulated one and any real port on the machine, must have exactly these
        // three keys in this order.
        QCOMPARE(keys_of(p), (std::vector<std::string>{"name", "description", "kind"}));
        if (p["name"] == sim->port_path().toStdString()) {
            found = true;
            QCOMPARE(p["kind"].get<std::string>(), std::string("usb"));
        }
    }
    QVERIFY(found);
}

void TestCli::info()
{
    auto sim = SimServer::start_pty();
    const CliResult r = run_cli(on_port(*sim, {u"--json"_s, u"info"_s}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    QVERIFY(r.err.isEmpty());
    const Json doc = parse(r.out);
    QCOMPARE(keys_of(doc), INFO_KEYS);
    // Values here come from the simulator's default configuration: model 1, a 24-character device
    // id and protocol version 2.
    QCOMPARE(doc["model"].get<int>(), 1);
    QCOMPARE(doc["model_name"].get<std::string>(), std::string("Halvek"));
    QCOMPARE(doc["device_id"].get<std::string>().size(), size_t(24));
    QVERIFY(doc["fw_version"].is_number_integer());
    QCOMPARE(doc["proto_version"].get<int>(), 2);
    QVERIFY(doc["sig_valid"].is_boolean());
    QVERIFY(doc["bat_config_locked"].is_boolean());
    QVERIFY(doc["sig_serial"].is_number_integer());
    QCOMPARE(doc["transport"].get<std::string>(), std::string("USB"));
    // Checked with endsWith because the printed port only has to end in the simulator's path.
    QVERIFY(QString::fromStdString(doc["port"].get<std::string>()).endsWith(sim->port_path()));
    // The count is read straight from the simulated device, so the test follows whatever flights
    // the simulator creates.
    QCOMPARE(doc["flight_count"].get<int>(),
             sim->with_device([](SimulatedDevice &d) { return int(d.flights().size()); }));
}

void TestCli::status()
{
    SimDeviceConfig cfg;
    // With the magnetometer off, the magnetometer fields must still appear, as JSON null.
    cfg.magnetometer = false;
    auto sim = SimServer::start_pty(cfg);
    // Three cycles means the tool waits for three rounds of status before printing.
    const CliResult r = run_cli(on_port(*sim, {u"--json"_s, u"status"_s, u"--cycles"_s, u"3"_s}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json doc = parse(r.out);
    QCOMPARE(keys_of(doc), (std::vector<std::string>{"flight_state", "health_flags", "storage", "sensors",
                                                     "gnss", "battery", "packet_loss", "readiness"}));
    QCOMPARE(doc["flight_state"].get<int>(), 7); // the connection put it into configuration mode
    QVERIFY(doc["health_flags"].is_number_integer());
    QCOMPARE(keys_of(doc["storage"]),
             (std::vector<std::string>{"flash_healthy", "flash_free_kb", "ready_to_record", "last_update"}));
    QVERIFY(doc["storage"]["flash_healthy"].is_boolean());
    QVERIFY(doc["storage"]["flash_free_kb"].is_number_integer());
    const Json &sensors = doc["sensors"];
    // 23 sensor fields, always printed in full; missing readings are null rather than omitted.
    QCOMPARE(sensors.size(), size_t(23));
    QCOMPARE(keys_of(sensors).front(), std::string("imu_valid"));
    QVERIFY(sensors["mx_ut"].is_null()); // no magnetometer: absent values are null
    QVERIFY(sensors["gx"].is_number_float());
    QVERIFY(sensors["ax_mg"].is_number_integer());
    QVERIFY(sensors["last_update"].get<double>() > 0);
    QCOMPARE(
        keys_of(doc["gnss"]),
        (std::vector<std::string>{"fix", "satellites", "hdop", "latitude", "longitude", "gnss_altitude_m",
                                  "vertical_speed_ms", "max_altitude_m", "last_update"}));
    QCOMPARE(keys_of(doc["battery"]),
             (std::vector<std::string>{"soc_percent", "voltage_mv", "current_ma", "charge_mode",
                                       "usb_present", "charging", "low_battery", "remaining_mah", "full_mah",
                                       "soh_percent", "runtime_min", "last_update"}));
    QVERIFY(doc["battery"]["voltage_mv"].get<int>() > 3000);
    QVERIFY(doc["packet_loss"].is_number());
    const Json &readiness = doc["readiness"];
    QCOMPARE(keys_of(readiness), (std::vector<std::string>{"verdict", "warnings"}));
    const std::string verdict = readiness["verdict"].get<std::string>();
    QVERIFY(verdict == "READY" || verdict == "PREP_NEEDED" || verdict == "NOT_READY");
    QVERIFY(readiness["warnings"].is_array());
    for (const Json &w : readiness["warnings"])
        QVERIFY(w.is_string() && !w.get<std::string>().empty());
    // The verdict and the warnings must agree: no warnings exactly when the verdict is READY, and
    // at least one for either of the other verdicts.
    QVERIFY(readiness["warnings"].empty() == (verdict == "READY"));
}

void TestCli::config_get()
{
    auto sim = SimServer::start_pty();
    // A value that differs from the default proves the printed value was read from the device and
    // not filled in by the tool.
    sim->with_device([](SimulatedDevice &d) { d.set_config_value(u"led_brightness"_s, 77); });
    const CliResult r = run_cli(on_port(*sim, {u"--json"_s, u"config"_s, u"get"_s}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json doc = parse(r.out);
    std::vector<std::string> expected = CONFIG_V1_KEYS;
    // The default simulator speaks protocol 2, so the version-1 keys are followed by the version-2
    // extras.
    expected.insert(expected.end(), CONFIG_V2_EXTRA.begin(), CONFIG_V2_EXTRA.end());
    QCOMPARE(keys_of(doc), expected);
    QCOMPARE(doc["led_brightness"].get<int>(), 77);
    QVERIFY(doc["flight_id"].is_number_integer());
    QVERIFY(doc["comms_enabled"].is_boolean());
}

// A verified write: the read-back is printed and the device holds it.
void TestCli::config_set()
{
    auto sim = SimServer::start_pty();
    // "0" and "FALSE" are both accepted as false, so truth values are parsed without regard to
    // case and also as digits.
    const CliResult r = run_cli(on_port(*sim, {u"--json"_s, u"config"_s, u"set"_s, u"led_brightness=200"_s,
                                               u"comms_enabled=0"_s, u"gnss_time_sync=FALSE"_s}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json doc = parse(r.out);
    // The output is the full read-back of all 15 keys, not just the three that were assigned.
    QCOMPARE(keys_of(doc).size(), size_t(15));
    QCOMPARE(doc["led_brightness"].get<int>(), 200);
    QCOMPARE(doc["comms_enabled"].get<bool>(), false);
    QCOMPARE(doc["gnss_time_sync"].get<bool>(), false);
    QCOMPARE(doc["buzzer_volume"].get<int>(), 64); // untouched keys keep the device's values
    // stored_config is what the simulated device kept, which shows the write reached the board and
    // not only the printed copy.
    const FieldMap stored = sim->with_device([](SimulatedDevice &d) { return d.stored_config(); });
    QCOMPARE(stored.value(u"led_brightness"_s).toInt(), 200);
    QCOMPARE(stored.value(u"comms_enabled"_s).toBool(), false);
}

void TestCli::lora_get()
{
    auto sim = SimServer::start_pty();
    const CliResult r = run_cli(on_port(*sim, {u"--json"_s, u"lora"_s, u"get"_s}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json doc = parse(r.out);
    QCOMPARE(keys_of(doc), LORA_KEYS);
    // 23 is the simulator's default channel; lora_set below changes it and reads it back.
    QCOMPARE(doc["channel"].get<int>(), 23);
}

void TestCli::lora_set()
{
    auto sim = SimServer::start_pty();
    const CliResult r =
        run_cli(on_port(*sim, {u"--json"_s, u"lora"_s, u"set"_s, u"channel=10"_s, u"dest_addr_low=5"_s}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json doc = parse(r.out);
    QCOMPARE(keys_of(doc), LORA_KEYS);
    QCOMPARE(doc["channel"].get<int>(), 10);
    QCOMPARE(doc["dest_addr_low"].get<int>(), 5);
    // The stored radio parameters are checked on the device too, in the same way as config_set.
    QCOMPARE(sim->with_device([](SimulatedDevice &d) { return d.stored_lora(); }).value(u"channel"_s).toInt(),
             10);
}

// Like the application, the tool takes the clock sync from the settings
// store: with it off, the device keeps its own clock (which a simulated
// board starts in the year 2000).
void TestCli::rtc_get_follows_the_settings_store()
{
    // Written before the simulator starts and read by the child at launch, so this run connects
    // without setting the clock.
    set_stored_pc_sync(false);
    auto sim = SimServer::start_pty();
    const CliResult r = run_cli(on_port(*sim, {u"--json"_s, u"rtc"_s, u"get"_s}));
    // Restored before any assertion, because a failing QVERIFY returns at once and would otherwise
    // leave clock sync off for every later test.
    set_stored_pc_sync(true);
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json doc = parse(r.out);
    QCOMPARE(keys_of(doc), (std::vector<std::string>{"rtc_unix", "rtc_source"}));
    QVERIFY(doc["rtc_source"].is_number_integer());
    // More than 600 s from now shows the board's own clock was kept; a synced clock would be
    // within seconds.
    QVERIFY(qAbs(doc["rtc_unix"].get<qint64>() - QDateTime::currentSecsSinceEpoch()) > 600);
}

void TestCli::rtc_set()
{
    auto sim = SimServer::start_pty();
    const CliResult r = run_cli(on_port(*sim, {u"--json"_s, u"rtc"_s, u"set"_s, u"1700000000"_s}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json doc = parse(r.out);
    // The read-back may be a few seconds later than the value set because the board clock runs
    // while the command completes, so any value within 60 s is accepted.
    QVERIFY(doc["rtc_unix"].get<qint64>() >= 1700000000 && doc["rtc_unix"].get<qint64>() < 1700000060);
    const qint64 stored = sim->with_device([](SimulatedDevice &d) { return d.rtc_unix(); });
    QVERIFY(stored >= 1700000000 && stored < 1700000060);
}

void TestCli::flights()
{
    auto sim = SimServer::start_pty();
    // The test needs at least one flight, or the loop below would check nothing.
    const int count = sim->with_device([](SimulatedDevice &d) { return int(d.flights().size()); });
    QVERIFY(count > 0);
    const CliResult r = run_cli(on_port(*sim, {u"--json"_s, u"flights"_s}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json doc = parse(r.out);
    QVERIFY(doc.is_array());
    QCOMPARE(int(doc.size()), count);
    for (const Json &f : doc) {
        QCOMPARE(keys_of(f),
                 (std::vector<std::string>{"flight_id", "start_unix", "duration_s", "max_alt_m", "status"}));
        // Every flight field, status included, is printed as an integer.
        for (const auto &[k, v] : f.items())
            QVERIFY(v.is_number_integer());
    }
}

// Without -o the decoded series go to standard output as JSON; a flight
// that arrives short fails with status 3 and the service's text.
void TestCli::download()
{
    auto sim = SimServer::start_pty();
    const int id = 2;
    CliResult r = run_cli(on_port(*sim, {u"download"_s, QString::number(id)}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    // Standard error being empty shows that progress output is suppressed when it is not a
    // terminal, which a child run with a pipe always is.
    QVERIFY(r.err.isEmpty()); // no terminal: no progress
    const Json doc = parse(r.out);
    QCOMPARE(keys_of(doc),
             (std::vector<std::string>{"flight_id", "samples", "events", "slow_samples", "integrity"}));
    QCOMPARE(doc["flight_id"].get<int>(), id);
    QVERIFY(doc["integrity"]["complete"].get<bool>());
    QCOMPARE(doc["integrity"]["unreadable_records"].get<int>(), 0);
    QVERIFY(!doc["samples"].empty());
    QCOMPARE(keys_of(doc["samples"][0]).front(), std::string("t_s"));
    QVERIFY(doc["samples"][0]["altitude_m"].is_number());
    QVERIFY(!doc["events"].empty());
    QVERIFY(doc["events"][0]["label"].is_string());
    QVERIFY(doc["events"][0]["event_flag"].is_number_integer());
    QVERIFY(!doc["slow_samples"].empty());
    bool saw_no_fix = false;
    for (const Json &s : doc["slow_samples"]) {
        QCOMPARE(keys_of(s),
                 (std::vector<std::string>{"t_s", "lat", "lon", "gnss_alt_m", "vspeed_ms", "temp_c",
                                           "batt_mv", "current_ma", "soc", "sats", "hdop"}));
        // Without a fix, latitude, longitude and GNSS altitude are all null together, while the
        // satellite count is still an integer.
        if (s["lat"].is_null()) {
            saw_no_fix = true;
            QVERIFY(s["lon"].is_null() && s["gnss_alt_m"].is_null());
        } else {
            QVERIFY(s["lat"].is_number_float());
        }
        QVERIFY(s["sats"].is_number_integer());
    }
    QVERIFY(saw_no_fix); // the simulated log starts before the receiver has a fix

    // Flight 4 has records that fail their check: delivered (status 0), and
    // the loss is counted in the output and said on standard error.
    r = run_cli(on_port(*sim, {u"download"_s, u"4"_s}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json damaged = parse(r.out);
    QVERIFY(!damaged["integrity"]["complete"].get<bool>());
    const int lost = damaged["integrity"]["unreadable_records"].get<int>();
    QVERIFY(lost > 0);
    // The dropped and unreadable counts must be equal, and the same number appears in the warning
    // on standard error while the exit code stays EXIT_OK.
    QCOMPARE(damaged["integrity"]["dropped_records"].get<int>(), lost);
    QVERIFY2(r.err.contains(
                 QStringLiteral("flight 4: incomplete download: %1 records unreadable").arg(lost).toUtf8()),
             r.err.constData());

    // With a corrupt frame injected into the transfer, flight 2 now fails: EXIT_FAILED, no JSON at
    // all, and the service's own message as the only line.
    sim->update_faults([](SimFaults &f) { f.download_corrupt_at = 4; });
    r = run_cli(on_port(*sim, {u"download"_s, QString::number(id)}));
    QVERIFY2(r.code == EXIT_FAILED, qPrintable(describe(r)));
    QVERIFY(r.out.isEmpty());
    QVERIFY2(one_line(r.err), r.err.constData());
    QVERIFY2(r.err.startsWith("Ucus kaydi eksik indi ("), r.err.constData());
}

void TestCli::refused_device()
{
    auto sim = SimServer::start_pty();
    // A firmware version the tool refuses: the board counts as unreachable, and the one line names
    // the version in the printed form checked below.
    sim->update_faults([](SimFaults &f) { f.fw_version = 515; });
    const CliResult r = run_cli(on_port(*sim, {u"info"_s}));
    QVERIFY2(r.code == EXIT_UNREACHABLE, qPrintable(describe(r)));
    QVERIFY(r.out.isEmpty());
    QVERIFY2(one_line(r.err), r.err.constData());
    QVERIFY2(r.err.contains("(FW 2.03)"), r.err.constData());
}

// ---- The runner in this process ---------------------------------------------------

void TestCli::info_forms()
{
    // A ground station with the short identity over TCP: no signature fields
    // at all, so sig_serial is absent.
    SimDeviceConfig cfg;
    // A ground-station model over TCP, unsigned and with the short identity, reports no signature,
    // so sig_serial is null while the key list stays the same as for a USB board.
    cfg.model = DeviceModel::GANTREL;
    cfg.signed_device = false;
    cfg.short_identity = true;
    auto sim = SimServer::start_tcp(cfg);
    // tcp_port is the local port the simulator listens on; the runner connects to it like any TCP
    // target.
    const QStringList target{u"--tcp"_s, u"127.0.0.1:%1"_s.arg(sim->tcp_port())};
    CliResult r = run_runner(target + QStringList{u"--json"_s, u"info"_s});
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json doc = parse(r.out);
    QCOMPARE(keys_of(doc), INFO_KEYS);
    QCOMPARE(doc["model_name"].get<std::string>(), std::string("Gantrel"));
    QVERIFY(doc["sig_serial"].is_null());
    QCOMPARE(doc["transport"].get<std::string>(), std::string("Wi-Fi"));

    // The readable form shows the same fields.
    r = run_runner(target + QStringList{u"info"_s});
    QCOMPARE(r.code, EXIT_OK);
    // The readable form pads each name to a fixed column before the value, so the exact spacing is
    // part of what is checked.
    QVERIFY(r.out.contains("model_name         Gantrel"));

    // The flight list as a table: a header and one line per flight.
    auto halvek = SimServer::start_pty();
    const int count = halvek->with_device([](SimulatedDevice &d) { return int(d.flights().size()); });
    r = run_runner(on_port(*halvek, {u"flights"_s}));
    QCOMPARE(r.code, EXIT_OK);
    // Trimming drops the final newline, so the split gives the header plus exactly one line per
    // flight.
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    QCOMPARE(lines.size(), count + 1);
    QVERIFY(lines.first().startsWith("flight_id"));
}

void TestCli::config_get_version_1()
{
    SimDeviceConfig cfg;
    // A protocol-1 device gets no version-2 keys, not even as nulls.
    cfg.proto_ver = 1;
    auto sim = SimServer::start_pty(cfg);
    const CliResult r = run_runner(on_port(*sim, {u"--json"_s, u"config"_s, u"get"_s}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    QCOMPARE(keys_of(parse(r.out)), CONFIG_V1_KEYS);
}

void TestCli::config_set_failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QStringList>("assignments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    // The device stores something else: the verification names the key.
    QTest::newRow("stored differently") << u"skew"_s << QStringList{u"led_brightness=150"_s}
                                        << int(EXIT_FAILED) << u"Teyit uyusmadi: led_brightness\n"_s;
    // The 50 fits the field, so it passes parsing, but the simulated device rejects it and the
    // service's message is printed.
    QTest::newRow("refused by the device") << QString() << QStringList{u"safety_altitude_m=50"_s}
                                           << int(EXIT_FAILED) << u"Deger sinir disi: safety_altitude_m\n"_s;
    // A value that does not fit the field is a usage error; nothing is written.
    QTest::newRow("value does not fit")
        << QString() << QStringList{u"buzzer_volume=129"_s} << int(EXIT_USAGE) << u"buzzer_volume"_s;
    // A version-1 device has no version-2 keys.
    QTest::newRow("key of version 2")
        << u"v1"_s << QStringList{u"deploy_mode=0"_s} << int(EXIT_USAGE) << u"deploy_mode"_s;
}

void TestCli::config_set_failures()
{
    QFETCH(QString, fault);
    QFETCH(QStringList, assignments);
    QFETCH(int, code);
    QFETCH(QString, reason);
    SimDeviceConfig cfg;
    // A version-1 board must be chosen before the simulator starts, while the skew fault can be
    // set once it is running.
    if (fault == "v1"_L1)
        cfg.proto_ver = 1;
    auto sim = SimServer::start_pty(cfg);
    if (fault == "skew"_L1)
        sim->update_faults([](SimFaults &f) { f.skew_field = u"led_brightness"_s; });
    // Snapshot taken before the run so that a usage error can be shown to have left the stored
    // configuration exactly as it was.
    const FieldMap before = sim->with_device([](SimulatedDevice &d) { return d.stored_config(); });
    const CliResult r = run_runner(on_port(*sim, QStringList{u"config"_s, u"set"_s} + assignments));
    QVERIFY2(r.code == code, qPrintable(describe(r)));
    QVERIFY(r.out.isEmpty());
    QVERIFY2(one_line(r.err), r.err.constData());
    // A trailing newline in the expected reason selects an exact comparison of the whole line.
    if (reason.endsWith(u'\n'))
        QCOMPARE(QString::fromUtf8(r.err), reason);
    else
        QVERIFY2(QString::fromUtf8(r.err).contains(reason), r.err.constData());
    if (code == EXIT_USAGE)
        QCOMPARE(sim->with_device([](SimulatedDevice &d) { return d.stored_config(); }), before);
}

void TestCli::lora_set_failures()
{
    auto sim = SimServer::start_pty();
    // The device stores something other than the value sent for net_id, so the read-back check
    // fails and names that key.
    sim->update_faults([](SimFaults &f) { f.skew_field = u"net_id"_s; });
    CliResult r = run_runner(on_port(*sim, {u"lora"_s, u"set"_s, u"net_id=9"_s}));
    QVERIFY2(r.code == EXIT_FAILED, qPrintable(describe(r)));
    QCOMPARE(r.err, QByteArray("LoRa teyidi uyusmadi: net_id\n"));

    // A ground station has no destination address.
    SimDeviceConfig g;
    g.model = DeviceModel::GANTREL;
    auto station = SimServer::start_pty(g);
    // Which radio keys exist depends on the model, so the same arguments that work on a flight
    // board are a usage error on a ground station.
    r = run_runner(on_port(*station, {u"lora"_s, u"set"_s, u"dest_addr_low=5"_s}));
    QVERIFY2(r.code == EXIT_USAGE, qPrintable(describe(r)));
    QVERIFY(r.err.contains("dest_addr_low"));
}

void TestCli::rtc_follows_the_clock_option_data()
{
    QTest::addColumn<bool>("sync");
    QTest::newRow("clock set on connect") << true;
    QTest::newRow("clock left alone") << false;
}

void TestCli::rtc_follows_the_clock_option()
{
    QFETCH(bool, sync);
    auto sim = SimServer::start_pty();
    // The second argument goes into the runner's connection options, replacing the stored setting
    // used by the executable.
    const CliResult r = run_runner(on_port(*sim, {u"--json"_s, u"rtc"_s, u"get"_s}), sync);
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const qint64 device = parse(r.out)["rtc_unix"].get<qint64>();
    // An unset simulated clock starts in the year 2000.
    QCOMPARE(qAbs(device - QDateTime::currentSecsSinceEpoch()) < 600, sync);
}

void TestCli::rtc_set_now()
{
    auto sim = SimServer::start_pty();
    // Clock sync is off, so only the "now" argument can have moved the board's clock close to the
    // present.
    const CliResult r = run_runner(on_port(*sim, {u"rtc"_s, u"set"_s, u"now"_s}), false);
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    // Without --json the readable output starts with the field name.
    QVERIFY(r.out.startsWith("rtc_unix"));
    QVERIFY(qAbs(sim->with_device([](SimulatedDevice &d) { return d.rtc_unix(); }) -
                 QDateTime::currentSecsSinceEpoch()) < 600);
}

// With -o the document goes to the file and a summary to standard output.
void TestCli::download_to_file()
{
    auto sim = SimServer::start_pty();
    QTemporaryDir dir;
    const QString path = dir.filePath(u"flight.json"_s);
    // With -o, standard output carries only a summary of counts even with --json, and the full
    // document goes to the file.
    const CliResult r = run_runner(on_port(*sim, {u"--json"_s, u"download"_s, u"2"_s, u"-o"_s, path}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Json doc = parse(file.readAll());
    const Json summary = parse(r.out);
    QCOMPARE(summary["flight_id"].get<int>(), 2);
    // Each count in the summary must equal the length of the matching array in the file.
    QCOMPARE(summary["sample_count"].get<size_t>(), doc["samples"].size());
    QCOMPARE(summary["event_count"].get<size_t>(), doc["events"].size());
    QCOMPARE(summary["slow_sample_count"].get<size_t>(), doc["slow_samples"].size());
    QVERIFY(!doc["samples"].empty());
}

// download --archive stores the flight as the records page does; the archive
// commands then list, show, export and delete it without a device.
void TestCli::download_into_archive()
{
    auto sim = SimServer::start_pty();
    // Identity taken from the board first, so the archived record's serial, source and device id
    // can be compared with it.
    CliResult r = run_cli(on_port(*sim, {u"--json"_s, u"info"_s}));
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json info = parse(r.out);
    const qint64 serial = info["sig_serial"].get<qint64>();
    const QString model = QString::fromStdString(info["model_name"].get<std::string>());
    QVERIFY(serial > 0);
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // LOCALAPPDATA points the archive at a temporary folder for these child runs; root is where
    // the records must then appear.
    env.insert(QStringLiteral("LOCALAPPDATA"), home.path());
    const QString root = home.filePath(QStringLiteral("Tolvane/flight_records"));

    r = run_cli(on_port(*sim, {u"--json"_s, u"download"_s, u"2"_s, u"--archive"_s}), env);
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json summary = parse(r.out);
    QCOMPARE(keys_of(summary),
             (std::vector<std::string>{"flight_id", "sample_count", "event_count", "slow_sample_count",
                                       "integrity", "key", "archive_file"}));
    QVERIFY(summary["integrity"]["complete"].get<bool>());
    const QString key = QString::fromStdString(summary["key"].get<std::string>());
    const QString file = QString::fromStdString(summary["archive_file"].get<std::string>());
    // The archive file has to lie directly inside root, so the folder is the only part compared.
    QCOMPARE(QFileInfo(file).absolutePath(), QDir(root).absolutePath());

    // The file holds what the page would have stored: the device's entry,
    // its model name as source, the board's serial.
    const auto record = FlightArchive::read_file(file);
    QVERIFY(record);
    QCOMPARE(record->key(), key);
    QCOMPARE(record->flight_id(), 2);
    QCOMPARE(record->board_serial(), serial);
    QCOMPARE(record->source(), model);
    QCOMPARE(qsizetype(summary["sample_count"].get<qint64>()), record->samples().size());
    QVERIFY(record->start_unix() > 0);
    QVERIFY(!record->events().isEmpty());
    // integrity() is checked before complete() is called on it, since the record may carry no
    // integrity data at all.
    QVERIFY(record->integrity() && record->integrity()->complete());
    QCOMPARE(record->device_id().toStdString(), info["device_id"].get<std::string>());

    // A second flight, downloaded later, lists first; --board filters.
    r = run_cli(on_port(*sim, {u"download"_s, u"1"_s, u"--archive"_s}), env);
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    r = run_cli({u"--json"_s, u"archive"_s, u"list"_s}, env);
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    Json list = parse(r.out);
    QCOMPARE(int(list.size()), 2);
    // The list is newest download first, so flight 1, downloaded second, comes before the first
    // record.
    QCOMPARE(list[0]["flight_id"].get<int>(), 1);
    QCOMPARE(list[1]["key"].get<std::string>(), key.toStdString());
    QCOMPARE(keys_of(list[1]),
             (std::vector<std::string>{"key", "file", "flight_id", "board_serial", "source", "start_unix",
                                       "downloaded_at", "status", "sample_count", "event_count",
                                       "slow_sample_count", "unreadable_records", "metrics"}));
    QCOMPARE(list[1]["unreadable_records"].get<int>(), 0);
    QCOMPARE(keys_of(list[1]["metrics"]),
             (std::vector<std::string>{"maximum_altitude_m", "maximum_speed_ms", "maximum_acceleration_g",
                                       "duration_s", "sample_count", "apogee_time_s"}));
    // The listed metric must equal the record's own value, which shows the list reports metrics
    // taken from the stored record.
    QCOMPARE(list[1]["metrics"]["maximum_altitude_m"].get<double>(), *record->metrics().maximum_altitude_m);
    // A serial one above the board's own matches no record, so the filtered list is an empty
    // array.
    r = run_cli({u"--json"_s, u"archive"_s, u"list"_s, u"--board"_s, QString::number(serial + 1)}, env);
    QCOMPARE(r.code, EXIT_OK);
    QVERIFY(parse(r.out).empty());
    r = run_cli({u"archive"_s, u"list"_s}, env); // the readable table
    QCOMPARE(r.code, EXIT_OK);
    // After trimming: one header and one line for each of the two records.
    QCOMPARE(r.out.trimmed().split('\n').size(), 3);
    QVERIFY(r.out.contains("maximum_altitude_m"));

    r = run_cli({u"--json"_s, u"archive"_s, u"show"_s, key}, env);
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    const Json shown = parse(r.out);
    QCOMPARE(shown["key"].get<std::string>(), key.toStdString());
    // The shown events must be the display list built from the record, in the same order with the
    // same labels and times.
    const FlightEventList events = display_events(*record);
    QCOMPARE(qsizetype(shown["events"].size()), events.size());
    for (qsizetype i = 0; i < events.size(); ++i) {
        QCOMPARE(QString::fromStdString(shown["events"][size_t(i)]["label"].get<std::string>()),
                 events[i].label);
        QCOMPARE(shown["events"][size_t(i)]["t_s"].get<double>(), events[i].t_s);
    }

    // Each export is the bytes of the library's writer.
    for (const ExportFormat format :
         {ExportFormat::Csv, ExportFormat::Json, ExportFormat::Kml, ExportFormat::Gpx}) {
        const QString name = export_format_name(format);
        const QString out = home.filePath(u"flight."_s + name);
        r = run_cli({u"--json"_s, u"archive"_s, u"export"_s, key, u"--format"_s, name, u"-o"_s, out}, env);
        QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Byte-for-byte equal to export_document for the same record and format, so the command
        // adds or changes nothing in what the writer produces.
        QVERIFY2(f.readAll() == export_document(*record, format), qPrintable(name));
        // The output names every file written: a CSV export is one table
        // per file.
        const Json written = parse(r.out);
        QStringList files;
        for (const Json &file : written["files"])
            files << QString::fromStdString(file.get<std::string>());
        QStringList expected{QFileInfo(out).absoluteFilePath()};
        // A CSV export writes two more files next to the named one, with -slow and -events added
        // to its base name, and the output lists all three in that order.
        if (format == ExportFormat::Csv)
            expected << home.filePath(u"flight-slow.csv"_s) << home.filePath(u"flight-events.csv"_s);
        QCOMPARE(files, expected);
        for (const QString &file : std::as_const(files))
            QVERIFY2(QFile::exists(file), qPrintable(file));
    }
    // A target inside folders that do not exist gives EXIT_FAILED with one line of reason.
    r = run_cli({u"archive"_s, u"export"_s, key, u"--format"_s, u"csv"_s, u"-o"_s,
                 home.filePath(u"missing/dir/x.csv"_s)},
                env);
    QCOMPARE(r.code, EXIT_FAILED);
    QVERIFY2(one_line(r.err), r.err.constData());

    r = run_cli({u"archive"_s, u"delete"_s, key}, env);
    QVERIFY2(r.code == EXIT_OK, qPrintable(describe(r)));
    // Deleting removes the record's file from disk.
    QVERIFY(!QFile::exists(file));
    // After deletion both show and delete fail with EXIT_FAILED, and the line names the missing
    // key.
    for (const QString &sub : {u"show"_s, u"delete"_s}) {
        r = run_cli({u"archive"_s, sub, key}, env);
        QCOMPARE(r.code, EXIT_FAILED);
        QVERIFY2(one_line(r.err) && r.err.contains(key.toUtf8()), r.err.constData());
    }
}

void TestCli::download_failures_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("flight");
    QTest::addColumn<QString>("reason");
    // Flight 99 is not on the board, so the device refuses the flight_id and the message comes
    // from the service.
    QTest::newRow("unknown flight") << QString() << 99 << u"Deger sinir disi: flight_id"_s;
    QTest::newRow("error frame") << u"error"_s << 1 << u"Flash okuma/yazma/silme hatasi: flash read"_s;
    QTest::newRow("stream stalls") << u"stall"_s << 2 << u"Chunk akisi zaman asimi"_s;
    QTest::newRow("frame lost on the way") << u"corrupt"_s << 2 << u"Ucus kaydi eksik indi ("_s;
}

void TestCli::download_failures()
{
    QFETCH(QString, fault);
    QFETCH(int, flight);
    QFETCH(QString, reason);
    auto sim = SimServer::start_pty();
    // Each fault is placed at a point inside the transfer: an error frame at 2, a stall after 1, a
    // corrupt frame at 3.
    sim->update_faults([&](SimFaults &f) {
        if (fault == "error"_L1)
            f.download_error_at = 2;
        if (fault == "stall"_L1) {
            f.download_stall_after = 1;
            // The stall of 2000 ms is longer than the 0.8 stream time-out in quick_timing, so the
            // time-out fires first.
            f.download_stall_ms = 2000; // longer than the shortened stream time-out
        }
        if (fault == "corrupt"_L1)
            f.download_corrupt_at = 3;
    });
    QTemporaryDir dir;
    const QString path = dir.filePath(u"flight.json"_s);
    const CliResult r = run_runner(on_port(*sim, {u"download"_s, QString::number(flight), u"-o"_s, path}));
    QVERIFY2(r.code == EXIT_FAILED, qPrintable(describe(r)));
    QVERIFY2(one_line(r.err), r.err.constData());
    QVERIFY2(QString::fromUtf8(r.err).startsWith(reason), r.err.constData());
    QVERIFY(r.out.isEmpty());
    // Every failure row must leave no file at the -o path, so the output file is only created
    // after a complete download.
    QVERIFY(!QFile::exists(path)); // nothing half-written is left behind
}

void TestCli::silent_reads_data()
{
    QTest::addColumn<int>("muted");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("reason");
    // cmd_code gives the numeric code of a command, which the mute fault compares against to
    // choose the one request left unanswered.
    const int lora = cmd_code(Cmd::GET_LORA);
    const int flights = cmd_code(Cmd::GET_FLIGHTS);
    QTest::newRow("lora get without an answer")
        << lora << QStringList{u"lora"_s, u"get"_s} << int(EXIT_FAILED)
        << u"read_lora: the device did not answer"_s;
    // Setting radio values first reads the current parameters, so a silent read makes the set fail
    // before anything is written.
    QTest::newRow("lora set without parameters") << lora << QStringList{u"lora"_s, u"set"_s, u"channel=5"_s}
                                                 << int(EXIT_FAILED) << u"could not be read"_s;
    QTest::newRow("flights without an answer") << flights << QStringList{u"flights"_s} << int(EXIT_FAILED)
                                               << u"flights: the device did not answer"_s;
    // The start-up's flight list ends without an answer: the start-up still
    // ends, and the status still waits for its cycles.
    QTest::newRow("status after a lost flight list")
        << flights << QStringList{u"--json"_s, u"status"_s, u"--cycles"_s, u"2"_s} << int(EXIT_OK)
        << QString();
}

void TestCli::silent_reads()
{
    QFETCH(int, muted);
    QFETCH(QStringList, args);
    QFETCH(int, code);
    QFETCH(QString, reason);
    auto sim = SimServer::start_pty();
    sim->update_faults([&](SimFaults &f) {
        // mute together with mute_cmd leaves one command unanswered, unlike mute alone, which
        // silences the device in unreachable.
        f.mute = true;
        f.mute_cmd = muted;
    });
    const CliResult r = run_runner(on_port(*sim, args));
    QVERIFY2(r.code == code, qPrintable(describe(r)));
    // For the successful row only a well-formed status document is checked.
    if (code == EXIT_OK) {
        QVERIFY(parse(r.out)["readiness"]["verdict"].is_string());
        return;
    }
    QVERIFY(r.out.isEmpty());
    QVERIFY2(one_line(r.err), r.err.constData());
    QVERIFY2(QString::fromUtf8(r.err).contains(reason), r.err.constData());
}

void TestCli::unreachable_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    QTest::newRow("foreign device") << u"magic"_s << u"kimlik imzası uyuşmadı"_s;
    QTest::newRow("no battery") << u"battery"_s
                                << u"Batarya algılanamadı — karta batarya takın. Halvek yalnız USB"_s;
    // Both connection failures share the same opening text of the service's message.
    QTest::newRow("no such port") << u"noport"_s << u"Baglanti acilamadi: "_s;
    QTest::newRow("closed tcp port") << u"tcp"_s << u"Baglanti acilamadi: "_s;
    QTest::newRow("silent device") << u"mute"_s << u"Kimlik okunamadi: "_s;
}

void TestCli::unreachable()
{
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    // A simulator is started for every row, even the two rows that point the tool at a port where
    // no board listens.
    auto sim = SimServer::start_pty();
    sim->update_faults([&](SimFaults &f) {
        if (fault == "magic"_L1)
            f.bad_magic = true;
        else if (fault == "battery"_L1)
            f.battery = SimBattery::Missing;
        else if (fault == "mute"_L1)
            f.mute = true;
    });
    QStringList args = on_port(*sim, {u"info"_s});
    if (fault == "noport"_L1) {
        // A path in the temporary folder under a name nothing creates, so opening it fails.
        args = {u"--port"_s, QDir::temp().filePath(u"tolvane-no-such-port"_s), u"info"_s};
    } else if (fault == "tcp"_L1) {
        // Port 0 lets the system choose a free local port; closing at once leaves a port number
        // with nothing listening on it.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        args = {u"--tcp"_s, u"127.0.0.1:%1"_s.arg(port), u"info"_s};
    }
    const CliResult r = run_runner(args);
    // Every row, whether the board refuses, stays silent or is not there at all, gives
    // EXIT_UNREACHABLE and one line of reason.
    QVERIFY2(r.code == EXIT_UNREACHABLE, qPrintable(describe(r)));
    QVERIFY(r.out.isEmpty());
    QVERIFY2(one_line(r.err), r.err.constData());
    QVERIFY2(QString::fromUtf8(r.err).contains(reason), r.err.constData());
}

// A test main without a GUI application; the event loop it provides runs the simulator and the
// runner while qWaitFor waits.
QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"
