/*
 * Runs the test HTTP server: a worker object on its own thread accepts plain or TLS connections on
 * a system-chosen loopback port and parses requests from a per-socket buffer. Each parsed request
 * goes through HttpServer::dispatch, which records it under the mutex and picks either a fixed
 * route or the handler. The worker then turns the HttpReply's fields into a normal answer or into
 * a fault such as a drop, a reset, a stall, a delay, a chunked trickle or an endless stream. The
 * owner's constructor blocks until listening has been tried. Its destructor blocks until the
 * worker has shut down and been deleted on its own thread, then stops the thread.
 */
#include "tests/support/HttpServer.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <memory>

#if defined(Q_OS_UNIX)
#include <sys/socket.h>
#endif

namespace zrtest {

namespace {

// Gives the reason phrase for the common codes; any other status gets the word "Status", so 418
// yields "418 Status" unless the reply sets its own reason.
QByteArray reasonFor(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// Lives on the server thread and owns, as Qt children, the listening server and every accepted
// socket, so shutdown and dropEndless can reach them with findChildren.
class ServerWorker : public QObject
{
public:
    explicit ServerWorker(HttpServer* owner) : owner(owner) {}

    // Returns the bound port, or 0 when the certificate or key does not parse or listening fails;
    // the owner stores that 0 as its port. The key is read as an EC key in PEM.
    quint16 listen(const TlsIdentity& tls)
    {
        if (tls.isNull()) {
            server = new QTcpServer(this);
        } else {
            const QSslCertificate certificate(tls.certificatePem, QSsl::Pem);
            const QSslKey key(tls.keyPem, QSsl::Ec, QSsl::Pem);
            if (certificate.isNull() || key.isNull())
                return 0;
            auto* sslServer = new QSslServer(this);
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.setLocalCertificate(certificate);
            configuration.setPrivateKey(key);
            // The server asks the client for no certificate.
            configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
            sslServer->setSslConfiguration(configuration);
            server = sslServer;
        }
        // Port 0 lets the system choose a free port, which serverPort() reads back below.
        if (!server->listen(QHostAddress::LocalHost, 0))
            return 0;
        // Drains every pending connection, since one signal may stand for several; each socket is
        // reparented to the worker so shutdown and dropEndless find it.
        const auto takeConnections = [this] {
            while (QTcpSocket* socket = server->nextPendingConnection()) {
                socket->setParent(this);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
                // A socket the client closes deletes itself on a later pass of the event loop.
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                // A TLS socket is handed over after its handshake, when the request may
                // already be waiting in its buffer.
                if (socket->bytesAvailable() > 0)
                    QMetaObject::invokeMethod(this, [this, socket = QPointer<QTcpSocket>(socket)] {
                        if (socket)
                            onData(socket);
                    }, Qt::QueuedConnection);
            }
        };
        QObject::connect(server, &QTcpServer::newConnection, this, takeConnections);
        // A TLS server queues a connection only once its handshake is done, and says so here.
        QObject::connect(server, &QTcpServer::pendingConnectionAvailable, this, takeConnections);
        return server->serverPort();
    }

    // Runs on the server thread just before the worker is deleted. It stops accepting, aborts
    // every open connection and deletes the QTimer children, including those parented to sockets,
    // since findChildren searches recursively.
    void shutdown()
    {
        if (server)
            server->close();
        const auto sockets = findChildren<QTcpSocket*>();
        for (QTcpSocket* s : sockets)
            s->abort();
        qDeleteAll(findChildren<QTimer*>());
    }

    // Aborts only the sockets that sendEndless marked and leaves ordinary connections open.
    void dropEndless()
    {
        const auto sockets = findChildren<QTcpSocket*>();
        for (QTcpSocket* s : sockets)
            if (s->property("zrtestEndless").toBool())
                s->abort();
    }

private:
    // Appends new bytes to this socket's buffer and handles every complete request in it, so
    // pipelined requests on one connection are answered in order; a partial header or body waits
    // for the next readyRead.
    void onData(QTcpSocket* socket)
    {
        QByteArray& buffer = buffers[socket];
        buffer += socket->readAll();
        for (;;) {
            const int headerEnd = buffer.indexOf("\r\n\r\n");
            if (headerEnd < 0)
                return;
            HttpRequest request;
            const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
            // The request line splits on single spaces; a missing part comes out empty through
            // value().
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            request.version = first.value(2);
            const int q = request.target.indexOf('?');
            request.path = q >= 0 ? request.target.left(q) : request.target;
            // Header lines are split on '\n' and trimmed, which also drops the '\r'. Names are
            // lower-cased, a repeated name keeps its last value, and a line whose colon is not
            // past its first character is ignored.
            for (int i = 1; i < lines.size(); ++i) {
                const QByteArray line = lines.at(i).trimmed();
                const int colon = line.indexOf(':');
                if (colon > 0)
                    request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            }
            // A missing or unparsable Content-Length counts as 0. Example: with the header block
            // ending at index 100 and a Content-Length of 10, the request is taken only once 114
            // bytes are buffered.
            const qint64 length = request.headers.value("content-length", "0").toLongLong();
            if (buffer.size() < headerEnd + 4 + length)
                return;
            request.body = buffer.mid(headerEnd + 4, int(length));
            buffer.remove(0, int(headerEnd + 4 + length));
            // dispatch runs on this thread, so the handler and any route lookup do too.
            respond(socket, owner->dispatch(request));
        }
    }

    // Checks go from most drastic to least, so a reply with closeWithoutReply ignores every other
    // field and stall ignores delay and body.
    void respond(QTcpSocket* socket, const HttpReply& reply)
    {
        if (reply.closeWithoutReply) {
            socket->abort();
            return;
        }
        if (reply.resetWithoutReply) {
#if defined(Q_OS_UNIX)
            // A zero linger time makes the close a reset instead of an orderly end.
            const linger noLinger{1, 0};
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
#endif
            socket->abort();
            return;
        }
        if (reply.stall)
            return;
        // The socket may be gone when a delayed send runs, hence the guard checked first thing in
        // send.
        QPointer<QTcpSocket> guard(socket);
        auto send = [this, guard, reply] {
            if (!guard)
                return;
            QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
                + (reply.reason.isEmpty() ? reasonFor(reply.status) : reply.reason) + "\r\n";
            bool hasType = false;
            for (const auto& h : reply.headers) {
                head += h.first + ": " + h.second + "\r\n";
                if (h.first.toLower() == "content-type")
                    hasType = true;
            }
            // A body with no type gets a generic one unless noContentType asks for none; an empty
            // body gets none.
            if (!hasType && !reply.body.isEmpty() && !reply.noContentType)
                head += "Content-Type: application/octet-stream\r\n";
            // Without a length the body ends when the connection closes, so the reply announces
            // Connection: close instead.
            if (reply.sendContentLength)
                head += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
            else
                head += "Connection: close\r\n";
            // Endless header lines follow with no blank line, so the head never ends; one line at
            // a time is kept queued.
            if (reply.endlessHeader) {
                guard->write(head);
                sendEndless(guard, "X-More: " + QByteArray(64, 'h') + "\r\n", 1, reply.chunkIntervalMs,
                            reply.endlessLimit);
                return;
            }
            head += "\r\n";
            guard->write(head);
            if (reply.endlessBody) {
                guard->write(reply.body);
                // The default piece is 64 KiB with up to four queued; the limit is reduced by the
                // body already written so that the whole stays within endlessLimit.
                sendEndless(guard, reply.endlessPiece.isEmpty() ? QByteArray(64 * 1024, 'b') : reply.endlessPiece, 4,
                            reply.chunkIntervalMs, reply.endlessLimit - reply.body.size());
                return;
            }
            // dropAfterBytes wins when both are set. Before the abort, the partial body is flushed
            // and waited on for up to a second so that it reaches the client.
            if (reply.dropAfterBytes >= 0 || reply.stallAfterBytes >= 0) {
                const bool drop = reply.dropAfterBytes >= 0;
                guard->write(reply.body.left(drop ? reply.dropAfterBytes : reply.stallAfterBytes));
                if (drop) {
                    guard->flush();
                    guard->waitForBytesWritten(1000);
                    guard->abort();
                } else if (reply.resumeWhen) {
                    resumeWhen(guard, reply);
                }
                return;
            }
            // Without chunking the whole body goes at once, and when no length was sent the close
            // marks its end.
            if (reply.chunkSize <= 0) {
                guard->write(reply.body);
                if (!reply.sendContentLength)
                    guard->disconnectFromHost();
                return;
            }
            sendPieces(guard, reply, 0);
        };
        // The delay holds back the whole answer, status line included; with the worker as the
        // timer's context, the send is dropped if the worker is deleted first.
        if (reply.delayMs > 0)
            QTimer::singleShot(reply.delayMs, this, send);
        else
            send();
    }

    // Sends piece over and over while the client reads, keeping at most `queued` pieces in
    // the socket's buffer; with an interval, one piece per interval at most. Stops for good,
    // silent, at `limit` bytes.
    void sendEndless(QPointer<QTcpSocket> socket, const QByteArray& piece, int queued, int intervalMs, qint64 limit)
    {
        // Shared by every run of the lambda; -1 marks that the limit was hit, after which nothing
        // more is ever sent.
        auto sent = std::make_shared<qint64>(0);
        const auto more = [this, socket, piece, queued, intervalMs, limit, sent] {
            // Refills while fewer than `queued` pieces wait: with 64 KiB pieces and queued 4,
            // writing stops once 256 KiB are pending.
            while (socket && socket->state() == QAbstractSocket::ConnectedState
                   && socket->bytesToWrite() < qint64(queued) * piece.size()) {
                if (*sent < 0)
                    return;
                // A piece that would pass the limit is not sent, so the total never exceeds limit.
                // The socket's timers stop and the connection stays open and silent.
                if (*sent + piece.size() > limit) {
                    *sent = -1;
                    owner->countEndlessLimit();
                    for (QTimer* timer : socket->findChildren<QTimer*>())
                        timer->stop();
                    return;
                }
                socket->write(piece);
                *sent += piece.size();
                owner->countEndless(piece.size());
                // With an interval, one piece per timer tick.
                if (intervalMs > 0)
                    break;
            }
        };
        socket->setProperty("zrtestEndless", true);
        owner->countEndlessConnection(1);
        // The open count drops when the client disconnects, whether or not the limit was reached.
        QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { owner->countEndlessConnection(-1); });
        if (intervalMs > 0) {
            auto* timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, more);
            timer->start(intervalMs);
            return;
        }
        // Without an interval, each drained write refills the queue, so the stream runs as fast as
        // the client reads; the direct call primes it.
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
        more();
    }

