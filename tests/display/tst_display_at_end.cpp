//! labels: gui net
// The display's snapshot uploads at the program's end. A display that has uploaded, to a page
// that answered and to one that holds its answer, is kept, as the main window keeps its own;
// the end then returns within its bound, with no job left and neither the uploads' network
// thread nor the one that lets go of it left. The end is once per process: the last cases.
#include "app/RunningJobs.h"
#include "display/Canvas.h"
#include "tests/support/HttpServer.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QImage>
#include <QtTest>

#include <memory>
#include <vector>

using zrtest::HttpReply;
using zrtest::HttpServer;

namespace {

const QList<QByteArray> kThreads = {"QNetworkAccessM", "zr-upload-rel"};
constexpr int kEndBoundMs = 10000;

} // namespace

class TestDisplayAtEnd : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<HttpServer>> servers;
    int threadsBefore = 0;

    HttpServer* page(bool holds)
    {
        HttpReply reply = HttpReply::text("ok");
        reply.stall = holds;
        servers.push_back(std::make_unique<HttpServer>());
        servers.back()->route("/up", reply);
        return servers.back().get();
    }

    static void upload(Canvas& canvas, HttpServer* to)
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::blue);
        canvas.uploadImage_multipart(image, {{"x", "1"}}, to->url("/up"), "s1");
    }

private slots:
    void initTestCase() { threadsBefore = zrtest::processThreadsNamed(kThreads); }

    void kept_data()
    {
        QTest::addColumn<bool>("holds");
        QTest::newRow("answered") << false;
        QTest::newRow("holds its answer") << true;
    }

    // Kept until the end, as the main window keeps its display.
    void kept()
    {
        QFETCH(bool, holds);
        HttpServer* server = page(holds);
        auto* canvas = new Canvas();
        upload(*canvas, server);
        QVERIFY(server->waitForRequests(1));
        // Its network thread is a job the end waits for.
        QVERIFY(RunningJobs::instance()->running_count() > 0);
    }

    // Destroyed with an upload held by its page: back at once.
    void destroyedWhileHeld()
    {
        HttpServer* server = page(true);
        auto* canvas = new Canvas();
        upload(*canvas, server);
        QVERIFY(server->waitForRequests(1));
        QElapsedTimer clock;
        clock.start();
        delete canvas;
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
    }

    void theEnd() { zrtest::checkProgramEnd(kThreads, threadsBefore, kEndBoundMs); }

    // Past the end an upload reaches no page and makes no thread.
    void afterTheEndNothingIsSent()
    {
        HttpServer* server = page(false);
        Canvas canvas;
        upload(canvas, server);
        QCOMPARE(RunningJobs::instance()->running_count(), 0);
        QCOMPARE(zrtest::processThreadsNamed(kThreads), threadsBefore);
        QCOMPARE(server->requestCount(), 0);
    }
};

ZR_TEST_MAIN_GUI(TestDisplayAtEnd)
#include "tst_display_at_end.moc"
