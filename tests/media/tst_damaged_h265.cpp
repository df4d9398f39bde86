//! labels: unit
// Damaged H.265 recordings as found on a camera's card (one group, its data file shorter than its
// table, its bytes damaged), played backward and stepped back pass after pass in a generated
// export. FFmpeg's frame-threaded HEVC decoder writes through stale pointers on such input, at
// random, so no decoder of the player may run HEVC in frame threads; the sanitizer build turns a
// fault into a failure. HEVC groups are still decoded with threads where the stream allows it.
#include "app/DebugLevel.h"
#include "media/GroupDecoder.h"
#include "media/VideoDecoder.h"
#include "media/ZRAudioVideoFileReader.h"
#include "media/ZRSeekTable.h"
#include "tests/media/DamagedH265.h"
#include "tests/media/FrameSink.h"
#include "tests/media/LockstepDay.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

namespace {

using zrtest::packetsOf;
using zrtest::placeSample;

QString sampleDir(const QString& name)
{
    return zrtest::damagedH265Sample(name);
}

} // namespace

class TestDamagedH265 : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;
    zrtest::GeneratedExport exp;

private slots:
    void initTestCase()
    {
        av_log_set_level(AV_LOG_QUIET);
        // Thousands of passes: the log would only repeat itself.
        DebugLevel::instance()->set_level(0);
        QVERIFY2(QFileInfo(sampleDir("a")).isDir(), "ZR_SOURCE_DIR does not lead to the samples");
        // Two one-minute H.265 recordings of camera 1 from 08:00:00, the first one the sample's
        // place.
        exp = gen.generate({"--codec", "h265", "--size", "64x64", "--minutes", "2"});
        QVERIFY2(exp.ok, qPrintable(exp.error));
        QCOMPARE(exp.cameras.first().recordings.size(), 2);
        QCOMPARE(QFileInfo(exp.cameras.first().recordings.first().videoPath).fileName(),
                 QStringLiteral("1_20250314_080000.zrvideo"));
    }

    // The group decoder of backward play gives each HEVC picture out as its packet goes in:
    // frame threads, which hold pictures back, are not used for HEVC whatever threads it is given.
    // H.264 keeps them.
    void hevcGroupsWithoutFrameThreads_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("threads");
        for (const char* codec : {"hevc", "h265", "h.265", "h264"})
            for (int threads : {2, 4})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 threads").arg(codec).arg(threads)))
                    << QString(codec) << threads;
    }
    void hevcGroupsWithoutFrameThreads()
    {
        QFETCH(QString, codec);
        QFETCH(int, threads);
        const bool hevc = codec != "h264";
        if (!hevc) {
            GroupDecoder decoder;
            QVERIFY(decoder.open(codec.toStdString(), threads));
            QCOMPARE(decoder.thread_type(), int(FF_THREAD_FRAME));
            return;
        }
        const auto& rec = exp.cameras.first().recordings.last();
        const QList<ZRFrame> frames = ZRSeekTable::parse_file(rec.seekPath, "1").frames.mid(0, 25);
        QCOMPARE(frames.size(), 25);
        const QList<QByteArray> packets = packetsOf(frames);
        QCOMPARE(packets.size(), frames.size());

        GroupDecoder decoder;
        QVERIFY(decoder.open(codec.toStdString(), threads));
        QCOMPARE(decoder.thread_type() & FF_THREAD_FRAME, 0);
        decoder.restart();
        for (int i = 0; i < packets.size(); ++i) {
            QList<int64_t> out;
            const GroupDecoder::Output take = [&](ff::FramePtr picture, int64_t tag) {
                if (picture)
                    out << tag;
            };
            QVERIFY(decoder.send(reinterpret_cast<const uint8_t*>(packets[i].constData()),
                                 int(packets[i].size()) - AV_INPUT_BUFFER_PADDING_SIZE, i, take));
            QCOMPARE(out, QList<int64_t>{i});
        }
    }

    // The one-thread decoder of the forward reader, its decode-ahead worker, the export reader and
    // the live stream client, and the one that takes over a group: no frame threads either.
    void oneThreadDecoderWithoutFrameThreads_data()
    {
        QTest::addColumn<QString>("codec");
        for (const char* codec : {"hevc", "h265", "h.265", "h264"})
            QTest::newRow(codec) << QString(codec);
    }
    void oneThreadDecoderWithoutFrameThreads()
    {
        QFETCH(QString, codec);
        VideoDecoder decoder;
        QVERIFY(decoder.open_decoder(codec.toStdString()));
        QCOMPARE(decoder.get_thread_type(), 0);
    }

    // What the forward reader, its decode-ahead worker, the export reader and the live stream
    // client do with their one-thread decoder: open it, decode each packet of the sample.
    void damagedSamplesOneThread_data()
    {
        QTest::addColumn<QString>("sample");
        for (const char* sample : {"a", "b", "c"})
            QTest::newRow(sample) << QString(sample);
    }
    void damagedSamplesOneThread()
    {
        QFETCH(QString, sample);
        const QList<QByteArray> packets =
            packetsOf(ZRSeekTable::parse_file(sampleDir(sample) + "/1_20250314_080000.zrseek", "1").frames);
        QVERIFY(!packets.isEmpty());
        for (int pass = 0; pass < 3000; ++pass) {
            VideoDecoder decoder;
            QVERIFY(decoder.open_decoder("hevc"));
            for (const QByteArray& p : packets) {
                QByteArray copy = p;
                if (const AVFrame* picture = decoder.decode_frame(reinterpret_cast<uint8_t*>(copy.data()),
                                                                  int(copy.size()) - AV_INPUT_BUFFER_PADDING_SIZE, true))
                    QCOMPARE(QSize(picture->width, picture->height), QSize(64, 64));
            }
        }
    }

    // An access unit whose damaged parameter set makes libavcodec 59's HEVC slice threads read a
    // null pointer: every decoder of the player, asked for several threads, opens HEVC in one
    // and decodes it without fault.
    void damagedParameterSetInOneThread()
    {
        QByteArray unit = zrtest::damagedParameterSetsUnit();
        QVERIFY(!unit.isEmpty());
        const int size = int(unit.size());
        unit.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
        const auto* bytes = reinterpret_cast<const uint8_t*>(unit.constData());

        GroupDecoder group;
        QVERIFY(group.open("hevc", 4));
        QCOMPARE(group.thread_type(), 0);
        int pictures = 0;
        group.send(bytes, size, 0, [&](ff::FramePtr picture, int64_t) { pictures += picture ? 1 : 0; });
        group.drain([&](ff::FramePtr picture, int64_t) { pictures += picture ? 1 : 0; });
        QCOMPARE(pictures, 1);

        VideoDecoder one;
        one.set_slice_threads(4);
        QVERIFY(one.open_decoder("hevc"));
        QCOMPARE(one.get_thread_type(), 0);
        one.decode_frame(const_cast<uint8_t*>(bytes), size, true);

        // The one place that sets a context's threads gives HEVC one, whatever is asked.
        const AVCodec* hevc = avcodec_find_decoder(AV_CODEC_ID_HEVC);
        QVERIFY(hevc);
        AVCodecContext* context = avcodec_alloc_context3(hevc);
        QVERIFY(context);
        VideoDecoder::set_decoder_threads(context, 8);
        const int threads = context->thread_count;
        avcodec_free_context(&context);
        QCOMPARE(threads, 1);
    }

    // H.265 coded in wavefronts, with its bytes damaged at random (changed, or cut short), pass
    // after pass: the decoder gives whole pictures or none, and never touches memory it does not
    // own (the sanitizer build checks).
    void damagedWavefrontsInOneThread()
    {
        const zrtest::GeneratedExport wpp = gen.generate(
            {"--codec", "h265", "--wpp", "--size", "192x192", "--minutes", "1", "--file-seconds", "2", "--seed", "5"});
        QVERIFY2(wpp.ok, qPrintable(wpp.error));
        const QList<ZRFrame> frames =
            ZRSeekTable::parse_file(wpp.cameras.first().recordings.first().seekPath, "1").frames.mid(0, 25);
        QCOMPARE(frames.size(), 25);
        const QList<QByteArray> packets = packetsOf(frames);
        QCOMPARE(packets.size(), frames.size());
        QRandomGenerator rng(7);
        int pictures = 0;
        for (int pass = 0; pass < 300; ++pass) {
            GroupDecoder decoder;
            QVERIFY(decoder.open("hevc", 4));
            QCOMPARE(decoder.thread_type(), 0);
            decoder.restart();
            const GroupDecoder::Output take = [&](ff::FramePtr picture, int64_t) {
                if (!picture)
                    return;
                QCOMPARE(QSize(picture->width, picture->height), QSize(192, 192));
                ++pictures;
            };
            for (int i = 0; i < packets.size(); ++i) {
                QByteArray copy = packets[i];
                const int size = int(copy.size()) - AV_INPUT_BUFFER_PADDING_SIZE;
                // The first pass undamaged; then a few bytes changed in one packet in three, some cut short.
                int used = size;
                if (pass > 0 && rng.bounded(3) == 0) {
                    for (int n = 1 + int(rng.bounded(4)); n > 0; --n)
                        copy[int(rng.bounded(size))] = char(rng.bounded(256));
                    if (rng.bounded(4) == 0)
                        used = 1 + int(rng.bounded(size));
                }
                decoder.send(reinterpret_cast<const uint8_t*>(copy.constData()), used, i, take);
            }
            decoder.drain(take);
            if (QTest::currentTestFailed())
                return;
        }
        // The undamaged pass gave every picture.
        QVERIFY(pictures >= 25);
    }

    // The export's reader decodes each sample, pass after pass, with the machine's cores (H.265
    // without wavefronts: groups side by side, each in one thread): whatever it queues is a
    // whole 64x64 picture, and it ends.
    void damagedSamplesExportReader_data() { damagedSamplesOneThread_data(); }
    void damagedSamplesExportReader()
    {
        QFETCH(QString, sample);
        const auto& rec = exp.cameras.first().recordings.first();
        QVERIFY(placeSample(sample, rec));
        for (int pass = 0; pass < 300; ++pass) {
            DecodedFrameQueue queue;
            ZRAudioVideoFileReader reader({QFileInfo(rec.videoPath)}, "1", "075959", "080001");
            reader.set_frame_queue(&queue);
            reader.set_max_queue_size(100);
            reader.start();
            QVERIFY(reader.wait(60000));
            while (DecodedFrame* f = queue.take()) {
                const QSize size(f->get_frame()->width, f->get_frame()->height);
                delete f;
                QCOMPARE(size, QSize(64, 64));
            }
        }
    }

    // Each sample replaces the first recording of the generated day; play goes backward over it
    // at -1 and by steps, from a fresh group decode at each pass.
    void damagedSamplesBackward_data()
    {
        QTest::addColumn<QString>("sample");
        QTest::addColumn<bool>("steps");
        for (const char* sample : {"a", "b", "c"})
            for (bool steps : {false, true})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(sample, steps ? "steps back" : "rate -1")))
                    << QString(sample) << steps;
    }
    void damagedSamplesBackward()
    {
        QFETCH(QString, sample);
        QFETCH(bool, steps);
        const auto& rec = exp.cameras.first().recordings.first();
        QVERIFY(placeSample(sample, rec));
        QList<QFileInfo> files;
        for (const auto& r : exp.cameras.first().recordings)
            files << QFileInfo(r.videoPath);

        zrtest::LockstepReader r;
        zrtest::FrameSink sink;
        sink.attach(&r, Qt::DirectConnection);
        // The first key frame may not decode: the reader then refuses to open, and the
        // operator's next move (a seek or a step from the timeline) reads the table again.
        r.init_displayer_for_stream(QFileInfo(rec.seekPath), "1", files);
        const int kPasses = 800;
        for (int pass = 0; pass < kPasses; ++pass) {
            QVERIFY(r.continue_read(rec.videoPath, "1", false, "previous"));
            const int count = int(r.get_frames().size());
            QVERIFY(count > 0 && count <= 5);
            if (steps) {
                // A seek to the start (which forgets the decoded groups), steps to the end and back.
                r.set_read_timestamp(QStringLiteral("20250314080000"));
                for (int i = 0; i < count; ++i)
                    r.read_and_display_next_frame(true);
                for (int i = 0; i < count; ++i)
                    r.read_and_display_previous_frame(true);
            } else {
                r.change_rate(-1);
                r.quiet_timer();
                for (int i = 0; i < count + 1; ++i) {
                    r.frame_source().group_cache().wait_idle();
                    r.next_skip(1);
                    r.read_and_display_previous_frame(false);
                }
            }
            r.frame_source().group_cache().wait_idle();
            if (QTest::currentTestFailed())
                return;
        }
        r.stop();
        // Whatever was shown is a whole 64x64 picture.
        for (const zrtest::ShownFrame& s : sink.shown)
            QCOMPARE(s.image.size(), QSize(64, 64));
    }
};

ZR_TEST_MAIN_CORE(TestDamagedH265)
#include "tst_damaged_h265.moc"
