//! labels: unit
// A recording coded in wavefronts whose key frames 0 and 50 carry an access unit with damaged
// parameter sets, the kind that makes libavcodec's slice-threaded HEVC decoder read a null pointer
// (one thread decodes it). Played at +1 and -1, stepped back, walked over its key frames at rates 2 to
// 8 both ways and read for an export, on several cores, the player decodes it without a fault (the
// sanitizer build turns one into a failure) and shows every other picture of the day, each with
// its own frame's marker, once and in order.
#include "app/DebugLevel.h"
#include "media/ZRAudioVideoFileReader.h"
#include "media/ZRSeekTable.h"
#include "tests/media/DamagedH265.h"
#include "tests/media/LockstepDay.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/FrameMarker.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QtTest>

#include <algorithm>

extern "C" {
#include <libavutil/log.h>
}

namespace {

using Reader = zrtest::LockstepReader;

// The decoders' threads and lanes of a machine with several cores, whatever this one has.
constexpr int kCores = 4;

int msOfDay(const QTime& t)
{
    return t.msecsSinceStartOfDay();
}

// Of a shown picture's stamp "yyyy-MM-dd HH:mm:ss.zzz".
int shownMs(const zrtest::ShownFrame& f)
{
    return msOfDay(QTime::fromString(f.timestamp.mid(11), QStringLiteral("HH:mm:ss.zzz")));
}

// Frame i of the recording of minute 8:0m (100 frames at 25 fps), in milliseconds of the day.
int frameMs(int minute, int i)
{
    return msOfDay(QTime(8, minute, 0)) + 40 * i;
}

// The groups of key frames 0 and 50 of the middle recording start with the damaged access unit.
bool damaged(int ms)
{
    return (ms >= frameMs(1, 0) && ms <= frameMs(1, 24)) || (ms >= frameMs(1, 50) && ms <= frameMs(1, 74));
}

// Every frame of the day from `from` to `to` (either way) outside the damaged groups, in order.
QList<int> readableFrames(int from, int to)
{
    QList<int> out;
    for (int m = 0; m < 3; ++m)
        for (int i = 0; i < 100; ++i)
            if (const int ms = frameMs(m, i); ms >= std::min(from, to) && ms <= std::max(from, to) && !damaged(ms))
                out << ms;
    if (from > to)
        std::reverse(out.begin(), out.end());
    return out;
}

// What differs between two lists of frame times, as times of day (for a failure's message).
QString difference(const QList<int>& seen, const QList<int>& expected)
{
    QStringList out;
    for (int ms : expected)
        if (!seen.contains(ms))
            out << QStringLiteral("missing ") + QTime::fromMSecsSinceStartOfDay(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
    for (int ms : seen)
        if (!expected.contains(ms) || seen.count(ms) > 1)
            out << QStringLiteral("extra ") + QTime::fromMSecsSinceStartOfDay(ms).toString(QStringLiteral("HH:mm:ss.zzz"));
    return out.join(QStringLiteral(", "));
}

} // namespace

class TestDamagedH265InRecording : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;
    zrtest::LockstepDay day;

    // Every picture shown but those of the damaged groups carries its own frame's marker; their
    // times, in the order shown.
    static QList<int> readable(const QList<zrtest::ShownFrame>& shown)
    {
        QList<int> out;
        for (const zrtest::ShownFrame& f : shown) {
            const int ms = shownMs(f);
            if (damaged(ms))
                continue;
            const zrtest::FrameMarker m = zrtest::readFrameMarker(f.image);
            if (!m.found || m.msOfDay() != ms || m.frameIndex != f.frameId) {
                qWarning().noquote() << "picture of" << f.timestamp << "frame" << f.frameId << "carries"
                                     << (m.found ? m.stamp() : QStringLiteral("no marker"));
                return {};
            }
            out << ms;
        }
        return out;
    }

    // A reader on the middle recording, its worker and group cache on several cores: from where
    // `setup` leaves it, what `script` shows.
    QList<int> play(const QString& setup, const QString& script)
    {
        zrtest::WatchedReader watched;
        Reader& r = watched.r;
        r.frame_source().decode_ahead_worker().set_threads(kCores);
        r.frame_source().group_cache().set_lanes(kCores);
        if (!day.open(&r))
            return {};
        for (const QString& s : {setup, script}) {
            watched.sink.shown.clear();
            for (const QString& action : zrtest::lockstep_actions(s)) {
                zrtest::lockstep_act(&r, action, day);
                if (QTest::currentTestFailed())
                    return {};
            }
        }
        return readable(watched.sink.shown);
    }

private slots:
    void initTestCase()
    {
        av_log_set_level(AV_LOG_QUIET);
        DebugLevel::instance()->set_level(0);
        // Three recordings of four seconds (08:00, 08:01, 08:02), a key frame every 25 frames, at
        // the damaged unit's size and coding.
        QVERIFY(day.make(gen, QStringLiteral("h265"), QStringLiteral("23"), {"--wpp", "--size", "96x64"}));
        const QByteArray unit = zrtest::damagedParameterSetsUnit();
        QVERIFY(!unit.isEmpty());
        zrtest::GeneratedRecording middle;
        middle.seekPath = day.seeks[1];
        middle.videoPath = day.files[1].filePath();
        for (int k : {0, 50})
            QVERIFY(zrtest::replacePacket(middle, k, unit));
        const QList<ZRFrame> frames = ZRSeekTable::parse_file(middle.seekPath, QStringLiteral("1")).frames;
        QCOMPARE(frames.size(), 100);
        for (int k : {0, 50}) {
            QVERIFY(frames[k].is_keyframe());
            QCOMPARE(zrtest::packetsOf(frames.mid(k, 1)).value(0).left(unit.size()), unit);
        }
    }

