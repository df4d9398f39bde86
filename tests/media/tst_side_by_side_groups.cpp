//! labels: unit
// Groups of pictures decoded side by side, each in one thread, handed out in order: every frame
// appended comes out once, in append order, and each picture is the one a straight one-thread
// decode of the same frames gives, to the pixel, with the frame's own marker painted on it. The
// memory bound holds (or, with room for less than a couple of pictures, play still goes on),
// frames that cannot be read or belong to another stream come out unread, destruction in the
// middle of the decoding is clean, and damaged H.265 decodes without a fault. Where the codec
// reorders pictures (B-frames), each place of a group carries the picture the frame order puts
// there, every frame's once, and a frame that gives none leaves its place empty. However many
// lanes are asked for, at most DecodingCores::kMost decode, and the bound counts what each lane
// holds while it decodes (its working set) beside the pictures not handed out.
#include "app/DebugLevel.h"
#include "tests/media/RefusedStarts.h"
#include "media/DecodingCores.h"
#include "media/FrameOrder.h"
#include "media/SideBySideGroups.h"
#include "media/VideoDecoder.h"
#include "media/ZRSeekTable.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/FrameMarker.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QtTest>

#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

namespace {

const QString kSid = QStringLiteral("1");
// Every recording: 3 s at 25 fps, a key frame every 10 frames.
constexpr int kFrames = 75;
constexpr int kGop = 10;

// The bytes of one frame, padded for the codec; empty when they cannot be read.
QByteArray bytesOf(const ZRFrame& f)
{
    QFile data(f.get_data_file());
    if (f.get_size() <= 0 || f.get_offset() < 0 || !data.open(QIODevice::ReadOnly)
        || data.size() - f.get_offset() < f.get_size() || !data.seek(f.get_offset()))
        return {};
    QByteArray bytes = data.read(f.get_size());
    if (bytes.size() != f.get_size())
        return {};
    return bytes + QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0');
}

qint64 bytesHeld(const AVFrame* f)
{
    qint64 n = 0;
    for (const AVBufferRef* b : f->buf)
        n += b ? qint64(b->size) : 0;
    return n;
}

// One append and what a straight decode of it gives: frames[from..last] in one one-thread decoder
// (from: the stream's key frame at or before first, else first), frames of another stream and
// frames whose bytes cannot be read passed over. Pictures by index into frames.
struct Straight
{
    QList<ZRFrame> frames;
    int first = 0;
    int last = 0;
    std::vector<ff::FramePtr> pictures;
    std::vector<char> read;
    // Every frame of the stream from its key frame on was read: a decoder that starts the group
    // afresh gives the same picture. After a frame that was not, the pictures come from a damaged
    // chain of references, which a fresh start and a straight decode conceal differently.
    std::vector<char> whole;

    Straight(const QList<ZRFrame>& list, int f, int l)
        : frames(list)
        , first(f)
        , last(l)
        , pictures(size_t(list.size()))
        , read(size_t(list.size()), 0)
        , whole(size_t(list.size()), 0)
    {
        int from = first;
        for (int k = first; k >= 0; --k)
            if (frames[k].get_stream_id() == kSid && frames[k].is_keyframe()) {
                from = k;
                break;
            }
        VideoDecoder decoder;
        bool intact = false;
        for (int i = from; i <= last; ++i) {
            const ZRFrame& f = frames[i];
            if (f.get_stream_id() != kSid)
                continue;
            QByteArray bytes = bytesOf(f);
            intact = !bytes.isEmpty() && (intact || f.is_keyframe());
            whole[size_t(i)] = intact;
            if (bytes.isEmpty())
                continue;
            if (decoder.get_codec_name() != f.get_codec().toStdString())
                QVERIFY(decoder.open_decoder(f.get_codec().toStdString()));
            read[size_t(i)] = 1;
            const AVFrame* p = decoder.decode_frame(reinterpret_cast<uint8_t*>(bytes.data()),
                                                    int(bytes.size()) - AV_INPUT_BUFFER_PADDING_SIZE, false);
            if (p)
                pictures[size_t(i)].reset(av_frame_clone(p));
        }
    }
};

// Same format, size and pixels, plane by plane.
bool samePixels(const AVFrame* a, const AVFrame* b)
{
    if (a->format != b->format || a->width != b->width || a->height != b->height)
        return false;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(AVPixelFormat(a->format));
    for (int p = 0; p < av_pix_fmt_count_planes(AVPixelFormat(a->format)); ++p) {
        const int width = av_image_get_linesize(AVPixelFormat(a->format), a->width, p);
        const int rows = p == 1 || p == 2 ? AV_CEIL_RSHIFT(a->height, d->log2_chroma_h) : a->height;
        for (int y = 0; y < rows; ++y)
            if (memcmp(a->data[p] + y * a->linesize[p], b->data[p] + y * b->linesize[p], size_t(width)) != 0)
                return false;
    }
    return true;
}

int markerOf(const AVFrame* p)
{
    const zrtest::FrameMarker m = zrtest::readFrameMarkerLuma(p->data[0], p->width, p->height, p->linesize[0]);
    return m.found ? m.frameIndex : -1;
}

// What the lanes may hold at most under budget: the budget, or a lane's working set alone when the
// budget has no room for it (the group handed out from goes on then, alone); beyond either, the
// couple of pictures the group handed out from always keeps.
qint64 boundOf(qint64 budget, const ZRFrame& f, qint64 picture)
{
    return std::max(budget, SideBySideGroups::working_set(f, picture)) + 2 * picture;
}

// The stamp "yyyyMMddHHmmsszzz" painted on the picture; empty when none reads.
QString stampOf(const AVFrame* p)
{
    const zrtest::FrameMarker m = zrtest::readFrameMarkerLuma(p->data[0], p->width, p->height, p->linesize[0]);
    return m.found ? m.stamp() : QString();
}

} // namespace

