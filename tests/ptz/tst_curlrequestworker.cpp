//! labels: unit net
#include "ptz/CurlRequestWorker.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TestMain.h"
#include "tests/support/TlsIdentity.h"
#include "tests/support/Wait.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <curl/curl.h>

using zrtest::HttpReply;
using zrtest::HttpRequest;
using zrtest::HttpServer;

// Lets HttpReply be carried in a QVariant and in Qt's meta-type system.
Q_DECLARE_METATYPE(zrtest::HttpReply)

namespace {

const QByteArray kUser = "admin";
const QByteArray kPassword = "s3cr:et@x";
const QByteArray kRealm = "IP Camera";
const QByteArray kNonce = "4e6f6e6365";

QByteArray md5(const QByteArray& text)
{
    // Lowercase hex is the form Digest authentication hashes and compares, so every intermediate
    // value below is fed back in this form.
    return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
}

// Splits a Digest Authorization header into its key=value pairs. A later duplicate key replaces an
// earlier one in the map.
QMap<QByteArray, QByteArray> digestParams(const QByteArray& header)
{
    QMap<QByteArray, QByteArray> params;
    // A quoted value is taken from group 3 without its quotes. A bare value, such as nc=00000001
    // or qop=auth, is taken from group 4.
    static const QRegularExpression rx(QStringLiteral("(\\w+)=(\"([^\"]*)\"|([^,\\s]*))"));
    // Skips the seven bytes of "Digest "; the caller has already checked that prefix.
    auto it = rx.globalMatch(QString::fromLatin1(header.mid(7)));
    while (it.hasNext()) {
        const auto m = it.next();
        params.insert(m.captured(1).toLatin1(), (m.captured(3).isNull() ? m.captured(4) : m.captured(3)).toLatin1());
    }
    return params;
}

// True when the header is a correct Digest answer (MD5, qop auth) for the request.
bool validDigest(const HttpRequest& r)
{
    const QByteArray header = r.headers.value("authorization");
    if (!header.startsWith("Digest "))
        return false;
    const auto p = digestParams(header);
    // HA1 joins user, realm and password with colons, as in the standard Digest computation.
    const QByteArray ha1 = md5(kUser + ':' + kRealm + ':' + kPassword);
    const QByteArray ha2 = md5(r.method + ':' + p.value("uri"));
    // With qop=auth the response is MD5(HA1:nonce:nc:cnonce:qop:HA2). The nonce is the one the
    // server itself issued, so a reply to any other nonce fails.
    const QByteArray expected = md5(ha1 + ':' + kNonce + ':' + p.value("nc") + ':' + p.value("cnonce") + ':' + p.value("qop") + ':' + ha2);
    // The signed uri must equal the real request target, so a response signed for another path is
    // rejected.
    return p.value("username") == kUser && p.value("realm") == kRealm && p.value("uri") == r.target && p.value("response") == expected;
}

bool validBasic(const HttpRequest& r)
{
    // Only an exact match of the whole header passes, so any extra or missing byte in the
    // credentials fails.
    return r.headers.value("authorization") == "Basic " + (kUser + ':' + kPassword).toBase64();
}

// Builds a 401 page with one WWW-Authenticate header per scheme, in the order given. A string that
// is not "Digest" or "Basic" is sent verbatim, which is how the Bearer case offers a scheme the
// client does not know.
HttpReply challenge(const QList<QByteArray>& schemes)
{
    HttpReply reply = HttpReply::text("<html><h1>401 Unauthorized</h1></html>", 401, "text/html");
    for (const QByteArray& scheme : schemes) {
        if (scheme == "Digest")
            reply.headers.append(qMakePair(QByteArray("WWW-Authenticate"),
                                           "Digest realm=\"" + kRealm + "\", qop=\"auth\", nonce=\"" + kNonce + "\", algorithm=MD5"));
        else if (scheme == "Basic")
            reply.headers.append(qMakePair(QByteArray("WWW-Authenticate"), "Basic realm=\"" + kRealm + '"'));
        else
            reply.headers.append(qMakePair(QByteArray("WWW-Authenticate"), scheme));
    }
    return reply;
}

// Arguments of the three worker signals. For finished and error only the text is kept; for result
// every argument is kept, which the tests read as body, HTTP status and libcurl code.
struct Outcome
{
    QStringList finished;
    QStringList errors;
    QList<QList<QVariant>> results;
};

// The spies are attached before the call and read right after it. This relies on the worker method
// carrying the transfer to its end before it returns, so only signals emitted during the call are
// counted.
Outcome run(CurlRequestWorker& worker, void (CurlRequestWorker::*method)())
{
    QSignalSpy finished(&worker, &CurlRequestWorker::finished);
    QSignalSpy errors(&worker, &CurlRequestWorker::error);
    QSignalSpy results(&worker, &CurlRequestWorker::result);
    (worker.*method)();
    Outcome o;
    for (const auto& a : finished)
        o.finished << a.at(0).toString();
    for (const auto& a : errors)
        o.errors << a.at(0).toString();
    for (const auto& a : results)
        o.results << a;
    return o;
}

// Lists the scheme word of each request's Authorization header in arrival order, or "none" if
// absent. A header with no space has indexOf equal to -1, and left(-1) keeps the whole header.
QList<QByteArray> authorizations(const HttpServer& server)
{
    QList<QByteArray> out;
    for (const HttpRequest& r : server.requests()) {
        const QByteArray h = r.headers.value("authorization");
        out << (h.isEmpty() ? QByteArray("none") : h.left(h.indexOf(' ')));
    }
    return out;
}

} // namespace

