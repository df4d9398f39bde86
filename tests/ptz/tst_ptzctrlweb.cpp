//! labels: unit net
#include "app/Http_singleton.h"
#include "ptz/PtzCtrlWeb.h"
#include "tests/support/HttpServer.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using zrtest::HttpReply;
using zrtest::HttpServer;

Q_DECLARE_METATYPE(std::function<void(PtzCtrlWeb&, QString)>)

class TestPtzCtrlWeb : public QObject
{
    Q_OBJECT

private slots:
    void requestTexts_data()
    {
        using Op = std::function<void(PtzCtrlWeb&, QString)>;
        // QTest data columns need a type known to Qt's meta-type system, which is why the
        // std::function alias is declared with Q_DECLARE_METATYPE above.
        QTest::addColumn<Op>("op");
        QTest::addColumn<QString>("query");

        // The base given to each gesture already carries "?cam=4", and every expected query starts
        // with "&". The check is that the controller appends its parameters verbatim. Here the
        // QRect goes out as x,y,width,height and the frame size as WxH.
        QTest::newRow("area") << Op([](PtzCtrlWeb& c, QString b) { c.area(b, QRect(10, 20, 300, 400), 1920, 1080, "s1"); })
                              << "&area=10,20,300,400&resolution=1920x1080&PHPSESSID=s1";
        // Coordinates are truncated toward zero, not rounded: 12.9 becomes 12 and -3.7 becomes -3.
        // Rounding would give 13,-4.
        QTest::newRow("clic truncates") << Op([](PtzCtrlWeb& c, QString b) { c.clic(b, 12.9, -3.7, 640, 480, "abc"); })
                                        << "&clic=12,-3&resolution=640x480&PHPSESSID=abc";
        // postContinuous returns 1 when it accepts the gesture. A hold with 100.6,50.2 goes out as
        // holdclic=100,50.
        QTest::newRow("hold") << Op([](PtzCtrlWeb& c, QString b) { QCOMPARE(c.postContinuous(b, true, 100.6, 50.2, 800, 600, "z"), 1); })
                              << "&holdclic=100,50&resolution=800x600&PHPSESSID=z";
        // A release uses releaseclic instead of holdclic, with the same coordinate and resolution
        // layout.
        QTest::newRow("release") << Op([](PtzCtrlWeb& c, QString b) { QCOMPARE(c.postContinuous(b, false, 0, 0, 800, 600, "z"), 1); })
                                 << "&releaseclic=0,0&resolution=800x600&PHPSESSID=z";
        QTest::newRow("zoom in") << Op([](PtzCtrlWeb& c, QString b) { c.zoom(b, "1", "0", 1280, 720, "q"); })
                                 << "&zoom=1,0&resolution=1280x720&PHPSESSID=q";
        QTest::newRow("right clic") << Op([](PtzCtrlWeb& c, QString b) { c.postRightClic(b, 1920, 1080, "sess"); })
                                    << "&rightclic=1&resolution=1920x1080&PHPSESSID=sess";
    }