    // The rest of a stalled body, once the reply's condition holds.
    void resumeWhen(QPointer<QTcpSocket> socket, const HttpReply& reply)
    {
        // Polls every 10 ms on the server thread; the timer is the socket's child and dies with
        // it.
        auto* poll = new QTimer(socket);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, socket, [socket, reply, poll] {
            if (!socket || !reply.resumeWhen())
                return;
            poll->stop();
            // Sends everything after the first stallAfterBytes bytes, once.
            socket->write(reply.body.mid(reply.stallAfterBytes));
        });
        poll->start();
    }

    // Writes one chunk, then schedules the next after chunkIntervalMs. Example: a 10-byte body
    // with chunkSize 4 goes out as 4, 4 and 2 bytes, two pauses apart, and next reaches 12 >= 10
    // to end.
    void sendPieces(QPointer<QTcpSocket> socket, HttpReply reply, int offset)
    {
        if (!socket)
            return;
        socket->write(reply.body.mid(offset, reply.chunkSize));
        const int next = offset + reply.chunkSize;
        if (next >= reply.body.size()) {
            if (!reply.sendContentLength)
                socket->disconnectFromHost();
            return;
        }
        QTimer::singleShot(reply.chunkIntervalMs, this, [this, socket, reply, next] { sendPieces(socket, reply, next); });
    }

