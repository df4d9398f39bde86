//! labels: unit gui
// The display-and-buffer thread's one-by-one frame entry, called directly as a stream client
// without a queue would: frames dropped while the display has not painted, the 31st passed
// anyway, the replay marker, tags as status texts, and the playback restart point it leaves.
#include "display/Canvas.h"
#include "display/new_display_thread.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

struct Entry
{
    new_display_thread thread;
    QSignalSpy frames{&thread, &new_display_thread::set_display_frame};
    QSignalSpy statuses{&thread, &new_display_thread::send_displayError};
    uint8_t pixels[4 * 4 * 4] = {};

    void give(int id, const QString& time, int w = 4, int h = 4, const QString& tag = QString(), bool key = false)
    {
        thread.get_streamparser_frame_decoded_old(pixels, 16, time, QStringLiteral("overlay"), false, id, w, h, 25.0,
                                                  tag, key);
    }
};

QString at(int i)
{
    return QDateTime(QDate(2024, 5, 2), QTime(10, 15, 0)).addMSecs(40 * i).toString("yyyy-MM-dd HH:mm:ss.zzz");
}

} // namespace

class TestFrameEntry : public QObject
{
    Q_OBJECT

private slots:
    // A frame passes when the one before is painted, with its own arguments; until the paint
    // is reported the next 30 are dropped and counted, the 31st goes through.
    void dropsUntilPaintedThenPassesThe31st()
    {
        Entry e;
        e.give(1, at(1));
        QCOMPARE(e.frames.count(), 1);
        const QList<QVariant> first = e.frames.at(0);
        QCOMPARE(first.at(0).value<uint8_t*>(), static_cast<uint8_t*>(e.pixels));
        QCOMPARE(first.at(1).toInt(), 16);
        QCOMPARE(first.at(2).toInt(), 4);
        QCOMPARE(first.at(4).toString(), at(1));
        QCOMPARE(first.at(5).toString(), QStringLiteral("overlay"));
        QCOMPARE(first.at(7).toInt(), 1);
        QVERIFY(!e.thread.is_previous_frame_displayed());

        for (int i = 2; i < 2 + new_display_thread::kOldFramesDropped; ++i)
            e.give(i, at(i));
        QCOMPARE(e.frames.count(), 1);
        QCOMPARE(e.thread.get_old_frame_count(), new_display_thread::kOldFramesDropped);
        e.give(32, at(32));
        QCOMPARE(e.frames.count(), 2);
        QCOMPARE(e.frames.at(1).at(7).toInt(), 32);
        QCOMPARE(e.thread.get_old_frame_count(), 0);

        // A reported paint lets the next one through at once.
        e.thread.get_duration(1000);
        e.give(33, at(33));
        QCOMPARE(e.frames.count(), 3);
    }

    // The replay marker (-99 x -99) needs no paint: the frame after it passes.
    void replayMarkerNeedsNoPaint()
    {
        Entry e;
        e.give(-99, QStringLiteral("REPLAY"), -99, -99);
        QCOMPARE(e.frames.count(), 1);
        QVERIFY(e.thread.is_previous_frame_displayed());
        e.give(1, at(1));
        QCOMPARE(e.frames.count(), 2);
    }

    // A tag is shown as the status text; an objects-only part reads "NO ACTIVITY".
    void tagsBecomeStatusTexts_data()
    {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("shown");
        QTest::newRow("objects only") << "noobjects" << "NO ACTIVITY";
        QTest::newRow("other tag") << "ALARM 3" << "ALARM 3";
        QTest::newRow("no tag") << "" << "";
    }
    void tagsBecomeStatusTexts()
    {
        QFETCH(QString, tag);
        QFETCH(QString, shown);
        Entry e;
        e.give(1, at(1), 4, 4, tag);
        QCOMPARE(e.frames.count(), 1);
        if (shown.isEmpty()) {
            QCOMPARE(e.statuses.count(), 0);
            return;
        }
        QCOMPARE(e.statuses.count(), 1);
        QCOMPARE(e.statuses.at(0).at(0).toString(), at(1));
        QCOMPARE(e.statuses.at(0).at(1).toString(), shown);
        QCOMPARE(e.statuses.at(0).at(2).toBool(), true);
    }

    // A display handed to the thread gets its reports: the frame and the status text show
    // on it.
    void displayGivenToTheThreadShowsItsReports()
    {
        Canvas canvas;
        canvas.resize(64, 64);
        canvas.show();
        new_display_thread thread(&canvas);
        QImage red(4, 4, QImage::Format_ARGB32);
        red.fill(Qt::red);
        thread.get_streamparser_frame_decoded_old(red.bits(), int(red.bytesPerLine()), at(7), QString(), false, 7, 4, 4,
                                                  25.0, QStringLiteral("noobjects"), true);
        QVERIFY(zrtest::waitUntil([&] { return canvas.get_last_frame_id() == 7; }));
        QVERIFY(zrtest::waitUntil([&] { return canvas.get_error_text() == QStringLiteral("NO ACTIVITY"); }));
    }

    // A playback restarts where the last key frame that passed was: "starttime=" in the
    // stream path is rewritten from it (a non-key frame after it does not move it).
    void playbackRestartsAtTheLastKeyFrame()
    {
        Entry e;
        e.thread.set_display_id("pb");
        e.thread.init_stream_parser("http", "127.0.0.1", "1", "", "/zrstream?playback=1&starttime=20240101000000&id=3",
                                    false, "h264", false, "", "", false, "");
        e.give(1, at(1), 4, 4, QString(), true);
        e.thread.get_duration(1000);
        e.give(30, at(30), 4, 4, QString(), false);
        e.thread.start_stream_parser();
        QCOMPARE(e.thread.get_stream_client()->get_url_path(),
                 QStringLiteral("/zrstream?playback=1&starttime=20240502101500&id=3"));
    }
};

ZR_TEST_MAIN_GUI(TestFrameEntry)
#include "tst_frame_entry.moc"
