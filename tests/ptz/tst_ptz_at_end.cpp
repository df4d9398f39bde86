//! labels: unit net
// The pan-tilt-zoom owners at the program's end. Each is used once against a camera page on
// 127.0.0.1, one that has answered and one that holds its answer, and is kept, as the main
// window keeps its display's; a driver destroyed while the camera holds its answer returns
// within its bound. The end then returns within its own, with no job left and none of their
// threads (nor of their access managers) left. The end is once per process: it is the last case.
#include "app/RunningJobs.h"
#include "ptz/HikPtz.h"
#include "ptz/NativePTZInterface.h"
#include "ptz/PtzCtrlWeb.h"
#include "tests/support/HttpServer.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <functional>
#include <memory>
#include <vector>

using zrtest::HttpReply;
using zrtest::HttpServer;

namespace {

const QList<QByteArray> kThreads = {"QNetworkAccessM", "ptz-job-worker", "hik-ptz", "zr-ptz"};
constexpr int kEndBoundMs = 10000;

enum class Owner { Web, Native, Hik };

} // namespace

Q_DECLARE_METATYPE(Owner)

class TestPtzAtEnd : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<HttpServer>> servers;
    int threadsBefore = 0;

    HttpServer* camera(bool holds)
    {
        HttpReply reply = HttpReply::text("<ResponseStatus><statusCode>1</statusCode></ResponseStatus>");
        reply.stall = holds;
        servers.push_back(std::make_unique<HttpServer>([reply](const zrtest::HttpRequest&) { return reply; }));
        return servers.back().get();
    }

    // Sends one request; true once the page has it and, unless it holds it, has answered.
    static bool use(QObject* owner, Owner kind, HttpServer* page, bool holds)
    {
        const QString port = QString::number(page->port());
        QSignalSpy* answered = nullptr;
        if (kind == Owner::Web) {
            auto* web = static_cast<PtzCtrlWeb*>(owner);
            answered = new QSignalSpy(web, &PtzCtrlWeb::send_request_finished);
            web->clic(page->url("/ptz.php?cam=1"), 1, 2, 10, 10, "s");
        } else {
            auto* driver = static_cast<NativePTZInterface*>(owner);
            answered = new QSignalSpy(driver, &NativePTZInterface::send_request_finished);
            if (kind == Owner::Hik)
                driver->send_command("ContinuousMove", false, 1, 0, 0, 640, 480, 0, -1, -1);
            else
                driver->send_get(page->url("/cgi/ptz?move=left"));
        }
        std::unique_ptr<QSignalSpy> spy(answered);
        if (!page->waitForRequests(1))
            return false;
        return holds || zrtest::waitForSignals(*spy);
    }

    static QObject* make(Owner kind, quint16 port)
    {
        const QString p = QString::number(port);
        switch (kind) {
        case Owner::Web: return new PtzCtrlWeb();
        case Owner::Native: return new NativePTZInterface("http", "127.0.0.1", p, "u", "p", "1", "native");
        case Owner::Hik: return new HikPtz("http", "127.0.0.1", p, "u", "p", "1");
        }
        return nullptr;
    }

private slots:
    void initTestCase() { threadsBefore = zrtest::processThreadsNamed(kThreads); }

    void kept_data()
    {
        QTest::addColumn<Owner>("kind");
        QTest::addColumn<bool>("holds");
        QTest::newRow("web page, answered") << Owner::Web << false;
        QTest::newRow("web page, holds its answer") << Owner::Web << true;
        QTest::newRow("native driver, answered") << Owner::Native << false;
        QTest::newRow("native driver, holds its answer") << Owner::Native << true;
        QTest::newRow("hik driver, answered") << Owner::Hik << false;
        QTest::newRow("hik driver, holds its answer") << Owner::Hik << true;
    }

    // Kept until the end, as the main window keeps its display's controllers.
    void kept()
    {
        QFETCH(Owner, kind);
        QFETCH(bool, holds);
        HttpServer* page = camera(holds);
        QObject* owner = make(kind, page->port());
        QVERIFY(use(owner, kind, page, holds));
        // Its thread is a job the end waits for.
        QVERIFY(RunningJobs::instance()->running_count() > 0);
    }

    // A Hik driver never used makes no thread.
    void hikUnused()
    {
        auto* hik = new HikPtz("http", "127.0.0.1", "1", "u", "p", "1");
        for (QThread* t : hik->findChildren<QThread*>())
            QVERIFY(!t->isRunning());
    }

    void destroyedWhileHeld_data()
    {
        QTest::addColumn<Owner>("kind");
        QTest::newRow("web page") << Owner::Web;
        QTest::newRow("native driver") << Owner::Native;
        QTest::newRow("hik driver") << Owner::Hik;
    }

    // Destroyed while the camera holds its answer: back within a bound, whatever the camera does.
    void destroyedWhileHeld()
    {
        QFETCH(Owner, kind);
        HttpServer* page = camera(true);
        QObject* owner = make(kind, page->port());
        QVERIFY(use(owner, kind, page, true));
        QElapsedTimer clock;
        clock.start();
        delete owner;
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
    }

    // The program's end: every owner lets go of its threads, within the bound.
    void theEnd() { zrtest::checkProgramEnd(kThreads, threadsBefore, kEndBoundMs); }

    // Past the end a gesture reaches no camera and makes no thread.
    void afterTheEndNothingIsSent()
    {
        HttpServer* page = camera(false);
        PtzCtrlWeb web;
        web.clic(page->url("/ptz.php?cam=1"), 1, 2, 10, 10, "s");
        QVERIFY(web.is_idle());
        QCOMPARE(RunningJobs::instance()->running_count(), 0);
        QCOMPARE(zrtest::processThreadsNamed(kThreads), threadsBefore);
        QCOMPARE(page->requestCount(), 0);
    }
};

ZR_TEST_MAIN_CORE(TestPtzAtEnd)
#include "tst_ptz_at_end.moc"