    HttpServer* owner;
    QTcpServer* server = nullptr;
    // Bytes received but not yet parsed, per socket.
    QMap<QTcpSocket*, QByteArray> buffers;
};

} // namespace

// Sets an explicit Content-Type header, so respond adds no generic one.
HttpReply HttpReply::text(const QByteArray& body, int status, const QByteArray& contentType)
{
    HttpReply r;
    r.status = status;
    r.body = body;
    r.headers.append({"Content-Type", contentType});
    return r;
}

HttpReply HttpReply::json(const QByteArray& body, int status)
{
    return text(body, status, "application/json");
}

// A body-less reply; Location is sent exactly as given.
HttpReply HttpReply::redirect(const QByteArray& location, int status)
{
    HttpReply r;
    r.status = status;
    r.headers.append({"Location", location});
    return r;
}

HttpServer::HttpServer(Handler h)
    : handler(std::move(h))
{
    start(TlsIdentity());
}

HttpServer::HttpServer(Handler h, const TlsIdentity& tls)
    : handler(std::move(h))
    , secure(!tls.isNull())
{
    start(tls);
}

// Listen must run on the worker's thread because the servers and sockets it creates become the
// worker's children. tls is captured by reference, which holds because the call blocks until the
// lambda has returned.
void HttpServer::start(const TlsIdentity& tls)
{
    thread = new QThread();
    thread->setObjectName(QStringLiteral("zrtest-http"));
    auto* w = new ServerWorker(this);
    worker = w;
    w->moveToThread(thread);
    thread->start();
    QMetaObject::invokeMethod(w, [this, w, &tls] { listeningPort = w->listen(tls); }, Qt::BlockingQueuedConnection);
}

