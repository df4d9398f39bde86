//! labels: unit
// The recording file reader decodes with the machine's cores: H.264 in the codec's frame threads,
// H.265 in wavefronts in its slice threads, other H.265 in groups of pictures decoded side by side
// (one thread each). Whatever the way, the pictures queued are those of a one-thread decode of the
// same frames, bit for bit, each with its own frame's stamp and id, in order: across a file
// boundary, from a window that starts inside a group, over a data file cut short, across a change
// of codec. Where the codec reorders pictures (B-frames), every picture comes once, in time order,
// with its own frame's stamp and id. A stop while it decodes ends the thread. The reader tells the
// threading that ran, and where no thread can be made it decodes in one, the same pictures.
#include "app/DebugLevel.h"
#include "media/DecodingCores.h"
#include "media/VideoDecoder.h"
#include "media/ZRAudioVideoFileReader.h"
#include "media/ZRSeekTable.h"
#include "tests/media/RefusedStarts.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/FrameMarker.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QThread>
#include <QtTest>

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
}

using namespace zrtest;
using Decoding = ZRAudioVideoFileReader::Decoding;

namespace {

// One queued picture, or one picture of the reference decode.
struct Picture
{
    QString stamp;
    int id = -1;
    bool key = false;
    QSize size;
    int format = -1;
    QByteArray pixels; // every plane, rows packed
    QString marker;    // the stamp painted on the picture
    bool recordAgrees = true; // the queued record's size, format and key flag are the picture's
};

Picture pictureOf(const AVFrame* f, const QString& stamp, int id)
{
    Picture p;
    p.stamp = stamp;
    p.id = id;
    p.key = ff::is_key_frame(f);
    p.size = QSize(f->width, f->height);
    p.format = f->format;
    const int bytes = av_image_get_buffer_size(AVPixelFormat(f->format), f->width, f->height, 1);
    if (bytes > 0) {
        p.pixels.resize(bytes);
        av_image_copy_to_buffer(reinterpret_cast<uint8_t*>(p.pixels.data()), bytes, f->data, f->linesize,
                                AVPixelFormat(f->format), f->width, f->height, 1);
    }
    const FrameMarker m = readFrameMarkerLuma(f->data[0], f->width, f->height, f->linesize[0]);
    p.marker = m.found ? m.stamp() : QString();
    return p;
}

// The frames the reader takes from each file for the window "HHmmss" start to end: from the
// start, up to and including the first one at or after the end; those whose bytes are gone
// from a file cut short are left out (the reader passes over the rest of that file).
QList<ZRFrame> windowFrames(const QList<GeneratedRecording>& recordings, const QString& start, const QString& end)
{
    QList<ZRFrame> out;
    for (const GeneratedRecording& r : recordings) {
        QList<ZRFrame> frames = ZRSeekTable::parse_file(r.seekPath, QStringLiteral("1")).frames;
        ZRSeekTable::drop_frames_past_end(&frames, r.videoPath);
        bool inside = false;
        for (const ZRFrame& f : std::as_const(frames)) {
            const QString t = f.get_timestamp().mid(8, 6);
            if (!inside) {
                inside = start <= t && t < end;
                if (inside)
                    out << f;
            } else {
                out << f;
                inside = t < end;
            }
        }
    }
    return out;
}

// The one-thread decode the player makes of those frames: one decoder, opened again when the
// codec changes.
QList<Picture> oneThreadDecode(const QList<ZRFrame>& frames)
{
    QList<Picture> out;
    VideoDecoder decoder;
    for (int i = 0; i < frames.size(); ++i) {
        const ZRFrame& f = frames[i];
        if (decoder.get_codec_name() != f.get_codec().toStdString() && !decoder.open_decoder(f.get_codec().toStdString()))
            return {};
        QFile data(f.get_data_file());
        if (!data.open(QIODevice::ReadOnly) || !data.seek(f.get_offset()))
            return {};
        QByteArray bytes = data.read(f.get_size());
        const int size = int(bytes.size());
        bytes.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
        if (const AVFrame* picture = decoder.decode_frame(reinterpret_cast<uint8_t*>(bytes.data()), size, false))
            out << pictureOf(picture, f.get_timestamp(), i);
    }
    return out;
}

struct ReadResult
{
    bool finished = false;
    QList<Picture> pictures;
    QStringList skipped;
    QList<ZRAudioVideoFileReader::MissingPart> missing;
    Decoding decoding = Decoding::None;
    int threads = 0;
    int groupsAtOnce = 0;
};

// The threads (or lanes) every read asks for: set, so that a machine of any size decodes as one of
// several cores does.
constexpr int kThreads = 3;

// Runs the reader over the window as the export does (a short queue its consumer empties),
// taking the pictures as they come; with stopAfter >= 0, stops it once that many were taken.
// refused: thread starts of the decoding refused while it runs.
ReadResult readWindow(const QList<GeneratedRecording>& recordings, const QString& start, const QString& end,
                      int stopAfter = -1, int refused = 0, int threads = kThreads)
{
    const RefusedStarts refusals(refused);
    QList<QFileInfo> files;
    for (const GeneratedRecording& r : recordings)
        files << QFileInfo(r.videoPath);
    DecodedFrameQueue queue;
    ZRAudioVideoFileReader reader(files, QStringLiteral("1"), start, end);
    reader.set_frame_queue(&queue);
    reader.set_max_queue_size(2);
    reader.set_threads(threads);
    reader.start();
    ReadResult r;
    bool stopped = false;
    r.finished = waitUntil(
        [&] {
            while (DecodedFrame* f = queue.take()) {
                Picture p = pictureOf(f->get_frame(), QString::fromLatin1(f->get_timestamp()), f->get_frameid());
                p.recordAgrees = QSize(f->get_width(), f->get_height()) == p.size && f->get_pix_fmt() == p.format
                                 && f->get_is_keyframe() == p.key;
                r.pictures << p;
                delete f;
                if (!stopped && stopAfter >= 0 && r.pictures.size() >= stopAfter) {
                    reader.stop();
                    stopped = true;
                }
            }
            return reader.isFinished();
        },
        120000);
    if (!r.finished)
        reader.stop();
    reader.wait();
    queue.clear();
    r.skipped = reader.get_skipped_files();
    r.missing = reader.get_missing_parts();
    r.decoding = reader.get_decoding();
    r.threads = reader.get_decoding_threads();
    r.groupsAtOnce = reader.get_most_groups_at_once();
    return r;
}

const char* nameOf(Decoding d)
{
    switch (d) {
    case Decoding::None:
        return "none";
    case Decoding::FrameThreads:
        return "frame threads";
    case Decoding::OneThread:
        return "one thread";
    case Decoding::SideBySideGroups:
        return "side-by-side groups";
    }
    return "?";
}

} // namespace

