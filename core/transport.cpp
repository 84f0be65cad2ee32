/*
 * Implements two byte carriers, a serial port and a TCP socket, on Qt's blocking wait calls with
 * no event loop: reads pull what the driver holds through zero-time-out waits, and writes block
 * against a deadline until the output buffer drains. Each carrier keeps its handle in a unique_ptr
 * used only by the thread that opened it. close() from any other thread only sets the atomic
 * flags, and the owner's next read, write or wait sees _close_requested and calls release().
 * Failures surface as TransportIoError with user-facing text; for a failed serial open,
 * open_error_text builds that text from the error kind and the device file's permissions.
 * list_ports merges the system enumeration, Linux rfcomm device files and an environment-variable
 * list, skipping names already listed.
 */
#include "core/transport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSet>
#include <QTcpSocket>
#include <QThread>

#ifndef Q_OS_WIN
#include <cerrno>
#include <unistd.h>
#endif

namespace tolvane {

namespace {

// Separator between the kind word and the port or host in both label() texts, e.g. "USB ·
// /dev/ttyACM0".
const QString MIDDLE_DOT_SEP = QStringLiteral(" \u00B7 ");

// Text for a port that another program holds open; open_error_text picks it when the error looks
// like an access error but the device file itself grants read and write.
QString busy_text(const QString &port)
{
    return port + QStringLiteral(" portu başka bir uygulama tarafından kullanılıyor. Açık başka bir Tolvane "
                                 "penceresi veya seri terminal (PlatformIO monitör, Arduino IDE vb.) varsa "
                                 "kapatıp tekrar deneyin.");
}

// Text for a port the current user may not open; chosen only when access() on the device file
// fails with EACCES.
QString no_permission_text(const QString &port)
{
    return port +
           QStringLiteral(" portunu açma izniniz yok. Linux'ta kullanıcınızı 'dialout' grubuna ekleyin "
                          "(sudo usermod -aG dialout $USER), oturumu kapatıp yeniden açın ve tekrar "
                          "deneyin. Grup yerine udev kuralı örneği: README, \"Serial port permission "
                          "on Linux\".");
}

// True when the current user lacks read/write permission on an existing path.
bool permission_denied(const QString &port)
{
#ifdef Q_OS_WIN
    Q_UNUSED(port);
    // Windows has no device file to test, so there a permission-style open error always reads as a
    // busy port.
    return false;
#else
    // A bare name such as "ttyUSB0" is looked up under /dev; an absolute path is tested as given.
    const QString path = port.startsWith(QLatin1Char('/')) ? port : QStringLiteral("/dev/") + port;
    const QByteArray native = QFile::encodeName(path);
    // Only EACCES counts: a missing file or any other failure returns false, so the caller falls
    // back to the busy text.
    return ::access(native.constData(), R_OK | W_OK) != 0 && errno == EACCES;
#endif
}

// The name handed to the constructor and used for duplicate checks: on Unix the full device path
// when Qt knows it, else the bare port name; on Windows the port name.
QString system_port_name(const QSerialPortInfo &info)
{
#ifdef Q_OS_WIN
    return info.portName();
#else
    return info.systemLocation().isEmpty() ? info.portName() : info.systemLocation();
#endif
}

// The hardware identifier text of a listed port (what the library exposes of
// it): vendor/product ids, serial number, manufacturer and location.
QString hardware_id(const QSerialPortInfo &info)
{
    QStringList parts;
    // Both ids must be present; each is printed as four zero-padded hex digits and the whole
    // fragment upper-cased, so vendor 0x2e8a and product 0x000a give "USB VID:PID=2E8A:000A".
    if (info.hasVendorIdentifier() && info.hasProductIdentifier())
        parts << QStringLiteral("USB VID:PID=%1:%2")
                     .arg(info.vendorIdentifier(), 4, 16, QLatin1Char('0'))
                     .arg(info.productIdentifier(), 4, 16, QLatin1Char('0'))
                     .toUpper();
    if (!info.serialNumber().isEmpty())
        parts << QStringLiteral("SER=") + info.serialNumber();
    if (!info.manufacturer().isEmpty())
        parts << info.manufacturer();
    if (!info.systemLocation().isEmpty())
        parts << info.systemLocation();
    // Absent parts are skipped, so a port with nothing known yields an empty string, which
    // port_kind then leaves out.
    return parts.join(QLatin1Char(' '));
}

// Why a connected socket is no longer connected: an orderly close by the
// peer (or no error at all) reads as the peer's close; anything else (reset,
// network failure) keeps the system's text.
QString closed_text(const QTcpSocket &socket)
{
    const auto err = socket.error();
    // A time-out code is counted as the peer's close because it can be left over from an earlier
    // waitFor call on a socket that has since dropped.
    if (err == QAbstractSocket::RemoteHostClosedError || err == QAbstractSocket::UnknownSocketError ||
        err == QAbstractSocket::SocketTimeoutError)
        return QStringLiteral("karsi taraf baglantiyi kapatti");
    return socket.errorString();
}

} // namespace

// ---- Transport ------------------------------------------------------------

void Transport::wait_readable(int msecs)
{
    // Zero or negative waits return at once; otherwise the thread sleeps the full time, since the
    // base has nothing to watch for data.
    if (msecs > 0)
        QThread::msleep(static_cast<unsigned long>(msecs));
}

// ---- SerialTransport --------------------------------------------------------

SerialTransport::SerialTransport(const QString &port, int baud, const QString &kind)
    : _port_name(port), _baud(baud), _kind(kind)
{
}

SerialTransport::~SerialTransport()
{
    // Also completes a close() that another thread only requested.
    release();
}

void SerialTransport::open()
{
    // Reopening drops any previous handle first and clears an old close request, so the new handle
    // is not released by the next call.
    release();
    _close_requested = false;
    // The port is configured on a local handle and stored only after a successful open, so a
    // failed open leaves _handle null and is_open() false.
    auto handle = std::make_unique<QSerialPort>();
    handle->setPortName(_port_name);
    handle->setBaudRate(_baud);
    handle->setDataBits(QSerialPort::Data8);
    handle->setParity(QSerialPort::NoParity);
    handle->setStopBits(QSerialPort::OneStop);
    handle->setFlowControl(QSerialPort::NoFlowControl);
    if (!handle->open(QIODevice::ReadWrite))
        throw TransportIoError(open_error_text(_port_name, handle->error(), handle->errorString()));
    _handle = std::move(handle);
    // The opening thread becomes the owner; close() releases the handle only when called from this
    // thread.
    _owner = QThread::currentThread();
    _open = true;
}

void SerialTransport::close()
{
    // Flags are set before the owner check, so a reader on the owner thread sees is_open() false
    // at once and its next call releases the handle.
    _close_requested = true;
    _open = false;
    // Only the owning thread touches the port; another thread's close is
    // completed by the owner's next call (or the destructor).
    if (_owner.load() == QThread::currentThread())
        release();
}

void SerialTransport::release()
{
    _open = false;
    if (!_handle)
        return;
    // Because _handle is already null while close() runs, a second release() stops at the null
    // check; the local unique_ptr destroys the port when it leaves scope.
    auto handle = std::move(_handle); // forgotten even if closing fails
    try {
        handle->close();
    } catch (...) {
    }
}

bool SerialTransport::is_open() const
{
    // Both flags are atomic, so any thread may ask; a close requested elsewhere reads as closed
    // before the owner has released the handle.
    return _open && !_close_requested;
}

QString SerialTransport::label() const
{
    // Any kind other than "bt" is labelled USB.
    return (_kind == QLatin1String("bt") ? QStringLiteral("Bluetooth") : QStringLiteral("USB")) +
           MIDDLE_DOT_SEP + _port_name;
}

// Turns the port's pending error into an exception: no error returns, a time-out on a read poll is
// cleared and ignored, and anything else releases the port and throws.
void SerialTransport::check_error(bool on_write)
{
    const auto err = _handle->error();
    if (err == QSerialPort::NoError)
        return;
    // On a write, a time-out is a real failure and falls through to the write text.
    if (err == QSerialPort::TimeoutError && !on_write) {
        _handle->clearError(); // an empty readiness poll, not a failure
        return;
    }
    // A read/resource error (device unplugged, pseudo-terminal master gone)
    // may repeat endlessly while the port still claims to be open: end it now.
    const QString detail = _handle->errorString();
    QString text;
    // E.g. a ReadError on /dev/ttyACM0 with detail "Input/output error" gives the
    // disconnected-device text followed by " (Input/output error)".
    if (err == QSerialPort::ReadError || err == QSerialPort::ResourceError)
        text = QStringLiteral("%1 okunamiyor, cihaz baglantisi koptu").arg(_port_name);
    else if (err == QSerialPort::WriteError || (on_write && err == QSerialPort::TimeoutError))
        text = QStringLiteral("%1 portuna yazilamadi").arg(_port_name);
    else
        text = QStringLiteral("%1 seri port hatasi").arg(_port_name);
    if (!detail.isEmpty())
        text += QStringLiteral(" (") + detail + QLatin1Char(')');
    // Released before throwing, so the caller sees a closed transport and any later write fails at
    // its first check.
    release();
    throw TransportIoError(text);
}

void SerialTransport::write(QByteArrayView data)
{
    // A pending close request is completed here, on the owner thread, before the write is refused.
    if (_close_requested || !_handle || !_handle->isOpen()) {
        if (_close_requested)
            release();
        throw TransportIoError(QStringLiteral("port kapali"));
    }
    // Empty data succeeds without touching the port.
    if (data.isEmpty())
        return;
    // write() only queues the bytes in Qt's buffer, so a short count means queueing failed;
    // check_error throws its specific text when the port reports an error, and with none reported
    // the generic text below is thrown after release.
    if (_handle->write(data.data(), data.size()) != data.size()) {
        check_error(true);
        release();
        throw TransportIoError(QStringLiteral("%1 portuna yazilamadi").arg(_port_name));
    }
    // The drain loop spends one shared budget: after 400 ms of waiting, the next
    // waitForBytesWritten gets at most the remaining 600 ms of WRITE_TIMEOUT.
    const QDeadlineTimer deadline(WRITE_TIMEOUT);
    while (_handle->bytesToWrite() > 0) {
        // A close from another thread is noticed between waits, at the latest when the current
        // wait returns.
        if (_close_requested) {
            release();
            throw TransportIoError(QStringLiteral("port kapali"));
        }
        const qint64 left = deadline.remainingTime();
        // A false wait may still have drained the buffer, so the byte count is checked again
        // before anything counts as a failure.
        if (left <= 0 || !_handle->waitForBytesWritten(static_cast<int>(left))) {
            if (_handle->bytesToWrite() == 0)
                break;
            // Time-out codes are left to the deadline test below; only a real port error throws
            // here through check_error.
            if (_handle->error() != QSerialPort::NoError && _handle->error() != QSerialPort::TimeoutError)
                check_error(true);
            // Before the deadline, a wait that returned false without a real error loops and waits
            // again with the remaining time.
            if (deadline.hasExpired()) {
                release();
                throw TransportIoError(QStringLiteral("yazma zaman asimi (%1)").arg(_port_name));
            }
        }
    }
}

QByteArray SerialTransport::read(qsizetype max_bytes)
{
    // A pending close is completed here and reads as no data, not as an error.
    if (_close_requested) {
        release();
        return {};
    }
    // A missing or closed handle, or a non-positive max_bytes, reads as empty without touching the
    // error state.
    if (!_handle || !_handle->isOpen() || max_bytes <= 0)
        return {};
    // Without an event loop the port's buffer is filled only by a wait call:
    // a zero-time-out wait pulls what the driver holds without blocking.
    if (_handle->bytesAvailable() == 0)
        _handle->waitForReadyRead(0);
    // A zero-time-out wait with nothing pending leaves TimeoutError, which check_error(false)
    // clears; a read or resource error throws and releases the port.
    check_error(false);
    // May return fewer than max_bytes, or nothing when no bytes have arrived.
    return _handle->read(max_bytes);
}

void SerialTransport::wait_readable(int msecs)
{
    // Returns at once when bytes are already buffered or the port is closed, so a caller that read
    // less than was waiting is not delayed.
    if (_close_requested || !_handle || !_handle->isOpen() || _handle->bytesAvailable() > 0)
        return;
    // Returns as soon as bytes arrive (they land in the port's buffer).
    _handle->waitForReadyRead(msecs);
    // A time-out with no data is cleared as an empty poll; a vanished device throws here, before
    // the next read.
    check_error(false);
}

QString SerialTransport::port_kind(const QString &description, const QString &hardware_id)
{
    QStringList present;
    if (!description.isEmpty())
        present << description;
    if (!hardware_id.isEmpty())
        present << hardware_id;
    // Non-empty parts are joined with one space and lower-cased; e.g. description "Standard Serial
    // over Bluetooth link" gives "bt", while "USB Serial Device" with a "USB VID:PID=..." id gives
    // "usb".
    const QString text = present.join(QLatin1Char(' ')).toLower();
    return text.contains(QLatin1String("bluetooth")) || text.contains(QLatin1String("bthenum"))
               ? QStringLiteral("bt")
               : QStringLiteral("usb");
}

QList<SerialTransport::PortInfo> SerialTransport::list_ports()
{
    QList<PortInfo> out;
    // Holds every name already listed, compared as exact strings, so the later sources cannot add
    // a port the system enumeration already gave.
    QSet<QString> seen;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString name = system_port_name(info);
        const QString description = info.description();
        QString kind = port_kind(description, hardware_id(info));
        // A port whose name starts with rfcomm is Bluetooth whatever its description says.
        if (info.portName().startsWith(QLatin1String("rfcomm")))
            kind = QStringLiteral("bt");
        // An empty description is replaced by the name, so every entry has something to show.
        out.append({name, description.isEmpty() ? name : description, kind});
        seen.insert(name);
    }
#ifdef Q_OS_LINUX
    // Bound Bluetooth serial ports; the library does not always list them.
    const QStringList rfcomm =
        QDir(QStringLiteral("/dev")).entryList({QStringLiteral("rfcomm*")}, QDir::System);
    // QDir::System is needed because device nodes are not regular files; each entry is compared as
    // /dev/<entry>, the same form system_port_name gives on Linux.
    for (const QString &entry : rfcomm) {
        const QString name = QStringLiteral("/dev/") + entry;
        if (!seen.contains(name)) {
            out.append({name, name, QStringLiteral("bt")});
            seen.insert(name);
        }
    }
#endif
    // Virtual and bridged ports (pseudo-terminals are never enumerated).
    const QString extra = qEnvironmentVariable("TOLVANE_EXTRA_PORTS");
    // E.g. "/tmp/a:/tmp/b=Sim board" gives /tmp/a described by its own path and /tmp/b described
    // as "Sim board"; empty segments between colons are skipped.
    for (const QString &raw : extra.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        // "path" or "path=description" (a simulated device says what it is).
        const qsizetype eq = raw.indexOf(QLatin1Char('='));
        // Only the first '=' splits, so a description may itself contain '='.
        const QString name = (eq < 0 ? raw : raw.left(eq)).trimmed();
        const QString description = eq < 0 ? QString() : raw.mid(eq + 1).trimmed();
        if (name.isEmpty() || seen.contains(name))
            continue;
#ifndef Q_OS_WIN
        // On Unix a path that does not exist is dropped; on Windows the name is kept unchecked.
        if (!QFileInfo::exists(name))
            continue;
#endif
        // Extra ports are always kind "usb".
        out.append({name, description.isEmpty() ? name : description, QStringLiteral("usb")});
        seen.insert(name);
    }
    return out;
}