class TestSideBySideGroups : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;
    QHash<QString, QStringList> seeks; // codec -> the day's recordings
    QStringList twoStreams;
    qint64 pictureBytes = 0; // what one decoded picture of the recordings holds

    QList<ZRFrame> framesOf(const QString& seek, const QString& wanted = kSid)
    {
        return ZRSeekTable::parse_file(seek, wanted).frames;
    }

    // Takes every frame of the appends from groups, in order, and checks each against the straight
    // decode: the same frame, read as it was read there, the same picture to the pixel. With
    // markers, each picture's marker is its index in the recording.
    void takeAll(SideBySideGroups& groups, const std::vector<const Straight*>& appends, bool markers)
    {
        for (const Straight* a : appends) {
            const Straight& s = *a;
            for (int i = s.first; i <= s.last; ++i) {
                SideBySideGroups::Out out;
                QVERIFY2(groups.next(&out, zrtest::kDefaultWaitMs), qPrintable(QString("frame %1 not given").arg(i)));
                QVERIFY2(same_frame(out.frame, s.frames[i]) && out.frame.get_stream_id() == s.frames[i].get_stream_id(),
                         qPrintable(QString("frame %1: another frame given").arg(i)));
                QCOMPARE(out.read, bool(s.read[size_t(i)]));
                if (!out.read)
                    QVERIFY(!out.picture);
                const AVFrame* want = s.pictures[size_t(i)].get();
                if (!s.whole[size_t(i)]) {
                    if (out.picture)
                        QCOMPARE(QString("%1x%2").arg(out.picture->width).arg(out.picture->height),
                                 s.frames[i].get_resolution());
                    continue;
                }
                QVERIFY2(bool(out.picture) == bool(want), qPrintable(QString("frame %1: picture %2, straight %3")
                                                                         .arg(i)
                                                                         .arg(bool(out.picture))
                                                                         .arg(bool(want))));
                if (!want)
                    continue;
                QVERIFY2(samePixels(out.picture.get(), want), qPrintable(QString("frame %1: other pixels").arg(i)));
                if (markers)
                    QCOMPARE(markerOf(out.picture.get()), i);
            }
        }
        QCOMPARE(groups.left(), 0);
        SideBySideGroups::Out out;
        QVERIFY(!groups.next(&out, 0));
    }