    // Exact query after the base, no separator added, and the three headers.
    void requestTexts()
    {
        // Each row's gesture and its expected query are fetched from requestTexts_data.
        QFETCH(std::function<void(PtzCtrlWeb&, QString)>, op);
        QFETCH(QString, query);

        // Each data row gets its own server, so requestCount and requests() only see that row's
        // traffic.
        HttpServer server;
        server.route("/ptz.php", HttpReply::text("ok"));
        PtzCtrlWeb ctrl;
        // The spy is attached before the gesture so the completion signal cannot be missed.
        QSignalSpy finished(&ctrl, &PtzCtrlWeb::send_request_finished);

        const QString before = Http_singleton::instance()->build_access_header(QString(), false);
        op(ctrl, server.url("/ptz.php?cam=4"));
        // The gesture only starts the request and returns. The controller reports busy until
        // send_request_finished arrives.
        QVERIFY(!ctrl.is_idle());
        QVERIFY(zrtest::waitForSignals(finished));
        const QString after = Http_singleton::instance()->build_access_header(QString(), false);

        QCOMPARE(finished.count(), 1);
        // The first signal argument is 1 on completion.
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QVERIFY(ctrl.is_idle());
        QCOMPARE(server.requestCount(), 1);
        const zrtest::HttpRequest req = server.requests().at(0);
        QCOMPARE(req.method, QByteArray("GET"));
        // The request target must be the base path plus the query, with no added "?" or "/".
        QCOMPARE(QString::fromLatin1(req.target), "/ptz.php?cam=4" + query);
        QCOMPARE(req.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
        // The connection value is lowercased before comparison, so "Keep-Alive" and "keep-alive"
        // both pass.
        QCOMPARE(req.headers.value("connection").toLower(), QByteArray("keep-alive"));
        const QByteArray agent = req.headers.value("user-agent");
        // QVERIFY2 prints the agent that was actually received when neither snapshot matches.
        QVERIFY2(agent == before.toLatin1() || agent == after.toLatin1(), agent.constData());
    }

    // The first area request is held for 400 ms by the server. Every gesture issued meanwhile must
    // be refused rather than queued.
    void busyRefusesEveryGesture()
    {
        HttpServer server;
        HttpReply slow = HttpReply::text("ok");
        slow.delayMs = 400;
        server.route("/ptz.php", slow);
        PtzCtrlWeb ctrl;
        QSignalSpy finished(&ctrl, &PtzCtrlWeb::send_request_finished);
        zrtest::LogCatcher log;
        const QString base = server.url("/ptz.php?x=1");

        ctrl.area(base, QRect(1, 2, 3, 4), 100, 100, "s");
        ctrl.area(base, QRect(5, 6, 7, 8), 100, 100, "s");
        ctrl.clic(base, 1, 1, 100, 100, "s");
        ctrl.zoom(base, "0", "1", 100, 100, "s");
        ctrl.postRightClic(base, 100, 100, "s");
        QCOMPARE(ctrl.postContinuous(base, true, 3, 3, 100, 100, "s"), -1);

        QCOMPARE(log.count("[WARN] PTZ Ctrl Web :: previous request not finished"), 3);
        QCOMPARE(log.count("[WARN] PTZ Ctrl Web :: clic :: previous request not finished"), 1);
        QVERIFY(!log.contains("post continuous"));

        QVERIFY(zrtest::waitForSignals(finished));
        // The extra 200 ms after completion shows that none of the refused gestures is sent late.
        QTest::qWait(200);
        QCOMPARE(server.requestCount(), 1);
        QVERIFY(server.requests().at(0).target.contains("&area=1,2,3,4"));

        // Idle again: the next gesture goes out.
        ctrl.clic(base, 7, 8, 100, 100, "s");
        // waitForSignals counts the spy's total, so 2 here means one more completion after the
        // first.
        QVERIFY(zrtest::waitForSignals(finished, 2));
        QCOMPARE(server.requestCount(), 2);
    }

    // A release refused behind a pending hold comes back as security_stop once, 500 ms later.
    void securityStopAfterRefusedRelease()
    {
        // The 1500 ms delay keeps the hold in flight for the whole check, so every later release
        // is refused behind it.
        HttpServer server;
        HttpReply slow = HttpReply::text("ok");
        slow.delayMs = 1500;
        server.route("/ptz.php", slow);
        PtzCtrlWeb ctrl;
        // Spying on security_stop works because the controller emits it as a signal. Nothing in
        // this test reposts the stop, so only the timer's own emission is seen.
        QSignalSpy stops(&ctrl, &PtzCtrlWeb::security_stop);
        const QString base = server.url("/ptz.php?x=1");

        QCOMPARE(ctrl.postContinuous(base, true, 10, 10, 100, 100, "s"), 1);
        QElapsedTimer clock;
        clock.start();
        // Two refused 0,0 releases in a row still produce a single security_stop, so a duplicate
        // refusal does not start a second emission.
        QCOMPARE(ctrl.postContinuous(base, false, 0, 0, 100, 100, "s"), -1);
        QCOMPARE(ctrl.postContinuous(base, false, 0, 0, 100, 100, "s"), -1);
        // Not a stop (not 0, 0): never arms the timer.
        QCOMPARE(ctrl.postContinuous(base, false, 1, 0, 100, 100, "s"), -1);
        QVERIFY(zrtest::waitForSignals(stops));
        // The check uses 450 rather than 500 to leave room for timer slack.
        QVERIFY(clock.elapsed() >= 450);
        // The further 700 ms still ends before the 1500 ms hold answer, which shows the timer does
        // not repeat by itself.
        QTest::qWait(700);
        QCOMPARE(stops.count(), 1);
        // Emitting security_stop sends nothing to the camera, so only the hold reaches the server.
        QCOMPARE(server.requestCount(), 1);
    }

    // The pending request here is a clic, not a hold, so the refused 0,0 release must not arm the
    // security timer.
    void refusedStopBehindOtherRequestIsNotRetried()
    {
        HttpServer server;
        HttpReply slow = HttpReply::text("ok");
        slow.delayMs = 900;
        server.route("/ptz.php", slow);
        PtzCtrlWeb ctrl;
        QSignalSpy stops(&ctrl, &PtzCtrlWeb::security_stop);
        QSignalSpy finished(&ctrl, &PtzCtrlWeb::send_request_finished);
        const QString base = server.url("/ptz.php?x=1");

        ctrl.clic(base, 5, 5, 100, 100, "s");
        QCOMPARE(ctrl.postContinuous(base, false, 0, 0, 100, 100, "s"), -1);
        QVERIFY(zrtest::waitForSignals(finished));
        // Waiting 700 ms after completion goes past the 500 ms delay a stop would have used.
        QTest::qWait(700);
        QCOMPARE(stops.count(), 0);
    }

    // A failed request frees the controller like a successful one.
    void failureFreesController_data()
    {
        QTest::addColumn<int>("kind");
        // Kind 0 gives an empty base, so no request reaches the server. Kind 1 answers HTTP 500.
        // Kind 2 closes the connection without answering.
        QTest::newRow("empty base") << 0;
        QTest::newRow("http 500") << 1;
        QTest::newRow("connection dropped") << 2;
    }
    void failureFreesController()
    {
        QFETCH(int, kind);
        HttpServer server;
        HttpReply reply = HttpReply::text("boom", 500);
        if (kind == 2) {
            // A default reply replaces the 500 so that only closeWithoutReply shapes the server's
            // behaviour.
            reply = HttpReply();
            reply.closeWithoutReply = true;
        }
        server.route("/ptz.php", reply);
        PtzCtrlWeb ctrl;
        QSignalSpy finished(&ctrl, &PtzCtrlWeb::send_request_finished);
        ctrl.zoom(kind == 0 ? QString() : server.url("/ptz.php?x=1"), "1", "0", 10, 10, "s");
        QVERIFY(zrtest::waitForSignals(finished));
        // Even a failed request completes with 1, so the signal's argument does not separate
        // success from failure.
        QCOMPARE(finished.at(0).at(0).toInt(), 1);
        QVERIFY(ctrl.is_idle());
    }

    // A camera page that accepts the hold and never answers: the request ends at its bound,
    // the stop that was refused meanwhile is sent, and so is the next gesture.
    void stalledPageFreesControllerAtItsBound()
    {
        HttpServer server;
        // Only the hold request stalls. The later release and zoom are answered at once, so the
        // bound alone decides when the hold ends.
        server.setHandler([](const zrtest::HttpRequest& r) {
            HttpReply reply = HttpReply::text("ok");
            reply.stall = r.target.contains("holdclic");
            return reply;
        });
        PtzCtrlWeb ctrl;
        QSignalSpy finished(&ctrl, &PtzCtrlWeb::send_request_finished);
        QSignalSpy security(&ctrl, &PtzCtrlWeb::security_stop);
        const QString base = server.url("/ptz.php?cam=2");
        // The display answers the security signal with the stop again.
        connect(&ctrl, &PtzCtrlWeb::security_stop, &ctrl, [&] { ctrl.postContinuous(base, false, 0, 0, 10, 10, "s"); });
        QElapsedTimer t;
        t.start();
        QCOMPARE(ctrl.postContinuous(base, true, 5, 5, 10, 10, "s"), 1);
        // The test waits until the hold has reached the server, so the release is refused behind
        // an accepted in-flight request.
        QVERIFY(server.waitForRequests(1));
        QCOMPARE(ctrl.postContinuous(base, false, 0, 0, 10, 10, "s"), -1);
        // The limit is well past transfer_timeout_ms, so only a hold that never ends would fail
        // this wait.
        QVERIFY(zrtest::waitUntil([&] { return server.requestCount() >= 2; }, PtzCtrlWeb::transfer_timeout_ms + 10000));
        // The second request arrives within the transfer bound plus slack, which shows the stalled
        // hold was ended by the controller and not by the server.
        QVERIFY2(t.elapsed() < PtzCtrlWeb::transfer_timeout_ms + 5000, qPrintable(QString::number(t.elapsed())));
        // The second request is the stop sent by the retry chain once the controller became idle.
        QVERIFY(server.requests().at(1).target.contains("releaseclic=0,0"));
        QVERIFY(zrtest::waitUntil([&] { return ctrl.is_idle(); }));
        // The security timer has stopped re-arming.
        const int retries = security.count();
        // There can be at most one retry per 500 ms over the transfer bound, plus two for timer
        // edges.
        QVERIFY(retries <= PtzCtrlWeb::transfer_timeout_ms / 500 + 2);
        ctrl.zoom(base, "1", "0", 10, 10, "s");
        QVERIFY(server.waitForRequests(3));
        QVERIFY(zrtest::waitForSignals(finished, 3));
        // The count stays unchanged after the zoom completes, so the retry chain ended once the
        // stop went out.
        QCOMPARE(security.count(), retries);
    }

    void destroyedWithRequestPending()
    {
        HttpServer server;
        HttpReply reply;
        // A stalled reply keeps the area request open when the controller is deleted.
        reply.stall = true;
        server.route("/ptz.php", reply);
        // The controller is created without a parent so it can be deleted explicitly while busy.
        auto* ctrl = new PtzCtrlWeb;
        ctrl->area(server.url("/ptz.php?x=1"), QRect(0, 0, 1, 1), 1, 1, "s");
        QVERIFY(server.waitForRequests(1));
        delete ctrl;
        QTest::qWait(50); // the deferred deletions run without touching the controller
    }
};

ZR_TEST_MAIN_CORE(TestPtzCtrlWeb)
#include "tst_ptzctrlweb.moc"