// Shutdown and deletion run on the server thread and are waited for; only then is the thread quit,
// joined and deleted.
HttpServer::~HttpServer()
{
    auto* w = static_cast<ServerWorker*>(worker);
    QMetaObject::invokeMethod(w, [w] { w->shutdown(); delete w; }, Qt::BlockingQueuedConnection);
    thread->quit();
    thread->wait();
    delete thread;
}

void HttpServer::dropEndless()
{
    auto* w = static_cast<ServerWorker*>(worker);
    // Blocks until the aborts have run on the server thread.
    QMetaObject::invokeMethod(w, [w] { w->dropEndless(); }, Qt::BlockingQueuedConnection);
}

void HttpServer::setHandler(Handler h)
{
    QMutexLocker locker(&mutex);
    handler = std::move(h);
}

void HttpServer::route(const QByteArray& path, const HttpReply& reply)
{
    QMutexLocker locker(&mutex);
    routes.insert(path, reply);
}

quint16 HttpServer::port() const { return listeningPort; }

QString HttpServer::baseUrl() const
{
    return (secure ? QStringLiteral("https://127.0.0.1:%1") : QStringLiteral("http://127.0.0.1:%1")).arg(listeningPort);
}

QString HttpServer::url(const QString& path) const
{
    // Adds one slash when path lacks a leading one, so url("a") and url("/a") give the same.
    return baseUrl() + (path.startsWith(QLatin1Char('/')) ? path : QLatin1Char('/') + path);
}

QList<HttpRequest> HttpServer::requests() const
{
    QMutexLocker locker(&mutex);
    return received;
}

int HttpServer::requestCount() const
{
    QMutexLocker locker(&mutex);
    return received.size();
}

bool HttpServer::waitForRequests(int n, int timeoutMs) const
{
    // Polls the count while running the caller's events; receiving happens on the server thread.
    return QTest::qWaitFor([&] { return requestCount() >= n; }, timeoutMs);
}

// Records every request, including ones a route answers, then looks up the exact path, so a route
// wins over the handler. The handler is copied under the mutex and called outside it, so a slow
// handler does not block setHandler, route or requests. With neither a route nor a handler, the
// answer is a plain 404.
HttpReply HttpServer::dispatch(const HttpRequest& request)
{
    Handler h;
    {
        QMutexLocker locker(&mutex);
        received.append(request);
        auto it = routes.constFind(request.path);
        if (it != routes.constEnd())
            return it.value();
        h = handler;
    }
    if (h)
        return h(request);
    return HttpReply::text("not found", 404);
}

} // namespace zrtest