class TestFileReaderThreads : public QObject
{
    Q_OBJECT

    // Where the B-frame recordings' second data file is cut: a P-frame's line (frame 33).
    static constexpr int kCutLine = 31;

    ExportGenerator gen;
    // By coding: three recordings of 3 s (75 frames, a key frame every 10), at 08:00, 08:01 and
    // 08:02; the same with the second one's data file cut short.
    QHash<QString, GeneratedExport> whole;
    QHash<QString, GeneratedExport> cut;

    static QStringList codingArgs(const QString& coding)
    {
        if (coding.endsWith(QLatin1String(" bframes")))
            return codingArgs(coding.chopped(8)) + QStringList{"--bframes", "2"};
        if (coding == QLatin1String("h264"))
            return {"--codec", "h264"};
        if (coding == QLatin1String("h265 wavefronts"))
            return {"--codec", "h265", "--wpp"};
        if (coding == QLatin1String("h264 then h265"))
            return {"--codec", "h264", "--codec-from", "1:h265"};
        return {"--codec", "h265"};
    }

private slots:
    void initTestCase()
    {
        av_log_set_level(AV_LOG_QUIET);
        DebugLevel::instance()->set_level(0);
        for (const char* c : {"h264 bframes", "h265 wavefronts bframes", "h265 bframes"}) {
            // Two recordings; the second cut short where a P-frame starts, so that the B-frames
            // listed after it are shown before it.
            const QString coding = QString::fromLatin1(c);
            const QStringList args = codingArgs(coding) + QStringList{"--size", "192x108", "--minutes", "2",
                                                                      "--file-seconds", "3", "--gop", "10", "--seed", "35"};
            whole[coding] = gen.generate(args);
            cut[coding] = gen.generate(args);
            QVERIFY2(whole[coding].ok && cut[coding].ok, qPrintable(whole[coding].error + cut[coding].error));
            const GeneratedRecording& second = cut[coding].cameras.first().recordings.at(1);
            const QList<ZRFrame> frames = ZRSeekTable::parse_file(second.seekPath, QStringLiteral("1")).frames;
            QCOMPARE(frames.size(), 75);
            QVERIFY(!frames[kCutLine].is_keyframe() && frames[kCutLine].get_timestamp() > frames[kCutLine + 1].get_timestamp());
            QFile data(second.videoPath);
            QVERIFY(data.resize(frames[kCutLine].get_offset()));
        }
        for (const char* c : {"h264", "h265 wavefronts", "h265", "h264 then h265"}) {
            const QString coding = QString::fromLatin1(c);
            const QStringList args = codingArgs(coding) + QStringList{"--size", "192x108", "--minutes", "3",
                                                                      "--file-seconds", "3", "--gop", "10", "--seed", "31"};
            whole[coding] = gen.generate(args);
            QVERIFY2(whole[coding].ok, qPrintable(whole[coding].error));
            if (coding == QLatin1String("h264 then h265"))
                continue;
            cut[coding] = gen.generate(args + QStringList{"--fault", "truncated"});
            QVERIFY2(cut[coding].ok, qPrintable(cut[coding].error));
            QVERIFY(cut[coding].cameras.first().recordings.at(1).faultTarget);
        }
    }

