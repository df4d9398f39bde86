//! labels: gui net
// Live displays at the program's end. Displays against the loopback stream server, one whose
// server keeps sending and ones whose server goes silent with the connection open, are kept, as
// the main window keeps its own; a display whose playout is held up in a host's slot goes within
// its bound and its thread ends on its own later. The end then returns within its bound, with no
// job left and no playout or stream client thread left. The end is once per process: the last case.
#include "app/RunningJobs.h"
#include "display/Canvas.h"
#include "display/new_display_thread.h"
#include "tests/display/LiveStreamFixture.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QSemaphore>
#include <QtTest>

#include <memory>
#include <vector>

using namespace zrtest;
using namespace livefixture;

namespace {

// Qt names an unnamed thread after its class, cut to 15 characters.
const QList<QByteArray> kThreads = {"new_display_thr", "ZRStreamParser"};
constexpr int kEndBoundMs = 15000;

} // namespace

class TestStreamAtEnd : public QObject
{
    Q_OBJECT

    std::vector<std::unique_ptr<StreamServer>> servers;
    int threadsBefore = 0;

    StreamServer* server(int silentAfter)
    {
        servers.push_back(std::make_unique<StreamServer>([](int c, int i) { return clipPart(c, i); },
                                                         StreamServer::Options{StreamServer::Options().head, 40,
                                                                               silentAfter}));
        return servers.back().get();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(clip().size() == kClipFrames);
        threadsBefore = processThreadsNamed(kThreads);
    }

    void kept_data()
    {
        QTest::addColumn<int>("bufferMs");
        QTest::addColumn<int>("silentAfter"); // parts; -1 keeps sending
        QTest::newRow("keeps sending") << 1000 << -1;
        QTest::newRow("keeps sending, no buffer") << 0 << -1;
        QTest::newRow("silent after some frames") << 1000 << 60;
        QTest::newRow("silent from the start") << 1000 << 0;
    }

    // Kept until the end, as the main window keeps its displays.
    void kept()
    {
        QFETCH(int, bufferMs);
        QFETCH(int, silentAfter);
        StreamServer* s = server(silentAfter);
        auto* d = new LiveCanvas(s->port(), bufferMs);
        if (silentAfter != 0)
            QVERIFY(d->framesFlow(std::min(silentAfter, 20) - 5));
        QVERIFY(waitUntil([&] { return s->connections() >= 1; }));
        new_display_thread* t = d->canvas->get_display_thread();
        QVERIFY(t && t->isRunning());
        QVERIFY(waitUntil([&] { return t->get_stream_client() && t->get_stream_client()->isRunning(); }));
        // Both threads are jobs the end waits for.
        QVERIFY(RunningJobs::instance()->running_count() >= 2);
    }

    // A display that goes while its playout is held up (here in a host's slot) and its client
    // reads a stream that flows or one gone silent is back within its bound: the thread is left
    // to end, still a job of the end, and goes once it has ended.
    void goesWhilePlayoutHeld_data()
    {
        QTest::addColumn<int>("silentAfter");
        QTest::newRow("server keeps sending") << -1;
        QTest::newRow("server gone silent") << 40;
    }
    void goesWhilePlayoutHeld()
    {
        QFETCH(int, silentAfter);
        StreamServer* s = server(silentAfter);
        LogCatcher log;
        auto* d = new LiveCanvas(s->port(), 1000);
        QVERIFY(d->framesFlow(5));
        QPointer<new_display_thread> t = d->canvas->get_display_thread();
        QVERIFY(t);
        // The thread may still be in the slot when this case returns.
        auto entered = std::make_shared<QSemaphore>();
        auto go = std::make_shared<QSemaphore>();
        QObject host;
        connect(t, &new_display_thread::set_display_frame, &host,
                [entered, go](uint8_t*, int, int, int, QString, QString, bool, int, double, bool) {
                    entered->release();
                    go->tryAcquire(1, 60000);
                },
                Qt::DirectConnection);
        QVERIFY(entered->tryAcquire(1, 30000));
        // The client waits in a transfer that brings nothing more.
        const bool silent = silentAfter < 0 || waitUntil([&] { return s->partsSent() >= silentAfter; });

        QElapsedTimer clock;
        clock.start();
        delete d;
        const qint64 took = clock.elapsed();
        const bool left = !t.isNull() && t->isRunning();
        const int jobs = RunningJobs::instance()->running_count();
        go->release(); // before any check can return: the thread must not stay held
        QVERIFY2(took < new_display_thread::kDestroyWaitSteps * 1000 + 1500, qPrintable(QString::number(took)));
        QVERIFY(silent);
        QVERIFY(!log.contains("terminated"));
        QVERIFY(left);
        QVERIFY(jobs >= 1);
        QVERIFY(waitUntil([&] { return t.isNull(); }, 10000));
    }

    // The program's end: every display lets go of its threads, within the bound.
    void theEnd() { checkProgramEnd(kThreads, threadsBefore, kEndBoundMs); }
};

ZR_TEST_MAIN_GUI(TestStreamAtEnd)
#include "tst_stream_at_end.moc"
