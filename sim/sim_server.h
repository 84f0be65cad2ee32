#pragma once

// SimServer: serves one SimulatedDevice over a real carrier, from a
// background thread of its own, until it is stopped or destroyed.
//
// Carriers:
// - pseudo-terminal (openpty, raw mode): QSerialPort opens its path like a
//   USB serial port. With a link path, a symbolic link to the terminal is
//   kept there; it is what port_path() returns, and it stays the same when
//   the device comes back after RESET (the terminal itself gets a new
//   number). Without one, port_path() is the terminal's own path.
// - TCP: listens on host:port (default 127.0.0.1:5760; port 0 picks a free
//   one, see tcp_port()); one host at a time, a new connection replaces the
//   old one.
//
// Line pacing (SimServeOptions::paced): bytes leave no faster than the
// line rate (921600 baud 8N1 = 92,160 bytes/s by default): each slice of an
// answer is handed to the carrier only once the line would have finished
// sending it. The device's turnaround (SimDeviceConfig::turnaround_us) is
// the pause between a request and the first byte of its answer.
//
// RESET (and the disconnect fault): the port closes (the link is removed)
// and is opened again, on the same path or TCP port, after the device's
// reset downtime.
//
// Use in a test:
//
//   auto sim = SimServer::start_pty();               // healthy Halvek, unpaced
//   QSerialPort port(sim->port_path());              // or SerialTransport(sim->port_path())
//   ...
//   sim->update_faults([](SimFaults &f) { f.mute = true; });   // at run time
//   sim->with_device([](SimulatedDevice &d) { return d.in_config_mode(); });
//   const int gen = sim->generation();               // before RESET
//   sim->wait_until_up(gen + 1, 5000);               // port is back
//
//   SimDeviceConfig cfg; cfg.model = DeviceModel::GANTREL;
//   auto tcp = SimServer::start_tcp(cfg);            // 127.0.0.1, free port
//   TcpTransport t("127.0.0.1", tcp->tcp_port());
//
// The destructor stops the thread, closes the port and removes the link.
// Every method is thread-safe.

#include "sim/simulated_device.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane {

struct SimServeOptions {
    enum class Carrier { Pty, Tcp };
    Carrier carrier = Carrier::Pty;

    // Pseudo-terminal: where to keep a symbolic link to the terminal (an
    // existing symbolic link there is replaced; any other file is an error).
    // Empty: no link.
    QString link_path;
    // Pseudo-terminal: make a link in a private temporary folder (used when
    // link_path is empty). On by default so that the path survives RESET.
    bool temp_link = true;

    QString tcp_host = QStringLiteral("127.0.0.1");
    quint16 tcp_port = 5760; // 0: any free port

    bool paced = false;
    double bytes_per_s = 92160.0; // 921600 baud, 10 bits per byte

    // Watch the line without ever sleeping, as a microcontroller polling its
    // UART does. Costs a whole core; for measurements where the device must
    // answer at once and the host's wake-up delay would otherwise count.
    bool busy_poll = false;
};

class SimServer {
public:
    // Starts serving at once. Throws std::runtime_error when the port cannot
    // be set up (no pseudo-terminal, TCP port taken, link path not usable).
    SimServer(const SimDeviceConfig &config, const SimServeOptions &options);
    ~SimServer();

    SimServer(const SimServer &) = delete;
    SimServer &operator=(const SimServer &) = delete;

    // Conveniences for tests: a pseudo-terminal with a private link, or TCP on
    // 127.0.0.1 with a free port.
    static std::unique_ptr<SimServer> start_pty(const SimDeviceConfig &config = {}, bool paced = false);
    static std::unique_ptr<SimServer> start_tcp(const SimDeviceConfig &config = {}, bool paced = false);

    // Stops the thread, closes the port, removes the link. Idempotent.
    void stop();

    // What a host opens: the link path (or the terminal path) for a
    // pseudo-terminal, "host:port" for TCP.
    QString port_path() const;
    // The current terminal path (/dev/pts/N); empty for TCP or while down.
    QString pty_path() const;
    quint16 tcp_port() const;
    const SimServeOptions &options() const { return _opts; }

    // Faults of the device, changeable at any time.
    void set_faults(const SimFaults &faults);
    void update_faults(const std::function<void(SimFaults &)> &change);
    SimFaults faults() const;

    // Runs fn on the device under the server's lock (do not block in it).
    template <class F> auto with_device(F &&fn)
    {
        std::lock_guard<std::mutex> lock(_mx);
        return fn(*_device);
    }

    // How many times the port has been opened (1 after start).
    int generation() const;
    // Waits until the port has been opened at least `generation` times and is
    // up; false on time-out.
    bool wait_until_up(int generation, int timeout_ms) const;

private:
    void run();
    void open_port();
    void close_port();
    void wake();

    SimServeOptions _opts;
    std::unique_ptr<SimulatedDevice> _device;
    mutable std::mutex _mx;
    mutable std::condition_variable _cv;
    std::thread _thread;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _up{false};
    int _generation = 0;
    int _wake_pipe[2] = {-1, -1};

    // carrier state (server thread; paths under _mx)
    int _master = -1;
    int _slave = -1;
    int _listen = -1;
    int _client = -1;
    QString _pty_path;
    QString _link;
    QString _temp_dir;
    quint16 _bound_port = 0;
};

} // namespace tolvane
