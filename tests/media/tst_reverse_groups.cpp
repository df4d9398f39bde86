//! labels: unit
// Play going backward from decoded groups: two readers, one taking its backward pictures from the
// group cache and one decoding every picture from its key frame, play the same script of operator
// actions (backward ticks, steps both ways, pauses, seeks, rate changes, file crossings) on the
// same generated recordings. Every picture shown must be the same in both, frame by frame: the
// same index, stamp, rate, key-frame flag and pixels, and the marker painted on it must be the
// frame's own, with that frame's time, also where the codec reorders pictures (B-frames). The
// cache stays within its memory bound throughout, and the group play needs next keeps its room
// while the ones before it are decoded beside it.
#include "media/ZRSeekTable.h"
#include "tests/media/LockstepDay.h"
#include "tests/media/FrameSink.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/FrameMarker.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using Reader = zrtest::LockstepReader;

class TestReverseGroups : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;
    using Day = zrtest::LockstepDay;
    QHash<QString, Day> days;

    // What one picture takes in the cache: the group of n pictures from key frame frames[k],
    // decoded alone, over n; -1 when its pictures differ in size. Leaves the cache empty.
    static qint64 picture_bytes(DecodedGroupCache& cache, const QList<ZRFrame>& frames, int k, int n)
    {
        cache.prepare(frames, k, k + n - 1, "1");
        cache.wait_idle();
        const qint64 held = cache.bytes_held();
        cache.clear();
        cache.wait_idle();
        return held > 0 && held % n == 0 ? held / n : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(zrtest::make_lockstep_days(gen, QStringLiteral("11"), &days));
        // H.265 in wavefronts, as most cameras send it.
        Day wpp;
        QVERIFY(wpp.make(gen, "h265", "11", {"--wpp"}));
        days.insert("h265-wpp", wpp);
        // A camera whose codec changed at 08:01, at a size both codecs code without cropping,
        // where H.264 asks two more rows of a picture's memory than HEVC.
        for (const auto& [name, first, then] : {std::tuple{"h265 then h264", "h265", "h264"},
                                                std::tuple{"h264 then h265", "h264", "h265"}}) {
            Day changed;
            QVERIFY(changed.make(gen, first, "11", {"--codec-from", QString("1:") + then, "--size", "704x576"}));
            days.insert(name, changed);
        }
        // H.265 not in wavefronts, in groups of five pictures: twenty groups in each recording.
        Day short_groups;
        QVERIFY(short_groups.make(gen, "h265", "11", {"--gop", "5"}));
        days.insert("h265 short groups", short_groups);
        // Two B-frames between reference pictures.
        for (const QString codec : {"h264", "h265"}) {
            Day b;
            QVERIFY(b.make(gen, codec, "11", {"--bframes", "2"}));
            days.insert(codec + " B-frames", b);
        }
    }

    // Scripts (see lockstep_actions) start in the middle recording (08:01), seeked to 08:01:02
    // (frame 50, a key frame), paused, so that every tick is the script's. At -1, T<n> goes back
    // n frames, n from 0 to 4; 5 is a tick after a long pause.
    void sameAsDecodeFromKeyFrame_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("script");
        QTest::addColumn<qint64>("budget"); // 0: the default bound

        const QList<std::tuple<const char*, const char*, qint64>> rows = {
            // 50 frames back to the file's start, then on into the previous file's last groups.
            {"rate -1 across groups and into the previous file", "r-1 T5 T1*60 T2*10 T0 T1*5", 0},
            {"steps backward across groups and files", "b*55 f f b b b", 0},
            {"rate -1 with pauses, steps and forward play between", "r-1 T5 T1*8 p T5 T1*3 b b f f b r1 t t t r-1 T5 T1*4 T3 T1*30",
             0},
            {"seeks and rate changes while going backward",
             "r-1 T5 T1*6 s080101 r-1 T5 T1*4 r-2 T T r-1 T5 T1*3 s080003 b b r-4 T r-1 T5 T1*40", 0},
            // Room for a few pictures only: each group keeps its end, the rest comes from a
            // decode from the key frame.
            {"a bound smaller than a group", "r-1 T5 T1*60 b b b f b", 700 * 1024},
        };
        for (const QString codec : {"h264", "h265", "h265-wpp", "h264 B-frames", "h265 B-frames"})
            for (const auto& [name, script, budget] : rows)
                QTest::newRow(qPrintable(codec + ": " + name)) << codec << QString(script) << budget;
    }

    void sameAsDecodeFromKeyFrame()
    {
        QFETCH(QString, codec);
        QFETCH(QString, script);
        QFETCH(qint64, budget);
        const Day& day = days[codec];

        Reader cached, plain;
        plain.frame_source().set_group_cache_enabled(false);
        if (budget > 0)
            cached.frame_source().group_cache().set_budget(budget);
        const qint64 bound = cached.frame_source().group_cache().get_budget();
        zrtest::LockstepRecord cachedSeen, plainSeen;
        cachedSeen.attach(&cached);
        plainSeen.attach(&plain);
        QVERIFY(day.open(&cached));
        QVERIFY(day.open(&plain));
        qint64 peak = 0;
        for (const QString& action : zrtest::lockstep_actions(script)) {
            for (Reader* r : {&cached, &plain}) {
                zrtest::lockstep_act(r, action, day);
                if (QTest::currentTestFailed())
                    return;
            }
            peak = std::max(peak, cached.frame_source().group_cache().bytes_held());
        }
        zrtest::lockstep_compare(cachedSeen, plainSeen);
        if (QTest::currentTestFailed())
            return;
        // The cache did serve pictures, within its bound.
        QVERIFY(cached.frame_source().group_pictures_served() > 0);
        QCOMPARE(plain.frame_source().group_pictures_served(), 0);
        // Wherever there is more than one core, H.264 groups are decoded with the codec's threads,
        // HEVC groups side by side in one thread each, wavefronts or not (never in the codec's threads).
        const DecodedGroupCache& cache = cached.frame_source().group_cache();
        const int with_threads = cache.groups_decoded_with_threads(), with_one = cache.groups_decoded_with_one_thread();
        if (cache.decode_threads() > 1)
            QVERIFY2(codec.startsWith("h264") ? with_threads > 0 && with_one == 0 : with_threads == 0 && with_one > 0,
                     qPrintable(QString("%1 with threads, %2 with one").arg(with_threads).arg(with_one)));
        QVERIFY2(peak <= bound, qPrintable(QString("%1 > %2").arg(peak).arg(bound)));
        QVERIFY2(cache.peak_bytes_held() <= bound, qPrintable(QString("%1 > %2").arg(cache.peak_bytes_held()).arg(bound)));
    }

    // Two HEVC groups decoded at once (side by side wherever there is more than one core) share
    // the bound: the group play needs next keeps every picture the bound has room for, the
    // pictures nearest its end first, and the one before it takes only what is left; together
    // they never hold more than the bound.
    void nearerGroupKeepsItsRoom_data()
    {
        QTest::addColumn<double>("groups"); // the bound, in groups
        QTest::newRow("room for a group and a half") << 1.5;
        QTest::newRow("room for half a group") << 0.6;
    }

    void nearerGroupKeepsItsRoom()
    {
        QFETCH(double, groups);
        const QList<ZRFrame> frames = ZRSeekTable::parse_file(days["h265"].seeks[1], "1").frames;
        QCOMPARE(frames.size(), 100);
        for (int k : {0, 25, 50})
            QVERIFY(frames[k].is_keyframe());
        DecodedGroupCache cache;
        const qint64 picture = picture_bytes(cache, frames, 50, 25);
        QVERIFY(picture > 0);

        const qint64 bound = qint64(groups * 25) * picture;
        cache.set_budget(bound);
        // Both started together: the group of key frame 25 is needed first.
        cache.set_held(true);
        cache.prepare(frames, 25, 49, "1");
        cache.prepare(frames, 0, 24, "1", true);
        cache.set_held(false);
        cache.wait_idle();
        QVERIFY(cache.has_group(frames, 25, "1") && cache.has_group(frames, 0, "1"));
        const auto kept = [&](int k) {
            QList<int> out;
            for (int t = k; t < k + 25; ++t)
                if (cache.picture(frames, k, t, "1"))
                    out << t;
            return out;
        };
        const QList<int> nearer = kept(25), farther = kept(0);
        const int room = int(bound / picture);
        QList<int> nearer_end;
        for (int t = 50 - std::min(room, 25); t < 50; ++t)
            nearer_end << t;
        QCOMPARE(nearer, nearer_end);
        QVERIFY2(nearer.size() + farther.size() <= room,
                 qPrintable(QString("%1 + %2 pictures kept, room for %3").arg(nearer.size()).arg(farther.size()).arg(room)));
        // What the one before kept is its end.
        for (int i = 0; i < farther.size(); ++i)
            QCOMPARE(farther[i], 25 - int(farther.size()) + i);
        QVERIFY2(cache.peak_bytes_held() <= bound,
                 qPrintable(QString("%1 > %2").arg(cache.peak_bytes_held()).arg(bound)));
    }

    // Groups of H.265 not coded in wavefronts are decoded side by side, one thread each, as many
    // at once as there are lanes, and play asks for that many ahead. Under a bound with room for
    // fewer pictures than those groups hold, a group play needs later waits for the room the
    // earlier ones give back as play goes past them rather than dropping its pictures: play going
    // back through the recording finds every picture in its group, with its own marker, and the
    // pictures held never exceed the bound.
    void groupsSideBySideWithinTheBound_data()
    {
        QTest::addColumn<int>("lanes");
        QTest::newRow("one lane") << 1;
        QTest::newRow("two lanes") << 2;
        QTest::newRow("three lanes") << 3;
        QTest::newRow("four lanes") << 4;
    }

    void groupsSideBySideWithinTheBound()
    {
        QFETCH(int, lanes);
        const QList<ZRFrame> frames = ZRSeekTable::parse_file(days["h265 short groups"].seeks[1], "1").frames;
        QCOMPARE(frames.size(), 100);
        for (int k = 0; k < 100; k += 5)
            QVERIFY(frames[k].is_keyframe() && !frames[k + 1].is_keyframe());
        DecodedGroupCache cache;
        cache.set_lanes(lanes);
        QCOMPARE(cache.get_lanes(), lanes);
        const int ahead = cache.groups_at_once(frames, 95);
        QCOMPARE(ahead, lanes);
        const qint64 picture = picture_bytes(cache, frames, 95, 5);
        QVERIFY(picture > 0);
        // Room for the group play waits for and a little more than half the next.
        const qint64 bound = 8 * picture;
        cache.set_budget(bound);

        // Play waits for the last group and asks for the ones before it, all started together.
        const int step = 40;
        cache.set_held(true);
        cache.prepare(frames, 95, 99, "1", false, 0);
        for (int j = 1; j <= ahead; ++j)
            cache.prepare(frames, 95 - 5 * j, 99 - 5 * j, "1", true, 5 * j * step);
        cache.set_held(false);
        // The first group is decoded whole, the next one as far as the bound lets it; every other
        // lane holds a group waiting for room: with more than two lanes, more than two at once.
        cache.wait_idle();
        QCOMPARE(cache.groups_decoding_now(), lanes);
        QVERIFY2(cache.bytes_held() <= bound, qPrintable(QString("%1 > %2").arg(cache.bytes_held()).arg(bound)));

        // Back through the recording as play's ticks go: it waits for a group still decoding
        // (never blocking), and keeps as many groups asked for before the one on screen.
        for (int t = 99; t >= 0; --t) {
            const int k = t - t % 5;
            for (int q = k - 5; q >= std::max(0, k - 5 * ahead); q -= 5)
                if (!cache.has_group(frames, q, "1"))
                    cache.prepare(frames, q, q + 4, "1", true, (t - q - 4) * step);
            QVERIFY2(zrtest::waitUntil([&] { return !cache.decoding(frames, k, "1"); }),
                     qPrintable(QString("the group of frame %1 is never decoded").arg(t)));
            const AVFrame* p = cache.picture(frames, k, t, "1");
            QVERIFY2(p, qPrintable(QString("no picture for frame %1").arg(t)));
            const zrtest::FrameMarker m = zrtest::readFrameMarkerLuma(p->data[0], p->width, p->height, p->linesize[0]);
            QVERIFY2(m.found && m.frameIndex == t, qPrintable(QString("frame %1: marker %2").arg(t).arg(m.frameIndex)));
            cache.shown(frames, k, t, "1");
            QVERIFY2(cache.bytes_held() <= bound, qPrintable(QString("%1 > %2").arg(cache.bytes_held()).arg(bound)));
        }
        QVERIFY2(cache.peak_bytes_held() <= bound, qPrintable(QString("%1 > %2").arg(cache.peak_bytes_held()).arg(bound)));
    }

    // Where more than one core is free, groups of H.264 are decoded in the codec's frame threads
    // and groups of H.265 side by side in one thread each, wavefronts or not, even when play waits
    // for them: HEVC never runs in the codec's threads.
    void threadsWherePlayNeedsThem_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("neededInMs"); // when play needs the second group; the first it waits for
        QTest::addColumn<bool>("firstThreaded");
        QTest::addColumn<bool>("secondThreaded");
        QTest::newRow("h264") << "h264" << 60000 << true << true;
        QTest::newRow("h265") << "h265" << 0 << false << false;
        QTest::newRow("h265-wpp, time to spare") << "h265-wpp" << 60000 << false << false;
        QTest::newRow("h265-wpp, waited for") << "h265-wpp" << 0 << false << false;
    }

    void threadsWherePlayNeedsThem()
    {
        QFETCH(QString, codec);
        QFETCH(int, neededInMs);
        QFETCH(bool, firstThreaded);
        QFETCH(bool, secondThreaded);
        const QList<ZRFrame> frames = ZRSeekTable::parse_file(days[codec].seeks[1], "1").frames;
        QCOMPARE(frames.size(), 100);
        DecodedGroupCache cache;
        const bool cores = cache.decode_threads() > 1;
        cache.prepare(frames, 50, 74, "1", false, 0);
        cache.wait_idle();
        QCOMPARE(cache.groups_decoded_with_threads(), cores && firstThreaded ? 1 : 0);
        QCOMPARE(cache.groups_decoded_with_one_thread(), cores && firstThreaded ? 0 : 1);
        // Asked for with neededInMs to go: a group that starts later has that much less.
        cache.set_held(true);
        cache.prepare(frames, 25, 49, "1", false, neededInMs);
        QElapsedTimer asked;
        asked.start();
        while (asked.elapsed() <= neededInMs && neededInMs < 100)
            QThread::yieldCurrentThread();
        cache.set_held(false);
        cache.wait_idle();
        const int threaded = cores && firstThreaded ? 1 : 0;
        QCOMPARE(cache.groups_decoded_with_threads(), threaded + (cores && secondThreaded ? 1 : 0));
        QCOMPARE(cache.groups_decoded_with_one_thread(), 2 - cache.groups_decoded_with_threads());
        // The pictures are there either way.
        for (int t : {25, 49})
            QVERIFY(cache.picture(frames, 25, t, "1"));
    }

    // At rate -1 every tick shows the picture before the one on screen, whether the timer fires
    // on time, a little early or a little late: no picture twice, none passed over, in order,
    // across the crossing into the previous recording, also where the camera's codec changed
    // there. Each tick finds its group decoded.
    void eachPictureOnceAtMinusOne_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<QList<double>>("beats"); // the ticks' intervals, in timer intervals, repeated
        QTest::addColumn<int>("lanes");           // 0: as many as the machine gives
        QTest::addColumn<int>("room");            // the bound, in pictures; 0: the default bound
        QTest::newRow("on time") << "h264" << QList<double>{1.0} << 0 << 0;
        QTest::newRow("a little early") << "h264" << QList<double>{0.9} << 0 << 0;
        QTest::newRow("early and late by turns") << "h264" << QList<double>{0.8, 1.2, 0.97, 1.03} << 0 << 0;
        QTest::newRow("into the codec before: h265 then h264") << "h265 then h264" << QList<double>{1.0} << 0 << 0;
        QTest::newRow("into the codec before: h264 then h265") << "h264 then h265" << QList<double>{0.8, 1.2, 0.97, 1.03}
                                                               << 0 << 0;
        QTest::newRow("h265 in short groups, four lanes, room for two groups")
            << "h265 short groups" << QList<double>{0.8, 1.2, 0.97, 1.03} << 4 << 10;
        QTest::newRow("h264 B-frames") << "h264 B-frames" << QList<double>{0.8, 1.2, 0.97, 1.03} << 0 << 0;
        QTest::newRow("h264 B-frames, one lane") << "h264 B-frames" << QList<double>{1.0} << 1 << 0;
        QTest::newRow("h265 B-frames") << "h265 B-frames" << QList<double>{0.8, 1.2, 0.97, 1.03} << 0 << 0;
        QTest::newRow("h265 B-frames, one lane, room for two groups") << "h265 B-frames" << QList<double>{1.0} << 1 << 50;
    }

    void eachPictureOnceAtMinusOne()
    {
        QFETCH(QString, day);
        QFETCH(QList<double>, beats);
        QFETCH(int, lanes);
        QFETCH(int, room);
        const Day& played = days[day];
        zrtest::WatchedReader watched;
        Reader& r = watched.r;
        DecodedGroupCache& cache = r.frame_source().group_cache();
        if (lanes > 0)
            cache.set_lanes(lanes);
        if (room > 0) {
            const qint64 picture = picture_bytes(cache, ZRSeekTable::parse_file(played.seeks[1], "1").frames, 0, 1);
            QVERIFY(picture > 0);
            cache.set_budget(room * picture);
        }
        QVERIFY(played.open(&r));
        r.change_rate(-1);
        r.toggle_pause();
        QVERIFY(!r.is_playing());
        watched.sink.shown.clear();
        // The first tick goes back five frames from 50, the others one each: 45 pictures to the
        // start of the middle recording, then the previous recording's last 40.
        const int kTicks = 86;
        for (int n = 0; n < kTicks; ++n) {
            r.settle();
            r.next_tick_after(n == 0 ? 10.0 : beats[n % beats.size()]);
            r.read_and_display_previous_frame(false);
            // A crossing queues the tick that goes on in the previous recording, no time later.
            r.settle();
            QCoreApplication::processEvents();
        }
        const QList<zrtest::ShownFrame>& shown = watched.sink.shown;
        QVERIFY2(shown.size() >= kTicks - 1, qPrintable(QString::number(shown.size())));
        QCOMPARE(shown.first().frameId, 45);
        int crossings = 0;
        for (int i = 1; i < shown.size(); ++i) {
            const int before = shown[i - 1].frameId;
            const int now = shown[i].frameId;
            QVERIFY2(shown[i].timestamp < shown[i - 1].timestamp,
                     qPrintable(QString("picture %1 (%2) after %3").arg(i).arg(shown[i].timestamp, shown[i - 1].timestamp)));
            if (before == 0) {
                ++crossings;
                QCOMPARE(now, 99);
            } else {
                QVERIFY2(now == before - 1, qPrintable(QString("picture %1: frame %2 after %3").arg(i).arg(now).arg(before)));
            }
            const zrtest::FrameMarker m = zrtest::readFrameMarker(shown[i].image);
            QVERIFY2(m.found && m.frameIndex == now, qPrintable(QString("picture %1: marker %2").arg(i).arg(m.frameIndex)));
            QCOMPARE(m.stamp(), QString(shown[i].timestamp).remove(QRegularExpression("[^0-9]")));
        }
        QCOMPARE(crossings, 1);
        QVERIFY2(watched.unreadable.isEmpty(), qPrintable("reported unreadable: " + watched.unreadable.join(' ')));
        QVERIFY2(cache.peak_bytes_held() <= cache.get_budget(),
                 qPrintable(QString("%1 > %2").arg(cache.peak_bytes_held()).arg(cache.get_budget())));
    }

    // Play at -1 never waits for a group: with the worker held, ticks show nothing and report no
    // position. Started while the group of its first picture is decoded, play starts from the
    // picture its first tick aimed at, however long the decode took: nothing was shown, so
    // nothing was passed. Once it has shown a picture, a group late makes it owe the frames it
    // goes past meanwhile, and the first tick that can show catches up with them, though not
    // past the key frame of the group it waited for.
    void lateGroupCaughtUp_data()
    {
        QTest::addColumn<bool>("playing"); // a picture was shown before the group was late
        QTest::addColumn<QList<int>>("lateSkips");
        QTest::addColumn<int>("shown");
        // From frame 50; the first tick goes back 5 (to 45, group of key frame 25).
        QTest::newRow("first picture") << false << QList<int>{5, 2, 3} << 45;
        QTest::newRow("first picture after a long decode") << false << QList<int>{5, 4, 4, 4, 4, 4, 4} << 45;
        // Shown back to 26 from the group of key frame 25; then the group of key frame 0 is late.
        QTest::newRow("while playing, within the group") << true << QList<int>{3, 2, 4} << 16;
        QTest::newRow("while playing, not past its key frame") << true << QList<int>{4, 4, 4, 4, 4, 4, 4} << 0;
    }

    void lateGroupCaughtUp()
    {
        QFETCH(bool, playing);
        QFETCH(QList<int>, lateSkips);
        QFETCH(int, shown);
        const Day& day = days["h264"];
        zrtest::WatchedReader watched;
        Reader& r = watched.r;
        zrtest::FrameSink& sink = watched.sink;
        QList<int>& positions = watched.positions;
        QVERIFY(day.open(&r));
        r.settle();
        QCOMPARE(r.get_index(), 50);
        DecodedGroupCache& cache = r.frame_source().group_cache();
        if (!playing)
            cache.set_held(true);
        r.change_rate(-1);
        r.toggle_pause();
        int from = 50;
        if (playing) {
            // Back to 26 in steps of 4 or fewer, every picture from a decoded group.
            r.settle();
            for (const int skip : {5, 4, 4, 4, 4, 3}) {
                r.next_skip(skip);
                r.read_and_display_previous_frame(false);
                r.settle();
                from -= skip;
                QCOMPARE(positions.value(positions.size() - 1), from);
            }
            QCOMPARE(from, 26);
            cache.set_held(true);
            // The group before, if it was asked for, waits behind the hold.
            cache.clear();
        }
        positions.clear();
        sink.shown.clear();
        for (const int skip : lateSkips) {
            r.next_skip(skip);
            r.read_and_display_previous_frame(false);
        }
        QCOMPARE(sink.shown.size(), 0);
        QCOMPARE(positions, QList<int>{});
        QCOMPARE(r.get_index(), from);
        QVERIFY(r.backward_frames_owed() > 0);
        // Before its first picture play has not moved: the group before is not asked for yet.
        if (!playing)
            QVERIFY(!cache.has_group(r.get_frames(), 0, "1"));

        cache.set_held(false);
        r.wait_decode_ahead();
        r.next_skip(1);
        r.read_and_display_previous_frame(false);
        QCOMPARE(positions, QList<int>{shown});
        QCOMPARE(sink.shown.size(), 1);
        QCOMPARE(sink.shown[0].frameId, shown);
        const zrtest::FrameMarker m = zrtest::readFrameMarker(sink.shown[0].image);
        QVERIFY2(m.found && m.frameIndex == shown, qPrintable(QString("marker %1").arg(m.frameIndex)));
        QCOMPARE(r.backward_frames_owed(), 0);
        // Play goes on from there at its pace.
        r.wait_decode_ahead();
        r.next_skip(1);
        r.read_and_display_previous_frame(false);
        if (shown > 0)
            QCOMPARE(positions.value(1), shown - 1);
    }

    // Crossing into the previous recording before its last group is decoded: play waits for it
    // without having gone past anything, and shows the recording's last picture as soon as the
    // group is there, not a tick later with that picture passed over.
    void lateGroupAtTheCrossing()
    {
        const Day& day = days["h264"];
        zrtest::WatchedReader watched;
        Reader& r = watched.r;
        QVERIFY(day.open(&r));
        r.change_rate(-1);
        r.quiet_timer();
        // Back to the first picture of the middle recording, every group decoded in time.
        for (int n = 0; n < 60 && (watched.positions.isEmpty() || watched.positions.last() != 0); ++n) {
            r.settle();
            r.next_tick_after(n == 0 ? 10.0 : 1.0);
            r.read_and_display_previous_frame(false);
        }
        QCOMPARE(watched.positions.last(), 0);
        // The previous recording's last group is not decoded yet when play crosses.
        QThreadPool::globalInstance()->waitForDone();
        r.frame_source().drop_groups();
        r.wait_decode_ahead();
        r.frame_source().group_cache().set_held(true);
        watched.sink.shown.clear();
        r.next_tick_after(1.0);
        r.read_and_display_previous_frame(false);
        QCoreApplication::processEvents(); // the tick queued by the crossing: it waits
        QVERIFY(watched.sink.shown.isEmpty());
        r.frame_source().group_cache().set_held(false);
        r.wait_decode_ahead();
        // Decoded within the interval: the look shortly after shows the last picture.
        r.next_tick_after(0.2);
        // The regular tick is an hour off (quiet timer): whatever is shown comes from the look.
        QVERIFY2(zrtest::waitUntil([&] { return !watched.sink.shown.isEmpty(); }), "nothing shown after the crossing");
        QCOMPARE(watched.sink.shown.first().frameId, 99);
    }
};

ZR_TEST_MAIN_CORE(TestReverseGroups)
#include "tst_reverse_groups.moc"
