//! labels: unit
// The video encoder on its own: codec names, failures and their signals, font sizes, pictures
// of another size than the encoder's, the caller's picture (only read, free to go once the
// encoder holds its own), and the raw mode's data file and seek table.
#include "media/ZRSeekTable.h"
#include "media/ZRStreamEncoder.h"
#include "tests/export/ExportedVideo.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
}

namespace {

struct Picture
{
    AVFrame* f = av_frame_alloc();
    Picture(int w, int h, int luma)
    {
        f->width = w;
        f->height = h;
        f->format = AV_PIX_FMT_YUV420P;
        av_frame_get_buffer(f, 32);
        for (int r = 0; r < h; ++r)
            memset(f->data[0] + r * f->linesize[0], luma, size_t(w));
        for (int p = 1; p < 3; ++p)
            for (int r = 0; r < h / 2; ++r)
                memset(f->data[p] + r * f->linesize[p], 128, size_t(w / 2));
    }
    ~Picture() { av_frame_free(&f); }
};

QString probe(const QString& path, const QString& entries)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries", entries, "-of",
                        "default=nw=1:nk=1", path});
    p.waitForFinished(60000);
    return QString::fromLatin1(p.readAllStandardOutput()).trimmed().replace('\n', ' ');
}

} // namespace

class TestStreamEncoder : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