QString SerialTransport::open_error_text(const QString &port, int serial_port_error,
                                         const QString &library_text)
{
    const QString lower = library_text.toLower();
    // Counts as an access failure when Qt's error kind is PermissionError or the library text
    // contains one of the access-denied phrases tested here.
    const bool held = serial_port_error == QSerialPort::PermissionError ||
                      library_text.contains(QLatin1String("PermissionError")) ||
                      library_text.contains(QLatin1String("Access is denied")) ||
                      library_text.contains(QStringLiteral("Erişim")) ||
                      lower.contains(QStringLiteral("erişim"));
    // Any other failure passes the library's text through unchanged.
    if (!held)
        return library_text;
    // Qt reports a port locked by another program and a port the user may
    // not open with the same kind; the file's permissions tell them apart.
    if (permission_denied(port))
        return no_permission_text(port);
    return busy_text(port);
}

// ---- TcpTransport -----------------------------------------------------------

TcpTransport::TcpTransport(const QString &host, int port) : _host(host), _port(port) {}

TcpTransport::~TcpTransport()
{
    // Also completes a close() that another thread only requested.
    release();
}

void TcpTransport::open()
{
    // As for the serial port, a previous socket is dropped and an old close request cleared before
    // connecting.
    release();
    _close_requested = false;
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(_host, static_cast<quint16>(_port));
    // Blocks for up to CONNECT_TIMEOUT (3 s); on failure the error text is taken before the socket
    // is aborted and discarded with the local pointer.
    if (!socket->waitForConnected(static_cast<int>(CONNECT_TIMEOUT.count()))) {
        QString text = socket->errorString();
        socket->abort();
        throw TransportIoError(text);
    }
    // Low delay turns off Nagle batching, so small protocol frames are sent at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    _socket = std::move(socket);
    // The connecting thread becomes the owner; close() releases the socket only when called from
    // this thread.
    _owner = QThread::currentThread();
    _open = true;
}

