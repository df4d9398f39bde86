//! labels: unit
// The recording file reader: its window, stream choice, line pieces, frame rate, the queue's
// back-pressure and stop, byte-buffer mode, and recordings that cannot be read in the middle
// of a range or told in the log once.
#include "media/ZRAudioVideoFileReader.h"
#include "tests/media/EncodedClip.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

extern "C" {
#include <libavutil/frame.h>
}

using namespace zrtest;

namespace {

// Day prefix of eight characters put before each "HHmmsszzz" stamp, so a full stamp has 17
// characters; stampsOf strips it again with mid(8).
const QString kDay = QStringLiteral("20260310");

// One row of the seek table to write; the picture bytes come from the encoder, so only the stamp,
// stream name and trailing text are chosen per row.
struct Line
{
    QString stamp;   // "HHmmsszzz" of the day, or a full text when it has 17 characters
    QString stream = QStringLiteral("video1");
    QString extra;   // appended after the size field

    // With the defaults, Line{"120000000"} is a video1 row with nothing appended, the form most
    // tests use.
    Line(QString s, QString st = QStringLiteral("video1"), QString e = {})
        : stamp(std::move(s)), stream(std::move(st)), extra(std::move(e))
    {
    }
};

// Writes <camera>_<day>_<HHmmss>.zrvideo/.zrseek with one encoded picture per line (picture i
// has the uniform luma clipLuma(i)); returns the data file's path.
QString writeRecording(const QString& dir, const QString& startHHmmss, const QList<Line>& lines,
                       const char* encoder = "libx264", const QString& codecText = QStringLiteral("frame/h264"),
                       int gop = 1, int camera = 3)
{
    // One packet per row is asked for; if the encoder yields a different count, the check below
    // gives up and an empty path is returned.
    const QList<EncodedPacket> packets = encodeClip(encoder, 160, 120, int(lines.size()), gop);
    // Name is <camera>_<day>_<start>, e.g. "3_<day>_120000"; the default camera 3 is why the tests
    // expect "CAMERA 3" as the camera name and overlay.
    const QString base = QDir(dir).filePath(QStringLiteral("%1_%2_%3").arg(camera).arg(kDay, startHHmmss));
    QFile data(base + ".zrvideo");
    QFile seek(base + ".zrseek");
    // On failure the empty path is returned without removing files already created.
    if (!data.open(QIODevice::WriteOnly) || !seek.open(QIODevice::WriteOnly) || packets.size() != lines.size())
        return QString();
    // Pictures are written back to back, so a picture's offset in the data file is the sum of the
    // sizes before it, whatever the row's stream.
    for (int i = 0; i < lines.size(); ++i) {
        data.write(packets[i].data);
        // A 17-character stamp is taken whole; a 9-character one gets the day prefix.
        const QString stamp = lines[i].stamp.size() == 17 ? lines[i].stamp : kDay + lines[i].stamp;
        // Row layout is stamp:stream:codec:160x120:key:size followed directly by extra, e.g.
        // "<day>120000000:video1:frame/h264:160x120:1:<size>"; extra gets no separator of its own.
        seek.write(QStringLiteral("%1:%2:%3:160x120:%4:%5%6\n")
                       .arg(stamp, lines[i].stream, codecText)
                       .arg(packets[i].key ? 1 : 0)
                       .arg(packets[i].data.size())
                       .arg(lines[i].extra)
                       .toUtf8());
    }
    return base + ".zrvideo";
}

// Builds count video1 rows spaced intervalMs apart, e.g. start 12:00:00, count 3, 40 ms gives
// 120000000, 120000040, 120000080.
QList<Line> evenLines(const QTime& start, int count, int intervalMs)
{
    QList<Line> out;
    for (int i = 0; i < count; ++i)
        out << Line{start.addMSecs(i * intervalMs).toString("HHmmsszzz")};
    return out;
}

// Keeps only HHmmsszzz of each frame so expectations can be written without the day.
QStringList stampsOf(const QList<ZRFrame>& frames)
{
    QStringList out;
    for (const ZRFrame& f : frames)
        out << f.get_timestamp().mid(8);
    return out;
}

// Pops everything queued; returns the records (owned by the caller).
QList<DecodedFrame*> drain(DecodedFrameQueue& q)
{
    QList<DecodedFrame*> out;
    // The loop ends at the first null returned by take().
    while (DecodedFrame* f = q.take())
        out << f;
    return out;
}

int lumaOf(const DecodedFrame* f)
{
    // Samples row 60, column 80, the centre of the 160x120 picture; one sample is enough because
    // each picture's luma is uniform, and linesize is used because rows may be padded.
    return f->get_frame()->data[0][f->get_frame()->linesize[0] * 60 + 80];
}

} // namespace

