//! labels: unit
#include "media/FrameOrder.h"
#include "tests/support/TestMain.h"

#include <QtTest>

// Frames written as "<key>:<stream>:<ms>" per frame, e.g. "1:a:0 0:a:120 0:a:40".
static QList<ZRFrame> frames_of(const QString& text)
{
    QList<ZRFrame> out;
    // Each frame takes the next 10 bytes of the data file "d", so offsets run 0, 10, 20 and no two
    // frames overlap.
    qint64 offset = 0;
    for (const QString& item : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList f = item.split(QLatin1Char(':'));
        ZRFrame z;
        z.set_keyframe_text(f[0]);
        z.set_stream_id(f[1]);
        const qint64 ms = f[2].toLongLong();
        // A stamp written "x" becomes one that cannot be read. Otherwise the milliseconds split
        // into two-digit seconds and three-digit milliseconds after a fixed prefix, so "0:a:120"
        // gives the prefix followed by "00120".
        z.set_timestamp(f[2] == QLatin1String("x") ? QStringLiteral("garbage")
                                                   : QStringLiteral("202503141000")
                                                         + QStringLiteral("%1").arg(ms / 1000 + 0, 2, 10, QLatin1Char('0'))
                                                         + QStringLiteral("%1").arg(ms % 1000, 3, 10, QLatin1Char('0')));
        z.set_data_file(QStringLiteral("d"));
        z.set_offset(offset);
        z.set_size(10);
        offset += 10;
        out.push_back(z);
    }
    return out;
}

class TestFrameOrder : public QObject
{
    Q_OBJECT

private slots:
    void showsEachGroupInTimeOrder_data()
    {
        QTest::addColumn<QString>("frames");
        QTest::addColumn<QList<int>>("shown");
        // For each position p, the shown column gives the index of the listed frame that shown_at
        // puts there.
        QTest::newRow("no reordering") << "1:a:0 0:a:40 0:a:80 1:a:120 0:a:160" << QList<int>{0, 1, 2, 3, 4};
        // I P B B | I P B B in decode order, the stamps stepping back inside each group.
        QTest::newRow("two B-frames") << "1:a:0 0:a:120 0:a:40 0:a:80 1:a:160 0:a:280 0:a:200 0:a:240"
                                      << QList<int>{0, 2, 3, 1, 4, 6, 7, 5};
        // The b frame keeps position 2, and the a frames fill positions 0, 1, 3 and 4 in time
        // order: 0 (index 0), 40 (index 3), 80 (index 4), 120 (index 1).
        QTest::newRow("another stream keeps its place")
            << "1:a:0 0:a:120 0:b:50 0:a:40 0:a:80" << QList<int>{0, 3, 2, 4, 1};
        // With an unreadable stamp, the whole group stays as listed, even though 80 comes before
        // 120 in time.
        QTest::newRow("a stamp that cannot be read") << "1:a:0 0:a:120 0:a:x 0:a:80" << QList<int>{0, 1, 2, 3};
        // The two frames before the first key frame keep their listed order, 80 before 40; only
        // the keyed group swaps 200 and 160.
        QTest::newRow("frames before the first key frame") << "0:a:80 0:a:40 1:a:120 0:a:200 0:a:160"
                                                           << QList<int>{0, 1, 2, 4, 3};
        QTest::newRow("another stream's key frame does not cut the group")
            << "1:a:0 1:b:10 0:a:120 0:a:40" << QList<int>{0, 1, 3, 2};
        // The equal stamps at indexes 1 and 2 keep their order after stamp 0 moves up from index
        // 3.
        QTest::newRow("equal stamps stay as listed") << "1:a:0 0:a:40 0:a:40 0:a:0" << QList<int>{0, 3, 1, 2};
    }
    void showsEachGroupInTimeOrder()
    {
        QFETCH(QString, frames);
        QFETCH(QList<int>, shown);
        const QList<ZRFrame> list = frames_of(frames);
        QList<int> got;
        for (int p = 0; p < list.size(); ++p)
            got << FrameOrder::shown_at(list, p);
        QCOMPARE(got, shown);
        // Every frame is shown once, and position_of undoes shown_at.
        for (int p = 0; p < list.size(); ++p)
            QCOMPARE(FrameOrder::position_of(list, FrameOrder::shown_at(list, p)), p);
        // Positions outside the list come back unchanged.
        QCOMPARE(FrameOrder::shown_at(list, -1), -1);
        QCOMPARE(FrameOrder::shown_at(list, int(list.size())), int(list.size()));
    }

    // A table without key frames is not sorted whole at every look-up: beyond the longest group
    // frames are shown as listed.
    void longRunWithoutKeyFrameIsTakenAsListed()
    {
        QString text = QStringLiteral("1:a:0");
        for (int i = 1; i < FrameOrder::kLongestGroup + 10; ++i)
            text += QStringLiteral(" 0:a:%1").arg((FrameOrder::kLongestGroup + 10 - i) * 2);
        const QList<ZRFrame> list = frames_of(text);
        QVERIFY(!FrameOrder::reorders(list, 5));
        QCOMPARE(FrameOrder::shown_at(list, 5), 5);
    }
};

ZR_TEST_MAIN_CORE(TestFrameOrder)
#include "tst_frame_order.moc"