private slots:
    void initTestCase()
    {
        av_log_set_level(AV_LOG_QUIET);
        // Every decoder's open and first picture would fill the output.
        DebugLevel::instance()->set_level(0);
        for (const auto& [name, codec, size] : {std::tuple{"h265", "h265", "192x108"}, std::tuple{"h264", "h264", "192x108"},
                                                std::tuple{"h265 320x180", "h265", "320x180"}}) {
            const zrtest::GeneratedExport ex =
                gen.generate({"--codec", codec, "--size", size, "--minutes", "2", "--file-seconds", "3", "--gop",
                              QString::number(kGop), "--seed", "31"});
            QVERIFY2(ex.ok, qPrintable(ex.error));
            for (const zrtest::GeneratedRecording& r : ex.cameras.first().recordings)
                seeks[name] << r.seekPath;
            QCOMPARE(seeks[name].size(), 2);
        }
        for (const char* codec : {"h265", "h264"}) {
            const zrtest::GeneratedExport ex =
                gen.generate({"--codec", codec, "--bframes", "2", "--size", "192x108", "--minutes", "2", "--file-seconds",
                              "3", "--gop", QString::number(kGop), "--seed", "34"});
            QVERIFY2(ex.ok, qPrintable(ex.error));
            for (const zrtest::GeneratedRecording& r : ex.cameras.first().recordings)
                seeks[QString(codec) + " bframes"] << r.seekPath;
        }
        const zrtest::GeneratedExport twoB = gen.generate({"--codec", "h265", "--bframes", "2", "--size", "192x108",
                                                           "--minutes", "1", "--file-seconds", "3", "--gop",
                                                           QString::number(kGop), "--streams", "2", "--seed", "36"});
        QVERIFY2(twoB.ok, qPrintable(twoB.error));
        seeks["h265 bframes two streams"] << twoB.cameras.first().recordings.first().seekPath;
        const zrtest::GeneratedExport two = gen.generate({"--codec", "h265", "--size", "192x108", "--minutes", "1",
                                                          "--file-seconds", "3", "--gop", QString::number(kGop),
                                                          "--streams", "2", "--seed", "32"});
        QVERIFY2(two.ok, qPrintable(two.error));
        twoStreams << two.cameras.first().recordings.first().seekPath;
        const QList<ZRFrame> frames = framesOf(seeks["h265"].first());
        QCOMPARE(frames.size(), kFrames);
        for (int i = 0; i < kFrames; ++i)
            QCOMPARE(frames[i].is_keyframe(), i % kGop == 0);
        const Straight straight(frames, 0, 0);
        QVERIFY(straight.pictures[0]);
        pictureBytes = bytesHeld(straight.pictures[0].get());
        QVERIFY(pictureBytes > 0);
    }

    // One recording's frames first..last, with 1 to 3 lanes and room for that many pictures (0:
    // the default bound). Where the room is short of the recording, lanes decode groups at once
    // (and wait) before anything is taken.
    void sameAsStraightDecode_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("lanes");
        QTest::addColumn<double>("room"); // in pictures; 0: plenty
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("h265, 1 lane") << "h265" << 1 << 0.0 << 0 << kFrames - 1;
        QTest::newRow("h265, 2 lanes") << "h265" << 2 << 0.0 << 0 << kFrames - 1;
        QTest::newRow("h265, 3 lanes") << "h265" << 3 << 0.0 << 0 << kFrames - 1;
        QTest::newRow("h265, 3 lanes, room for two groups") << "h265" << 3 << 2.0 * kGop << 0 << kFrames - 1;
        QTest::newRow("h264, 3 lanes, room for two groups") << "h264" << 3 << 2.0 * kGop << 0 << kFrames - 1;
        QTest::newRow("h265, from mid-group, 1 lane") << "h265" << 1 << 0.0 << 13 << 56;
        QTest::newRow("h265, from mid-group, 3 lanes") << "h265" << 3 << 2.0 * kGop << 13 << 56;
        QTest::newRow("h265, from a group's last frame, 2 lanes") << "h265" << 2 << 0.0 << 19 << 41;
        QTest::newRow("h265, room for three pictures, 3 lanes") << "h265" << 3 << 3.0 << 0 << kFrames - 1;
        QTest::newRow("h265, room for one picture, 1 lane") << "h265" << 1 << 1.0 << 0 << kFrames - 1;
        QTest::newRow("h265, room for one picture, 3 lanes") << "h265" << 3 << 1.0 << 7 << kFrames - 1;
        QTest::newRow("h265, room for half a picture, 3 lanes") << "h265" << 3 << 0.5 << 0 << kFrames - 1;
    }

    void sameAsStraightDecode()
    {
        QFETCH(QString, codec);
        QFETCH(int, lanes);
        QFETCH(double, room);
        QFETCH(int, first);
        QFETCH(int, last);
        const QList<ZRFrame> frames = framesOf(seeks[codec].first());
        QCOMPARE(frames.size(), kFrames);
        const Straight straight(frames, first, last);
        if (QTest::currentTestFailed())
            return;
        const qint64 picture = bytesHeld(straight.pictures[size_t(first)].get());
        QVERIFY(picture > 0);
        const qint64 budget = room > 0 ? qint64(room * double(picture)) : qint64(1) << 30;

        SideBySideGroups groups(lanes, budget);
        groups.append(frames, first, last, kSid);
        QCOMPARE(groups.left(), last - first + 1);
        // Nothing is taken until the lanes have more than one group in hand.
        if (lanes >= 3 && room >= 2 * kGop)
            QVERIFY2(zrtest::waitUntil([&] { return groups.most_groups_at_once() >= 2; }),
                     qPrintable(QString::number(groups.most_groups_at_once())));
        takeAll(groups, {&straight}, true);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(groups.most_groups_at_once() >= 1 && groups.most_groups_at_once() <= lanes);
        // The group handed out from may hold a couple of pictures beyond the room the others
        // fill: play takes them at once. A lane decoding holds its working set at least.
        const qint64 bound = boundOf(budget, frames[first], picture);
        QVERIFY2(groups.peak_bytes_held() <= bound,
                 qPrintable(QString("%1 > %2").arg(groups.peak_bytes_held()).arg(bound)));
        QVERIFY(groups.peak_bytes_held() >= SideBySideGroups::working_set(frames[first], picture));
    }

    void lanesRefused_data()
    {
        QTest::addColumn<int>("lanes");
        QTest::addColumn<int>("refused");
        QTest::newRow("3 lanes, 1 refused") << 3 << 1;
        QTest::newRow("3 lanes, 2 refused") << 3 << 2;
        QTest::newRow("2 lanes, both refused") << 2 << 2;
    }

    // Lanes whose threads cannot be made: the others decode every group, each frame once, in
    // order, the straight decode's pictures; with none, nothing is decoded and it says so, so that
    // its owner decodes one by one.
    void lanesRefused()
    {
        QFETCH(int, lanes);
        QFETCH(int, refused);
        const QList<ZRFrame> frames = framesOf(seeks["h265"].first());
        const Straight straight(frames, 0, kFrames - 1);
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<SideBySideGroups> groups;
        {
            const zrtest::RefusedStarts refusals(refused);
            groups = std::make_unique<SideBySideGroups>(lanes, qint64(1) << 30);
        }
        QCOMPARE(groups->lanes_running(), lanes - refused);
        groups->append(frames, 0, kFrames - 1, kSid);
        if (lanes == refused) {
            SideBySideGroups::Out out;
            QVERIFY(!groups->next(&out, 0));
            return;
        }
        takeAll(*groups, {&straight}, true);
        QVERIFY(groups->most_groups_at_once() <= lanes - refused);
    }

    void bFrames_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("lanes");
        QTest::addColumn<double>("room"); // in pictures; 0: plenty
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<QList<int>>("unreadable"); // lines whose bytes cannot be read
        for (const char* codec : {"h265", "h264"})
            for (int lanes : {1, 2, 3}) {
                const QString name = QStringLiteral("%1, %2 lanes").arg(codec).arg(lanes);
                QTest::addRow("%s", qPrintable(name)) << codec << lanes << 0.0 << 0 << kFrames - 1 << QList<int>{};
                // Place 13 shows line 11 (listed before it, decoded only); the last group ends
                // at its first P-frame, before the B-frames listed after it.
                QTest::addRow("%s, from mid-group to mid-group", qPrintable(name))
                    << codec << lanes << 0.0 << 13 << 51 << QList<int>{};
            }
        QTest::newRow("h265, 3 lanes, room for two groups") << "h265" << 3 << 2.0 * kGop << 0 << kFrames - 1 << QList<int>{};
        QTest::newRow("h265, 2 lanes, room for one picture") << "h265" << 2 << 1.0 << 5 << kFrames - 1 << QList<int>{};
        // A B-frame whose bytes are gone (nothing refers to it) and the last of a group's frames.
        QTest::newRow("h265, frames that cannot be read, 2 lanes") << "h265" << 2 << 0.0 << 0 << kFrames - 1 << QList<int>{2, 29};
        QTest::newRow("h264, frames that cannot be read, 1 lane") << "h264" << 1 << 0.0 << 0 << kFrames - 1 << QList<int>{2, 29};
        // Both streams listed, frame by frame: the other one's frames keep their places, unread.
        QTest::newRow("h265, two streams, 2 lanes") << "h265 two streams" << 2 << 0.0 << 27 << 2 * kFrames - 1 << QList<int>{};
    }

    // Frames in decode order, each line with its own picture's time: every place of the appended
    // frames comes out once, in order, with the picture of the frame the frame order shows there
    // (its marker says so), every picture once; a frame whose bytes cannot be read leaves its
    // place empty, never filled with another frame's picture.
    void bFrames()
    {
        QFETCH(QString, codec);
        QFETCH(int, lanes);
        QFETCH(double, room);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(QList<int>, unreadable);
        const bool both = codec.endsWith(" two streams");
        QList<ZRFrame> frames = both ? framesOf(seeks["h265 bframes two streams"].first(), QString())
                                     : framesOf(seeks[codec + " bframes"].first());
        QCOMPARE(frames.size(), both ? 2 * kFrames : kFrames);
        if (!both) {
            // The frame order reorders every group, and B-frames follow the frame shown after them.
            QCOMPARE(FrameOrder::shown_at(frames, 1), 2);
            QCOMPARE(FrameOrder::shown_at(frames, 13), 11);
            QCOMPARE(FrameOrder::shown_at(frames.mid(0, 52), 51), 51);
        }
        for (int line : unreadable) {
            QVERIFY(!frames[line].is_keyframe());
            frames[line].set_offset(qint64(1) << 40);
        }
        // The same size as the recordings without B-frames.
        const qint64 picture = pictureBytes;
        const qint64 budget = room > 0 ? qint64(room * double(picture)) : qint64(1) << 30;
        SideBySideGroups groups(lanes, budget);
        groups.append(frames, first, last, kSid);
        QCOMPARE(groups.left(), last - first + 1);
        QSet<QString> seen;
        for (int p = first; p <= last; ++p) {
            SideBySideGroups::Out out;
            QVERIFY2(groups.next(&out, zrtest::kDefaultWaitMs), qPrintable(QString("place %1 not given").arg(p)));
            QVERIFY2(same_frame(out.frame, frames[p]), qPrintable(QString("place %1: another frame given").arg(p)));
            if (frames[p].get_stream_id() != kSid) {
                QVERIFY(same_frame(out.shown, frames[p]) && !out.read && !out.picture);
                continue;
            }
            const int shown = FrameOrder::shown_at(frames, p);
            QVERIFY2(same_frame(out.shown, frames[shown]),
                     qPrintable(QString("place %1: the picture of line %2 expected").arg(p).arg(shown)));
            QCOMPARE(out.read, !unreadable.contains(p));
            if (unreadable.contains(shown)) {
                QVERIFY2(!out.picture, qPrintable(QString("place %1: a picture where its frame gave none").arg(p)));
                continue;
            }
            QVERIFY2(out.picture, qPrintable(QString("place %1: no picture").arg(p)));
            const QString stamp = stampOf(out.picture.get());
            QVERIFY2(stamp == frames[shown].get_timestamp(),
                     qPrintable(QString("place %1: the picture of %2, line %3 is of %4")
                                    .arg(p)
                                    .arg(stamp, QString::number(shown), frames[shown].get_timestamp())));
            QVERIFY(!seen.contains(stamp));
            seen.insert(stamp);
        }
        QCOMPARE(groups.left(), 0);
        SideBySideGroups::Out out;
        QVERIFY(!groups.next(&out, 0));
        const qint64 bound = boundOf(budget, frames[first], picture);
        QVERIFY2(groups.peak_bytes_held() <= bound, qPrintable(QString("%1 > %2").arg(groups.peak_bytes_held()).arg(bound)));
    }

    void twoRecordings_data()
    {
        QTest::addColumn<int>("lanes");
        QTest::addColumn<QString>("second"); // the recordings of the second append
        QTest::addColumn<double>("room");    // in groups of the larger pictures; 0: plenty
        for (int lanes : {1, 3}) {
            const QString n = QString::number(lanes);
            QTest::newRow(qPrintable(n + " lanes, the same size")) << lanes << "h265" << 0.0;
            QTest::newRow(qPrintable(n + " lanes, the same size, room for two groups")) << lanes << "h265" << 2.0;
            // A camera whose picture size changed between the two: what the groups of one
            // expect is not what the groups of the other take.
            QTest::newRow(qPrintable(n + " lanes, larger pictures second, room for a group and a half"))
                << lanes << "h265 320x180" << 1.5;
        }
        QTest::newRow("3 lanes, smaller pictures second, room for a group and a half") << 3 << "h265 smaller" << 1.5;
    }

    // The two recordings of a day, one append after the other, the second from mid-group.
    void twoRecordings()
    {
        QFETCH(int, lanes);
        QFETCH(QString, second);
        QFETCH(double, room);
        const bool smaller = second == "h265 smaller";
        const QList<ZRFrame> a = framesOf(seeks[smaller ? "h265 320x180" : "h265"][0]);
        const QList<ZRFrame> b = framesOf(seeks[smaller ? "h265" : second][1]);
        const Straight one(a, 0, kFrames - 1), two(b, 25, kFrames - 1);
        if (QTest::currentTestFailed())
            return;
        const qint64 larger = std::max(bytesHeld(one.pictures[0].get()), bytesHeld(two.pictures[25].get()));
        const qint64 budget = room > 0 ? qint64(room * kGop * double(larger)) : qint64(1) << 30;
        SideBySideGroups groups(lanes, budget);
        for (const Straight* s : {&one, &two})
            groups.append(s->frames, s->first, s->last, kSid);
        QCOMPARE(groups.left(), kFrames + kFrames - 25);
        // The lanes fill the room before anything is taken.
        if (room > 0)
            QVERIFY(zrtest::waitUntil([&] { return groups.most_groups_at_once() >= std::min(lanes, 2); }));
        takeAll(groups, {&one, &two}, true);
        if (QTest::currentTestFailed())
            return;
        const ZRFrame& big = bytesHeld(one.pictures[0].get()) >= bytesHeld(two.pictures[25].get()) ? a[0] : b[25];
        const qint64 bound = boundOf(budget, big, larger);
        QVERIFY2(groups.peak_bytes_held() <= bound, qPrintable(QString("%1 > %2").arg(groups.peak_bytes_held()).arg(bound)));
    }

    // Asked for more lanes than DecodingCores::kMost (by count or for a machine of many cores):
    // kMost lanes decode, every frame still comes once, in order, as a straight decode gives it.
    void lanesCapped()
    {
        const struct Restore
        {
            ~Restore() { DecodingCores::pretend(0); }
        } restore;
        for (const auto& [pretended, lanes] : {std::pair{32, DecodingCores::kMost}, std::pair{3, 3}, std::pair{1, 1}}) {
            DecodingCores::pretend(pretended);
            QCOMPARE(SideBySideGroups::lanes_for_machine(), lanes);
        }
        const QList<ZRFrame> a = framesOf(seeks["h265"][0]);
        const QList<ZRFrame> b = framesOf(seeks["h265"][1]);
        const Straight one(a, 0, kFrames - 1), two(b, 0, kFrames - 1);
        SideBySideGroups groups(32, qint64(1) << 30);
        QCOMPARE(groups.lanes_running(), DecodingCores::kMost);
        for (const Straight* s : {&one, &two})
            groups.append(s->frames, s->first, s->last, kSid);
        takeAll(groups, {&one, &two}, true);
        QVERIFY(groups.most_groups_at_once() <= DecodingCores::kMost);
    }

    // Many lanes and a budget of a few lanes' working sets, or less than one: what the lanes hold
    // (the pictures not handed out and the working set of each lane decoding) stays within it,
    // or, with room for less than one lane, one lane decodes at a time; every place still comes
    // once, in order, with its own picture, B-frames included.
    void boundCountsWorkingSets_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<double>("room"); // in working sets
        for (const char* codec : {"h265", "h264", "h265 bframes", "h264 bframes"})
            for (double room : {0.5, 2.5})
                QTest::addRow("%s, room for %g working sets", codec, room) << QString(codec) << room;
    }

    void boundCountsWorkingSets()
    {
        QFETCH(QString, codec);
        QFETCH(double, room);
        const QList<ZRFrame> a = framesOf(seeks[codec][0]);
        const QList<ZRFrame> b = framesOf(seeks[codec][1]);
        // The codec's own pictures, the largest.
        const Straight straight(a, 0, kFrames - 1);
        qint64 picture = 0;
        for (const ff::FramePtr& p : straight.pictures)
            picture = std::max(picture, p ? bytesHeld(p.get()) : 0);
        QVERIFY(picture > 0);
        const qint64 working = SideBySideGroups::working_set(a[0], picture);
        QVERIFY(working >= 2 * picture);
        const qint64 budget = qint64(room * double(working));
        SideBySideGroups groups(DecodingCores::kMost, budget);
        groups.append(a, 0, kFrames - 1, kSid);
        groups.append(b, 0, kFrames - 1, kSid);
        // The lanes fill the room before anything is taken.
        QVERIFY(zrtest::waitUntil([&] { return groups.most_groups_at_once() >= 2; }));
        QSet<QString> seen;
        for (const QList<ZRFrame>* frames : {&a, &b})
            for (int p = 0; p < kFrames; ++p) {
                SideBySideGroups::Out out;
                QVERIFY2(groups.next(&out, zrtest::kDefaultWaitMs), qPrintable(QString("place %1 not given").arg(p)));
                QVERIFY(same_frame(out.frame, (*frames)[p]));
                const int shown = FrameOrder::shown_at(*frames, p);
                QVERIFY(same_frame(out.shown, (*frames)[shown]) && out.read && out.picture);
                const QString stamp = stampOf(out.picture.get());
                QVERIFY2(stamp == (*frames)[shown].get_timestamp(), qPrintable(QString("place %1: %2").arg(p).arg(stamp)));
                QVERIFY(!seen.contains(stamp));
                seen.insert(stamp);
            }
        QCOMPARE(groups.left(), 0);
        // Each lane decoding counted its working set; the room was never overrun.
        const qint64 bound = boundOf(budget, a[0], picture);
        QVERIFY2(groups.peak_bytes_held() >= working, qPrintable(QString("%1 < %2").arg(groups.peak_bytes_held()).arg(working)));
        QVERIFY2(groups.peak_bytes_held() <= bound, qPrintable(QString("%1 > %2").arg(groups.peak_bytes_held()).arg(bound)));
    }

    void otherStreamBetween_data()
    {
        QTest::addColumn<int>("lanes");
        QTest::newRow("1 lane") << 1;
        QTest::newRow("3 lanes") << 3;
    }

    // Frames of a second stream between the first one's (each key frame of one beside the other's):
    // given out unread, never fed to the decoder, nor taken for the start of a group.
    void otherStreamBetween()
    {
        QFETCH(int, lanes);
        const QList<ZRFrame> both = framesOf(twoStreams.first(), QString());
        QCOMPARE(both.size(), 2 * kFrames);
        int others = 0;
        for (const ZRFrame& f : both)
            others += f.get_stream_id() != kSid;
        QCOMPARE(others, kFrames);
        // From a frame of the other stream in mid-group.
        const Straight straight(both, 27, 2 * kFrames - 1);
        SideBySideGroups groups(lanes, qint64(1) << 30);
        groups.append(both, 27, 2 * kFrames - 1, kSid);
        takeAll(groups, {&straight}, false);
    }

    void unreadableFrames_data() { otherStreamBetween_data(); }

    // A data file cut short after its table was read, and frames whose size, offset or data file
    // is wrong: those come out unread, the others as a straight decode that passes over the same
    // frames gives them.
    void unreadableFrames()
    {
        QFETCH(int, lanes);
        const zrtest::GeneratedExport ex = gen.generate({"--codec", "h265", "--size", "192x108", "--minutes", "2",
                                                         "--file-seconds", "3", "--gop", QString::number(kGop),
                                                         "--seed", "33"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        QList<ZRFrame> bad = framesOf(ex.cameras.first().recordings[0].seekPath);
        const QList<ZRFrame> cut = framesOf(ex.cameras.first().recordings[1].seekPath);
        QCOMPARE(bad.size(), kFrames);
        QCOMPARE(cut.size(), kFrames);
        bad[3].set_size(-5);
        bad[14].set_offset(qint64(1) << 40);
        bad[20].set_data_file(bad[20].get_data_file() + ".missing"); // a key frame
        bad[33].set_size(bad[33].get_size() + (1 << 20));
        bad[41].set_offset(-1);
        QFile data(cut.first().get_data_file());
        QVERIFY(data.resize(data.size() * 6 / 10));
        const Straight first(bad, 0, kFrames - 1), second(cut, 0, kFrames - 1);
        int unread = 0;
        for (const Straight* s : {&first, &second})
            for (char r : s->read)
                unread += !r;
        QVERIFY2(unread >= 5 + 20, qPrintable(QString::number(unread)));
        QVERIFY(second.read[0] && !second.read[kFrames - 1]);

        SideBySideGroups groups(lanes, qint64(1) << 30);
        for (const Straight* s : {&first, &second})
            groups.append(s->frames, s->first, s->last, kSid);
        takeAll(groups, {&first, &second}, false);
    }

    // Destroyed while its lanes decode, wait for room or hold pictures not given out; the
    // pictures given out before stay whole after it.
    void destroyedWhileDecoding_data()
    {
        QTest::addColumn<int>("lanes");
        QTest::addColumn<int>("room"); // in pictures; 0: plenty
        QTest::addColumn<int>("taken");
        QTest::newRow("1 lane, nothing taken") << 1 << 0 << 0;
        QTest::newRow("3 lanes, nothing taken") << 3 << 0 << 0;
        QTest::newRow("3 lanes, some taken") << 3 << 0 << 12;
        QTest::newRow("3 lanes waiting for room") << 3 << 15 << 3;
        QTest::newRow("2 lanes, room for one picture") << 2 << 1 << 1;
    }

    void destroyedWhileDecoding()
    {
        QFETCH(int, lanes);
        QFETCH(int, room);
        QFETCH(int, taken);
        const QList<ZRFrame> a = framesOf(seeks["h265"][0]);
        const QList<ZRFrame> b = framesOf(seeks["h265"][1]);
        std::vector<ff::FramePtr> kept;
        for (int round = 0; round < 20; ++round) {
            auto groups = std::make_unique<SideBySideGroups>(lanes, room > 0 ? room * pictureBytes : qint64(1) << 30);
            groups->append(a, 0, kFrames - 1, kSid);
            groups->append(b, 5, kFrames - 1, kSid);
            for (int i = 0; i < taken; ++i) {
                SideBySideGroups::Out out;
                QVERIFY(groups->next(&out, zrtest::kDefaultWaitMs));
                QVERIFY(out.picture);
                kept.push_back(std::move(out.picture));
            }
            if (room > 0)
                QVERIFY(zrtest::waitUntil([&] { return groups->most_groups_at_once() >= std::min(lanes, 2); }));
            groups.reset();
        }
        for (size_t i = 0; i < kept.size(); ++i)
            QCOMPARE(markerOf(kept[i].get()), int(i % size_t(std::max(taken, 1))));
    }

    void damagedH265_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<int>("lanes");
        for (const char* sample : {"a", "b", "c"})
            for (int lanes : {1, 3})
                QTest::newRow(qPrintable(QString("%1, %2 lanes").arg(sample).arg(lanes))) << QString(sample) << lanes;
    }

    // Damaged H.265 as found on a camera's card (a data file shorter than its table, damaged
    // bytes), appended pass after pass: every frame comes out in order, those past the data
    // file's end unread, each picture whole; the sanitizer build turns a fault into a failure.
    void damagedH265()
    {
        QFETCH(QString, sample);
        QFETCH(int, lanes);
        const QString seek =
            qEnvironmentVariable("ZR_SOURCE_DIR") + "/tests/data/damaged-h265/" + sample + "/1_20250314_080000.zrseek";
        QList<ZRFrame> frames = ZRSeekTable::parse_text(
            [&] {
                QFile f(seek);
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }(),
            "video", QString(seek).replace(".zrseek", ".zrvideo"));
        QVERIFY(frames.size() >= 2);
        std::vector<char> readable;
        for (const ZRFrame& f : frames)
            readable.push_back(!bytesOf(f).isEmpty());
        QVERIFY(std::count(readable.begin(), readable.end(), 1) >= 1);
        QVERIFY(std::count(readable.begin(), readable.end(), 0) >= 1);

        const int kPasses = 300;
        SideBySideGroups groups(lanes, qint64(64) << 20);
        for (int pass = 0; pass < kPasses; ++pass)
            groups.append(frames, 0, int(frames.size()) - 1, kSid);
        int pictures = 0;
        for (int pass = 0; pass < kPasses; ++pass)
            for (int i = 0; i < frames.size(); ++i) {
                SideBySideGroups::Out out;
                QVERIFY(groups.next(&out, zrtest::kDefaultWaitMs));
                QVERIFY(same_frame(out.frame, frames[i]));
                QCOMPARE(out.read, bool(readable[size_t(i)]));
                if (out.picture) {
                    QCOMPARE(QSize(out.picture->width, out.picture->height), QSize(64, 64));
                    ++pictures;
                }
            }
        QCOMPARE(groups.left(), 0);
        QVERIFY(pictures > 0);
    }
};

ZR_TEST_MAIN_CORE(TestSideBySideGroups)
#include "tst_side_by_side_groups.moc"