void TcpTransport::close()
{
    _close_requested = true;
    _open = false;
    // Same owner rule as the serial transport: any other thread only sets the flags.
    if (_owner.load() == QThread::currentThread())
        release();
}

void TcpTransport::release()
{
    _open = false;
    if (!_socket)
        return;
    auto socket = std::move(_socket); // forgotten even if closing fails
    try {
        // abort() drops the connection and any unsent data at once, with no flushing wait.
        socket->abort();
    } catch (...) {
    }
}

bool TcpTransport::is_open() const
{
    return _open && !_close_requested;
}

QString TcpTransport::label() const
{
    return QStringLiteral("Wi-Fi") + MIDDLE_DOT_SEP + _host + QLatin1Char(':') + QString::number(_port);
}

void TcpTransport::write(QByteArrayView data)
{
    if (_close_requested || !_socket) {
        if (_close_requested)
            release();
        throw TransportIoError(QStringLiteral("soket kapali"));
    }
    // A socket that dropped after open throws with closed_text, e.g. the peer-closed text after an
    // orderly close.
    if (_socket->state() != QAbstractSocket::ConnectedState)
        throw TransportIoError(closed_text(*_socket));
    if (data.isEmpty())
        return;
    // A short queue count is reported with the socket's own error text; unlike the serial path,
    // the socket is not released here.
    if (_socket->write(data.data(), data.size()) != data.size())
        throw TransportIoError(_socket->errorString());
    const QDeadlineTimer deadline(SEND_TIMEOUT);
    while (_socket->bytesToWrite() > 0) {
        if (_close_requested) {
            release();
            throw TransportIoError(QStringLiteral("soket kapali"));
        }
        const qint64 left = deadline.remainingTime();
        // Each successful wait loops again; after a failed wait, the buffer, then the state, then
        // the deadline, then the error code decide what happens.
        if (left > 0 && _socket->waitForBytesWritten(static_cast<int>(left)))
            continue;
        if (_socket->bytesToWrite() == 0)
            break;
        if (_socket->state() != QAbstractSocket::ConnectedState)
            throw TransportIoError(closed_text(*_socket));
        if (deadline.hasExpired())
            throw TransportIoError(QStringLiteral("gonderme zaman asimi (%1)").arg(label()));
        // A time-out code before the deadline means the wait ended early and the loop retries; any
        // other error throws.
        if (_socket->error() != QAbstractSocket::SocketTimeoutError)
            throw TransportIoError(_socket->errorString());
    }
}

QByteArray TcpTransport::read(qsizetype max_bytes)
{
    if (_close_requested) {
        release();
        return {};
    }
    if (!_socket || max_bytes <= 0)
        return {};
    // Pull what the system holds without blocking (no event loop here).
    if (_socket->bytesAvailable() == 0 && _socket->state() == QAbstractSocket::ConnectedState)
        _socket->waitForReadyRead(0);
    if (_socket->bytesAvailable() > 0)
        return _socket->read(max_bytes); // data that arrived before a close is still delivered
    // A dropped connection throws only when nothing is buffered, so the last bytes are delivered
    // first and the close is reported on the following call.
    if (_socket->state() != QAbstractSocket::ConnectedState)
        throw TransportIoError(closed_text(*_socket));
    return {};
}

void TcpTransport::wait_readable(int msecs)
{
    // A socket that is no longer connected returns at once, so the caller's next read() reports
    // the close.
    if (_close_requested || !_socket || _socket->bytesAvailable() > 0 ||
        _socket->state() != QAbstractSocket::ConnectedState)
        return;
    // Unlike the serial version, no error is checked here; a dropped connection shows on the next
    // read().
    _socket->waitForReadyRead(msecs);
}

} // namespace tolvane
