//! labels: unit
//! libs: zr_media
#include "media/FrameOrder.h"
#include "media/ZRSeekTable.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/FrameMarker.h"
#include "tests/support/TestMain.h"
#include "tests/support/ToneMeter.h"
#include "tests/tools/VideoFrames.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QtTest>

#include <algorithm>

using namespace zrtest;
using zrtoolstest::SeekLine;

namespace {

struct ProbedPacket
{
    qint64 size = 0;
    bool key = false;
};

// Runs ffprobe with the demuxer forced to `format` and lists every packet of the file in file
// order. With csv=p=0 each output line is "size,flags"; the code takes the first field as the size
// and treats flags starting with 'K' as a key frame, so "1234,K__" becomes {1234, true}. If
// ffprobe fails or runs past 120 s the list comes back short or empty, and callers catch that by
// comparing its count with the seek table.
QList<ProbedPacket> probe(const QString& format, const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"), format,
                                        QStringLiteral("-show_entries"), QStringLiteral("packet=size,flags"),
                                        QStringLiteral("-of"), QStringLiteral("csv=p=0"), path});
    p.waitForFinished(120000);
    QList<ProbedPacket> out;
    for (const QByteArray& l : p.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> f = l.trimmed().split(',');
        // Skips blank lines, including the empty piece after the final newline.
        if (f.size() < 2)
            continue;
        out << ProbedPacket{f[0].toLongLong(), f[1].startsWith('K')};
    }
    return out;
}

// Parses a 17-digit seek-table stamp (yyyyMMddHHmmsszzz) and keeps only the time of day in
// milliseconds; the date is dropped. For example, "20260101235300900" is 23:53:00.900, which gives
// 82800000 + 3180000 + 900 = 85980900. An unparseable stamp gives -1, so comparing it with a real
// time fails.
qint64 stampMs(const QString& stamp)
{
    const QDateTime t = QDateTime::fromString(stamp, QStringLiteral("yyyyMMddHHmmsszzz"));
    return t.isValid() ? t.time().msecsSinceStartOfDay() : -1;
}

} // namespace

// Data files and seek tables of generated recordings, checked with ffprobe and libavcodec.
class TestGeneratedMedia : public QObject
{
    Q_OBJECT

