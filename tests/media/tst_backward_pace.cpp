//! labels: unit
#include "media/BackwardPace.h"
#include "tests/support/TestMain.h"

#include <QtTest>

// When backward play at -1 asks for the group before the one it shows.
class TestBackwardPace : public QObject
{
    Q_OBJECT

private slots:
    void groupBeforeDue_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<int>("left");
        QTest::addColumn<int>("group");
        QTest::addColumn<int>("fastestMs");
        QTest::addColumn<bool>("due");
        // No group timed yet: half-way back through the group.
        QTest::newRow("untimed, more than half left") << 40 << 13 << 25 << -1 << false;
        QTest::newRow("untimed, half left") << 40 << 12 << 25 << -1 << true;
        // Timed: when what is left takes as long to show as a decode, a quarter more and two
        // intervals. A 4K group decoded in 200 ms at 25 pictures/s: 250 + 80 ms, 8 pictures.
        QTest::newRow("timed, well before") << 40 << 12 << 25 << 200 << false;
        QTest::newRow("timed, one picture early") << 40 << 9 << 25 << 200 << false;
        QTest::newRow("timed, just in time") << 40 << 8 << 25 << 200 << true;
        // A decode slower than half the group: asked for sooner than half-way.
        QTest::newRow("timed, slow decode") << 40 << 20 << 25 << 700 << true;
        // A quick decode: only the last pictures wait for it.
        QTest::newRow("timed, quick decode, three left") << 40 << 3 << 25 << 10 << false;
        QTest::newRow("timed, quick decode, two left") << 40 << 2 << 25 << 10 << true;
        // A faster play timer counts in its own intervals.
        QTest::newRow("timed, 20 ms timer") << 20 << 16 << 25 << 200 << false;
        QTest::newRow("timed, 20 ms timer, in time") << 20 << 14 << 25 << 200 << true;
    }
    void groupBeforeDue()
    {
        QFETCH(int, intervalMs);
        QFETCH(int, left);
        QFETCH(int, group);
        QFETCH(int, fastestMs);
        QFETCH(bool, due);
        BackwardPace pace;
        pace.set_interval_ms(intervalMs);
        QCOMPARE(pace.group_before_due(left, group, fastestMs), due);
    }
};

ZR_TEST_MAIN_CORE(TestBackwardPace)
#include "tst_backward_pace.moc"