    // At +1 from the middle recording's start (its first key frame damaged), on into the next one.
    void playForward()
    {
        const QList<int> seen = play(QStringLiteral("s080100 r1"), QStringLiteral("t*140"));
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first(), frameMs(1, 25));
        QVERIFY(seen.last() >= frameMs(2, 30));
        QVERIFY2(seen == readableFrames(seen.first(), seen.last()),
                 qPrintable(difference(seen, readableFrames(seen.first(), seen.last()))));
    }

    // At -1 from key frame 75 of the middle recording, on into the previous one, each tick one
    // timer interval after the last (a crossing's tick comes at once).
    void playBackward()
    {
        zrtest::WatchedReader watched;
        Reader& r = watched.r;
        r.frame_source().decode_ahead_worker().set_threads(kCores);
        r.frame_source().group_cache().set_lanes(kCores);
        QVERIFY(day.open(&r));
        for (const QString& action : zrtest::lockstep_actions(QStringLiteral("s080103 r-1")))
            zrtest::lockstep_act(&r, action, day);
        watched.sink.shown.clear();
        for (int n = 0; n < 100; ++n) {
            r.settle();
            r.next_tick_after(1.0);
            r.read_and_display_previous_frame(false);
            // A group still being decoded: the next tick, no time later, shows what this one aimed at.
            if (r.backward_frames_owed() > 0) {
                r.wait_decode_ahead();
                r.next_tick_after(0.0);
                r.read_and_display_previous_frame(false);
            }
            r.settle();
            QCoreApplication::processEvents();
        }
        const QList<int> seen = readable(watched.sink.shown);
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.first(), frameMs(1, 49));
        QVERIFY(seen.last() <= frameMs(0, 80));
        QVERIFY2(seen == readableFrames(seen.first(), seen.last()),
                 qPrintable(difference(seen, readableFrames(seen.first(), seen.last()))));
    }

    // Steps back from key frame 75 of the middle recording, on into the previous one (the step at
    // its first frame crosses into it).
    void stepBack()
    {
        const QList<int> seen = play(QStringLiteral("s080103"), QStringLiteral("b*110"));
        QVERIFY2(seen == readableFrames(frameMs(1, 49), frameMs(0, 66)),
                 qPrintable(difference(seen, readableFrames(frameMs(1, 49), frameMs(0, 66)))));
    }

    void keyFrameRates_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QList<int>>("keys"); // the key frames shown, in order, but the damaged ones
        for (int rate : {2, 4, 8}) {
            QTest::addRow("%d forward", rate) << QStringLiteral("s080003 r%1").arg(rate) << QStringLiteral("t*6")
                                              << QList<int>{frameMs(1, 25), frameMs(1, 75), frameMs(2, 0), frameMs(2, 25)};
            QTest::addRow("%d backward", rate) << QStringLiteral("s080103 r-%1").arg(rate) << QStringLiteral("T*5")
                                               << QList<int>{frameMs(1, 25), frameMs(0, 75), frameMs(0, 50)};
        }
    }

    // Walked over the key frames at rates 2 to 8, both ways, across the damaged ones.
    void keyFrameRates()
    {
        QFETCH(QString, setup);
        QFETCH(QString, script);
        QFETCH(QList<int>, keys);
        QCOMPARE(play(setup, script), keys);
    }

    // Read for an export over the middle recording: every picture but the damaged groups', once,
    // in order, each its own frame's.
    void exportReader()
    {
        DecodedFrameQueue queue;
        ZRAudioVideoFileReader reader(day.files, QStringLiteral("1"), QStringLiteral("080100"), QStringLiteral("080104"));
        reader.set_frame_queue(&queue);
        reader.set_max_queue_size(4);
        reader.start();
        QList<int> seen;
        bool whole = true;
        const bool finished = zrtest::waitUntil(
            [&] {
                while (DecodedFrame* f = queue.take()) {
                    const AVFrame* p = f->get_frame();
                    const int ms = msOfDay(ZRSeekTable::time_of_day(QString::fromLatin1(f->get_timestamp())));
                    if (!damaged(ms)) {
                        const zrtest::FrameMarker m =
                            zrtest::readFrameMarkerLuma(p->data[0], p->width, p->height, p->linesize[0]);
                        whole = whole && m.found && m.msOfDay() == ms;
                        seen << ms;
                    }
                    delete f;
                }
                return reader.isFinished();
            },
            120000);
        if (!finished)
            reader.stop();
        reader.wait();
        queue.clear();
        QVERIFY(finished);
        QVERIFY(whole);
        QCOMPARE(seen, readableFrames(frameMs(1, 0), frameMs(1, 99)));
    }
};

ZR_TEST_MAIN_CORE(TestDamagedH265InRecording)
#include "tst_damaged_h265_in_recording.moc"
