//! labels: net
#include "export/ZRDownload_thread.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HttpServer.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"
#include "tests/support/TlsIdentity.h"
#include "tests/support/Wait.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#if defined(Q_OS_UNIX)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using zrtest::HttpReply;
// Registers HttpReply with the meta-type system so that it can be a QTest data column and be read
// back with QFETCH in the data-driven tests below.
Q_DECLARE_METATYPE(zrtest::HttpReply)

namespace {

// Put at the target before a run; every failing case compares the target with this text to show
// the thread neither truncated nor deleted the file already there.
const QByteArray kOld = "the file the operator already had\n";

// Lower-case hex SHA-256 of data, the form the digest rows send; the "digest in capitals" row
// upper-cases it to check that case does not matter.
QByteArray sha(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Builds a canned answer: a null type sets noContentType so no Content-Type header is sent at all,
// and a non-null digest adds "Content-Digest: sha-256=<digest>" verbatim, so
// reply("application/octet-stream", body, d) carries two headers.
HttpReply reply(const QByteArray& type, const QByteArray& body, const QByteArray& digest = QByteArray(), int status = 200)
{
    HttpReply r;
    r.status = status;
    r.body = body;
    if (type.isNull())
        r.noContentType = true;
    else
        r.headers.append({"Content-Type", type});
    if (!digest.isNull())
        r.headers.append({"Content-Digest", "sha-256=" + digest});
    return r;
}

// The operator's file already at target.
bool putOld(const QString& target)
{
    // True only when the file opens and all of kOld is written; the QFile closes when it goes out
    // of scope, so the bytes are on disk before a thread starts.
    QFile old(target);
    return old.open(QIODevice::WriteOnly) && old.write(kOld) == kOld.size();
}

// Gives an empty array when the file cannot be opened, so a vanished target never compares equal
// to kOld or to a non-empty body.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One download of one URL into target, with every report the thread gave.
struct Run
{
    // Declared before the spies, so the spies are destroyed first and never outlive the thread
    // they watch.
    std::unique_ptr<ZRDownload_thread> thread;
    std::unique_ptr<QSignalSpy> finished, errors, progress, infos, stops, tryAgain, openHidden, names;

    // Every spy is attached here, before go() starts the thread, so no report from the run can be
    // missed.
    Run(const QString& url, const QString& target)
        : thread(new ZRDownload_thread(nullptr, url))
    {
        thread->set_output_path(target);
        finished.reset(new QSignalSpy(thread.get(), &ZRDownload_thread::download_finished));
        errors.reset(new QSignalSpy(thread.get(), &ZRDownload_thread::download_error));
        progress.reset(new QSignalSpy(thread.get(), &ZRDownload_thread::downloadProgress));
        infos.reset(new QSignalSpy(thread.get(), &ZRDownload_thread::owner_info));
        stops.reset(new QSignalSpy(thread.get(), &ZRDownload_thread::owner_stop));
        tryAgain.reset(new QSignalSpy(thread.get(), &ZRDownload_thread::owner_try_again_shown));
        openHidden.reset(new QSignalSpy(thread.get(), &ZRDownload_thread::owner_open_folder_hidden));
        names.reset(new QSignalSpy(thread.get(), &ZRDownload_thread::owner_file_name));
    }

    // Waits for the thread to end and then for an end report to be counted; each wait has its own
    // timeoutMs, so a run may take up to twice that, and false means either timed out.
    bool go(int timeoutMs = 20000)
    {
        thread->start();
        return thread->wait(timeoutMs) && zrtest::waitUntil([this] { return ends() >= 1; }, timeoutMs);
    }
    // Success and failure both count as an end; the tests expect exactly one of them per run.
    int ends() const { return finished->count() + errors->count(); }
    // Text of the last owner_info report, or a null QString when none came, which is what the rows
    // with an empty info column compare against.
    QString lastInfo() const { return infos->isEmpty() ? QString() : infos->last().at(0).toString(); }
};

#if defined(Q_OS_UNIX)
// A port on 127.0.0.1 where a connection never comes: a listening socket that accepts nothing,
// its queue filled, so that the system drops every further connection request.
class FullQueue
{
public:
    // Binds port 0 on the loopback address and reads the chosen port back with getsockname; any
    // failure before the queue is full leaves full false, so closedPort() gives 0 and the test
    // skips.
    FullQueue()
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 0) != 0
            || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(address.sin_port);
        // Four connections that start at once are taken to fill the backlog of 0; if one of them
        // cannot even start, the queue is not made.
        for (int i = 0; i < 4; ++i) {
            if (!connecting(address, 0))
                return;
        }
        // One more must hang: the queue is full.
        full = !connecting(address, 500);
    }
    // Closes every client descriptor and then the listener; clients holds descriptors even for
    // connections that failed.
    ~FullQueue()
    {
        for (int fd : clients)
            ::close(fd);
        if (listener >= 0)
            ::close(listener);
    }
    // 0 when no such port could be made here.
    quint16 closedPort() const { return full ? port : 0; }

private:
    // Starts a connection; true when it is established within waitMs (or at once when 0).
    bool connecting(const sockaddr_in& address, int waitMs)
    {
        // Non-blocking, so connect returns at once with EINPROGRESS instead of waiting for the
        // handshake.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return false;
        // Recorded before connect so that the destructor closes it whatever connect does.
        clients.push_back(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
            return true;
        // With no wait, a connection still in progress counts as started; errno is read straight
        // after the failed connect.
        if (waitMs == 0)
            return errno == EINPROGRESS;
        // Counts as established only when poll reports the socket writable before waitMs runs out;
        // a time-out (0) or an error (-1) gives false.
        pollfd p{fd, POLLOUT, 0};
        return ::poll(&p, 1, waitMs) > 0;
    }

    // Stays -1 when socket() fails, so the destructor closes only a real descriptor.
    int listener = -1;
    // The bound port in host order, taken from getsockname.
    quint16 port = 0;
    // Set only once the extra connection has hung for 500 ms; closedPort() hands out the port only
    // then.
    bool full = false;
    std::vector<int> clients;
};
#endif

} // namespace