    void samePicturesAsOneThread_data()
    {
        QTest::addColumn<QString>("coding");
        QTest::addColumn<int>("decoding");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        const QList<std::pair<QString, Decoding>> codings = {{"h264", Decoding::FrameThreads},
                                                             {"h265 wavefronts", Decoding::SideBySideGroups},
                                                             {"h265", Decoding::SideBySideGroups}};
        for (const auto& [coding, decoding] : codings) {
            QTest::addRow("%s, whole files to inside the second", qPrintable(coding))
                << coding << int(decoding) << false << "080000" << "080102";
            // 08:00:01 is frame 25, inside the group of key frame 20.
            QTest::addRow("%s, from inside a group across the boundary", qPrintable(coding))
                << coding << int(decoding) << false << "080001" << "080102";
            QTest::addRow("%s, over a data file cut short", qPrintable(coding))
                << coding << int(decoding) << true << "080001" << "080202";
        }
        // The codec's threads end their stream at the change; the H.265 file goes side by side.
        QTest::newRow("h264 then h265, across the change") << "h264 then h265" << int(Decoding::SideBySideGroups) << false
                                                           << "080001" << "080102";
    }

    // Every frame of the window that gives a picture gives it once, in order, the picture a
    // one-thread decode gives (every plane, byte for byte), with its own stamp (the marker
    // painted on it says so) and frame id; the reader tells how it decoded.
    void samePicturesAsOneThread()
    {
        QFETCH(QString, coding);
        QFETCH(int, decoding);
        QFETCH(bool, truncated);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const QList<GeneratedRecording>& recordings = (truncated ? cut : whole)[coding].cameras.first().recordings;
        const QList<ZRFrame> frames = windowFrames(recordings, start, end);
        const QList<Picture> expected = oneThreadDecode(frames);
        // The frames from the window's first key frame on all give a picture.
        int firstKey = 0;
        while (firstKey < frames.size() && !frames[firstKey].is_keyframe())
            ++firstKey;
        QVERIFY(firstKey < 10);
        QVERIFY(expected.size() >= frames.size() - firstKey);
        QCOMPARE(expected.last().stamp, frames.last().get_timestamp());

        const ReadResult r = readWindow(recordings, start, end);
        QVERIFY(r.finished);
        QVERIFY2(r.decoding == Decoding(decoding), nameOf(r.decoding));
        // The threads that ran: the codec's frame threads, or lanes that decoded groups at once.
        QCOMPARE(r.threads, kThreads);
        if (Decoding(decoding) == Decoding::SideBySideGroups)
            QVERIFY2(r.groupsAtOnce > 1, qPrintable(QString::number(r.groupsAtOnce)));
        QCOMPARE(r.skipped, truncated ? QStringList{recordings.at(1).videoPath} : QStringList());
        QCOMPARE(r.pictures.size(), expected.size());
        for (int i = 0; i < r.pictures.size(); ++i) {
            const Picture& got = r.pictures[i];
            const Picture& want = expected[i];
            QCOMPARE(got.stamp, want.stamp);
            QCOMPARE(got.id, want.id);
            QCOMPARE(got.key, want.key);
            QCOMPARE(got.size, QSize(192, 108));
            QCOMPARE(got.format, want.format);
            QVERIFY2(got.pixels == want.pixels, qPrintable(QStringLiteral("picture %1 differs").arg(got.stamp)));
            QVERIFY(got.recordAgrees);
        }
        // The markers: from the first key frame on, each picture is its own frame's.
        for (const Picture& p : r.pictures)
            if (p.stamp >= frames[firstKey].get_timestamp())
                QCOMPARE(p.marker, p.stamp);
    }

