//! labels: unit
// Play taking pictures decoded ahead on a worker: two readers, one decoding ahead and one decoding
// each picture when its tick asks for it, play the same script of operator actions (ticks at
// rates 1, 2, 4, 8, -2, -4, -8 and -1, steps both ways, pauses, seeks, rate changes, file
// crossings) on the same generated recordings. Every picture shown and every position reported
// must be the same in both: the same index, stamp, rate, key-frame flag and pixels, and the
// marker painted on the picture must be the frame's own, whichever way the worker decodes: in
// the codec's frame threads (H.264), groups side by side (H.265, wavefronts or not)
// or one by one on a single core; also where the codec reorders pictures
// (B-frames), each picture shown at its place in time with its own frame's time. A picture not
// decoded in time is counted late, and play goes on. However many threads are asked for or the
// machine has, the worker decodes with at most DecodingCores::kMost.
#include "media/DecodingCores.h"
#include "tests/media/LockstepDay.h"
#include "tests/media/RefusedStarts.h"
#include "tests/media/FrameSink.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/FrameMarker.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QtTest>

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
}

using Reader = zrtest::LockstepReader;

// Plays on until frame last is shown: every frame from first to last was shown once, in
// order, each with its own picture (its marker), and no tick decoded one itself.
static void playsOnInOrder(Reader& r, const QList<zrtest::ShownFrame>& shown, int first, int last)
{
    QVERIFY(zrtest::waitUntil([&] {
        r.wait_decode_ahead();
        r.read_and_display_next_frame(false);
        return shown.last().frameId >= last;
    }));
    QList<int> ids, expected;
    for (int i = first; i <= last; ++i)
        expected << i;
    for (const zrtest::ShownFrame& f : shown) {
        ids << f.frameId;
        const zrtest::FrameMarker m = zrtest::readFrameMarker(f.image);
        QVERIFY2(m.found && m.frameIndex == f.frameId,
                 qPrintable(QString("marker %1 on frame %2").arg(m.frameIndex).arg(f.frameId)));
    }
    QCOMPARE(ids, expected);
    QCOMPARE(r.pictures_decoded_by_ticks(), 0);
}

class TestDecodeAhead : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;
    using Day = zrtest::LockstepDay;
    QHash<QString, Day> days;

