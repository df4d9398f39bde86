/*
 * Runs a local TCP server on its own thread. Once a connection's full request head has arrived, it
 * writes the configured head bytes and then one part per timer tick, taken from the part source.
 * The constructor starts a QThread, moves a worker onto it and blocks until the worker has bound a
 * localhost port, so port() is ready when construction returns. Counters and the last request head
 * live in a Shared block held by both the server object and the worker. The counters are atomics
 * and the request sits behind a mutex, so the test thread can read them while the worker writes.
 */
#include "tests/support/StreamServer.h"

#include <QHostAddress>
#include <QMutex>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace zrtest {

// State reached from both threads; the worker holds its own shared_ptr, so the block lives as long
// as either side needs it.
struct StreamServer::Shared
{
    PartSource source;
    Options options;
    // Number of accepted sockets; the value before each increment numbers that connection from 0
    // for the part source.
    std::atomic<int> connections{0};
    std::atomic<int> parts{0};
    // Connections that stopped because the next part would have passed byteLimit.
    std::atomic<int> limits{0};
    // Mutable so the const lastRequest() can lock it.
    mutable QMutex mutex;
    QByteArray lastRequest;
};

namespace {

class StreamWorker : public QObject
{
public:
    explicit StreamWorker(std::shared_ptr<StreamServer::Shared> shared) : shared(std::move(shared)) {}

    // Port 0 lets the system choose a free port. Returns 0 when binding fails, and port() then
    // reports 0. Runs on the worker's thread, so the server and its sockets belong to that
    // thread's event loop.
    quint16 listen()
    {
        server = new QTcpServer(this);
        if (!server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, so all of them are
            // taken.
            while (QTcpSocket* socket = server->nextPendingConnection())
                accept(socket);
        });
        return server->serverPort();
    }

private:
    void accept(QTcpSocket* socket)
    {
        // Parenting to the worker ties any socket still alive to the worker's lifetime; a
        // disconnected socket deletes itself earlier.
        socket->setParent(this);
        const int connection = shared->connections.fetch_add(1);
        // Per-connection buffer and answered flag, shared by every call of this connection's
        // readyRead handler.
        auto request = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request, answered, connection] {
            request->append(socket->readAll());
            // Bytes accumulate until the blank line ends the head; after the one answer, further
            // input is ignored.
            if (*answered || !request->contains("\r\n\r\n"))
                return;
            *answered = true;
            {
                QMutexLocker lock(&shared->mutex);
                // indexOf gives where the four terminator bytes begin, and +4 keeps them. For "GET
                // / HTTP/1.0\r\n\r\nxyz", indexOf is 14, so 18 bytes are stored and "xyz" is
                // dropped.
                shared->lastRequest = request->left(request->indexOf("\r\n\r\n") + 4);
            }
            socket->write(shared->options.head);
            serve(socket, connection);
        });
    }

    void serve(QTcpSocket* socket, int connection)
    {
        // The timer is a child of the socket and its handler uses the socket as context, so both
        // go away when the socket is deleted.
        auto* timer = new QTimer(socket);
        auto index = std::make_shared<int>(0);
        // The count starts at the head's size, so byteLimit covers the head as well as the parts.
        auto sent = std::make_shared<qint64>(shared->options.head.size());
        // An interval of 0 fires on every pass of the event loop, pacing parts only by the buffer
        // check below.
        timer->setInterval(shared->options.intervalMs);
        connect(timer, &QTimer::timeout, socket, [this, socket, timer, index, sent, connection] {
            // Keep the socket's buffer small so the pace is the timer's, not the buffer's.
            if (socket->bytesToWrite() > 4 * 1024 * 1024)
                return;
            // With stallAfterParts 3, indices 0, 1 and 2 are sent, then the timer stops and the
            // connection stays open.
            if (shared->options.stallAfterParts >= 0 && *index >= shared->options.stallAfterParts) {
                timer->stop();
                return;
            }
            const QByteArray bytes = shared->source(connection, *index);
            // An empty part ends the stream and closes the connection.
            if (bytes.isEmpty()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            // A part is never sent in pieces. With a 100-byte head, a limit of 1000 and a 950-byte
            // part, 1050 > 1000, so nothing is written and the connection goes silent.
            if (*sent + bytes.size() > shared->options.byteLimit) {
                timer->stop();
                shared->limits.fetch_add(1);
                return;
            }
            socket->write(bytes);
            *sent += bytes.size();
            ++*index;
            shared->parts.fetch_add(1);
        });
        timer->start();
    }

    std::shared_ptr<StreamServer::Shared> shared;
    QTcpServer* server = nullptr;
};

} // namespace

StreamServer::StreamServer(PartSource source, Options options) : m_shared(std::make_shared<Shared>())
{
    m_shared->source = std::move(source);
    m_shared->options = std::move(options);
    m_thread = new QThread;
    m_thread->start();
    auto* worker = new StreamWorker(m_shared);
    worker->moveToThread(m_thread);
    // The lambda runs on the worker's thread while the constructor waits, so m_port is set before
    // it returns.
    QMetaObject::invokeMethod(worker, [this, worker] { m_port = worker->listen(); }, Qt::BlockingQueuedConnection);
    // The worker is deleted after the thread's event loop has ended.
    QObject::connect(m_thread, &QThread::finished, worker, &QObject::deleteLater);
}

StreamServer::~StreamServer()
{
    // Ends the worker's event loop and waits for the thread to finish before deleting it.
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

int StreamServer::connections() const { return m_shared->connections.load(); }
int StreamServer::partsSent() const { return m_shared->parts.load(); }
int StreamServer::limitsReached() const { return m_shared->limits.load(); }

QByteArray StreamServer::lastRequest() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->lastRequest;
}

QByteArray StreamServer::part(const StreamFrame& frame, const QByteArray& fps, const QByteArray& extra)
{
    // Header lines end in "\n"; a blank line follows, then the data and "\r\n". Content-Length
    // counts only the frame data.
    QByteArray p = "--myboundary\nContent-Type: frame/" + frame.codec + "\nContent-Length: " +
                   QByteArray::number(frame.data.size()) + "\nTimestamp: " + frame.timestamp + "\n";
    // A null fps leaves the Fps line out, while an empty but non-null one writes "Fps:" with no
    // value.
    if (!fps.isNull())
        p += "Fps:" + fps + "\n";
    p += extra;
    p += "\n" + frame.data + "\r\n";
    return p;
}

StreamServer::PartSource StreamServer::loop(QList<StreamFrame> frames, bool once, const QByteArray& fps)
{
    // The connection number is ignored, so every connection gets the same sequence. With 3 frames,
    // looping, index 4 serves frame 1; with once set, index 3 returns empty and the connection
    // closes.
    return [frames = std::move(frames), once, fps](int, int index) -> QByteArray {
        if (frames.isEmpty() || (once && index >= frames.size()))
            return QByteArray();
        return part(frames[index % frames.size()], fps);
    };
}

} // namespace zrtest
