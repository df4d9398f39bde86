//! labels: unit
#include "display/PlayoutPacing.h"
#include "platform/PreciseSleep.h"
#include "tests/support/TestMain.h"

#include <QElapsedTimer>
#include <QtTest>

#include <chrono>

#include <limits>

// Drives the pure functions plan_frame_wait and playout_max_list_size through data rows, then
// checks the platform sleep helpers against real clocks.
class TestPlayoutPacing : public QObject
{
    Q_OBJECT

private slots:
    // At 25 fps one frame lasts 1000 / 25 = 40 ms. The late rows expect skip_count to be the paint
    // time counted in frame periods, rounded and capped: 30 / 40 = 0.75 gives 1, and 50 / 40 =
    // 1.25 gives 1.
    void frameWait_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<bool>("pacing");
        QTest::addColumn<bool>("compensate");
        QTest::addColumn<qint64>("paintUs");
        QTest::addColumn<bool>("late");
        QTest::addColumn<int>("skip");
        QTest::addColumn<int>("sleepMs");
        QTest::newRow("25 fps, 10 ms paint") << 25.0 << true << true << qint64(10000) << false << 0 << 25;
        QTest::newRow("25 fps, 30 ms paint is late") << 25.0 << true << true << qint64(30000) << true << 1 << 0;
        // 60 ms over a 10 ms period is 6 periods; the row expects 5, the cap.
        QTest::newRow("100 fps, 60 ms paint skips at most 5") << 100.0 << true << true << qint64(60000) << true << 5 << 0;
        QTest::newRow("25 fps, 50 ms paint rounds 1.25") << 25.0 << true << true << qint64(50000) << true << 1 << 0;
        // 100 / 40 = 2.5 periods, expected as 3: a half rounds away from zero.
        QTest::newRow("25 fps, 100 ms paint: halves away from zero") << 25.0 << true << true << qint64(100000) << true << 3 << 0;
        // Without compensation the 30 ms paint is not counted: the wait is the whole 40 ms period,
        // and the frame is not late.
        QTest::newRow("without compensation") << 25.0 << true << false << qint64(30000) << false << 0 << 40;
        // A rate below 1 counts as 1 fps, so the wait is 1000 ms.
        QTest::newRow("rate below 1 waits as 1") << 0.5 << true << true << qint64(0) << false << 0 << 1000;
        QTest::newRow("no pacing, no wait") << 25.0 << false << true << qint64(10000) << false << 0 << 0;
        // 1000 / 300 = 3.33 ms, expected as 3.
        QTest::newRow("300 fps") << 300.0 << true << true << qint64(0) << false << 0 << 3;
        // A NaN rate is expected to count as 1 fps too.
        QTest::newRow("not a number waits as 1") << std::numeric_limits<double>::quiet_NaN() << true << false << qint64(0) << false << 0 << 1000;
    }
    void frameWait()
    {
        QFETCH(double, fps);
        QFETCH(bool, pacing);
        QFETCH(bool, compensate);
        QFETCH(qint64, paintUs);
        QFETCH(bool, late);
        QFETCH(int, skip);
        QFETCH(int, sleepMs);
        const FrameWait w = plan_frame_wait(fps, pacing, compensate, paintUs);
        QCOMPARE(w.late, late);
        QCOMPARE(w.skip_count, skip);
        QCOMPARE(w.sleep_ms, sleepMs);
        // Every row, the NaN and 0.5 fps ones included, must report a rate of at least 1.
        QVERIFY(w.rate >= 1.0);
    }

    // The rows expect the rate, truncated, times the buffer in seconds, kept between 3 and 200 and
    // lowered for large pictures: 25 × 2 s = 100, and 25.9 counts as 25.
    void maxListSize_data()
    {
        QTest::addColumn<double>("fps");
        QTest::addColumn<int>("bufferMs");
        QTest::addColumn<qint64>("pictureBytes");
        QTest::addColumn<int>("expected");
        QTest::newRow("25 fps, 2 s") << 25.0 << 2000 << qint64(0) << 100;
        QTest::newRow("fraction of a rate truncated") << 25.9 << 2000 << qint64(0) << 100;
        QTest::newRow("at least 3") << 1.0 << 500 << qint64(0) << 3;
        // 60 × 5 s = 300 pictures, expected as 200.
        QTest::newRow("at most 200") << 60.0 << 5000 << qint64(0) << 200;
        // 1920 × 1080 × 3 / 2 = 3,110,400 bytes a picture; 100 of them stay within the byte bound.
        QTest::newRow("1080p pictures fit") << 25.0 << 2000 << qint64(1920 * 1080 * 3 / 2) << 100;
        // 25 × 8 s = 200 pictures of 12,441,600 bytes each; the byte bound brings the count down
        // to 64.
        QTest::newRow("4K pictures capped by bytes") << 25.0 << 8000 << qint64(3840 * 2160 * 3 / 2) << 64;
        // A rate of 1e300 is expected to give the floor of 3.
        QTest::newRow("absurd rate") << 1e300 << 2000 << qint64(0) << 3;
    }
    void maxListSize()
    {
        QFETCH(double, fps);
        QFETCH(int, bufferMs);
        QFETCH(qint64, pictureBytes);
        QFETCH(int, expected);
        QCOMPARE(playout_max_list_size(fps, bufferMs, pictureBytes), expected);
    }

    // precise_sleep_interval is expected to turn milliseconds into a negative count of 100 ns
    // units: 40 gives −400000, 1000 gives −10000000, and 0 stays 0.
    void preciseSleep()
    {
        QCOMPARE(zrplatform::precise_sleep_interval(0), int64_t(0));
        QCOMPARE(zrplatform::precise_sleep_interval(40), int64_t(-400000));
        QCOMPARE(zrplatform::precise_sleep_interval(1000), int64_t(-10000000));
        // Never shorter than asked (the upper bound is the machine's load, not ours).
        QElapsedTimer t;
        t.start();
        zrplatform::precise_sleep(15);
        // 15 ms is 15,000,000 ns on the elapsed timer.
        QVERIFY(t.nsecsElapsed() >= 15000000);
        // A zero sleep only has to return; nothing is measured.
        zrplatform::precise_sleep(0);
        // To a deadline of the steady clock: never before it, and at once for one passed.
        const auto steady = [] {
            return int64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                               std::chrono::steady_clock::now().time_since_epoch())
                               .count());
        };
        const int64_t deadline = steady() + 15000000;
        zrplatform::precise_sleep_until(deadline);
        QVERIFY(steady() >= deadline);
        // A minute past: a sleep of the difference would last a minute, far beyond any load.
        t.restart();
        // 60,000,000,000 ns is a minute before the deadline just reached; the call must return
        // within 5 s.
        zrplatform::precise_sleep_until(deadline - 60000000000LL);
        QVERIFY(t.nsecsElapsed() < 5000000000LL);
    }
};

ZR_TEST_MAIN_CORE(TestPlayoutPacing)
#include "tst_playout_pacing.moc"