class TestCurlRequestWorker : public QObject
{
    Q_OBJECT

private slots:
    void requestShapes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("accept");

        // PUT to an ISAPI path is sent as XML, whatever the letter case of the path. PUT elsewhere
        // is sent as JSON, and POST as JSON in both directions.
        QTest::newRow("PUT ISAPI") << "/ISAPI/PTZCtrl/channels/1/continuous" << QByteArray("PUT")
                                   << QByteArray("application/xml; charset=utf-8") << QByteArray("application/xml");
        QTest::newRow("PUT isapi in any case") << "/isapi/PTZCtrl/channels/1/continuous" << QByteArray("PUT")
                                               << QByteArray("application/xml; charset=utf-8") << QByteArray("application/xml");
        QTest::newRow("PUT elsewhere") << "/api/ptz" << QByteArray("PUT") << QByteArray("application/json") << QByteArray("*/*");
        QTest::newRow("POST") << "/ISAPI/x" << QByteArray("POST") << QByteArray("application/json") << QByteArray("application/json");
        // A GET carries no body and so no Content-Type.
        QTest::newRow("GET") << "/ISAPI/PTZCtrl/channels/1/presets" << QByteArray("GET") << QByteArray() << QByteArray("*/*");
    }

    void requestShapes()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, method);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, accept);
        // The camera offers Basic and Digest together and accepts either one, so the test below
        // shows which scheme the worker settles on.
        HttpServer server([](const HttpRequest& r) {
            if (!validBasic(r) && !validDigest(r))
                return challenge({"Basic", "Digest"});
            return HttpReply::text("<ResponseStatus><statusCode>1</statusCode></ResponseStatus>", 200, "application/xml");
        });
        // Only GET goes without a body. An empty PUT is refused, as emptyPutIsRefused shows.
        const QByteArray body = method == "GET" ? QByteArray() : QByteArray("<PTZData><pan>10</pan></PTZData>");
        CurlRequestWorker worker(server.url(path), kUser, kPassword, body);
        const Outcome o = run(worker, method == "PUT" ? &CurlRequestWorker::run_put_request
                                    : method == "POST" ? &CurlRequestWorker::run_post_request
                                                       : &CurlRequestWorker::run_get_request);
        QCOMPARE(o.errors, QStringList());
        QCOMPARE(o.finished, QStringList{"<ResponseStatus><statusCode>1</statusCode></ResponseStatus>"});
        QCOMPARE(o.results.size(), 1);
        // A success still emits exactly one result: the body, the HTTP status and libcurl code 0.
        QCOMPARE(o.results.at(0), (QList<QVariant>{o.finished.at(0), 200, 0}));

        // The last request is the authenticated one; any earlier ones were answered with the
        // challenge.
        const HttpRequest r = server.requests().last();
        QCOMPARE(r.method, method);
        QCOMPARE(r.target, path.toLatin1());
        QCOMPARE(r.body, body);
        QCOMPARE(r.headers.value("content-type"), contentType);
        QCOMPARE(r.headers.value("accept"), accept);
        // libcurl may add "Expect: 100-continue" to requests with a body. The worker must send the
        // body straight away instead.
        QVERIFY(!r.headers.contains("expect"));
        QCOMPARE(r.version, QByteArray("HTTP/1.1"));
        // Although Basic is offered first, the accepted request used Digest.
        QVERIFY(validDigest(r));
        // No request, the challenge round included, may carry the user name in its target, so the
        // credentials travel only in headers.
        for (const HttpRequest& each : server.requests())
            QVERIFY(!each.target.contains(kUser));
    }

    void emptyPutIsRefused()
    {
        HttpServer server;
        CurlRequestWorker worker(server.url("/ISAPI/x"), kUser, kPassword);
        const Outcome o = run(worker, &CurlRequestWorker::run_put_request);
        // The refusal happens before any connection is made. The result carries an empty body,
        // status -1 for "no HTTP answer" and curl code 43.
        QCOMPARE(o.errors, QStringList{"PUT body is empty"});
        QCOMPARE(o.results, (QList<QList<QVariant>>{{QString(), -1, 43}}));
        QCOMPARE(server.requestCount(), 0);
    }

    // Authentication: what the camera offers, what is sent, and how it ends.
    void authentication_data()
    {
        QTest::addColumn<QString>("camera");
        QTest::addColumn<QList<QByteArray>>("sent");
        QTest::addColumn<QString>("error");

        // Each row lists the Authorization scheme of every request in order. The first request
        // always goes without credentials and draws the challenge.
        QTest::newRow("Basic camera") << "basic" << QList<QByteArray>{"none", "Basic"} << QString();
        QTest::newRow("Digest camera") << "digest" << QList<QByteArray>{"none", "Digest"} << QString();
        // The retry after a 401 answers the challenge that libcurl already holds.
        QTest::newRow("Basic then Digest on a 401") << "basic-then-digest"
                                                    << QList<QByteArray>{"none", "Basic", "Digest"} << QString();
        // With a wrong password the Digest answer is sent three times before the 401 is reported.
        QTest::newRow("wrong password") << "refuse"
                                        << QList<QByteArray>{"none", "Digest", "Digest", "Digest"}
                                        << "HTTP 401 (Unauthorized - check login/password or auth scheme)";
        // A challenge offering only an unknown scheme is not answered at all, so only the first
        // request is made.
        QTest::newRow("no known scheme") << "bearer" << QList<QByteArray>{"none"}
                                         << "HTTP 401 (Unauthorized - check login/password or auth scheme)";
        // A 403 is final: no credentials are sent and no retry follows.
        QTest::newRow("forbidden") << "forbidden" << QList<QByteArray>{"none"} << "HTTP 403 (Forbidden)";
    }

    void authentication()
    {
        QFETCH(QString, camera);
        QFETCH(QList<QByteArray>, sent);
        QFETCH(QString, error);
        // The "basic-then-digest" camera asks for Basic, and for Digest only once Basic was tried.
        auto triedBasic = std::make_shared<std::atomic<bool>>(false);
        HttpServer server([camera, triedBasic](const HttpRequest& r) {
            if (camera == "basic")
                return validBasic(r) ? HttpReply::text("ok") : challenge({"Basic"});
            if (camera == "digest")
                return validDigest(r) ? HttpReply::text("ok") : challenge({"Basic", "Digest"});
            if (camera == "basic-then-digest") {
                if (validDigest(r))
                    return HttpReply::text("ok");
                // Once a Basic attempt has been seen, every later challenge offers only Digest.
                if (r.headers.value("authorization").startsWith("Basic"))
                    triedBasic->store(true);
                return triedBasic->load() ? challenge({"Digest"}) : challenge({"Basic"});
            }
            if (camera == "refuse")
                return challenge({"Basic", "Digest"});
            if (camera == "bearer")
                return challenge({"Bearer realm=\"x\""});
            // The "forbidden" camera, and any name not handled above, gets a plain 403.
            return HttpReply::text("no", 403);
        });
        CurlRequestWorker worker(server.url("/ISAPI/System/status"), kUser, kPassword);
        const Outcome o = run(worker, &CurlRequestWorker::run_get_request);
        QCOMPARE(authorizations(server), sent);
        if (error.isEmpty()) {
            QCOMPARE(o.finished, QStringList{"ok"});
            QCOMPARE(o.errors, QStringList());
        } else {
            QCOMPARE(o.finished, QStringList());
            QCOMPARE(o.errors, QStringList{error});
            QCOMPARE(o.results.size(), 1);
            // An HTTP failure keeps libcurl code 0, because the transfer itself completed; only
            // the status tells 401 from 403.
            QCOMPARE(o.results.at(0).at(1).toInt(), error.contains("403") ? 403 : 401);
            QCOMPARE(o.results.at(0).at(2).toInt(), 0);
        }
    }

    // A receive error is retried once, with Basic, on "/ISAPI/" URLs only.
    void receiveErrorRetry_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("retried");
        QTest::newRow("ISAPI") << "/ISAPI/PTZCtrl/channels/1/continuous" << true;
        QTest::newRow("other") << "/stw-cgi/ptzcontrol.cgi" << false;
    }

    void receiveErrorRetry()
    {
        QFETCH(QString, path);
        QFETCH(bool, retried);
        // Counts requests so that only the first one is cut off.
        auto count = std::make_shared<std::atomic<int>>(0);
        HttpServer server([count](const HttpRequest&) {
            HttpReply reply = HttpReply::text("<ResponseStatus/>", 200, "application/xml");
            // fetch_add returns the old value, so exactly the first connection is reset without
            // any reply.
            if (count->fetch_add(1) == 0)
                reply.resetWithoutReply = true;
            return reply;
        });
        CurlRequestWorker worker(server.url(path), kUser, kPassword, "<PTZData/>");
        const Outcome o = run(worker, &CurlRequestWorker::run_put_request);
        if (retried) {
            // On an ISAPI path the reset is retried once, and the retry carries Basic credentials
            // straight away.
            QCOMPARE(server.requestCount(), 2);
            QVERIFY(validBasic(server.requests().at(1)));
            QCOMPARE(o.finished, QStringList{"<ResponseStatus/>"});
            QCOMPARE(o.errors, QStringList());
        } else {
            QCOMPARE(server.requestCount(), 1);
            QCOMPARE(o.errors.size(), 1);
            // libcurl errors are reported as "Erreur libcurl (code): message | detail". The prefix
            // is built from curl_easy_strerror so that it follows libcurl's own wording.
            QVERIFY2(o.errors.at(0).startsWith("Erreur libcurl (56): " + QString::fromUtf8(curl_easy_strerror(CURLE_RECV_ERROR)) + " | "),
                     qPrintable(o.errors.at(0)));
            QCOMPARE(o.results.size(), 1);
            // No HTTP status was received, so the result reports status -1 together with code 56.
            QCOMPARE(o.results.at(0).at(1).toInt(), -1);
            QCOMPARE(o.results.at(0).at(2).toInt(), 56);
        }
    }

    void statusBoundaries_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("success");
        // Any status below 400, 3xx included, counts as success; 400 and above is an error.
        QTest::newRow("302") << 302 << true;
        QTest::newRow("399") << 399 << true;
        QTest::newRow("400") << 400 << false;
        QTest::newRow("500") << 500 << false;
    }

    void statusBoundaries()
    {
        QFETCH(int, status);
        QFETCH(bool, success);
        HttpServer server([status](const HttpRequest&) { return HttpReply::text("body", status); });
        // Empty credentials make the worker send a plain request with no authentication.
        CurlRequestWorker worker(server.url("/x"), QString(), QString());
        const Outcome o = run(worker, &CurlRequestWorker::run_get_request);
        // Every status yields exactly one result with the body and the status, whether it ends in
        // finished or in error.
        QCOMPARE(o.results, (QList<QList<QVariant>>{{"body", status, 0}}));
        if (success) {
            QCOMPARE(o.finished, QStringList{"body"});
            QVERIFY(o.errors.isEmpty());
        } else {
            // Statuses without a dedicated explanation give only "HTTP n", unlike the texts for
            // 401 and 403.
            QCOMPARE(o.errors, QStringList{QStringLiteral("HTTP %1").arg(status)});
            QVERIFY(o.finished.isEmpty());
        }
    }

    // Garbage and endless answers end as clean failures.
    void hostileAnswers()
    {
        // Three MiB with no Content-Length, so the size is known only while the body is being
        // read.
        HttpReply endless = HttpReply::text(QByteArray(3 * 1024 * 1024, 'x'));
        endless.sendContentLength = false;
        HttpServer server;
        server.route("/endless", endless);
        HttpReply garbage = HttpReply::text("\x01\x02\x03\xff");
        // The reason phrase smuggles in a CRLF, a header line with no colon and DEL bytes.
        garbage.reason = "OK\r\nbroken header line without colon\r\n\x7f\x7f";
        server.route("/garbage", garbage);

        CurlRequestWorker big(server.url("/endless"), QString(), QString());
        Outcome o = run(big, &CurlRequestWorker::run_get_request);
        QCOMPARE(o.errors.size(), 1);
        QVERIFY2(o.errors.at(0).startsWith(QStringLiteral("Erreur libcurl (23): ")), qPrintable(o.errors.at(0)));
        // The body is capped at 1048576 bytes. Going past it aborts the transfer with code 23, and
        // the cause is appended after the separator.
        QVERIFY(o.errors.at(0).endsWith(QStringLiteral("| Response too large (more than 1048576 bytes)")));

        CurlRequestWorker bad(server.url("/garbage"), QString(), QString());
        o = run(bad, &CurlRequestWorker::run_get_request);
        QCOMPARE(o.results.size(), 1);
        // Either outcome is accepted here, but never both and never neither, and always with one
        // result.
        QCOMPARE(o.finished.size() + o.errors.size(), 1);
    }

    // A camera that sends nothing is abandoned by the low-speed rule before the total time.
    void stallingCamera()
    {
        HttpServer server;
        HttpReply stall;
        stall.stall = true;
        server.route("/stall", stall);
        CurlRequestWorker worker(server.url("/stall"), QString(), QString());
        QElapsedTimer clock;
        clock.start();
        const Outcome o = run(worker, &CurlRequestWorker::run_get_request);
        const qint64 spent = clock.elapsed();
        QCOMPARE(o.errors.size(), 1);
        QVERIFY2(o.errors.at(0).startsWith(QStringLiteral("Erreur libcurl (28): ")), qPrintable(o.errors.at(0)));
        // Code 28 arriving between 9 and 15 s shows that the low-speed rule fired before the 15 s
        // total limit.
        QVERIFY2(spent >= 9000 && spent < 15000, qPrintable(QString::number(spent)));
    }

    // A camera that trickles its answer stays above the low-speed limit and is given up at
    // the 15 s total time.
    void tricklingCamera()
    {
        HttpServer server;
        HttpReply trickle = HttpReply::text(QByteArray(200, 'x'));
        // One byte every 400 ms is 2.5 bytes/s, which would need 80 s for all 200 bytes.
        trickle.chunkSize = 1;
        trickle.chunkIntervalMs = 400;
        server.route("/trickle", trickle);
        CurlRequestWorker worker(server.url("/trickle"), QString(), QString());
        QElapsedTimer clock;
        clock.start();
        const Outcome o = run(worker, &CurlRequestWorker::run_get_request);
        const qint64 spent = clock.elapsed();
        QCOMPARE(o.errors.size(), 1);
        QVERIFY2(o.errors.at(0).startsWith(QStringLiteral("Erreur libcurl (28): ")), qPrintable(o.errors.at(0)));
        // The abort at no less than 14.5 s shows that the low-speed rule never fired and the total
        // time limit ended the transfer.
        QVERIFY2(spent >= 14500 && spent < 25000, qPrintable(QString::number(spent)));
    }

    // Only http and https reach libcurl: a local file or another protocol is refused with
    // one error and one result, and nothing is read.
    void onlyWebSchemes_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("ftp") << "ftp://127.0.0.1:1/x";
        QTest::newRow("dict") << "dict://127.0.0.1:1/x";
    }
    void onlyWebSchemes()
    {
        QFETCH(QString, url);
        // A raw URL string is used here, not one built by the server, so the scheme reaches the
        // worker as written.
        CurlRequestWorker worker(url, QString(), QString());
        const Outcome o = run(worker, &CurlRequestWorker::run_get_request);
        QCOMPARE(o.finished, QStringList());
        QCOMPARE(o.errors.size(), 1);
        QVERIFY2(o.errors.at(0).startsWith(QStringLiteral("Erreur libcurl (1): ")), qPrintable(o.errors.at(0)));
        QCOMPARE(o.results.size(), 1);
        QCOMPARE(o.results.at(0).at(0).toString(), QString());
        // Refused schemes report CURLE_UNSUPPORTED_PROTOCOL with an empty body, even for file:,
        // which libcurl could otherwise read.
        QCOMPARE(o.results.at(0).at(2).toInt(), int(CURLE_UNSUPPORTED_PROTOCOL));
    }

    // A cancel from another thread stops the transfer; the request still ends with its one
    // result, so a driver that queues behind it goes on.
    void cancelFromAnotherThread()
    {
        HttpServer server;
        HttpReply stall;
        stall.stall = true;
        server.route("/stall", stall);
        QThread thread;
        // The worker has no parent so that it can be moved. Connecting it to QThread::finished
        // deletes it on its own thread once the loop quits.
        auto* worker = new CurlRequestWorker(server.url("/stall"), QString(), QString());
        worker->moveToThread(&thread);
        QSignalSpy errors(worker, &CurlRequestWorker::error);
        QSignalSpy results(worker, &CurlRequestWorker::result);
        connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
        thread.start();
        // A queued call makes run_get_request execute on the worker's thread and block there,
        // leaving this thread free to cancel.
        QMetaObject::invokeMethod(worker, "run_get_request", Qt::QueuedConnection);
        // Waiting until the server holds the request makes the cancel land in the middle of the
        // transfer, not before it.
        QVERIFY(server.waitForRequests(1));
        QElapsedTimer clock;
        clock.start();
        // Called directly from the test thread, while the worker thread is busy inside the
        // transfer.
        worker->requestCancel();
        QVERIFY(zrtest::waitForSignals(errors, 1, 5000));
        // Less than 4 s from the cancel to the error, far below the low-speed and total limits.
        QVERIFY(clock.elapsed() < 4000);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("Requête annulée par l'utilisateur"));
        QVERIFY(zrtest::waitForSignals(results, 1, 5000));
        QCOMPARE(results.count(), 1);
        // The cancel shows up as CURLE_ABORTED_BY_CALLBACK, and there is still exactly one result.
        QCOMPARE(results.at(0).at(2).toInt(), int(CURLE_ABORTED_BY_CALLBACK));
        // Quitting then waiting lets the thread end, which fires the deleteLater connected above
        // before the QThread goes out of scope.
        thread.quit();
        thread.wait();
    }

    void certificates()
    {
        QString problem;
        const zrtest::TlsIdentity identity = zrtest::TlsIdentity::generateSelfSigned(&problem);
        // Without a generated certificate the case cannot run, so it is skipped with the reason
        // given.
        if (identity.isNull())
            QSKIP(qPrintable(problem));
        // Passing an identity makes the server speak HTTPS with the self-signed certificate.
        HttpServer server({}, identity);
        QVERIFY(server.port() != 0);
        server.route("/ISAPI/x", HttpReply::text("ok"));

        CurlRequestWorker strict(server.url("/ISAPI/x"), QString(), QString());
        Outcome o = run(strict, &CurlRequestWorker::run_get_request);
        QCOMPARE(o.finished, QStringList());
        QCOMPARE(o.errors.size(), 1);
        // By default the certificate is verified, so the self-signed one is refused with code 60
        // and nothing is finished.
        QVERIFY(o.errors.at(0).startsWith(QStringLiteral("Erreur libcurl (60): ")));

        // The fifth argument set to true makes the same self-signed server acceptable, and the
        // page is fetched.
        CurlRequestWorker lax(server.url("/ISAPI/x"), QString(), QString(), QByteArray(), true);
        o = run(lax, &CurlRequestWorker::run_get_request);
        QCOMPARE(o.finished, QStringList{"ok"});
    }
};

ZR_TEST_MAIN_CORE(TestCurlRequestWorker)
#include "tst_curlrequestworker.moc"