private slots:
    void unknownCodecNameSaysSoWithoutSignal()
    {
        zrtest::LogCatcher logs;
        ZRStreamEncoder e;
        QSignalSpy errors(&e, &ZRStreamEncoder::error);
        QVERIFY(!e.init_encoder(tmp.filePath("x.mp4"), "H264", 2048, 25, 160, 120, false, "normal", AV_PIX_FMT_YUV420P));
        QVERIFY(logs.contains("[ERROR] ZRStream Encoder :: init encoder :: Failed to set video codec H264"));
        QCOMPARE(errors.count(), 0);
        QVERIFY(!QFile::exists(tmp.filePath("x.mp4")));
    }

    void missingFolderIsMinus9()
    {
        ZRStreamEncoder e;
        QSignalSpy errors(&e, &ZRStreamEncoder::error);
        const QString path = tmp.filePath("no/such/folder/x.mp4");
        QVERIFY(!e.init_encoder(path, "libx264", 2048, 25, 160, 120, false, "normal", AV_PIX_FMT_YUV420P));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.first().first().toInt(), -9);
    }

    // Pictures the encoder cannot convert (a hardware format) are found out after the header
    // is written: init fails and no header-only file is left; the codec context line is whole.
    void lateInitFailureLeavesNoFile_data()
    {
        QTest::addColumn<bool>("overlay");
        QTest::newRow("plain") << false;
        QTest::newRow("with the band") << true;
    }

    void lateInitFailureLeavesNoFile()
    {
        QFETCH(bool, overlay);
        zrtest::LogCatcher logs;
        const QString path = tmp.filePath(overlay ? "late-band.mp4" : "late.mp4");
        ZRStreamEncoder e;
        QVERIFY(!e.init_encoder(path, "libx264", 2048, 25, 160, 120, overlay, "normal", AV_PIX_FMT_VAAPI));
        QVERIFY(!QFileInfo::exists(path));
        Picture p(160, 120, 100);
        QVERIFY(!e.encode_frame(p.f, 160, 120, "20240301140509120", "", 0, nullptr, nullptr, nullptr));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(logs.contains("[INFO] ZRStream Encoder :: init encoder :: init codec context for libx264"));
    }

    void fontSizes_data()
    {
        QTest::addColumn<QString>("size");
        QTest::addColumn<int>("points");
        QTest::newRow("small") << "small" << 12;
        QTest::newRow("normal") << "normal" << 16;
        QTest::newRow("large") << "large" << 20;
        QTest::newRow("extralarge") << "extralarge" << 26;
        QTest::newRow("other") << "Large" << -1;
    }

    void fontSizes()
    {
        QFETCH(QString, size);
        QFETCH(int, points);
        ZRStreamEncoder e;
        QVERIFY(e.init_encoder(tmp.filePath("font-" + size + ".avi"), "mjpeg", 2048, 25, 160, 120, true, size,
                               AV_PIX_FMT_YUV420P));
        QCOMPARE(e.get_font_size(), points);
        QVERIFY(e.end_encoding());
    }

    // The caller's picture is only read: the decoder may still predict later pictures from it,
    // so neither the band nor the encoder may write into it, whether the picture is converted,
    // copied or handed to the encoder as it is. Its side data (here captions) stays out of the
    // file, as it does for a converted picture.
    void callersPictureIsOnlyRead_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<bool>("overlay");
        QTest::newRow("h264 plain") << "libx264" << false;
        QTest::newRow("h264 band") << "libx264" << true;
        QTest::newRow("mjpeg plain") << "mjpeg" << false;
        QTest::newRow("mjpeg band") << "mjpeg" << true;
    }

    void callersPictureIsOnlyRead()
    {
        QFETCH(QString, codec);
        QFETCH(bool, overlay);
        const QString path = tmp.filePath(QString("only-read-%1-%2.mkv").arg(codec).arg(overlay));
        ZRStreamEncoder e;
        QVERIFY(e.init_encoder(path, codec, 2048, 25, 320, 240, overlay, "normal", AV_PIX_FMT_YUV420P));
        Picture p(320, 240, 0);
        for (int r = 0; r < 240; ++r)
            for (int x = 0; x < 320; ++x)
                p.f->data[0][r * p.f->linesize[0] + x] = uint8_t(40 + (x + r) % 160);
        const QByteArray captions("\xfc\x94\x20\xfc\x94\x2c", 6);
        AVFrameSideData* side = av_frame_new_side_data(p.f, AV_FRAME_DATA_A53_CC, size_t(captions.size()));
        QVERIFY(side);
        memcpy(side->data, captions.constData(), size_t(captions.size()));
        auto planes = [&] {
            QByteArray bytes;
            for (int plane = 0; plane < 3; ++plane)
                for (int r = 0; r < (plane ? 120 : 240); ++r)
                    bytes.append(reinterpret_cast<const char*>(p.f->data[plane] + r * p.f->linesize[plane]), plane ? 160 : 320);
            return bytes;
        };
        const QByteArray before = planes();
        for (int i = 0; i < 30; ++i) {
            p.f->pts = 5000 + i;
            QVERIFY(e.encode_frame(p.f, 320, 240, "20250314101500000", "Porte", i));
            QVERIFY(planes() == before);
        }
        QVERIFY(e.end_encoding());
        QVERIFY(planes() == before);
        QCOMPARE(p.f->pts, 5029);
        QCOMPARE(p.f->nb_side_data, 1);
        QCOMPARE(probe(path, "stream=width,height,nb_read_frames"), QString("320 240 30"));
        QCOMPARE(probe(path, "stream=closed_captions"), QString("0"));
    }

    // In two steps, the caller may reuse or free its picture as soon as the encoder says it
    // holds its own (a converted picture, or one with the band): what the file shows is what
    // the picture held when it was taken. A picture taken as it is stays the caller's until sent.
    void pictureMayGoOnceTheEncoderHoldsItsOwn_data() { callersPictureIsOnlyRead_data(); }

    void pictureMayGoOnceTheEncoderHoldsItsOwn()
    {
        QFETCH(QString, codec);
        QFETCH(bool, overlay);
        const QString path = tmp.filePath(QString("two-steps-%1-%2.mkv").arg(codec).arg(overlay));
        ZRStreamEncoder e;
        QVERIFY(e.init_encoder(path, codec, 2048, 25, 320, 240, overlay, "normal", AV_PIX_FMT_YUV420P));
        for (int i = 0; i < 20; ++i) {
            auto p = std::make_unique<Picture>(320, 240, 60 + 6 * i);
            QVERIFY(e.take_picture(p->f, "20250314101500000", "Porte"));
            // Converted to the encoder's full-range format, or drawn on: a copy of its own.
            QCOMPARE(e.picture_is_own(), overlay || codec == "mjpeg");
            if (e.picture_is_own()) {
                for (int r = 0; r < 240; ++r)
                    memset(p->f->data[0] + r * p->f->linesize[0], 250, 320);
                p.reset();
            }
            QVERIFY(e.send_picture());
        }
        QVERIFY(e.end_encoding());
        const QList<QImage> pictures = zrtest::decodeLuma(path);
        QCOMPARE(pictures.size(), 20);
        for (int i = 0; i < 20; ++i) {
            // MJPEG's pictures are full range: the same grey reads lower there.
            const int luma = 60 + 6 * i;
            const int want = codec == "mjpeg" ? qRound((luma - 16) * 255.0 / 219.0) : luma;
            const int seen = pictures[i].constScanLine(160)[200];
            QVERIFY2(qAbs(seen - want) <= 4, qPrintable(QString("picture %1: %2, not %3").arg(i).arg(seen).arg(want)));
        }
    }

    // Pictures of other sizes are brought to the encoder's size; the file's timing counts one
    // frame per picture from the first.
    void otherSizesAreConverted()
    {
        const QString path = tmp.filePath("sizes.mp4");
        ZRStreamEncoder e;
        QVERIFY(e.init_encoder(path, "libx264", 2048, 25, 320, 240, false, "normal", AV_PIX_FMT_YUV420P));
        Picture same(320, 240, 100), smaller(160, 120, 150), larger(640, 480, 200);
        for (int i = 0; i < 5; ++i)
            for (Picture* p : {&same, &smaller, &larger})
                QVERIFY(e.encode_frame(p->f, p->f->width, p->f->height, "20250314101500000", "", 7000 + i));
        QVERIFY(e.end_encoding());
        QVERIFY(!e.has_write_error());
        QCOMPARE(probe(path, "stream=width,height,nb_read_frames"), QString("320 240 15"));
        QCOMPARE(probe(path, "format=duration"), QString("0.600000"));
    }

    // Raw mode: the packets go to a data file and a seek table in the recording format.
    void rawModeWritesARecording()
    {
        const QString data = tmp.filePath("9_20250314_101500.zrvideo");
        const QString seek = tmp.filePath("9_20250314_101500.zrseek");
        FILE* df = std::fopen(data.toLocal8Bit().constData(), "wb");
        FILE* sf = std::fopen(seek.toLocal8Bit().constData(), "wb");
        QVERIFY(df && sf);
        QDateTime time;
        {
            ZRStreamEncoder e;
            QVERIFY(e.init_encoder(tmp.filePath("raw-side.avi"), "mjpeg", 2048, 25, 160, 120, false, "normal",
                                   AV_PIX_FMT_YUV420P));
            for (int i = 0; i < 30; ++i) {
                Picture p(160, 120, 40 + i * 5);
                QVERIFY(e.encode_frame(p.f, 160, 120, "20250314101500000", "", i, df, sf, &time));
            }
            QVERIFY(e.end_encoding());
        }
        std::fclose(df);
        std::fclose(sf);
        QFile s(seek);
        QVERIFY(s.open(QIODevice::ReadOnly));
        const QByteArray text = s.readAll();
        const QList<ZRFrame> frames = ZRSeekTable::parse_text(text, "video", data);
        QCOMPARE(frames.size(), 30);
        qint64 total = 0;
        for (int i = 0; i < frames.size(); ++i) {
            QCOMPARE(frames[i].get_offset(), total);
            total += frames[i].get_size();
            QCOMPARE(frames[i].get_stream_id(), QString("1"));
            QCOMPARE(frames[i].get_resolution(), QString("160x120"));
        }
        QCOMPARE(total, QFileInfo(data).size());
        QVERIFY(frames[0].is_keyframe());
        QVERIFY(text.startsWith("20250314101500000:video1:frame/jpeg:160x120:1:"));
        // Times start at the first picture's stamp and advance by the packets' distance.
        QCOMPARE(frames.last().get_timestamp(), QString("20250314101501160"));
        QCOMPARE(time.toString("yyyyMMddHHmmsszzz"), QString("20250314101501160"));
    }
};

ZR_TEST_MAIN_GUI(TestStreamEncoder)
#include "tst_stream_encoder.moc"