    void everyThreadRefused_data()
    {
        QTest::addColumn<QString>("coding");
        for (const char* c : {"h264", "h265", "h264 then h265"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }

    // No thread of the decoding can be made (the codec's, the lanes'): the reader decodes in one
    // thread and says so, every picture once, in order, the one-thread decode's.
    void everyThreadRefused()
    {
        QFETCH(QString, coding);
        const QList<GeneratedRecording>& recordings = whole[coding].cameras.first().recordings;
        const QList<ZRFrame> frames = windowFrames(recordings, "080000", "080102");
        const QList<Picture> expected = oneThreadDecode(frames);
        QVERIFY(expected.size() >= 75);
        const ReadResult r = readWindow(recordings, "080000", "080102", -1, 1000);
        QVERIFY(r.finished);
        QVERIFY2(r.decoding == Decoding::OneThread, nameOf(r.decoding));
        QCOMPARE(r.threads, 1);
        QCOMPARE(r.pictures.size(), expected.size());
        for (int i = 0; i < r.pictures.size(); ++i) {
            QCOMPARE(r.pictures[i].stamp, expected[i].stamp);
            QCOMPARE(r.pictures[i].id, expected[i].id);
            QVERIFY2(r.pictures[i].pixels == expected[i].pixels, qPrintable(r.pictures[i].stamp));
        }
    }

    void coresCapped_data()
    {
        QTest::addColumn<QString>("coding");
        QTest::addColumn<int>("decoding");
        QTest::addColumn<int>("pretended"); // the machine's cores
        for (const auto& [coding, decoding] : {std::pair{"h264", Decoding::FrameThreads}, std::pair{"h265", Decoding::SideBySideGroups}})
            for (int cores : {3, 32})
                QTest::addRow("%s, %d cores", coding, cores) << QString(coding) << int(decoding) << cores;
    }

    // On a machine of many cores the reader decodes with DecodingCores::kMost threads or lanes at
    // most, on a smaller one with its cores; every picture comes once, in order.
    void coresCapped()
    {
        QFETCH(QString, coding);
        QFETCH(int, decoding);
        QFETCH(int, pretended);
        const struct Restore
        {
            ~Restore() { DecodingCores::pretend(0); }
        } restore;
        DecodingCores::pretend(pretended);
        const QList<GeneratedRecording>& recordings = whole[coding].cameras.first().recordings;
        const QList<Picture> expected = oneThreadDecode(windowFrames(recordings, "080001", "080102"));
        const ReadResult r = readWindow(recordings, "080001", "080102", -1, 0, 0);
        QVERIFY(r.finished);
        QVERIFY2(r.decoding == Decoding(decoding), nameOf(r.decoding));
        QCOMPARE(r.threads, std::min(pretended, DecodingCores::kMost));
        QCOMPARE(r.pictures.size(), expected.size());
        for (int i = 0; i < r.pictures.size(); ++i) {
            QCOMPARE(r.pictures[i].stamp, expected[i].stamp);
            QVERIFY2(r.pictures[i].pixels == expected[i].pixels, qPrintable(r.pictures[i].stamp));
        }
    }

    void bFramesEveryPictureOnce_data()
    {
        QTest::addColumn<QString>("coding");
        QTest::addColumn<int>("decoding");
        QTest::addColumn<bool>("truncated");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        const QList<std::pair<QString, Decoding>> codings = {{"h264 bframes", Decoding::FrameThreads},
                                                             {"h265 wavefronts bframes", Decoding::SideBySideGroups},
                                                             {"h265 bframes", Decoding::SideBySideGroups}};
        for (const auto& [coding, decoding] : codings) {
            QTest::addRow("%s, both recordings whole", qPrintable(coding))
                << coding << int(decoding) << false << "080000" << "080200";
            // 08:00:01 is frame 25, a B-frame listed after frame 26; the window ends at the
            // key frame of 08:01:02.
            QTest::addRow("%s, from inside a group across the boundary", qPrintable(coding))
                << coding << int(decoding) << false << "080001" << "080102";
            QTest::addRow("%s, over a data file cut short", qPrintable(coding))
                << coding << int(decoding) << true << "080000" << "080200";
        }
    }

    // Frames listed in decode order, each with its own picture's time: from each file's first key
    // frame in the window on, every frame whose bytes are there gives its picture once, in time
    // order, with its own stamp (the marker painted on it says so) and frame id (its place in the
    // window's list). What a file cut short lacks starts at its first picture lost in time.
    void bFramesEveryPictureOnce()
    {
        QFETCH(QString, coding);
        QFETCH(int, decoding);
        QFETCH(bool, truncated);
        QFETCH(QString, start);
        QFETCH(QString, end);
        const QList<GeneratedRecording>& recordings = (truncated ? cut : whole)[coding].cameras.first().recordings;
        const QList<ZRFrame> frames = windowFrames(recordings, start, end);
        // By file: the frames from its first key frame in the window on, in time order.
        QList<std::pair<QString, int>> expected; // stamp, id
        QHash<QString, int> ids;
        for (const GeneratedRecording& rec : recordings) {
            QList<std::pair<QString, int>> part;
            bool keyed = false;
            for (int i = 0; i < frames.size(); ++i) {
                if (frames[i].get_data_file() != rec.videoPath)
                    continue;
                ids.insert(frames[i].get_timestamp(), i);
                keyed = keyed || frames[i].is_keyframe();
                if (keyed)
                    part << std::pair{frames[i].get_timestamp(), i};
            }
            std::sort(part.begin(), part.end());
            expected += part;
        }
        QVERIFY(expected.size() >= (truncated ? 75 + kCutLine : 45 + 51));

        const ReadResult r = readWindow(recordings, start, end);
        QVERIFY(r.finished);
        QVERIFY2(r.decoding == Decoding(decoding), nameOf(r.decoding));
        QList<std::pair<QString, int>> got;
        QSet<QString> seen;
        for (const Picture& p : r.pictures) {
            QVERIFY2(ids.contains(p.stamp), qPrintable("a picture of no frame of the window: " + p.stamp));
            QVERIFY2(!seen.contains(p.stamp), qPrintable("a picture given twice: " + p.stamp));
            seen.insert(p.stamp);
            QCOMPARE(p.id, ids.value(p.stamp));
            QVERIFY(p.recordAgrees);
            // Those before a file's first key frame decode from missing references.
            if (std::find_if(expected.begin(), expected.end(), [&](const auto& e) { return e.first == p.stamp; })
                == expected.end())
                continue;
            QCOMPARE(p.marker, p.stamp);
            got << std::pair{p.stamp, p.id};
        }
        QCOMPARE(got, expected);

        if (!truncated) {
            QVERIFY(r.missing.isEmpty());
            return;
        }
        const GeneratedRecording& second = recordings.at(1);
        QFile seek(second.seekPath);
        QVERIFY(seek.open(QIODevice::ReadOnly));
        // Every line, those past the data file's end too.
        const QList<ZRFrame> all = ZRSeekTable::parse_text(seek.readAll(), QStringLiteral("video"), second.videoPath);
        QCOMPARE(all.size(), 75);
        QString first = all[kCutLine].get_timestamp(), last = first;
        for (int i = kCutLine; i < all.size(); ++i) {
            first = std::min(first, all[i].get_timestamp());
            last = std::max(last, all[i].get_timestamp());
        }
        QCOMPARE(first, all[kCutLine + 1].get_timestamp());
        QCOMPARE(r.missing.size(), 1);
        QCOMPARE(r.missing.first().path, second.videoPath);
        QCOMPARE(r.missing.first().first_stamp, first);
        QCOMPARE(r.missing.first().last_stamp, last);
    }

    void stopWhileDecoding_data()
    {
        QTest::addColumn<QString>("coding");
        for (const char* c : {"h264", "h265 wavefronts", "h265"})
            QTest::newRow(c) << QString::fromLatin1(c);
    }

    // Stopped while its decoders hold pictures, the reader ends (the waits are bounded) and
    // frees them; what it queued up to the stop is the start of the window, in order.
    void stopWhileDecoding()
    {
        QFETCH(QString, coding);
        const QList<GeneratedRecording>& recordings = whole[coding].cameras.first().recordings;
        const ReadResult r = readWindow(recordings, "080000", "080300", 30);
        QVERIFY(r.finished);
        QVERIFY(r.pictures.size() >= 30);
        QVERIFY(r.pictures.size() < 3 * 75);
        for (int i = 0; i < r.pictures.size(); ++i) {
            QCOMPARE(r.pictures[i].id, i);
            QCOMPARE(r.pictures[i].marker, r.pictures[i].stamp);
        }
    }
};

ZR_TEST_MAIN_CORE(TestFileReaderThreads)
#include "tst_file_reader_threads.moc"