    ExportGenerator gen;

private slots:
    // Each row gives the generator's codec name, the ffprobe demuxer name for it (hevc for h265),
    // the codec text expected in the seek lines and the group length. For mjpeg the group length
    // has no effect on key flags, because every JPEG line must be a key frame.
    void dataFilesMatchTheirSeekTables_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("probeFormat");
        QTest::addColumn<QString>("codecText");
        QTest::addColumn<int>("gop");
        QTest::newRow("h264") << "h264" << "h264" << "frame/h264" << 10;
        QTest::newRow("h265") << "h265" << "hevc" << "frame/h265" << 25;
        QTest::newRow("mjpeg") << "mjpeg" << "mjpeg" << "frame/jpeg" << 25;
    }

    void dataFilesMatchTheirSeekTables()
    {
        QFETCH(QString, codec);
        QFETCH(QString, probeFormat);
        QFETCH(QString, codecText);
        QFETCH(int, gop);
        // The test expects two recordings of 3 s each. At 25 fps (40 ms a frame) that is 75 frames
        // per stream, so each seek table holds 150 interleaved lines.
        const GeneratedExport ex = gen.generate({"--codec", codec, "--gop", QString::number(gop), "--streams", "2",
                                                 "--minutes", "2", "--file-seconds", "3", "--size", "320x180",
                                                 "--seed", "5"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        QCOMPARE(ex.cameras.size(), 1);
        QCOMPARE(ex.cameras[0].recordings.size(), 2);
        for (const GeneratedRecording& r : ex.cameras[0].recordings) {
            QCOMPARE(r.frames, 75);
            QCOMPARE(r.frames2, 75);
            const QList<SeekLine> lines = zrtoolstest::readSeek(r.seekPath);
            QCOMPARE(lines.size(), 150);
            QFile data(r.videoPath);
            QVERIFY(data.open(QIODevice::ReadOnly));
            const QByteArray bytes = data.readAll();
            qint64 sum = 0;
            // Walks the seek table and the data file together; `sum` is the byte offset in the
            // data file where line i's packet begins.
            for (int i = 0; i < lines.size(); ++i) {
                const SeekLine& l = lines[i];
                const int frame = i / 2;
                // Streams interleave frame by frame, with their own sizes.
                QCOMPARE(l.stream, i % 2 ? QStringLiteral("video2") : QStringLiteral("video1"));
                QCOMPARE(l.codec, codecText);
                // The second stream is written at half the asked size.
                QCOMPARE(l.resolution, i % 2 ? QStringLiteral("160x90") : QStringLiteral("320x180"));
                QCOMPARE(stampMs(l.stamp), qint64(r.startMs + frame * 40));
                // Every mjpeg line is a key frame; otherwise frames 0, gop, 2·gop and so on are.
                // With h264 and gop 10 that is frames 0, 10, 20…
                QCOMPARE(l.key, codec == QLatin1String("mjpeg") || frame % gop == 0);
                // A key packet must open with a four-byte start code followed by a parameter set,
                // so byte sum+4 is the first NAL header. In H.264 the type is in its low five
                // bits.
                if (l.key && codec == QLatin1String("h264"))
                    QCOMPARE(bytes.at(sum + 4) & 0x1f, 7);          // SPS first
                // In H.265 the NAL type sits in bits 1 to 6 of the first header byte.
                if (l.key && codec == QLatin1String("h265"))
                    QCOMPARE((bytes.at(sum + 4) >> 1) & 0x3f, 32);  // VPS first
                sum += l.size;
            }
            // The declared sizes must tile the data file exactly, with no gap or trailing bytes.
            QCOMPARE(sum, qint64(bytes.size()));

            // ffprobe, splitting the raw stream on its own, must find the same number of packets
            // as the seek table lists.
            const QList<ProbedPacket> probed = probe(probeFormat, r.videoPath);
            QCOMPARE(probed.size(), lines.size());
            // FFmpeg's HEVC parser gives the leading zero byte of a four-byte start code to the
            // packet before it; compare the packets' start offsets allowing for that.
            qint64 ours = 0, theirs = 0;
            // `ours` and `theirs` are the running start offsets of packet i by the seek table and
            // by ffprobe. For hevc, ffprobe's offset may be one byte ahead only where our packet
            // starts with that zero byte.
            for (int i = 0; i < lines.size(); ++i) {
                QCOMPARE(probed[i].key, lines[i].key);
                if (probeFormat == QLatin1String("hevc"))
                    QVERIFY(theirs == ours || (theirs == ours + 1 && bytes.at(ours) == 0));
                else
                    QCOMPARE(probed[i].size, lines[i].size);
                ours += lines[i].size;
                theirs += probed[i].size;
            }
            // Both splits must still cover the same total.
            QCOMPARE(theirs, ours);

            // No B-frames: pictures come out in file order, each marked with its index.
            for (const QString& stream : {QStringLiteral("video1"), QStringLiteral("video2")}) {
                // Decodes only the lines of one stream, chosen through the seek table; each stream
                // must give all 75 pictures.
                const QList<QImage> frames = zrtoolstest::decodeStream(r.videoPath, r.seekPath, stream);
                QCOMPARE(frames.size(), 75);
                for (int i = 0; i < frames.size(); ++i) {
                    const FrameMarker m = readFrameMarker(frames[i]);
                    QVERIFY(m.found);
                    QCOMPARE(m.frameIndex, i);
                    // The marker drawn into picture i carries the time of day of frame i, 40 ms
                    // apart.
                    QCOMPARE(m.msOfDay(), r.startMs + i * 40);
                    QCOMPARE(m.cameraId, 1);
                }
            }
        }
    }

    // B-frames as a recorder stores them: packets in decode order, each line with its own
    // picture's time, so the times step back inside a group; every group still starts with a
    // key frame, and decoding the data file straight gives every frame once, each picture
    // shown where the frame order puts the line it came from.
    void bFramesInDecodeOrder_data()
    {
        // Each row sets the codec and how many B-frames the generator puts between reference
        // frames.
        QTest::addColumn<QString>("codec");
        QTest::addColumn<int>("bframes");
        QTest::newRow("h264, 2") << "h264" << 2;
        QTest::newRow("h265, 2") << "h265" << 2;
        QTest::newRow("h264, 3") << "h264" << 3;
        QTest::newRow("h265, 1") << "h265" << 1;
    }
    void bFramesInDecodeOrder()
    {
        QFETCH(QString, codec);
        QFETCH(int, bframes);
        // With 2-second files there are 50 frames, so a group length of 10 gives five groups per
        // recording.
        const int gop = 10;
        const GeneratedExport ex = gen.generate({"--codec", codec, "--bframes", QString::number(bframes), "--gop",
                                                 QString::number(gop), "--minutes", "2", "--file-seconds", "2",
                                                 "--size", "320x180", "--seed", "4"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        QCOMPARE(ex.bframes, bframes);
        QCOMPARE(ex.cameras[0].recordings.size(), 2);
        for (const GeneratedRecording& r : ex.cameras[0].recordings) {
            QCOMPARE(r.frames, 50);
            const QList<SeekLine> lines = zrtoolstest::readSeek(r.seekPath);
            QCOMPARE(lines.size(), 50);
            // Checks the lines group by group, where line g is the key frame of group g / gop.
            for (int g = 0; g < lines.size(); g += gop) {
                int stepsBack = 0;
                // One key frame a group, first; its lines hold exactly the group's times.
                QList<qint64> group;
                for (int i = g; i < g + gop; ++i) {
                    QCOMPARE(lines[i].key, i == g);
                    // The line's time is kept as an offset from the recording start in ms, so
                    // frame n of display order sits at n·40.
                    group << stampMs(lines[i].stamp) - r.startMs;
                    // Counts each point where a line's time is earlier than the line before it,
                    // which is where a B-frame follows its later reference.
                    if (i > g && group.last() < group[group.size() - 2])
                        ++stepsBack;
                }
                QCOMPARE(group.first(), qint64(g * 40));
                // After sorting, the times must be exactly (g..g+9)·40, so each frame of the group
                // appears once, with no gap or duplicate.
                std::sort(group.begin(), group.end());
                for (int j = 0; j < gop; ++j)
                    QCOMPARE(group[j], qint64((g + j) * 40));
                // B-frames come after the reference shown after them.
                QVERIFY2(stepsBack > 0, qPrintable(QStringLiteral("group at line %1").arg(g)));
            }
            // ffprobe names the raw H.265 demuxer hevc; the h264 name is the same for both.
            const QString format = codec == QLatin1String("h265") ? QStringLiteral("hevc") : codec;
            const QList<ProbedPacket> probed = probe(format, r.videoPath);
            QCOMPARE(probed.size(), lines.size());
            for (int i = 0; i < lines.size(); ++i)
                QCOMPARE(probed[i].key, lines[i].key);

            QFile seek(r.seekPath);
            QVERIFY(seek.open(QIODevice::ReadOnly));
            // Parses the same seek table through the production parser, so FrameOrder::shown_at
            // below works on the table the player would use.
            const QList<ZRFrame> table = ZRSeekTable::parse_text(seek.readAll(), QStringLiteral("video"), r.videoPath);
            QCOMPARE(table.size(), lines.size());
            QList<int> from;
            // `from` receives, for each decoded picture, the index of the seek line whose packet
            // produced it.
            const QList<QImage> pictures = zrtoolstest::decodeStream(r.videoPath, r.seekPath, "video1", 1000000, &from);
            QCOMPARE(pictures.size(), 50);
            QCOMPARE(from.size(), 50);
            for (int p = 0; p < pictures.size(); ++p) {
                const FrameMarker m = readFrameMarker(pictures[p]);
                QVERIFY(m.found);
                // In time order, every frame once, from the line the frame order shows here, which
                // carries the picture's own time.
                QCOMPARE(m.frameIndex, p);
                // The picture shown at position p must come from the line that
                // FrameOrder::shown_at picks for p.
                QCOMPARE(from[p], FrameOrder::shown_at(table, p));
                // That line's stamp must equal the picture's own time, so decode-order lines carry
                // display times.
                QCOMPARE(qint64(m.msOfDay()), stampMs(lines[from[p]].stamp));
            }
        }
    }

    void audioFilesAreAacPackets()
    {
        const GeneratedExport ex = gen.generate({"--audio", "--file-seconds", "5", "--size", "160x90", "--seed", "2"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        const GeneratedRecording& r = ex.cameras[0].recordings[0];
        QVERIFY(QFile::exists(r.audioPath));
        const QList<SeekLine> lines = zrtoolstest::readSeek(r.audioSeekPath);
        // 5 s at 16 kHz with 1024 samples per AAC packet gives 80000 / 1024 = 78 packets in
        // integer division, and they are 64 ms apart.
        QCOMPARE(lines.size(), r.audioPackets);
        QCOMPARE(lines.size(), 5 * 16000 / 1024);
        const QList<ProbedPacket> probed = probe(QStringLiteral("aac"), r.audioPath);
        QCOMPARE(probed.size(), lines.size());
        qint64 sum = 0;
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(lines[i].stream, QStringLiteral("audio1"));
            QCOMPARE(lines[i].codec, QStringLiteral("aac"));
            QCOMPARE(probed[i].size, lines[i].size);
            QCOMPARE(stampMs(lines[i].stamp), qint64(r.startMs + i * 64));
            sum += lines[i].size;
        }
        // The audio data file holds only the packets, back to back.
        QCOMPARE(sum, QFileInfo(r.audioPath).size());

        // Decoded in order, packet k sounds at 300 + 30 * (k % 100) Hz (packet 0 is the priming).
        QProcess ff;
        // Decodes the ADTS stream to mono 16 kHz signed 16-bit little-endian PCM on standard
        // output.
        ff.start(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "aac", "-i", r.audioPath, "-f", "s16le", "-ac", "1",
                                            "-ar", "16000", "-"});
        QVERIFY(ff.waitForFinished(120000));
        const QByteArray pcm = ff.readAllStandardOutput();
        // Each packet decodes to 1024 samples of 2 bytes, so packet k occupies PCM bytes k·2048 to
        // k·2048+2047.
        QVERIFY(pcm.size() >= lines.size() * 1024 * 2);
        for (int k = 1; k < lines.size(); ++k) {
            const double hz = toneHz(pcm.mid(k * 2048, 2048), 1, 16000);
            const double want = 300.0 + 30.0 * (k % 100);
            // The measured tone must be within 6 Hz of the packet's tone. For example, packet 10
            // should sound at 300 + 300 = 600 Hz.
            QVERIFY2(std::abs(hz - want) < 6.0, qPrintable(QStringLiteral("packet %1: %2 Hz, want %3").arg(k).arg(hz).arg(want)));
        }
    }

    void recordingsFollowTheClock()
    {
        // Two cameras numbered from 7 give ids 7 and 8. Starting at 23:50 and skipping minutes 1
        // and 2 of the four leaves 23:50 and 23:53 on each of the two days, which is four
        // recordings per camera.
        const GeneratedExport ex = gen.generate({"--cameras", "2", "--first-camera", "7", "--days", "2", "--first-day",
                                                 "2025-12-31", "--minutes", "4", "--skip", "1,2", "--start",
                                                 "23:50:00", "--file-seconds", "1", "--size", "64x36", "--fps", "10"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        QCOMPARE(ex.days, (QStringList{"2025-12-31", "2026-01-01"}));
        QCOMPARE(ex.cameras.size(), 2);
        const GeneratedCamera& c = ex.cameras[1];
        QCOMPARE(c.id, 8);
        QCOMPARE(c.recordings.size(), 4);
        const QList<GeneratedRecording> day2 = c.recordingsOf(QStringLiteral("2026-01-01"));
        QCOMPARE(day2.size(), 2);
        // Data files are named <camera>_<yyyyMMdd>_<HHmmss>.zrvideo.
        QCOMPARE(QFileInfo(day2[0].videoPath).fileName(), QStringLiteral("8_20260101_235000.zrvideo"));
        QCOMPARE(QFileInfo(day2[1].videoPath).fileName(), QStringLiteral("8_20260101_235300.zrvideo"));
        QCOMPARE(day2[1].start, QDateTime(QDate(2026, 1, 1), QTime(23, 53, 0)));
        QCOMPARE(day2[1].frames, 10);
        const QList<SeekLine> lines = zrtoolstest::readSeek(day2[1].seekPath);
        // At 10 fps, a 1-second file has 10 frames, and the last one is 900 ms after 23:53:00.
        QCOMPARE(lines.last().stamp, QStringLiteral("20260101235300900"));
        // Each day gets a folder, and each camera a folder below it with the id padded to six
        // digits.
        QVERIFY(day2[1].dir.endsWith(QStringLiteral("/2026-01-01/cam000008")));
    }

    // Sensor noise makes every picture differ and the stream larger, the markers still read,
    // and the same seed writes the same bytes.
    void noiseKeepsMarkers()
    {
        // The three runs share size, length and seed, so noise is the only difference.
        const QStringList args{"--file-seconds", "2", "--size", "320x180", "--seed", "9"};
        const GeneratedExport plain = gen.generate(args);
        const GeneratedExport noisy = gen.generate(args + QStringList{"--noise", "8"});
        const GeneratedExport again = gen.generate(args + QStringList{"--noise", "8"});
        QVERIFY2(plain.ok && noisy.ok && again.ok, qPrintable(plain.error + noisy.error + again.error));
        const GeneratedRecording& a = plain.cameras[0].recordings[0];
        const GeneratedRecording& b = noisy.cameras[0].recordings[0];
        // Noise must make the file more than a quarter larger. For example, a 40000-byte plain
        // file requires a noisy one above 50000.
        QVERIFY2(QFileInfo(b.videoPath).size() > QFileInfo(a.videoPath).size() * 5 / 4,
                 qPrintable(QString("%1 vs %2").arg(QFileInfo(b.videoPath).size()).arg(QFileInfo(a.videoPath).size())));
        QFile x(b.videoPath), y(again.cameras[0].recordings[0].videoPath);
        QVERIFY(x.open(QIODevice::ReadOnly) && y.open(QIODevice::ReadOnly));
        // Two noisy runs with the same seed must give byte-identical data files.
        QCOMPARE(x.readAll(), y.readAll());
        const QList<QImage> pictures = zrtoolstest::decodeStream(b.videoPath, b.seekPath, "video1");
        // 2 s at 25 fps gives 50 pictures; the first, middle and last markers are sampled.
        QCOMPARE(pictures.size(), 50);
        for (int i : {0, 25, 49}) {
            const FrameMarker m = readFrameMarker(pictures[i]);
            QVERIFY(m.found);
            QCOMPARE(m.frameIndex, i);
        }
    }

    // A camera-like stream: the bit rate asked for (over a one-second buffer) whatever the noise,
    // the preset said in the summary, and pictures that still carry their markers. A preset or a
    // rate the encoders do not know is refused.
    void cameraLikeRate()
    {
        const GeneratedExport ex = gen.generate({"--file-seconds", "4", "--size", "320x180", "--seed", "9", "--noise",
                                                 "12", "--preset", "veryfast", "--bitrate", "600"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        QCOMPARE(ex.json.value("preset").toString(), QStringLiteral("veryfast"));
        QCOMPARE(ex.json.value("bitrate").toInt(), 600);
        const GeneratedRecording& r = ex.cameras[0].recordings[0];
        // Average rate over the 4-second file in kbit/s; for example, 300000 bytes × 8 / 1000 / 4
        // = 600.
        const double kbps = QFileInfo(r.videoPath).size() * 8.0 / 1000.0 / 4.0;
        // Accepts 420 to 750 kbit/s around the 600 asked for.
        QVERIFY2(kbps > 600 * 0.7 && kbps < 600 * 1.25, qPrintable(QString("%1 kbit/s").arg(kbps)));
        const QList<QImage> pictures = zrtoolstest::decodeStream(r.videoPath, r.seekPath, "video1");
        QCOMPARE(pictures.size(), 100);
        for (int i : {0, 37, 99}) {
            const FrameMarker m = readFrameMarker(pictures[i]);
            QVERIFY(m.found);
            QCOMPARE(m.frameIndex, i);
        }

        // An unknown preset, a zero rate and a non-numeric rate must each fail, with an error that
        // names the option concerned.
        for (const QStringList& bad : {QStringList{"--preset", "sluggish"}, QStringList{"--bitrate", "0"},
                                       QStringList{"--bitrate", "fast"}}) {
            const GeneratedExport refused = gen.generate(QStringList{"--file-seconds", "1", "--size", "64x36"} + bad);
            QVERIFY2(!refused.ok, qPrintable(bad.join(' ')));
            QVERIFY2(refused.error.contains(bad.first()), qPrintable(refused.error));
        }
    }

    // A camera whose codec changes during the day: the recordings from the one named on are in
    // the other codec, at the same size, and each says so in its seek table, to ffprobe and in
    // the pictures it decodes to.
    void codecChangesWithinTheDay_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("later");
        QTest::newRow("h265 then h264") << "h265" << "h264";
        QTest::newRow("h264 then h265") << "h264" << "h265";
    }
    void codecChangesWithinTheDay()
    {
        QFETCH(QString, codec);
        QFETCH(QString, later);
        // "2:" + later switches the codec from recording index 2 on, so of the three 1-minute
        // recordings, 0 and 1 keep the first codec.
        const GeneratedExport ex = gen.generate({"--codec", codec, "--codec-from", "2:" + later, "--minutes", "3",
                                                 "--file-seconds", "1", "--size", "704x576", "--seed", "3"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        const QList<GeneratedRecording>& recordings = ex.cameras[0].recordings;
        QCOMPARE(recordings.size(), 3);
        for (int i = 0; i < recordings.size(); ++i) {
            const GeneratedRecording& r = recordings[i];
            const QString expected = i < 2 ? codec : later;
            QCOMPARE(r.codec, expected);
            QCOMPARE(QSize(r.width, r.height), QSize(704, 576));
            const QList<SeekLine> lines = zrtoolstest::readSeek(r.seekPath);
            // A 1-second file at 25 fps gives 25 lines, packets and pictures.
            QCOMPARE(lines.size(), 25);
            for (const SeekLine& l : lines)
                QCOMPARE(l.codec, "frame/" + expected);
            const QString format = expected == "h265" ? "hevc" : "h264";
            QCOMPARE(probe(format, r.videoPath).size(), 25);
            const QList<QImage> pictures = zrtoolstest::decodeStream(r.videoPath, r.seekPath, "video1");
            QCOMPARE(pictures.size(), 25);
            const FrameMarker m = readFrameMarker(pictures.last());
            QVERIFY(m.found);
            QCOMPARE(m.frameIndex, 24);
            QCOMPARE(m.msOfDay(), r.startMs + 24 * 40);
        }
        // A codec the generator does not know must be refused, and the error must name the option.
        const GeneratedExport refused = gen.generate({"--codec-from", "1:vp9"});
        QVERIFY(!refused.ok);
        QVERIFY2(refused.error.contains("--codec-from"), qPrintable(refused.error));
    }

    // H.265 in wavefronts when asked (what decoders spread over threads row by row), one slice a
    // picture otherwise; both decode to the frames they say.
    void wavefronts_data()
    {
        QTest::addColumn<bool>("wpp");
        QTest::newRow("one slice a picture") << false;
        QTest::newRow("wavefronts") << true;
    }
    void wavefronts()
    {
        QFETCH(bool, wpp);
        QStringList args{"--file-seconds", "1", "--size", "320x180", "--codec", "h265"};
        if (wpp)
            args << "--wpp";
        const GeneratedExport ex = gen.generate(args);
        QVERIFY2(ex.ok, qPrintable(ex.error));
        const GeneratedRecording& r = ex.cameras[0].recordings[0];
        QProcess p;
        // Copies the stream without decoding it, through the trace_headers bitstream filter, which
        // logs every parsed header field to standard error at trace level; the output itself is
        // discarded.
        p.start(QStringLiteral("ffmpeg"), {"-v", "trace", "-f", "hevc", "-i", r.videoPath, "-c", "copy", "-bsf:v",
                                           "trace_headers", "-f", "null", "-"});
        QVERIFY(p.waitForFinished(120000));
        const QByteArray trace = p.readAllStandardError();
        // entropy_coding_sync_enabled_flag is the picture-parameter-set field that turns wavefront
        // parallel processing on in H.265.
        const int at = trace.indexOf("entropy_coding_sync_enabled_flag");
        QVERIFY(at >= 0);
        // simplified() collapses the padding in the trace line, so the check only depends on its
        // ending "= 0" or "= 1".
        const QByteArray line = trace.mid(at, trace.indexOf('\n', at) - at).simplified();
        QVERIFY2(line.endsWith(wpp ? "= 1" : "= 0"), line.constData());
        const QList<QImage> pictures = zrtoolstest::decodeStream(r.videoPath, r.seekPath, "video1");
        QCOMPARE(pictures.size(), 25);
        const FrameMarker m = readFrameMarker(pictures.last());
        QVERIFY(m.found);
        QCOMPARE(m.frameIndex, 24);
    }
};

ZR_TEST_MAIN_GUI(TestGeneratedMedia)
#include "tst_generated_media.moc"
