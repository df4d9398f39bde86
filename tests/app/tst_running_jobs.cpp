//! labels: unit
// The program's end with jobs running: each running job is told to stop and waited for, a
// job that does not end within the bound is dropped, and a job that does not run is left
// alone.
#include "app/RunningJobs.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Runs until it is stopped; one that ignores the stop runs until it is released.
class Job : public QThread
{
public:
    explicit Job(bool heedsStop) : heeds(heedsStop) {}
    ~Job() override
    {
        released = true;
        wait();
    }
    std::atomic<bool> stopped{false};
    std::atomic<bool> released{false};

protected:
    void run() override
    {
        while (!released && !(heeds && stopped))
            QThread::msleep(5);
    }

private:
    bool heeds;
};

} // namespace

class TestRunningJobs : public QObject
{
    Q_OBJECT

private slots:
    void finish_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("heedsStop");
        QTest::addColumn<int>("stops");
        QTest::addColumn<int>("drops");
        QTest::newRow("running, ends when stopped") << true << true << 1 << 0;
        QTest::newRow("running, still running at the bound") << true << false << 1 << 1;
        QTest::newRow("never started") << false << true << 0 << 0;
    }

    void finish()
    {
        QFETCH(bool, started);
        QFETCH(bool, heedsStop);
        QFETCH(int, stops);
        QFETCH(int, drops);
        auto job = std::make_unique<Job>(heedsStop);
        int stopCount = 0;
        int dropCount = 0;
        Job* j = job.get();
        RunningJobs::instance()->watch(
            j, [&stopCount, j] { ++stopCount; j->stopped = true; }, [&dropCount] { ++dropCount; });
        if (started)
            job->start();
        QVERIFY(!started || job->isRunning());
        const int bound = heedsStop ? 60000 : 300;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(RunningJobs::instance()->finish(bound), drops);
        QCOMPARE(stopCount, stops);
        QCOMPARE(dropCount, drops);
        QVERIFY(RunningJobs::instance()->ending());
        // A job that ends is waited for, not the bound.
        if (heedsStop && started) {
            QVERIFY(job->isFinished());
            QVERIFY(clock.elapsed() < bound);
        }
        job.reset();
        QCOMPARE(RunningJobs::instance()->running_count(), 0);
    }

    // A job of the GUI thread ends in its stop.
    void guiJob()
    {
        QObject job;
        bool running = true;
        RunningJobs::instance()->watch(&job, [&running] { return running; }, [&running] { running = false; },
                                       RunningJobs::Action());
        QCOMPARE(RunningJobs::instance()->running_count(), 1);
        QCOMPARE(RunningJobs::instance()->finish(60000), 0);
        QVERIFY(!running);
    }
};

ZR_TEST_MAIN_CORE(TestRunningJobs)
#include "tst_running_jobs.moc"