private slots:
    void initTestCase()
    {
        QVERIFY(zrtest::make_lockstep_days(gen, QStringLiteral("12"), &days));
        Day wavefronts;
        QVERIFY(wavefronts.make(gen, QStringLiteral("h265"), QStringLiteral("12"), {"--wpp"}));
        days.insert(QStringLiteral("h265wpp"), wavefronts);
        // Two B-frames between reference pictures: the seek tables list the frames in decode
        // order, each with its own picture's time.
        for (const auto& [name, codec, extra] :
             {std::tuple{"h264b", "h264", QStringList{"--bframes", "2"}},
              std::tuple{"h265b", "h265", QStringList{"--bframes", "2"}},
              std::tuple{"h265wppb", "h265", QStringList{"--bframes", "2", "--wpp"}}}) {
            Day b;
            QVERIFY(b.make(gen, codec, QStringLiteral("12"), extra));
            days.insert(name, b);
        }
    }

    // Scripts of operator actions (see lockstep_actions), from the middle recording seeked to
    // 08:01:02 (frame 50, a key frame) and paused: every tick is the script's.
    void sameAsDecodingEachTick_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("threads");

        const QList<std::pair<const char*, const char*>> rows = {
            // Frame 50 to the end of the file (100 frames), then on into the next recording.
            {"rate 1 across a file boundary", "r1 t*80"},
            {"rates 2 and 4 both ways, across files", "r2 t*5 r-2 T*6 r4 t*4 r-4 T*6 r2 t*3"},
            {"rates 8 and -8 across files", "r8 t*10 r-8 T*12 r8 t*2"},
            {"steps, pauses and seeks at rate 1",
             "r1 t*5 f f b t*3 p t*3 s080003 t*3 b b t*4 p b f t*30 s080202 t*10 b t*3 t*75"},
            {"rate changes between every rate",
             "r1 t*4 r2 t t f r1 t*30 r-1 T5 T*3 r1 t*5 r-4 T T b r4 t r-8 T r1 t*6 r8 t*3 r-2 T*2 r1 t*3"},
            {"steps across file boundaries and play on", "r1 t*45 f*8 t*5 b*8 t*6 r-2 T*3 b*3 f*3 r2 t*4"},
        };
        // The worker's threads set, so that every machine decodes each way as a machine of
        // several cores does, and as one of a single core.
        for (const QString codec : {"h264", "h265", "h265wpp"})
            for (const auto& [name, script] : rows)
                QTest::newRow(qPrintable(codec + ": " + name)) << codec << QString(script) << 3;
        for (const QString codec : {"h264", "h265"})
            QTest::newRow(qPrintable(codec + ": one core, " + rows[3].first)) << codec << QString(rows[3].second) << 1;
        // B-frames: in frame threads, side by side, in wavefronts, and one by one on a single core.
        for (const QString codec : {"h264b", "h265b", "h265wppb"})
            for (const auto& [name, script] : rows)
                QTest::newRow(qPrintable(codec + ": " + name)) << codec << QString(script) << 3;
        for (const QString codec : {"h264b", "h265b"})
            for (const int row : {0, 1, 3, 5})
                QTest::newRow(qPrintable(codec + ": one core, " + rows[row].first))
                    << codec << QString(rows[row].second) << 1;
    }

    void sameAsDecodingEachTick()
    {
        QFETCH(QString, codec);
        QFETCH(QString, script);
        QFETCH(int, threads);
        const Day& day = days[codec];

        Reader ahead, plain;
        plain.set_decode_ahead_enabled(false);
        DecodeAhead& worker = ahead.frame_source().decode_ahead_worker();
        worker.set_threads(threads);
        zrtest::LockstepRecord aheadSeen, plainSeen;
        aheadSeen.attach(&ahead);
        plainSeen.attach(&plain);
        QVERIFY(day.open(&ahead));
        QVERIFY(day.open(&plain));
        for (const QString& action : zrtest::lockstep_actions(script)) {
            for (Reader* r : {&ahead, &plain}) {
                zrtest::lockstep_act(r, action, day);
                if (QTest::currentTestFailed())
                    return;
            }
        }
        zrtest::lockstep_compare(aheadSeen, plainSeen);
        if (QTest::currentTestFailed())
            return;
        // The play ticks took their pictures from the worker, never late since each waited.
        QVERIFY2(ahead.pictures_decoded_ahead() >= 5, qPrintable(QString::number(ahead.pictures_decoded_ahead())));
        QCOMPARE(ahead.pictures_late(), 0);
        QCOMPARE(plain.pictures_decoded_ahead(), 0);

        // Every picture at rate 1 came the way its stream is decoded on that many cores.
        if (!script.startsWith("r1") && !script.startsWith("r2"))
            return;
        using Mode = DecodeAhead::Mode;
        const Mode expected = threads == 1 ? Mode::OneByOne
            : codec.startsWith("h264")     ? Mode::FrameThreads
            : codec.startsWith("h265")     ? Mode::SideBySide
                                           : Mode::OneByOne;
        QVERIFY2(worker.pictures_made(expected) > 0, qPrintable(QString("%1 %2 %3")
                                                                     .arg(worker.pictures_made(Mode::OneByOne))
                                                                     .arg(worker.pictures_made(Mode::FrameThreads))
                                                                     .arg(worker.pictures_made(Mode::SideBySide))));
        if (threads == 1)
            return;
        // Lanes side by side at once where groups are long: at rates 2 to 8 a group is a key
        // frame alone, done before the next is asked for on a busy machine.
        if (codec.startsWith("h264"))
            QCOMPARE(worker.last_thread_type(), FF_THREAD_FRAME);
        else if (script.startsWith("r1"))
            QVERIFY2(worker.most_groups_at_once() >= 2, qPrintable(QString::number(worker.most_groups_at_once())));
    }

    // Play at rate 1 on its own timer, each way of decoding (and without decoding ahead): a seek
    // while it plays, then on across a file boundary. After the seek every frame is shown once, in
    // order, each picture with its own marker and time, whether the worker had it ready at its
    // tick or not, and nothing is reported unreadable; with B-frames too.
    void playsEveryPictureOnce_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("threads"); // -1: decoding ahead off
        // Thread starts refused: 1 every one, the worker's too; 2 those after the worker started
        // (its lanes, the codec's and the conversion's threads), from the seek on.
        QTest::addColumn<int>("refused");
        QTest::newRow("h264 in frame threads") << "h264" << int(DecodeAhead::Mode::FrameThreads) << 3 << 0;
        QTest::newRow("h265 in groups side by side") << "h265" << int(DecodeAhead::Mode::SideBySide) << 3 << 0;
        QTest::newRow("h265 in wavefronts, groups side by side") << "h265wpp" << int(DecodeAhead::Mode::SideBySide) << 3 << 0;
        QTest::newRow("h264 B-frames in frame threads") << "h264b" << int(DecodeAhead::Mode::FrameThreads) << 3 << 0;
        QTest::newRow("h264 B-frames one by one") << "h264b" << int(DecodeAhead::Mode::OneByOne) << 1 << 0;
        QTest::newRow("h264 B-frames, decoding ahead off") << "h264b" << -1 << -1 << 0;
        QTest::newRow("h265 B-frames one by one") << "h265b" << int(DecodeAhead::Mode::OneByOne) << 1 << 0;
        QTest::newRow("h265 B-frames in groups side by side") << "h265b" << int(DecodeAhead::Mode::SideBySide) << 3 << 0;
        QTest::newRow("h265 B-frames in wavefronts, groups side by side")
            << "h265wppb" << int(DecodeAhead::Mode::SideBySide) << 3 << 0;
        // No thread to decode ahead on: play decodes each picture itself, as without decoding ahead.
        QTest::newRow("h265, no worker") << "h265" << -1 << 3 << 1;
        QTest::newRow("h265, lanes refused: one by one") << "h265" << int(DecodeAhead::Mode::OneByOne) << 3 << 2;
    }

    void playsEveryPictureOnce()
    {
        QFETCH(QString, codec);
        QFETCH(int, mode);
        QFETCH(int, threads);
        QFETCH(int, refused);
        std::unique_ptr<zrtest::RefusedStarts> refusals;
        if (refused == 1)
            refusals = std::make_unique<zrtest::RefusedStarts>(1000);
        const Day& day = days[codec];
        zrtest::WatchedReader watched;
        Reader& r = watched.r;
        QList<zrtest::ShownFrame>& shown = watched.sink.shown;
        if (threads < 0)
            r.set_decode_ahead_enabled(false);
        else
            r.frame_source().decode_ahead_worker().set_threads(threads);
        QVERIFY(day.open(&r));
        const auto ms = [](const zrtest::ShownFrame& f) {
            return QTime::fromString(f.timestamp.mid(11), "HH:mm:ss.zzz").msecsSinceStartOfDay();
        };
        const int seekMs = QTime(8, 1, 0).msecsSinceStartOfDay();
        const int lastOfMiddle = QTime(8, 1, 3, 960).msecsSinceStartOfDay();
        const int goalMs = QTime(8, 2, 1).msecsSinceStartOfDay();

        r.change_rate(1.0);
        QVERIFY(zrtest::waitUntil([&] { return shown.size() >= 10; }, 60000));
        const qsizetype seekAt = shown.size();
        if (refused == 2)
            refusals = std::make_unique<zrtest::RefusedStarts>(1000);
        r.set_read_timestamp(day.dayStamp + "080100");
        QVERIFY(zrtest::waitUntil([&] { return !shown.isEmpty() && ms(shown.last()) >= goalMs; }, 120000));
        r.toggle_pause();

        // From the picture the seek showed: every frame of the rest of the recording, then the
        // next recording's from its start.
        int expected = seekMs;
        bool first = true;
        for (qsizetype k = seekAt; k < shown.size(); ++k) {
            const zrtest::ShownFrame& f = shown[k];
            const zrtest::FrameMarker m = zrtest::readFrameMarker(f.image);
            QVERIFY2(m.found && m.msOfDay() == ms(f), qPrintable(f.timestamp));
            // The picture a seek shows comes again with the first tick after it.
            if (k == seekAt + 1 && ms(f) == seekMs && first) {
                first = false;
                continue;
            }
            QVERIFY2(ms(f) == expected, qPrintable(QString("%1, expected %2").arg(f.timestamp,
                                                    QTime::fromMSecsSinceStartOfDay(expected).toString("HH:mm:ss.zzz"))));
            expected = expected == lastOfMiddle ? QTime(8, 2, 0).msecsSinceStartOfDay() : expected + 40;
            if (ms(f) >= goalMs)
                break;
        }
        QVERIFY2(watched.unreadable.isEmpty(), qPrintable("reported unreadable: " + watched.unreadable.join(' ')));
        if (threads < 0 || refused == 1)
            QCOMPARE(r.pictures_decoded_ahead(), 0);
        else
            QVERIFY(r.frame_source().decode_ahead_worker().pictures_made(DecodeAhead::Mode(mode)) > 0);
    }

    // The start of play at rate 1 at a seek (play started after it, or playing already), each way
    // of decoding: the way the worker starts at the key frame is the only one (its first group is
    // decoded once), and no tick decodes a picture itself on the reader's thread while the worker
    // has the way; every frame comes once, in order, with its own marker. The worker keeps one
    // picture ahead, so that play takes the key frame while the frames after it are still being
    // decoded.
    void startDecodesFirstGroupOnce_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("threads");
        QTest::addColumn<bool>("playing");
        QTest::newRow("h264 in frame threads") << "h264" << 3 << false;
        QTest::newRow("h265 in groups side by side") << "h265" << 3 << false;
        QTest::newRow("h265 in groups side by side, seek while playing") << "h265" << 3 << true;
        QTest::newRow("h265 in wavefronts") << "h265wpp" << 3 << false;
        QTest::newRow("h265 one by one, one core") << "h265" << 1 << false;
    }

    void startDecodesFirstGroupOnce()
    {
        QFETCH(QString, codec);
        QFETCH(int, threads);
        QFETCH(bool, playing);
        const Day& day = days[codec];
        zrtest::WatchedReader watched;
        Reader& r = watched.r;
        QList<zrtest::ShownFrame>& shown = watched.sink.shown;
        DecodeAhead& worker = r.frame_source().decode_ahead_worker();
        worker.set_threads(threads);
        worker.set_depth(1);
        QVERIFY(day.open(&r));
        r.change_rate(1.0);
        r.quiet_timer();
        if (playing) {
            // Play from the start of the recording, then the seek: it shows its key frame at once.
            r.set_read_timestamp(day.dayStamp + "080100");
            for (int k = 0; k < 30; ++k) {
                r.wait_decode_ahead();
                r.read_and_display_next_frame(false);
            }
            r.set_read_timestamp(day.dayStamp + "080102");
            QVERIFY(!shown.isEmpty());
            QCOMPARE(shown.last().frameId, 50);
        }
        shown.clear();
        const int ways = worker.ways_started();
        const int decodedHere = r.pictures_decoded_by_ticks();
        // From the key frame the seek went to (50) to the end of the recording (99): two groups.
        for (int k = 0; k < 100 && (shown.isEmpty() || shown.last().frameId < 99); ++k) {
            r.wait_decode_ahead();
            r.read_and_display_next_frame(false);
        }
        QList<int> ids, expected;
        for (int i = 50; i < 100; ++i)
            expected << i;
        for (const zrtest::ShownFrame& f : std::as_const(shown)) {
            ids << f.frameId;
            const zrtest::FrameMarker m = zrtest::readFrameMarker(f.image);
            QVERIFY2(m.found && m.frameIndex == f.frameId,
                     qPrintable(QString("marker %1 on frame %2").arg(m.frameIndex).arg(f.frameId)));
        }
        QCOMPARE(ids, expected);
        QCOMPARE(r.pictures_decoded_by_ticks() - decodedHere, 0);
        QCOMPARE(worker.ways_started() - ways, 0);
    }

    void threadsCapped_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("threads");   // asked of the worker; 0: the machine's
        QTest::addColumn<int>("pretended"); // the machine's cores; 0: its own
        QTest::addColumn<int>("expected");
        QTest::newRow("h264, 32 threads asked") << "h264" << 32 << 0 << DecodingCores::kMost;
        QTest::newRow("h265, 32 lanes asked") << "h265" << 32 << 0 << DecodingCores::kMost;
        QTest::newRow("h265b, a machine of 32 cores") << "h265b" << 0 << 32 << DecodingCores::kMost;
        QTest::newRow("h264b, a machine of 3 cores") << "h264b" << 0 << 3 << 3;
    }

    // Play at rate 1 from a key frame: the worker decodes with the threads asked for or the
    // machine's cores, at most DecodingCores::kMost, and every frame is shown once, in order.
    void threadsCapped()
    {
        QFETCH(QString, codec);
        QFETCH(int, threads);
        QFETCH(int, pretended);
        QFETCH(int, expected);
        const struct Restore
        {
            ~Restore() { DecodingCores::pretend(0); }
        } restore;
        DecodingCores::pretend(pretended);
        const Day& day = days[codec];
        zrtest::WatchedReader watched;
        Reader& r = watched.r;
        DecodeAhead& worker = r.frame_source().decode_ahead_worker();
        worker.set_threads(threads);
        QVERIFY(day.open(&r));
        r.change_rate(1.0);
        r.quiet_timer();
        watched.sink.shown.clear();
        for (int k = 0; k < 200 && (watched.sink.shown.isEmpty() || watched.sink.shown.last().frameId < 74); ++k) {
            r.wait_decode_ahead();
            r.read_and_display_next_frame(false);
        }
        QList<int> ids, want;
        for (int i = 50; i < 75; ++i)
            want << i;
        for (const zrtest::ShownFrame& f : std::as_const(watched.sink.shown))
            ids << f.frameId;
        QCOMPARE(ids.mid(0, want.size()), want);
        QCOMPARE(worker.way_threads(), expected);
        QCOMPARE(r.pictures_decoded_by_ticks(), 0);
    }

    // The start of play at rate 1 while nothing tells yet that the worker keeps pace: the first
    // picture is shown as soon as the worker has it; then play's clock holds, its ticks showing
    // nothing and reporting no position while play still plays at rate 1 from that picture; the
    // hold ends by itself within 800 ms, the worker still behind (a start never stands still),
    // and play goes on with every frame once and in order when the worker catches up.
    void preRollHoldsTheClockAfterTheFirstPicture()
    {
        const Day& day = days["h265"];
        zrtest::WatchedReader watched;
        Reader& r = watched.r;
        QList<zrtest::ShownFrame>& shown = watched.sink.shown;
        QList<int>& positions = watched.positions;
        DecodeAhead& worker = r.frame_source().decode_ahead_worker();
        worker.set_threads(3);
        worker.set_depth(1);
        QVERIFY(day.open(&r));
        QSignalSpy unreadable(&r, &ZRStreamReadAndControl::frame_unreadable);
        r.change_rate(1.0);
        r.silent_timer(40);
        // The key frame decoded; nothing after it until the worker is let go.
        r.wait_decode_ahead();
        worker.set_held(true);
        shown.clear();
        positions.clear();
        r.read_and_display_next_frame(false);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().frameId, 50);
        QCOMPARE(positions, QList<int>{50});
        QCOMPARE(r.clock_started_ms(), -1);

        int held = 0;
        bool shownTrue = true;
        QVERIFY(zrtest::waitUntil([&] {
            r.read_and_display_next_frame(false);
            if (r.clock_started_ms() >= 0)
                return true;
            ++held;
            shownTrue = shownTrue && r.is_playing() && r.get_rate() == 1 && shown.size() == 1
                && positions == QList<int>{50} && r.get_index() == 51;
            return false;
        }));
        QVERIFY2(held >= 1, "the clock did not hold after the first picture");
        // At the latest on the last tick before the longest hold is over.
        QVERIFY2(r.clock_started_ms() <= 800, qPrintable(QString::number(r.clock_started_ms())));
        QVERIFY(shownTrue);
        QCOMPARE(unreadable.count(), 0);
        // The clock runs: the tick that started it found the next picture missing, and waits for it.
        QVERIFY(r.pictures_late_since_clock() >= 1);
        QCOMPARE(shown.size(), 1);

        worker.set_held(false);
        playsOnInOrder(r, shown, 50, 60);
        if (QTest::currentTestFailed())
            return;
        QList<int> expected;
        for (int i = 50; i <= 60; ++i)
            expected << i;
        QCOMPARE(positions, expected);
    }

    // A start whose way comes out slower than play (its first pictures), while its lanes go on
    // decoding: once the worker holds as many pictures as it keeps and waits for play, the hold
    // ends as soon as the lanes have the rest of play's group, not when the pace the way came at
    // before it stopped says so. Then every frame once, in order, with its own picture.
    void preRollEndsWhenTheLanesHavePlaysGroup()
    {
        const Day& day = days["h265"];
        zrtest::WatchedReader watched;
        Reader& r = watched.r;
        QList<zrtest::ShownFrame>& shown = watched.sink.shown;
        DecodeAhead& worker = r.frame_source().decode_ahead_worker();
        worker.set_threads(2);
        worker.set_depth(3);
        // The way hands on a picture every 600 ms, play shows one every 40: at the way's pace the
        // hold would last some fifteen seconds, the lanes have the group within one.
        worker.set_hand_delay(600);
        r.set_most_preroll_ms(3600 * 1000);
        QVERIFY(day.open(&r));
        QSignalSpy unreadable(&r, &ZRStreamReadAndControl::frame_unreadable);
        r.change_rate(1.0);
        r.silent_timer(40);
        shown.clear();
        // The first picture as soon as the worker has it.
        QVERIFY(zrtest::waitUntil([&] {
            r.read_and_display_next_frame(false);
            return !shown.isEmpty();
        }));
        QCOMPARE(shown.first().frameId, 50);
        QVERIFY2(zrtest::waitUntil([&] {
            r.read_and_display_next_frame(false);
            return r.clock_started_ms() >= 0;
        }, 6000), "the clock still holds while the lanes have play's group");
        QCOMPARE(shown.size(), 1);
        worker.set_hand_delay(0);
        playsOnInOrder(r, shown, 50, 80);
        QCOMPARE(unreadable.count(), 0);
    }

    // A picture the worker has not decoded when its tick comes: at rate 1 the tick shows nothing
    // and reports no new position, and the next tick shows that very frame; at a key-frame rate
    // the key frame is passed over (its position reported, no picture) and play goes on with the
    // next one. Either way it is counted late and the picture shown afterwards is the frame's own.
    void latePicture_data()
    {
        QTest::addColumn<double>("rate");
        QTest::newRow("1") << 1.0;
        QTest::newRow("4") << 4.0;
        QTest::newRow("-4") << -4.0;
    }

    void latePicture()
    {
        QFETCH(double, rate);
        const Day& day = days["h264"];
        zrtest::WatchedReader watched;
        Reader& r = watched.r;
        zrtest::FrameSink& sink = watched.sink;
        QList<int>& positions = watched.positions;
        QVERIFY(day.open(&r));
        r.frame_source().decode_ahead_worker().set_held(true);
        r.change_rate(rate);
        r.toggle_pause();
        positions.clear();
        sink.shown.clear();
        const bool backward = rate < 0;
        auto tick = [&]() {
            if (backward)
                r.read_and_display_previous_frame(false);
            else
                r.read_and_display_next_frame(false);
        };

        tick(); // nothing decoded yet
        QCOMPARE(r.pictures_late(), 1);
        QCOMPARE(sink.shown.size(), 0);
        // Rate 1 waits for the frame; 4 passes key frame 50 over, -4 key frame 25 (no position,
        // as for a key frame that cannot be read).
        const QList<int> reported = rate == 1.0 ? QList<int>{} : rate > 0 ? QList<int>{50} : QList<int>{};
        QCOMPARE(positions, reported);
        QCOMPARE(r.get_index(), rate == 1.0 ? 50 : rate > 0 ? 51 : 25);

        r.frame_source().decode_ahead_worker().set_held(false);
        for (int k = 0; k < 3; ++k) {
            r.wait_decode_ahead();
            tick();
        }
        QList<int> shown;
        for (const zrtest::ShownFrame& f : std::as_const(sink.shown)) {
            shown << f.frameId;
            const zrtest::FrameMarker m = zrtest::readFrameMarker(f.image);
            QVERIFY2(m.found && m.frameIndex == f.frameId,
                     qPrintable(QString("marker %1 on frame %2").arg(m.frameIndex).arg(f.frameId)));
        }
        // Rate 1 shows the frame it waited for and goes on; 4 and -4 go on with the key frame
        // after the one passed over (the ticks after it cross into the next file).
        if (rate == 1.0)
            QCOMPARE(shown, QList<int>({50, 51, 52}));
        else
            QCOMPARE(shown.value(0), rate > 0 ? 75 : 0);
        QCOMPARE(r.pictures_late(), 1);
        QVERIFY(r.pictures_decoded_ahead() >= 1);
    }
};

ZR_TEST_MAIN_CORE(TestDecodeAhead)
#include "tst_decode_ahead.moc"
