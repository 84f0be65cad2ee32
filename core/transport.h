#pragma once

// Byte carriers of the device protocol: a serial port (USB CDC or Bluetooth
// SPP) and a TCP socket. A transport moves raw bytes only; framing lives in
// core/protocol.h and request pairing in core/link.h.
//
// Threading: a transport is driven by one thread (the one that opened it).
// The single exception is close(), which any thread may call at any time:
// from another thread it only marks the transport closed (is_open() turns
// false at once, wait_readable() returns, the next read() yields nothing and
// the next write() fails); the port or socket itself is released by the
// owning thread on its next call, by close() from that thread, or by the
// destructor.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>

class QSerialPort;
class QTcpSocket;
class QThread;

namespace tolvane {

inline constexpr int FIXED_BAUD = 921600;     // the devices' fixed serial rate
inline constexpr int DEFAULT_TCP_PORT = 5760; // the devices' Wi-Fi port

// The carrier's I/O error: a port or socket that cannot be opened, a failed
// or timed-out write, a read error, a vanished device, a peer that closed,
// or a write to a closed transport. The device service treats it as an
// immediate loss of the link. what() is the UTF-8 text.
class TransportIoError : public std::runtime_error {
public:
    explicit TransportIoError(const QString &text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

class Transport {
public:
    virtual ~Transport() = default;
    Transport(const Transport &) = delete;
    Transport &operator=(const Transport &) = delete;

    // Opens the carrier; throws TransportIoError with a user-facing text.
    virtual void open() = 0;
    // Closes the carrier if open; harmless when already closed. Any thread.
    virtual void close() = 0;
    // Writes every byte or throws TransportIoError (closed, error, time-out).
    virtual void write(QByteArrayView data) = 0;
    // Returns at once with the bytes already received (at most max_bytes);
    // empty when nothing waits or the transport is closed. Throws
    // TransportIoError when the carrier has failed or the peer is gone.
    virtual QByteArray read(qsizetype max_bytes = 4096) = 0;
    virtual bool is_open() const = 0;
    // One-line description for the user; its first word is the kind.
    virtual QString label() const { return QStringLiteral("\u2014"); }

    // Blocks until received bytes are waiting, the transport is closed, or
    // msecs have passed, whichever comes first. The base sleeps msecs.
    virtual void wait_readable(int msecs);

protected:
    Transport() = default;
};

// Serial port on QSerialPort: 921600 baud 8N1, no flow control; reads never
// block and writes give up after 1.0 s.
class SerialTransport final : public Transport {
public:
    // kind: "usb" or "bt" (only changes the label).
    explicit SerialTransport(const QString &port, int baud = FIXED_BAUD,
                             const QString &kind = QStringLiteral("usb"));
    ~SerialTransport() override;

    static constexpr std::chrono::milliseconds WRITE_TIMEOUT{1000};

    void open() override;
    void close() override;
    void write(QByteArrayView data) override;
    QByteArray read(qsizetype max_bytes = 4096) override;
    bool is_open() const override;
    // "USB · <port>" or "Bluetooth · <port>".
    QString label() const override;
    void wait_readable(int msecs) override;

    const QString &port() const { return _port_name; }
    int baud() const { return _baud; }
    const QString &kind() const { return _kind; }

    // A listing entry: device name (what the constructor takes), description
    // (the name when the system gives none) and kind ("usb" or "bt").
    struct PortInfo {
        QString name;
        QString description;
        QString kind;
        bool operator==(const PortInfo &) const = default;
    };

    // The machine's serial ports in the order the system enumerates them,
    // then (Linux) /dev/rfcomm* Bluetooth ports it did not list, then the
    // existing paths named in TOLVANE_EXTRA_PORTS (':'-separated, kind
    // "usb"), which is how virtual and bridged ports are offered. An entry
    // may carry its description after '=' ("/tmp/halvek=Simulated Halvek");
    // without one the path describes itself. Any thread.
    static QList<PortInfo> list_ports();

    // The USB/Bluetooth rule: "bt" when description + " " + hardware id,
    // lower-cased, contains "bluetooth" or "bthenum"; else "usb".
    static QString port_kind(const QString &description, const QString &hardware_id);

    // The user-facing text for a failed open. A port held by another program
    // (decided by the error kind and, on Windows, by the text) gives
    // "<port> portu başka bir uygulama tarafından kullanılıyor. ..."; a port
    // the user may not open at all (Linux: not in the dialout group) says
    // so; anything else keeps the library's text.
    static QString open_error_text(const QString &port, int serial_port_error, const QString &library_text);

private:
    void release();                  // owner thread: close and drop the handle
    void check_error(bool on_write); // throws on a failed port

    QString _port_name;
    int _baud;
    QString _kind;
    std::unique_ptr<QSerialPort> _handle;
    std::atomic<QThread *> _owner{nullptr}; // thread that opened the port (compared, never used)
    std::atomic<bool> _open{false};
    std::atomic<bool> _close_requested{false};
};

// TCP socket: connects within CONNECT_TIMEOUT, no-delay on, sends give up
// after 1.0 s; a peer that closes makes the next read() throw.
class TcpTransport final : public Transport {
public:
    explicit TcpTransport(const QString &host, int port = DEFAULT_TCP_PORT);
    ~TcpTransport() override;

    static constexpr std::chrono::milliseconds CONNECT_TIMEOUT{3000};
    static constexpr std::chrono::milliseconds SEND_TIMEOUT{1000};

    void open() override;
    void close() override;
    void write(QByteArrayView data) override;
    QByteArray read(qsizetype max_bytes = 4096) override;
    bool is_open() const override;
    // "Wi-Fi · <host>:<port>".
    QString label() const override;
    void wait_readable(int msecs) override;

    const QString &host() const { return _host; }
    int port() const { return _port; }

private:
    void release();

    QString _host;
    int _port;
    std::unique_ptr<QTcpSocket> _socket;
    std::atomic<QThread *> _owner{nullptr};
    std::atomic<bool> _open{false};
    std::atomic<bool> _close_requested{false};
};

} // namespace tolvane