class TestDownloadThread : public QObject
{
    Q_OBJECT

private slots:
    // classify takes raw header text ("Content-Type: ...\r\n"), and the expected class is stored
    // as an int because ContentClass is an enum class; the rows show that application/json is a
    // file while text/json is an error object, and that text/HTML, unlike text/html, falls to
    // Other.
    void classification_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("expected");
        const int file = int(ZRDownload_thread::ContentClass::File);
        const int page = int(ZRDownload_thread::ContentClass::ErrorPage);
        const int object = int(ZRDownload_thread::ContentClass::ErrorObject);
        const int other = int(ZRDownload_thread::ContentClass::Other);
        // No header text at all is treated as a file.
        QTest::newRow("empty") << QString() << file;
        QTest::newRow("octet-stream") << "Content-Type: application/octet-stream\r\n" << file;
        QTest::newRow("application json is a file") << "Content-Type: application/json\r\n" << file;
        QTest::newRow("force-download") << "Content-Type: force-download\r\n" << file;
        QTest::newRow("html") << "Content-Type: text/html; charset=utf-8\r\n" << page;
        QTest::newRow("json") << "Content-Type: text/json\r\n" << object;
        QTest::newRow("plain") << "Content-Type: text/plain\r\n" << other;
        QTest::newRow("case matters") << "Content-Type: text/HTML\r\n" << other;
    }

    // Both sides are compared as int, since QCOMPARE cannot print the enum class.
    void classification()
    {
        QFETCH(QString, type);
        QFETCH(int, expected);
        QCOMPARE(int(ZRDownload_thread::classify(type)), expected);
    }

    // Each row is one server answer and what the run must report: success or failure, the digest
    // argument of download_finished, the last information text, and whether the row was stopped
    // and offered a retry.
    void protocol_data()
    {
        QTest::addColumn<HttpReply>("answer");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QByteArray>("digestArgument");
        QTest::addColumn<QString>("info");       // the last text for the row's information line
        QTest::addColumn<bool>("rowStopped");
        QTest::addColumn<bool>("tryAgainShown");

        // 18 bytes of lines plus 50000 'z' make a 50018-byte body, big enough to arrive in several
        // reads and to give progress reports.
        const QByteArray body = "line one\nline two\n" + QByteArray(50000, 'z');
        const QByteArray d = sha(body);
        QTest::newRow("file without digest") << reply("application/octet-stream", body) << true << QByteArray() << QString() << false << false;
        // On success the digest argument is the header value as sent, followed by "\r\n"; rows
        // without a digest expect an empty array.
        QTest::newRow("file with matching digest") << reply("application/octet-stream", body, d) << true << QByteArray(d + "\r\n") << QString() << false << false;
        QTest::newRow("digest in capitals") << reply("application/octet-stream", body, d.toUpper()) << true << QByteArray(d.toUpper() + "\r\n") << QString() << false << false;
        QTest::newRow("no content type") << reply(QByteArray(), body) << true << QByteArray() << QString() << false << false;
        QTest::newRow("force-download") << reply("force-download", body) << true << QByteArray() << QString() << false << false;
        // application/json is saved like any file, even with a ZRRETURN_CODE body; only text/json
        // is read as an error object.
        QTest::newRow("application json is saved") << reply("application/json", "{\"ZRRETURN_CODE\":\"x\"}") << true << QByteArray() << QString() << false << false;
        QTest::newRow("mismatching digest") << reply("application/octet-stream", body, sha("other")) << false << QByteArray()
                                            << "Erreur de téléchargement - Empreinte SHA-256 différente" << false << false;
        // A 60000-byte digest line stays under libcurl's header limit, so it reaches the digest
        // comparison and fails as a mismatch.
        QTest::newRow("long digest line") << reply("application/octet-stream", body, QByteArray(60000, 'a')) << false << QByteArray()
                                          << "Erreur de téléchargement - Empreinte SHA-256 différente" << false << false;
        // libcurl itself refuses a header line above 100 KB: a transfer error.
        QTest::newRow("huge digest line") << reply("application/octet-stream", body, QByteArray(300000, 'a')) << false << QByteArray()
                                          << QString() << false << false;
        // The same text/html type gives "Server error 500" under status 500 and "IO FAILED" under
        // 200.
        QTest::newRow("html 500") << reply("text/html", "<h1>500 Internal Server Error</h1>\n<p>x</p>", QByteArray(), 500) << false << QByteArray()
                                  << "Erreur de téléchargement - Server error 500" << false << false;
        QTest::newRow("html other") << reply("text/html", "<html><body>gone</body></html>") << false << QByteArray()
                                    << "Erreur de téléchargement - IO FAILED" << false << false;
        // For text/json, the ZRRETURN_CODE value follows " - "; without one the text ends at " -
        // ", and both stop the row and show the retry button.
        QTest::newRow("json error object") << reply("text/json", "{\"ZRRETURN_CODE\":\"Fichier introuvable\"}") << false << QByteArray()
                                           << "Erreur de téléchargement - Fichier introuvable" << true << true;
        QTest::newRow("json without code") << reply("text/json", "[1,2]") << false << QByteArray()
                                           << "Erreur de téléchargement - " << true << true;
        // text/plain gives the bare text, stops the row, but offers no retry.
        QTest::newRow("other type") << reply("text/plain", "hello") << false << QByteArray() << "Erreur de téléchargement" << true << false;
        // A first line holding "Error" with no digest is refused as "Fichier vide"; the next row
        // shows that the same kind of body passes once its matching digest is sent.
        QTest::newRow("first line holds Error") << reply("application/octet-stream", "Error: no such export\nmore\n") << false << QByteArray()
                                                << "Erreur de téléchargement - Fichier vide" << true << false;
        QTest::newRow("Error line but digest sent") << reply("application/octet-stream", "Error: is the content\n", sha("Error: is the content\n"))
                                                    << true << QByteArray(sha("Error: is the content\n") + "\r\n") << QString() << false << false;
        // An empty body with a file type fails as "Fichier non lisible" and stops the row.
        QTest::newRow("empty answer") << reply("application/octet-stream", QByteArray()) << false << QByteArray()
                                      << "Erreur de téléchargement - Fichier non lisible" << true << false;
        // A file type under status 404 still fails, with no information text.
        QTest::newRow("file type under 404") << reply("application/octet-stream", "not the file", QByteArray(), 404) << false << QByteArray() << QString() << false << false;
        // The server closes after 20000 of the 50018 bytes; the next row shows that the short body
        // is caught even without a digest.
        HttpReply dropped = reply("application/octet-stream", body, d);
        dropped.dropAfterBytes = 20000;
        QTest::newRow("connection dropped mid-body") << dropped << false << QByteArray() << QString() << false << false;
        HttpReply droppedNoDigest = reply("application/octet-stream", body);
        droppedNoDigest.dropAfterBytes = 20000;
        QTest::newRow("dropped, no digest") << droppedNoDigest << false << QByteArray() << QString() << false << false;
    }

    void protocol()
    {
        QFETCH(HttpReply, answer);
        QFETCH(bool, succeeds);
        QFETCH(QByteArray, digestArgument);
        QFETCH(QString, info);
        QFETCH(bool, rowStopped);
        QFETCH(bool, tryAgainShown);

        // A fresh server per row, serving only this row's answer on /files/get.
        zrtest::HttpServer server;
        server.route("/files/get", answer);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("clip.mp4"));
        // The old file is put at the target first so that failing rows can show it is left exactly
        // as it was.
        QVERIFY(putOld(target));
        const QString url = server.url(QStringLiteral("/files/get?id=7&file_hash=1"));
        Run run(url, target);
        QVERIFY(run.go());
        // Lets pending events run before the spies are counted.
        QTest::qWait(0);

        QCOMPARE(run.ends(), 1); // exactly one end report
        QCOMPARE(run.finished->count(), succeeds ? 1 : 0);
        // One GET over HTTP/1.0 is expected, with the path and query passed on unchanged.
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(server.requests().at(0).method, QByteArray("GET"));
        QCOMPARE(server.requests().at(0).version, QByteArray("HTTP/1.0"));
        QCOMPARE(server.requests().at(0).target, QByteArray("/files/get?id=7&file_hash=1"));
        // Whatever the outcome, no "<target>.part" file may remain.
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
        if (succeeds) {
            QCOMPARE(run.finished->at(0).at(0).toByteArray(), digestArgument);
            QCOMPARE(readAll(target), answer.body);
            QVERIFY(!run.progress->isEmpty());
            // The last progress value equals the body size, 50018 for the 50 KB rows.
            QCOMPARE(run.progress->last().at(0).toLongLong(), qlonglong(answer.body.size()));
        } else {
            // A failure reports the URL first and a non-empty reason second.
            QCOMPARE(run.errors->at(0).at(0).toString(), url);
            QVERIFY(!run.errors->at(0).at(1).toString().isEmpty());
            QCOMPARE(readAll(target), kOld); // never truncated nor deleted
        }
        QCOMPARE(run.lastInfo(), info);
        // Stops and retries are compared as "any at all", not as counts.
        QCOMPARE(run.stops->count() > 0, rowStopped);
        QCOMPARE(run.tryAgain->count() > 0, tryAgainShown);
    }

    // A header line longer than libcurl takes (100 KB): one that ends past that, or one that
    // never ends. The text says what the server did, the old file stays, nothing is left.
    void overlongHeaderSaysSo_data()
    {
        // Two ways past libcurl's limit: a 300000-byte digest line, and a 4 MiB X-Padding header.
        QTest::addColumn<HttpReply>("answer");
        const QByteArray body = "the file\n";
        QTest::newRow("digest line of 300 KB") << reply("application/octet-stream", body, QByteArray(300000, 'a'));
        HttpReply endless = reply("application/octet-stream", body);
        endless.headers.append({"X-Padding", QByteArray(4 * 1024 * 1024, 'p')});
        QTest::newRow("header line without end in sight") << endless;
    }

    void overlongHeaderSaysSo()
    {
        // Both rows must give the program's own text for an overlong header, not libcurl's, and
        // leave the old file and no .part file.
        QFETCH(HttpReply, answer);
        zrtest::HttpServer server;
        server.route("/f", answer);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("clip.mp4"));
        QVERIFY(putOld(target));
        Run run(server.url(QStringLiteral("/f")), target);
        QVERIFY(run.go());
        QTest::qWait(0);
        QCOMPARE(run.ends(), 1);
        QCOMPARE(run.errors->count(), 1);
        QCOMPARE(run.errors->at(0).at(1).toString(), QStringLiteral("En-tête de la réponse du serveur trop long"));
        QCOMPARE(readAll(target), kOld);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
    }

    void newFileIsCreated()
    {
        // No old file here: the run must create the target, and owner_file_name reports only
        // "new.bin", not the full path.
        zrtest::HttpServer server;
        const QByteArray body = QByteArray(3000, 'q');
        server.route("/f", reply("application/octet-stream", body, sha(body)));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("new.bin"));
        Run run(server.url(QStringLiteral("/f?x=1&file_hash=1")), target);
        QVERIFY(run.go());
        QCOMPARE(run.finished->count(), 1);
        QCOMPARE(readAll(target), body);
        QCOMPARE(run.names->count(), 1);
        QCOMPARE(run.names->at(0).at(0).toString(), QStringLiteral("new.bin"));
    }

    void unwritableTargetIsAnError()
    {
        // The target's folder does not exist, so opening it fails: one error, an information text
        // with the opening prefix, and a stopped row.
        zrtest::HttpServer server;
        server.route("/f", reply("application/octet-stream", "data"));
        QTemporaryDir dir;
        Run run(server.url(QStringLiteral("/f")), dir.filePath(QStringLiteral("missing/folder/x.bin")));
        QVERIFY(run.go());
        QCOMPARE(run.errors->count(), 1);
        QCOMPARE(run.finished->count(), 0);
        QVERIFY(run.lastInfo().startsWith(QStringLiteral("Erreur à l'ouverture du fichier : ")));
        QVERIFY(run.stops->count() > 0);
    }

    void stopEndsAStalledTransferWithinASecond_data()
    {
        // Stop is tried before any answer and again after 10000 of the 100000 body bytes.
        QTest::addColumn<bool>("afterHeaders");
        QTest::newRow("no answer at all") << false;
        QTest::newRow("stalled mid-body") << true;
    }

    void stopEndsAStalledTransferWithinASecond()
    {
        QFETCH(bool, afterHeaders);
        zrtest::HttpServer server;
        HttpReply r = reply("application/octet-stream", QByteArray(100000, 's'));
        if (afterHeaders)
            r.stallAfterBytes = 10000;
        else
            r.stall = true;
        server.route("/slow", r);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("slow.bin"));
        QVERIFY(putOld(target));
        Run run(server.url(QStringLiteral("/slow")), target);
        run.thread->start();
        // The stop must come only once the request has reached the server, and in the mid-body
        // case only after at least 10000 bytes have been reported.
        QVERIFY(server.waitForRequests(1));
        if (afterHeaders)
            QVERIFY(zrtest::waitUntil([&] { return !run.progress->isEmpty() && run.progress->last().at(0).toLongLong() >= 10000; }));
        QElapsedTimer clock;
        clock.start();
        // Both the join and the measured time must stay under one second; a stop ends as an error
        // and leaves the old file untouched.
        run.thread->set_stop();
        QVERIFY(run.thread->wait(1000));
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(zrtest::waitUntil([&] { return run.ends() >= 1; }));
        QTest::qWait(0);
        QCOMPARE(run.errors->count(), 1);
        QCOMPARE(run.finished->count(), 0);
        QCOMPARE(readAll(target), kOld);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
    }

    // A server that goes silent mid-body: the transfer ends by itself with a clear error, the
    // old file stays and no partial file is left.
    void stalledServerEndsTheTransfer()
    {
        // The server sends 10000 bytes and then goes silent without closing.
        zrtest::HttpServer server;
        HttpReply r = reply("application/octet-stream", QByteArray(100000, 's'));
        r.stallAfterBytes = 10000;
        server.route("/stall", r);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("stall.bin"));
        QVERIFY(putOld(target));
        Run run(server.url(QStringLiteral("/stall")), target);
        // Set before go() starts the thread; the error text must name these 2 seconds.
        run.thread->set_stall_seconds(2);
        QVERIFY(run.go(60000));
        QCOMPARE(run.finished->count(), 0);
        QCOMPARE(run.errors->count(), 1);
        QCOMPARE(run.errors->at(0).at(1).toString(), QStringLiteral("Aucune donnée reçue depuis 2 secondes"));
        QCOMPARE(readAll(target), kOld);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
    }

    // A server that never takes the connection: the transfer ends when the connection time is
    // up, and says that no connection came, not that data stopped coming.
    void connectionThatNeverComesSaysSo()
    {
#if defined(Q_OS_UNIX)
        // Skips when this system takes connections beyond the filled backlog, since the port would
        // then answer.
        FullQueue queue;
        if (queue.closedPort() == 0)
            QSKIP("this system takes connections beyond a listening queue");
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("never.bin"));
        QVERIFY(putOld(target));
        Run run(QStringLiteral("http://127.0.0.1:%1/f").arg(queue.closedPort()), target);
        // Both limits are 2 seconds, so the text must tell a connection time-out apart from a
        // stall even though they would run out together.
        run.thread->set_connect_seconds(2);
        run.thread->set_stall_seconds(2);
        QVERIFY(run.go(60000));
        QCOMPARE(run.finished->count(), 0);
        QCOMPARE(run.errors->count(), 1);
        const QString text = run.errors->at(0).at(1).toString();
        QVERIFY2(text != QStringLiteral("Aucune donnée reçue depuis 2 secondes"), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("connect"), Qt::CaseInsensitive), qPrintable(text));
        // A time-out ("Timeout was reached", "timed out"), not a refusal.
        const QRegularExpression timedOut(QStringLiteral("\\btimed?\\s*out\\b"), QRegularExpression::CaseInsensitiveOption);
        // The pattern takes "timeout", "Timed out" and "timed out" in any case.
        QVERIFY2(text.contains(timedOut), qPrintable(text));
        QCOMPARE(readAll(target), kOld);
