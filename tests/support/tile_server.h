/*
 * Serves canned HTTP answers from a QTcpServer on the loopback address. accept() takes each
 * pending connection, and read() gathers its bytes until the blank line that ends the head. It
 * then records the path and User-Agent, asks the handler (or default_reply) for a TileHttpReply,
 * and writes that reply with Connection: close. The recorded requests, the open sockets and the
 * partial heads are the state these calls share. port() is 0 until start() succeeds, so
 * url_template() is only usable after it.
 */
#pragma once

// A small HTTP tile server on 127.0.0.1 for tests, tools and benchmarks.
// It answers GET requests with what a handler decides (by default a
// 256 x 256 PNG whose colour depends on the path), records each request's
// path and User-Agent, closes every connection after its answer, and can
// hold a request unanswered to imitate a stalled server. Bounded: after
// `max_requests` it closes new connections unanswered, and stop() (or the
// destructor) closes everything.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>

namespace tolvane::testing {

struct TileHttpRequest {
    QString path;
    QByteArray user_agent;
};

struct TileHttpReply {
    int status = 200;
    QByteArray content_type = "image/png";
    QByteArray body;
    QByteArray cache_control = "max-age=86400";
    bool stall = false; // never answer
};

// A PNG tile of one colour with a darker frame, so tiles can be told apart
// on screen.
inline QByteArray png_tile(const QColor &color, int size = 256)
{
    QImage image(size, size, QImage::Format_RGB32);
    image.fill(color);
    {
        QPainter painter(&image);
        painter.setPen(color.darker(140));
        painter.drawRect(0, 0, size - 1, size - 1);
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The colour the default handler gives a path.
inline QColor tile_colour(const QString &path)
{
    // The hash picks a hue from 0 to 359, while saturation and value are fixed, so every tile is a
    // pale colour.
    const uint hash = qHash(path);
    return QColor::fromHsv(int(hash % 360), 60, 230);
}

class LocalTileServer : public QObject {
public:
    using Handler = std::function<TileHttpReply(const TileHttpRequest &)>;

    explicit LocalTileServer(QObject *parent = nullptr) : QObject(parent)
    {
        // Each newConnection signal may bring several sockets, so accept() drains them all.
        QObject::connect(&_server, &QTcpServer::newConnection, this, [this] { accept(); });
    }
    ~LocalTileServer() override { stop(); }

    bool start(quint16 port = 0) { return _server.listen(QHostAddress::LocalHost, port); }
    void stop()
    {
        _server.close();
        // The list is copied and emptied first, so the loop works on a snapshot. Entries whose
        // socket was already deleted after a disconnect are null QPointers and are skipped.
        const auto sockets = _sockets;
        _sockets.clear();
        for (const QPointer<QTcpSocket> &socket : sockets) {
            if (socket) {
                socket->abort();
                socket->deleteLater();
            }
        }
    }
    bool listening() const { return _server.isListening(); }
    quint16 port() const { return _server.serverPort(); }
    QString url_template() const { return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port()); }

    void set_handler(Handler handler) { _handler = std::move(handler); }
    void set_max_requests(int count) { _max_requests = count; }

    const QList<TileHttpRequest> &requests() const { return _requests; }
    int count(const QString &path) const
    {
        int n = 0;
        for (const TileHttpRequest &r : _requests)
            n += r.path == path ? 1 : 0;
        return n;
    }
    void clear_requests() { _requests.clear(); }

    static TileHttpReply default_reply(const TileHttpRequest &request)
    {
        TileHttpReply reply;
        reply.body = png_tile(tile_colour(request.path));
        return reply;
    }

private:
    void accept()
    {
        while (QTcpSocket *socket = _server.nextPendingConnection()) {
            // The limit counts recorded requests, not connections. With the default of 5000, every
            // connection after 5000 answered requests is aborted unread until clear_requests()
            // lowers the count.
            if (_requests.size() >= _max_requests) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            _sockets.append(socket);
            // The socket is captured as a raw pointer. Its disconnected handler drops any partial
            // head before the socket is deleted.
            QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                _buffers.remove(socket);
                socket->deleteLater();
            });
        }
    }

    void read(QTcpSocket *socket)
    {
        // A head may arrive over several readyRead calls, so it is gathered per socket until the
        // blank line appears.
        QByteArray &buffer = _buffers[socket];
        buffer += socket->readAll();
        // More than 64 KiB without a complete head aborts the connection.
        if (buffer.size() > 65536) {
            socket->abort();
            return;
        }
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        // Lines are split on LF only. The CR left at the end of each line is removed by trimmed()
        // on the request line and on header names and values.
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        _buffers.remove(socket);
        // For "GET /3/4/5.png HTTP/1.1", the second word "/3/4/5.png" is the path. The method is
        // not checked, and a line with fewer words gives an empty path.
        const QList<QByteArray> request_line = lines.value(0).trimmed().split(' ');
        TileHttpRequest request;
        request.path = QString::fromLatin1(request_line.value(1));
        for (const QByteArray &line : lines.mid(1)) {
            const qsizetype colon = line.indexOf(':');
            // Header names compare case-insensitively, and a later User-Agent line replaces an
            // earlier one.
            if (colon > 0 && line.left(colon).trimmed().toLower() == "user-agent")
                request.user_agent = line.mid(colon + 1).trimmed();
        }
        // The request is recorded before the reply is chosen, so a stalled request still counts
        // toward count() and the request limit.
        _requests.append(request);
        const TileHttpReply reply = _handler ? _handler(request) : default_reply(request);
        // A stalled socket stays open with nothing written until the client gives up or stop()
        // aborts it.
        if (reply.stall)
            return;
        QByteArray head =
            "HTTP/1.1 " + QByteArray::number(reply.status) + " " + reason(reply.status) + "\r\n";
        if (!reply.content_type.isEmpty())
            head += "Content-Type: " + reply.content_type + "\r\n";
        if (!reply.cache_control.isEmpty())
            head += "Cache-Control: " + reply.cache_control + "\r\n";
        // Content-Length always matches the body. disconnectFromHost below lets the written bytes
        // drain before it closes the socket, which fits the close header.
        head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(head + reply.body);
        socket->disconnectFromHost();
    }

    static QByteArray reason(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            // Any other status gets the generic reason text; clients go by the number.
            return "Status";
        }
    }

    QTcpServer _server;
    Handler _handler;
    int _max_requests = 5000;
    QList<TileHttpRequest> _requests;
    QList<QPointer<QTcpSocket>> _sockets;
    // Partial request heads, keyed by socket. An entry is removed once its head is complete or its
    // socket disconnects.
    QHash<QTcpSocket *, QByteArray> _buffers;
};

} // namespace tolvane::testing
