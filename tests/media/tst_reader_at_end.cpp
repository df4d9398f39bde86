//! labels: unit
// The program's end while the reader plays (backward, then forward): the end stops play and the decoding ahead and waits
// for their threads (the worker, its lanes, the groups' pools, the seek-table prefetches),
// within its bound. The end is once per process: one case.
#include "app/RunningJobs.h"
#include "media/ZRSeekTable.h"
#include "tests/media/LockstepDay.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QThreadPool>
#include <QtTest>

#include <unistd.h>

namespace {

// Threads made with std::thread carry the name of the thread that made them: the main
// thread's, for the decoding ahead and its lanes.
int threadsNamedAsMain()
{
    QByteArray main;
    for (const zrtest::ProcessThread& t : zrtest::processThreads())
        if (t.id == long(getpid()))
            main = t.name;
    return zrtest::processThreadsNamed({main});
}

} // namespace

class TestReaderAtEnd : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;

private slots:
    void theEndStopsPlay()
    {
        zrtest::LockstepDay day;
        QVERIFY(day.make(gen, QStringLiteral("h265"), QStringLiteral("12")));
        // Owned by a window that is never deleted, as in the program.
        auto* watched = new zrtest::WatchedReader;
        zrtest::LockstepReader& r = watched->r;
        // Side by side, whatever the machine: the worker and two lanes.
        r.frame_source().decode_ahead_worker().set_threads(2);
        const int before = threadsNamedAsMain();
        QVERIFY(day.open(&r));

        // A few ticks backward: groups decoded on the cache's own pools.
        r.change_rate(-1);
        r.toggle_pause();
        for (int n = 0; n < 5; ++n) {
            r.settle();
            r.next_tick_after(1.5);
            r.read_and_display_previous_frame(false);
        }
        QVERIFY(!watched->sink.shown.isEmpty());
        // And one group more, so that a lane surely holds a thread now (the test's looks at the
        // lanes let their idle threads go).
        const QList<ZRFrame> first = ZRSeekTable::parse_file(day.seeks[0], "1").frames;
        QVERIFY(first.size() > 25);
        r.frame_source().group_cache().prepare(first, 0, 24, "1");
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        // A thread takes its name once it runs.
        QVERIFY(zrtest::waitUntil([] { return zrtest::processThreadsNamed({"Thread (pooled)"}) > 0; }, 5000));

        // Then play forward, decoded ahead.
        r.change_rate(1.0);
        const qsizetype backward = watched->sink.shown.size();
        QVERIFY(zrtest::waitUntil([&] { return watched->sink.shown.size() >= backward + 10; }, 60000));
        QVERIFY(threadsNamedAsMain() > before);
        QCOMPARE(RunningJobs::instance()->running_count(), 1);

        QVERIFY(zrtest::endsWithin(20000));
        QVERIFY(!r.is_playing());
        // Past its end a thread has only its own return left, which nothing waits for.
        QVERIFY2(zrtest::waitUntil([&] { return threadsNamedAsMain() == before; }, 2000),
                 qPrintable(QString::number(threadsNamedAsMain())));
        // The groups' pools have let their threads go: the only pooled ones left were the global
        // pool's, whose idle ones go once it is done.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        QVERIFY(zrtest::waitUntil([] { return zrtest::processThreadsNamed({"Thread (pooled)"}) == 0; }, 2000));
    }
};

ZR_TEST_MAIN_CORE(TestReaderAtEnd)
#include "tst_reader_at_end.moc"