#else
        QSKIP("no listening queue to fill here");
#endif
    }

    // The disk fills up mid-download: the error names the system's cause, the old file stays.
    void fullDiskSaysWhy_data()
    {
        QTest::addColumn<int>("kind");
        // The same full-disk failure through a small filesystem and through a file-size limit.
        QTest::newRow("small filesystem") << int(zrtest::FullDisk::SmallFilesystem);
        QTest::newRow("file-size limit") << int(zrtest::FullDisk::SizeLimit);
    }

    void fullDiskSaysWhy()
    {
        QFETCH(int, kind);
        zrtest::HttpServer server;
        const QByteArray body(8 * 1024 * 1024, 'f');
        server.route("/big", reply("application/octet-stream", body, sha(body)));
        // Not a multiple of any buffer: the write that meets the limit is a short one.
        const zrtest::FullDisk full(zrtest::FullDisk::Kind(kind), 5 * 1024 * 1024 + 1000);
        // The 5243880-byte limit (5 MiB + 1000) falls inside the 8388608-byte body; FullDisk gives
        // a reason instead when it cannot be set up, and the test skips.
        if (!full.unavailable().isEmpty())
            QSKIP(qPrintable(full.unavailable()));
        const QString target = full.folder() + QStringLiteral("/big.bin");
        QVERIFY(putOld(target));
        Run run(server.url(QStringLiteral("/big")), target);
        QVERIFY(run.go(60000));
        QCOMPARE(run.finished->count(), 0);
        QCOMPARE(run.errors->count(), 1);
        // The error text is the saving prefix followed by the system's own message for the
        // failure, and the same text must also appear among the information reports.
        const QString expected = QStringLiteral("Erreur à l'enregistrement : ") + full.errorText();
        QCOMPARE(run.errors->at(0).at(1).toString(), expected);
        QVERIFY(run.infos->contains(QVariantList{expected}));
        QCOMPARE(readAll(target), kOld);
        QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
    }

    void destroyingARunningThreadStopsIt()
    {
        // The server never answers, so the thread is still waiting when it is deleted.
        zrtest::HttpServer server;
        HttpReply r;
        r.stall = true;
        server.route("/slow", r);
        QTemporaryDir dir;
        auto* thread = new ZRDownload_thread(nullptr, server.url(QStringLiteral("/slow")));
        thread->set_output_path(dir.filePath(QStringLiteral("x")));
        thread->start();
        QVERIFY(server.waitForRequests(1));
        QElapsedTimer clock;
        clock.start();
        // The delete must return within a second, so destroying the thread has to end the stalled
        // transfer rather than wait for it.
        delete thread;
        QVERIFY(clock.elapsed() < 1000);
    }

    void refusedConnectionIsAnError()
    {
        // The server is destroyed at the end of the block, leaving a URL whose port no longer
        // listens.
        QString deadUrl;
        {
            zrtest::HttpServer gone;
            deadUrl = gone.url(QStringLiteral("/f"));
        }
        QTemporaryDir dir;
        Run run(deadUrl, dir.filePath(QStringLiteral("x")));
        QVERIFY(run.go());
        QCOMPARE(run.errors->count(), 1);
        QCOMPARE(run.finished->count(), 0);
    }

    void httpsWithASelfSignedCertificate()
    {
        // Skips with the reason when no self-signed identity can be made here.
        QString problem;
        const zrtest::TlsIdentity identity = zrtest::TlsIdentity::generateSelfSigned(&problem);
        if (identity.isNull())
            QSKIP(qPrintable(problem));
        // The run over HTTPS must succeed against this self-signed certificate and save the exact
        // 20000-byte body.
        zrtest::HttpServer server({}, identity);
        QVERIFY(server.port() != 0);
        const QByteArray body(20000, 't');
        server.route("/f", reply("application/octet-stream", body, sha(body)));
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("tls.bin"));
        Run run(server.url(QStringLiteral("/f?file_hash=1")), target);
        QVERIFY(run.go());
        QCOMPARE(run.finished->count(), 1);
        QCOMPARE(readAll(target), body);
    }

    void progressFollowsTheBody()
    {
        zrtest::HttpServer server;
        // 65536 bytes in eight 8 KiB chunks, 20 ms apart, so the transfer lasts long enough for at
        // least two progress reports.
        HttpReply r = reply("application/octet-stream", QByteArray(64 * 1024, 'p'));
        r.chunkSize = 8 * 1024;
        r.chunkIntervalMs = 20;
        server.route("/f", r);
        QTemporaryDir dir;
        Run run(server.url(QStringLiteral("/f")), dir.filePath(QStringLiteral("p.bin")));
        QVERIFY(run.go());
        QCOMPARE(run.finished->count(), 1);
        QVERIFY(run.progress->count() >= 2);
        qlonglong previous = -1;
        // Progress never goes backwards, and the last report gives 65536 both as received and as
        // total.
        for (const QList<QVariant>& args : *run.progress) {
            QVERIFY(args.at(0).toLongLong() >= previous);
            previous = args.at(0).toLongLong();
        }
        QCOMPARE(run.progress->last().at(0).toLongLong(), qlonglong(64 * 1024));
        QCOMPARE(run.progress->last().at(1).toLongLong(), qlonglong(64 * 1024));
    }
};

ZR_TEST_MAIN_CORE(TestDownloadThread)
#include "tst_download_thread.moc"