class TestFileReader : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;

    // Each call makes a new r1, r2, ... folder under the temporary directory, so recordings of
    // different tests and data rows never share a folder; the static counter carries across rows.
    QString freshDir()
    {
        static int n = 0;
        const QString d = tmp.path() + QStringLiteral("/r%1").arg(++n);
        QDir().mkpath(d);
        return d;
    }

private slots:
    void window_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("taken");
        const QStringList all{"115959960", "120000000", "120200000", "120459960", "120500000", "120500040", "120600000"};
        // mid(1, 4) is 120000000 through 120500000: 115959960 is before the start, and 120500000
        // is the first at or after 120500, so 120500040 and 120600000 are left out.
        QTest::newRow("12:00 to 12:05") << "120000" << "120500" << all.mid(1, 4);
        // An empty start or end leaves that side open, so all seven frames are taken.
        QTest::newRow("no start") << "" << "120500" << all;
        QTest::newRow("no end") << "120000" << "" << all;
        // A window with no frames leaves the count at -1 and emits error once, with -10 as its
        // first argument.
        QTest::newRow("nothing inside") << "130000" << "130500" << QStringList();
    }

    // The window takes frames from its start up to and including the first one at or after
    // its end.
    void window()
    {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QStringList, taken);
        QList<Line> lines;
        for (const char* s : {"115959960", "120000000", "120200000", "120459960", "120500000", "120500040", "120600000"})
            lines << Line{QString::fromLatin1(s)};
        const QString file = writeRecording(freshDir(), "115959", lines);
        ZRAudioVideoFileReader reader({QFileInfo(file)}, "1", start, end);
        // Before read_seek_file the reader has no table: the count is -1 and an out-of-range index
        // gives a frame with an empty stamp.
        QCOMPARE(reader.get_frame_count(), -1);
        QCOMPARE(reader.get_frame(-1).get_timestamp(), QString());
        QSignalSpy errors(&reader, &ZRAudioVideoFileReader::error);
        const QList<ZRFrame> frames = reader.read_seek_file({QFileInfo(file)}, "1", start, end, false);
        QCOMPARE(stampsOf(frames), taken);
        QCOMPARE(reader.get_frame_count(), taken.isEmpty() ? -1 : int(taken.size()));
        QCOMPARE(errors.count(), taken.isEmpty() ? 1 : 0);
        if (!taken.isEmpty()) {
            QCOMPARE(errors.count(), 0);
            // No camera names were set, so the name is built from the camera number in the file
            // name.
            QCOMPARE(frames.first().get_camera_name(), QString("CAMERA 3"));
            QCOMPARE(frames.first().get_codec(), QString("frame/h264"));
            QCOMPARE(frames.first().get_data_file(), file);
        } else {
            QCOMPARE(errors.first().first().toInt(), -10);
        }
    }

    // An absent stream id is replaced by the first one present; an id is matched by
    // containment, so 1 also takes 11 and 21.
    void streamChoice()
    {
        QList<Line> lines;
        for (const char* s : {"video2", "video11", "video1", "video21", "video2"})
            lines << Line{QTime(12, 0, int(lines.size())).toString("HHmmsszzz"), QString::fromLatin1(s)};
        const QString file = writeRecording(freshDir(), "120000", lines);
        {
            LogCatcher logs;
            // Stream 7 is absent, so the reader switches to 2, which by containment takes video2
            // (rows 0 and 4) and video21 (row 3), giving seconds 0, 3 and 4.
            ZRAudioVideoFileReader reader({QFileInfo(file)}, "7", "", "");
            // The name given for camera 3 replaces the default "CAMERA 3".
            reader.set_camera_names({{3, "Quai"}});
            const QList<ZRFrame> frames = reader.read_seek_file({QFileInfo(file)}, "7", "", "", false);
            QVERIFY(logs.contains("[INFO] ZRAudioVideo file reader :: Read Seek File :: ID STREAM NOT FOUND set it to 2"));
            QCOMPARE(stampsOf(frames), (QStringList{"120000000", "120003000", "120004000"}));
            QCOMPARE(frames.first().get_camera_name(), QString("Quai"));
        }
        ZRAudioVideoFileReader reader({QFileInfo(file)}, "1", "", "");
        // Stream 1 takes video11, video1 and video21, rows 1 to 3.
        const QList<ZRFrame> frames = reader.read_seek_file({QFileInfo(file)}, "1", "", "", false);
        QCOMPARE(stampsOf(frames), (QStringList{"120001000", "120002000", "120003000"}));
        // Offsets count every line of the table, whatever its stream.
        QVERIFY(frames[0].get_offset() > 0);
        QCOMPARE(frames[1].get_offset(), frames[0].get_offset() + frames[0].get_size());
    }

    // A line longer than 511 bytes is read in pieces, each parsed as a line.
    void longLineInPieces()
    {
        const QString dir = freshDir();
        const QString file = writeRecording(dir, "120000", {Line{"120000000"}, Line{"120000040"}});
        // Rewrite the table as one physical line: the first record padded to 511 bytes, the
        // second one starting right there.
        QFile seek(QString(file).replace(".zrvideo", ".zrseek"));
        QVERIFY(seek.open(QIODevice::ReadOnly));
        const QList<QByteArray> parts = seek.readAll().split('\n');
        seek.close();
        // A colon ends the first record's fields, and the 'p' padding brings it to exactly 511
        // bytes, so the second record starts where the second piece does, e.g. a 60-byte start
        // gets 451 'p's.
        QByteArray first = parts[0] + ":";
        first += QByteArray(511 - first.size(), 'p');
        const QByteArray line = first + parts[1] + "\n";
        QVERIFY(line.size() > 511);
        QVERIFY(seek.open(QIODevice::WriteOnly));
        seek.write(line);
        seek.close();
        ZRAudioVideoFileReader reader({QFileInfo(file)}, "1", "", "");
        const QList<ZRFrame> frames = reader.read_seek_file({QFileInfo(file)}, "1", "", "", false);
        QCOMPARE(stampsOf(frames), (QStringList{"120000000", "120000040"}));
    }

    // The rate comes from the first and last stamps, rounded, at least 1, 25 when it cannot be
    // told.
    void frameRate_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<double>("fps");
        // 251 stamps 40 ms apart span 10 s; 250 intervals over 10 s gives 25.
        QTest::newRow("10 s at 25") << 251 << 40 << 25.0;
        // Five stamps span only 160 ms, so the rate falls back to 25.
        QTest::newRow("under a second") << 5 << 40 << 25.0;
        // 12 stamps 100 ms apart are 11 intervals over 1.1 s, which gives 10.
        QTest::newRow("10 per second") << 12 << 100 << 10.0;
        // A single stamp has no span, so the rate is 25.
        QTest::newRow("one frame") << 1 << 40 << 25.0;
        // Two intervals over 8 s would be 0.25 per second, raised to the minimum of 1.
        QTest::newRow("slow camera") << 3 << 4000 << 1.0;
    }

    void frameRate()
    {
        QFETCH(int, count);
        QFETCH(int, intervalMs);
        QFETCH(double, fps);
        const QString file = writeRecording(freshDir(), "120000", evenLines(QTime(12, 0, 0), count, intervalMs), "mjpeg",
                                            "frame/jpeg");
        ZRAudioVideoFileReader reader({QFileInfo(file)}, "1", "", "");
        // The rate is -1 until a seek table has been read.
        QCOMPARE(reader.get_stream_fps(), -1.0);
        reader.read_seek_file({QFileInfo(file)}, "1", "", "", false);
        QCOMPARE(reader.get_stream_fps(), fps);
    }

    void frameForTime()
    {
        // Four stamps 20 ms apart: 12:00:00.960, .980, 12:00:01.000 and .020.
        const QString file = writeRecording(freshDir(), "120000", evenLines(QTime(12, 0, 0, 960), 4, 20), "mjpeg",
                                            "frame/jpeg");
        ZRAudioVideoFileReader reader({QFileInfo(file)}, "1");
        QCOMPARE(reader.get_frame_index_for_timestamp(kDay + "120001"), -1);
        reader.read_seek_file({QFileInfo(file)}, "1", "", "", false);
        // Index 2 is the first frame within second 120001, at 120001000.
        QCOMPARE(reader.get_frame_index_for_timestamp(kDay + "120001"), 2);
        QCOMPARE(reader.get_frame_index_for_timestamp(kDay + "120001500"), 2);
        // No frame falls in second 120002, and text that is not a stamp also gives -1.
        QCOMPARE(reader.get_frame_index_for_timestamp(kDay + "120002"), -1);
        QCOMPARE(reader.get_frame_index_for_timestamp("garbage"), -1);
        // Byte-buffer mode: the frame's bytes, undecoded.
        reader.buffer_mode = true;
        // In buffer mode read_frame fills reader.buffer with the frame's stored bytes, checked
        // below against a direct read at the frame's offset and size.
        QVERIFY(reader.read_frame(false, 1, "1"));
        QFile data(file);
        QVERIFY(data.open(QIODevice::ReadOnly));
        const ZRFrame f = reader.get_frame(1);
        data.seek(f.get_offset());
        QCOMPARE(reader.buffer, data.read(f.get_size()));
        // With frames 0 to 3, index 4 is one past the end and -1 is negative, so both reads fail.
        QVERIFY(!reader.read_frame(false, 4, "1"));
        QVERIFY(!reader.read_frame(false, -1, "1"));
    }

    // At most the limit waits in the queue; taking one lets the reader go on at once; a stop
    // ends the thread.
    void backPressureAndStop()
    {
        const QString file = writeRecording(freshDir(), "120000", evenLines(QTime(12, 0, 0), 80, 40));
        DecodedFrameQueue queue;
        ZRAudioVideoFileReader reader({QFileInfo(file)}, "1", "", "");
        reader.set_frame_queue(&queue);
        // The reader is expected to stop adding records once 30 are waiting.
        reader.set_max_queue_size(30);
        reader.start();
        QVERIFY(waitUntil([&] { return queue.size() >= 30; }, 60000));
        // get_queued_count counts every record handed to the queue so far, not the number still
        // waiting.
        QCOMPARE(reader.get_queued_count(), 30);
        QCOMPARE(queue.size(), size_t(30));
        // The taken record belongs to the test, hence the delete below.
        DecodedFrame* first = queue.take();
        QCOMPARE(first->get_frameid(), 0);
        QCOMPARE(QByteArray(first->get_timestamp()), (kDay + "120000000").toLatin1());
        QVERIFY(first->filled);
        QCOMPARE(first->get_drawoverlay(), QString("CAMERA 3"));
        // A tolerance of 3 allows for lossy encoding of the uniform luma.
        QVERIFY(qAbs(lumaOf(first) - clipLuma(0)) <= 3);
        delete first;
        // Taking one record frees one place, so the reader adds exactly one more: 31 handed over
        // in total while 30 wait.
        QVERIFY(waitUntil([&] { return reader.get_queued_count() == 31; }, 60000));
        QCOMPARE(queue.size(), size_t(30));
        QSignalSpy finished(&reader, &QThread::finished);
        reader.stop();
        QVERIFY(reader.wait(60000));
        // After stop and wait the count stays 31, so nothing is added once stopped.
        QCOMPARE(reader.get_queued_count(), 31);
        const QList<DecodedFrame*> left = drain(queue);
        for (int i = 0; i < left.size(); ++i) {
            // What remains is frames 1 to 30, in order, each with its own luma.
            QCOMPARE(left[i]->get_frameid(), i + 1);
            QVERIFY(qAbs(lumaOf(left[i]) - clipLuma(i + 1)) <= 3);
        }
        qDeleteAll(left);
    }

    // A recording whose seek table or data cannot be read is passed over with a log line, and
    // the rest of the range is still read.
    void unreadableFileInTheMiddle_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("no seek table") << "seek";
        QTest::newRow("no data file") << "data";
        QTest::newRow("data cut short") << "cut";
    }

    void unreadableFileInTheMiddle()
    {
        QFETCH(QString, damage);
        const QString dir = freshDir();
        // Three recordings one minute apart with 10 frames each; the middle one, b, is the one
        // damaged.
        const QString a = writeRecording(dir, "120000", evenLines(QTime(12, 0, 0), 10, 40));
        const QString b = writeRecording(dir, "120100", evenLines(QTime(12, 1, 0), 10, 40));
        const QString c = writeRecording(dir, "120200", evenLines(QTime(12, 2, 0), 10, 40));
        if (damage == "seek")
            QVERIFY(QFile::remove(QString(b).replace(".zrvideo", ".zrseek")));
        else if (damage == "data")
            QVERIFY(QFile::remove(b));
        else
            QVERIFY(QFile::resize(b, QFileInfo(b).size() / 2));
        LogCatcher logs;
        DecodedFrameQueue queue;
        // The range 11:59 to 12:03 covers all three recordings.
        ZRAudioVideoFileReader reader({QFileInfo(a), QFileInfo(b), QFileInfo(c)}, "1", "115900", "120300");
        reader.set_frame_queue(&queue);
        // A limit of 100 is above the 30 frames in total, so the reader is never held back and
        // wait can return.
        reader.set_max_queue_size(100);
        reader.start();
        QVERIFY(reader.wait(60000));
        const QList<DecodedFrame*> got = drain(queue);
        QStringList stamps;
        for (DecodedFrame* f : got)
            stamps << QString::fromLatin1(f->get_timestamp()).mid(8, 4);
        qDeleteAll(got);
        QCOMPARE(stamps.count("1200"), 10);
        QCOMPARE(stamps.count("1202"), 10);
        // For a cut file some of b's frames, though not all, are still queued.
        if (damage == "cut")
            QVERIFY(stamps.count("1201") > 0 && stamps.count("1201") < 10);
        else
            QCOMPARE(stamps.count("1201"), 0);
        // b is listed as skipped, even when part of it was read.
        QCOMPARE(reader.get_skipped_files(), QStringList{b});
        QVERIFY(logs.contains("[WARN] ZRAudioVideo file reader :: skip file :: "));
    }

    // The frames of a recording that cannot be read are told once: the first failure's own line,
    // then one line with the count, not a line for each frame tried.
    void readFailuresOfAFileAreToldOnce_data()
    {
        QTest::addColumn<bool>("removed");
        QTest::addColumn<QString>("line");
        QTest::newRow("no data file") << true << "read frame :: Error Opening Video File ";
        QTest::newRow("empty data file") << false << "read frame :: frame outside the data file ";
    }
    void readFailuresOfAFileAreToldOnce()
    {
        QFETCH(bool, removed);
        QFETCH(QString, line);
        const QString dir = freshDir();
        // Here it is the first recording, a, that is damaged; b stays whole.
        const QString a = writeRecording(dir, "120000", evenLines(QTime(12, 0, 0), 10, 40));
        const QString b = writeRecording(dir, "120100", evenLines(QTime(12, 1, 0), 10, 40));
        // Either the data file is gone or it has zero bytes, so every one of a's frames fails.
        if (removed)
            QVERIFY(QFile::remove(a));
        else
            QVERIFY(QFile::resize(a, 0));
        LogCatcher logs;
        DecodedFrameQueue queue;
        {
            ZRAudioVideoFileReader reader({QFileInfo(a), QFileInfo(b)}, "1", "115900", "120200");
            reader.set_frame_queue(&queue);
            reader.set_max_queue_size(100);
            reader.start();
            QVERIFY(reader.wait(60000));
        }
        const QList<DecodedFrame*> got = drain(queue);
        const int queued = int(got.size());
        qDeleteAll(got);
        // Only b's 10 frames arrive.
        QCOMPARE(queued, 10);
        // The line naming the first failure appears once for a, not once per frame.
        QCOMPARE(logs.count(line + a), 1);
        // Exactly one summary line counts the frames of a that failed.
        const QStringList counted = logs.texts().filter(QStringLiteral(" could not be read or decoded"));
        QCOMPARE(counted.size(), 1);
        QVERIFY2(counted[0].startsWith(QStringLiteral("[WARN] ZRAudioVideo file reader :: read frame :: "))
                     && counted[0].contains(QStringLiteral(" frames of ") + a),
                 qPrintable(counted[0]));
    }

    // A frame that does not decode queues nothing: no record carries its frame id.
    void undecodableFrameLeavesAGap()
    {
        const QString dir = freshDir();
        const QString file = writeRecording(dir, "120000", evenLines(QTime(12, 0, 0), 6, 40), "mjpeg", "frame/jpeg");
        // Frame 3's bytes become garbage of the same size.
        ZRAudioVideoFileReader probe({QFileInfo(file)}, "1");
        probe.read_seek_file({QFileInfo(file)}, "1", "", "", false);
        const ZRFrame f3 = probe.get_frame(3);
        QFile data(file);
        QVERIFY(data.open(QIODevice::ReadWrite));
        data.seek(f3.get_offset());
        // Overwriting with the same number of bytes keeps every other frame's offset valid.
        data.write(QByteArray(f3.get_size(), '\x55'));
        data.close();

        DecodedFrameQueue queue;
        ZRAudioVideoFileReader reader({QFileInfo(file)}, "1", "", "");
        reader.set_frame_queue(&queue);
        reader.set_max_queue_size(30);
        reader.start();
        QVERIFY(reader.wait(60000));
        const QList<DecodedFrame*> got = drain(queue);
        QList<int> ids;
        for (DecodedFrame* f : got)
            ids << f->get_frameid();
        qDeleteAll(got);
        // Id 3 is missing, and the frames after it keep their own ids rather than moving up.
        QCOMPARE(ids, (QList<int>{0, 1, 2, 4, 5}));
    }
};

ZR_TEST_MAIN_CORE(TestFileReader)
#include "tst_file_reader.moc"
