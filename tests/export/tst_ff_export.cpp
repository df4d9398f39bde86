//! labels: unit slow
// The export thread end to end on generated recordings: every format read back with ffprobe
// and by its frame markers, key-frame start, file boundaries, a resolution change, stop, and
// the failures (unknown codec, missing folder, empty range, damaged files in the range).
#include "export/ff_export.h"
#include "media/ZRSeekTable.h"
#include "tests/export/ExportedVideo.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QSemaphore>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

using namespace zrtest;

namespace {

QFileInfoList filesOf(const GeneratedCamera& cam)
{
    QFileInfoList out;
    for (const GeneratedRecording& r : cam.recordings)
        out << QFileInfo(r.videoPath);
    return out;
}

// The stamp "yyyyMMddHHmmsszzz" of a time of the generated day.
QString stampAt(const GeneratedExport& e, const QString& hhmmss, int ms = 0)
{
    const QString day = e.days.first();
    const QTime t = QTime::fromString(hhmmss, "HHmmss").addMSecs(ms);
    return QString(day).remove('-') + t.toString("HHmmsszzz");
}

struct Run
{
    QStringList errors;
    int endings = 0;
    QStringList skipped;
    QStringList missing;
    QStringList unreadable;
    int encoded = 0;
    bool finished = false;
    QString firstStamp;
    QString endArgument;
    int lastProgress = -1;
};

// Runs one export to its end and records what it said.
Run runExport(ff_export& ex, int timeoutMs = 240000)
{
    Run r;
    QObject::connect(&ex, &ff_export::error, [&](int c) { r.errors << QString::number(c); });
    QObject::connect(&ex, &ff_export::endingsignal, [&] { ++r.endings; });
    QObject::connect(&ex, &ff_export::files_skipped, [&](const QStringList& f) { r.skipped = f; });
    QObject::connect(&ex, &ff_export::missing_times, [&](const QStringList& l) { r.missing = l; });
    QObject::connect(&ex, &ff_export::unreadable_range, [&](const QStringList& f) { r.unreadable = f; });
    QObject::connect(&ex, &ff_export::frame_downloaded_encoded, [&](const QString& stamp, const QString& end) {
        if (++r.encoded == 1)
            r.firstStamp = stamp;
        r.endArgument = end;
    });
    QObject::connect(&ex, &ff_export::valueChanged, [&](int v) { r.lastProgress = v; });
    ex.start();
    r.finished = waitUntil([&] { return ex.isFinished(); }, timeoutMs);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return r;
}

void setUp(ff_export& ex, const GeneratedCamera& cam, const QString& start, const QString& end, const QString& out,
           const QString& codec, bool overlay = false, const QString& size = QStringLiteral("normal"))
{
    ex.set_files(filesOf(cam));
    ex.set_start_time(start);
    ex.set_end_time(end);
    ex.set_camera_names({{cam.id, QStringLiteral("Entrée Nord")}});
    ex.set_stream_id(QStringLiteral("1"));
    ex.set_encoder_parameters(out, codec, 2048, -1, -1, overlay, size);
    // The export dialog holds the name with an empty file before the export starts: what is
    // checked below as "no file" must hold with it.
    QFile reserved(out);
    if (!QFileInfo::exists(out))
        reserved.open(QIODevice::NewOnly);
}

} // namespace

class TestFfExport : public QObject
{
    Q_OBJECT

    ExportGenerator gen;
    GeneratedExport main; // 10:14:00 - 10:16:00, key frame every 2 s
    QString outDir;

private slots:
    void initTestCase()
    {
        main = gen.generate({"--start", "10:14:00", "--minutes", "2", "--gop", "50", "--seed", "21"});
        QVERIFY2(main.ok, qPrintable(main.error));
        outDir = gen.tempPath() + "/out";
        QVERIFY(QDir().mkpath(outDir));
    }

    // Each format: codec, pixel format, container, frame count and duration from ffprobe,
    // and the markers of the first, a middle and the last picture.
    void formats_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("probeCodec");
        QTest::addColumn<QString>("pixFmt");
        QTest::addColumn<QString>("container");
        QTest::addColumn<int>("frames");
        QTest::newRow("h264 mp4") << "libx264" << "a.mp4" << "101510" << "h264" << "yuv420p" << "mp4" << 251;
        QTest::newRow("h265 mp4") << "hevc" << "b.mp4" << "101510" << "hevc" << "yuv420p" << "mp4" << 251;
        QTest::newRow("mjpeg avi") << "mjpeg" << "c.avi" << "101510" << "mjpeg" << "yuvj420p" << "avi" << 251;
        // VP9 is slow to encode: a shorter range keeps the test quick.
        QTest::newRow("vp9 webm") << "vp9" << "d.webm" << "101504" << "vp9" << "yuv420p" << "webm" << 101;
    }

    void formats()
    {
        QFETCH(QString, codec);
        QFETCH(QString, file);
        QFETCH(QString, end);
        QFETCH(QString, probeCodec);
        QFETCH(QString, pixFmt);
        QFETCH(QString, container);
        QFETCH(int, frames);
        const QString out = outDir + "/" + file;
        ff_export ex;
        setUp(ex, main.cameras[0], "101500", end, out, codec);
        const Run r = runExport(ex);
        QVERIFY(r.finished);
        QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(',')));
        QCOMPARE(r.endings, 1);
        QCOMPARE(r.encoded, frames);
        QVERIFY(r.skipped.isEmpty());
        // Progress: 100 per frame over the frames of the seek table being read (here the
        // range's frames of one file), so 100 at the end.
        QCOMPARE(r.firstStamp, stampAt(main, "101500"));
        QCOMPARE(r.endArgument, end);
        QCOMPARE(r.lastProgress, 100);

        const ProbedVideo v = probeVideo(out);
        QVERIFY2(v.ok, qPrintable(v.error));
        QCOMPARE(v.codec, probeCodec);
        QCOMPARE(v.pixFmt, pixFmt);
        QVERIFY2(v.format.contains(container), qPrintable(v.format));
        QCOMPARE(v.frames, frames);
        QVERIFY2(qAbs(v.duration - frames / 25.0) < 0.0015, qPrintable(QString::number(v.duration)));
        QCOMPARE(QSize(v.width, v.height), QSize(640, 360));

        const QList<QImage> pictures = decodeLuma(out);
        QCOMPARE(pictures.size(), frames);
        for (int i : {0, frames / 2, frames - 1}) {
            const FrameMarker m = markerOf(pictures[i]);
            QVERIFY2(m.found, qPrintable(QString("no marker in picture %1").arg(i)));
            QCOMPARE(m.stamp(), stampAt(main, "101500", i * 40));
        }
    }

    // Names of other callers: "H264" and "h265" map to the encoders' names.
    void codecNamesOfOtherCallers()
    {
        for (const auto& [name, probed] : {std::pair<QString, QString>{"H264", "h264"}, {"h265", "hevc"}}) {
            const QString out = outDir + "/name-" + name + ".mp4";
            ff_export ex;
            setUp(ex, main.cameras[0], "101500", "101501", out, name);
            const Run r = runExport(ex);
            QVERIFY2(r.errors.isEmpty(), qPrintable(name));
            QCOMPARE(probeVideo(out).codec, probed);
        }
    }

    // Starts at the first key frame of the range; across a file boundary no picture is
    // missing or repeated.
    void keyFrameStartAndFileBoundary()
    {
        const QString out = outDir + "/boundary.mp4";
        ff_export ex;
        // Key frames every 2 s from 10:14:00: 10:14:57 is not one, 10:14:58 is.
        setUp(ex, main.cameras[0], "101457", "101502", out, "libx264");
        const Run r = runExport(ex);
        QVERIFY(r.finished);
        QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(',')));
        const QList<QImage> pictures = decodeLuma(out);
        QCOMPARE(pictures.size(), 101); // 10:14:58.000 to 10:15:02.000
        for (int i = 0; i < pictures.size(); ++i) {
            const FrameMarker m = markerOf(pictures[i]);
            QVERIFY2(m.found, qPrintable(QString::number(i)));
            QCOMPARE(m.stamp(), stampAt(main, "101458", i * 40));
            // The index in its recording file: 1450.. in the first, 0.. in the second.
            QCOMPARE(m.frameIndex, i < 50 ? 1450 + i : i - 50);
        }
    }

    // Each coding is decoded with the machine's cores in its own way (H.264 in frame threads,
    // H.265 in wavefronts in slice threads, other H.265 in groups side by side): the export of a
    // window from inside a group across a file boundary holds every frame from the first key
    // frame on, once, in order.
    void eachCodingAcrossAFileBoundary_data()
    {
        QTest::addColumn<QStringList>("coding");
        QTest::newRow("h264") << QStringList{"--codec", "h264"};
        QTest::newRow("h265 wavefronts") << QStringList{"--codec", "h265", "--wpp"};
        QTest::newRow("h265") << QStringList{"--codec", "h265"};
    }
    void eachCodingAcrossAFileBoundary()
    {
        QFETCH(QStringList, coding);
        // 08:00:00 - 08:00:03 and 08:01:00 - 08:01:03, a key frame every 10 frames.
        const GeneratedExport e = gen.generate(coding + QStringList{"--size", "192x108", "--minutes", "2", "--file-seconds",
                                                                    "3", "--gop", "10", "--seed", "24"});
        QVERIFY2(e.ok, qPrintable(e.error));
        const QString out = outDir + "/coding-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".mp4";
        ff_export ex;
        setUp(ex, e.cameras[0], "080001", "080102", out, "libx264");
        const Run r = runExport(ex);
        QVERIFY(r.finished);
        QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(',')));
        QCOMPARE(r.endings, 1);
        // 08:00:01.200 (frame 30, the first key frame of the range) to 08:00:02.960, then
        // 08:01:00.000 to 08:01:02.000.
        const int frames = 45 + 51;
        QCOMPARE(r.encoded, frames);
        const ProbedVideo v = probeVideo(out);
        QVERIFY2(v.ok, qPrintable(v.error));
        QCOMPARE(v.frames, frames);
        const QList<QImage> pictures = decodeLuma(out);
        QCOMPARE(pictures.size(), frames);
        for (int i = 0; i < frames; ++i) {
            const FrameMarker m = markerOf(pictures[i]);
            QVERIFY2(m.found, qPrintable(QString::number(i)));
            QCOMPARE(m.stamp(), i < 45 ? stampAt(e, "080001", 200 + i * 40) : stampAt(e, "080100", (i - 45) * 40));
            QCOMPARE(m.frameIndex, i < 45 ? 30 + i : i - 45);
        }
    }

    void bFramesAcrossAFileBoundary_data()
    {
        QTest::addColumn<QStringList>("coding");
        QTest::addColumn<bool>("truncated");
        for (const auto& [name, coding] : {std::pair{"h264", QStringList{"--codec", "h264"}},
                                           std::pair{"h265 wavefronts", QStringList{"--codec", "h265", "--wpp"}},
                                           std::pair{"h265", QStringList{"--codec", "h265"}}}) {
            QTest::addRow("%s", name) << coding << false;
            QTest::addRow("%s, the second data file cut short", name) << coding << true;
        }
    }

    // Recordings whose codec reorders pictures (B-frames), listed in decode order with each
    // picture's own time: the export of a window from inside a group across a file boundary holds
    // every picture from the first key frame on whose bytes are there, once, in time order, each
    // with its own frame's marker; a file cut short lacks its pictures from the first one lost in
    // time.
    void bFramesAcrossAFileBoundary()
    {
        QFETCH(QStringList, coding);
        QFETCH(bool, truncated);
        QStringList args = coding + QStringList{"--bframes", "2", "--size", "192x108", "--minutes", "2",
                                                "--file-seconds", "3", "--gop", "10", "--seed", "25"};
        if (truncated)
            args << "--fault" << "cut-at-frame";
        const GeneratedExport e = gen.generate(args);
        QVERIFY2(e.ok, qPrintable(e.error));
        const QString start = "080001", end = "080102";
        // What the window holds: by file, from its first key frame in the window on, what is in
        // the data file, in time order.
        QStringList expected;
        QString lostFrom;
        for (const GeneratedRecording& rec : e.cameras[0].recordings) {
            QFile seek(rec.seekPath);
            QVERIFY(seek.open(QIODevice::ReadOnly));
            // Every line, then those whose bytes are in the data file.
            const QList<ZRFrame> all = ZRSeekTable::parse_text(seek.readAll(), "video", rec.videoPath);
            QList<ZRFrame> frames = all;
            const qsizetype listed = frames.size();
            ZRSeekTable::drop_frames_past_end(&frames, rec.videoPath);
            QCOMPARE(frames.size() < listed, truncated && rec.faultTarget);
            QStringList part;
            bool inside = false, keyed = false;
            for (const ZRFrame& f : std::as_const(frames)) {
                const QString t = f.get_timestamp().mid(8, 6);
                const bool taken = inside || (start <= t && t < end);
                inside = inside ? t < end : taken;
                keyed = keyed || (taken && f.is_keyframe());
                if (taken && keyed)
                    part << f.get_timestamp();
            }
            part.sort();
            expected += part;
            if (frames.size() < listed) {
                lostFrom = all[frames.size()].get_timestamp();
                for (qsizetype i = frames.size(); i < listed; ++i)
                    lostFrom = std::min(lostFrom, all[i].get_timestamp());
            }
        }
        QVERIFY(expected.size() >= (truncated ? 45 + 10 : 45 + 51));
        const QString out = outDir + "/bframes-" + QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".mp4";
        ff_export ex;
        setUp(ex, e.cameras[0], start, end, out, "libx264");
        const Run r = runExport(ex);
        QVERIFY(r.finished);
        QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(',')));
        QCOMPARE(r.encoded, expected.size());
        const ProbedVideo v = probeVideo(out);
        QVERIFY2(v.ok, qPrintable(v.error));
        QCOMPARE(v.frames, int(expected.size()));
        QStringList got;
        for (const QImage& p : decodeLuma(out)) {
            const FrameMarker m = markerOf(p);
            QVERIFY(m.found);
            got << m.stamp();
        }
        QCOMPARE(got, expected);
        if (truncated) {
            // Whole seconds around what is lost, up to the window's end.
            const QString name = QFileInfo(e.cameras[0].recordings[1].videoPath).fileName();
            QCOMPARE(r.missing, QStringList{name + " : " + QTime::fromString(lostFrom.mid(8, 6), "HHmmss").toString("HH:mm:ss")
                                            + QString(" \u2013 08:01:02")});
        } else {
            QVERIFY(r.missing.isEmpty());
        }
    }

    // A camera that changed resolution between two files of the range: one file at the first
    // size, every picture there.
    void resolutionChange()
    {
        const GeneratedExport e = gen.generate({"--start", "10:14:00", "--minutes", "2", "--fault", "resolution-change",
                                                "--seed", "22"});
        QVERIFY2(e.ok, qPrintable(e.error));
        QCOMPARE(e.cameras[0].recordings[1].width, 320);
        for (bool overlay : {false, true}) {
            const QString out = outDir + (overlay ? "/resolution-band.mp4" : "/resolution.mp4");
            ff_export ex;
            setUp(ex, e.cameras[0], "101458", "101502", out, "libx264", overlay);
            const Run r = runExport(ex);
            QVERIFY(r.finished);
            QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(',')));
            const ProbedVideo v = probeVideo(out);
            QCOMPARE(QSize(v.width, v.height), QSize(640, 360));
            QCOMPARE(v.frames, 101);
            const QList<QImage> pictures = decodeLuma(out);
            QCOMPARE(pictures.size(), 101);
            for (int i : {0, 49, 50, 75, 100}) {
                const FrameMarker m = markerOf(pictures[i]);
                QVERIFY2(m.found, qPrintable(QString::number(i)));
                QCOMPARE(m.stamp(), stampAt(e, "101458", i * 40));
            }
        }
    }

    // Stopped in the middle: the export ends at once (at most the picture being encoded when
    // the stop came is added) and leaves a whole, playable file with the pictures encoded so
    // far, up to the stop; a container that needs its index written at the end (MP4) gets it.
    void stopInTheMiddle_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("file");
        QTest::newRow("mjpeg avi") << "mjpeg" << "stopped.avi";
        QTest::newRow("h264 mp4") << "libx264" << "stopped.mp4";
    }

    void stopInTheMiddle()
    {
        QFETCH(QString, codec);
        QFETCH(QString, file);
        const QString out = outDir + "/" + file;
        ff_export ex;
        setUp(ex, main.cameras[0], "101400", "101559", out, codec);
        // Counted on the export's own thread, as each picture is done.
        std::atomic<int> done{0};
        connect(&ex, &ff_export::frame_downloaded_encoded, &ex, [&] { ++done; }, Qt::DirectConnection);
        int atStop = -1;
        connect(&ex, &ff_export::frame_downloaded_encoded, &ex, [&] {
            if (atStop < 0 && done.load() >= 60) {
                ex.set_stop();
                atStop = done.load();
            }
        });
        const Run r = runExport(ex);
        QVERIFY(r.finished);
        QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(',')));
        QCOMPARE(r.endings, 1);
        QVERIFY(atStop >= 60);
        QVERIFY2(done.load() - atStop <= 1, qPrintable(QString("%1 pictures after the stop").arg(done.load() - atStop)));
        QCOMPARE(r.encoded, done.load());
        const ProbedVideo v = probeVideo(out);
        QVERIFY2(v.ok, qPrintable(v.error));
        QCOMPARE(v.frames, r.encoded);
        QVERIFY2(qAbs(v.duration - r.encoded / 25.0) < 0.0015, qPrintable(QString::number(v.duration)));
        const QList<QImage> pictures = decodeLuma(out);
        QCOMPARE(pictures.size(), r.encoded);
        QCOMPARE(markerOf(pictures.last()).stamp(), stampAt(main, "101400", (r.encoded - 1) * 40));
    }

    // Deleting a running export stops it and waits for its threads: when the delete returns
    // the export and its reader have ended, nothing more is reported, and the unfinished file
    // is gone.
    void deleteWhileRunning()
    {
        LogCatcher logs;
        const QString out = outDir + "/deleted.mp4";
        auto* ex = new ff_export();
        setUp(*ex, main.cameras[0], "101400", "101559", out, "libx264");
        bool started = false;
        int reports = 0;
        connect(ex, &ff_export::frame_downloaded_encoded, this, [&] { started = true; });
        connect(ex, &ff_export::endingsignal, this, [&] { ++reports; });
        connect(ex, &ff_export::error, this, [&] { ++reports; });
        ex->start();
        QVERIFY(waitUntil([&] { return started; }, 60000));
        QVERIFY(QFileInfo::exists(out));
        QThread* thread = ex;
        QVERIFY(thread->isRunning());
        delete ex;
        QVERIFY(logs.contains("[INFO] ZRAudioVideo file reader :: destruct"));
        QVERIFY(logs.indexOf("[INFO] ZRAudioVideo file reader :: destruct") > logs.indexOf("[INFO] ZRPlayer Exporter :: destruct "));
        QVERIFY(!QFileInfo::exists(out));
        QCoreApplication::processEvents();
        QCOMPARE(reports, 0);
    }

    // Dropped at the program's end, whatever the export is doing then: whether the file is
    // finished decides, not when the drop comes. One still being encoded goes at once, and is
    // not reported as done; one whose file is closed (its encoder not yet torn down, or its
    // thread not yet ended) stays whole. A drop that lands while the encoder is being created
    // leaves nothing under the export's name from then on, wherever the program may leave.
    void dropAtTheProgramEnd_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<bool>("kept");
        QTest::newRow("while it encodes") << "encoding" << false;
        QTest::newRow("once its file is closed, before its encoder is torn down") << "closed" << true;
        QTest::newRow("once it finished, before its thread ends") << "finished" << true;
        QTest::newRow("before it starts") << "before" << false;
        QTest::newRow("while its encoder is being created, past the drop's wait") << "creating" << false;
        QTest::newRow("while its file is being made, past the drop's wait") << "making" << false;
    }

    void dropAtTheProgramEnd()
    {
        QFETCH(QString, when);
        QFETCH(bool, kept);
        LogCatcher logs;
        const QString out = outDir + "/dropped-" + when + ".mp4";
        ff_export ex;
        // Two seconds: 51 pictures.
        setUp(ex, main.cameras[0], "101400", "101402", out, "libx264");
        std::atomic<bool> held{false};
        QSemaphore release;
        // The export's thread stays where the drop is to land until it is let go.
        const auto holdHere = [&] {
            held = true;
            release.tryAcquire(1, 120000);
        };
        std::atomic<int> done{0};
        if (when == "encoding")
            connect(&ex, &ff_export::frame_downloaded_encoded, &ex, [&] {
                if (++done == 10)
                    holdHere();
            }, Qt::DirectConnection);
        else if (when == "finished")
            connect(&ex, &ff_export::endingsignal, &ex, holdHere, Qt::DirectConnection);
        else if (when == "closed")
            logs.holdAt("[INFO] ZRStream Encoder :: destruct");
        else if (when == "creating")
            logs.holdAt("[INFO] ZRStream Encoder :: init encoder :: Find for encoder");
        else if (when == "making")
            logs.holdAt("[INFO] ZRStream Encoder :: init encoder :: IO Open");
        const bool heldInLog = when == "closed" || when == "creating" || when == "making";
        int endings = 0;
        QStringList errors;
        connect(&ex, &ff_export::endingsignal, this, [&] { ++endings; });
        connect(&ex, &ff_export::error, this, [&](int code) { errors << QString::number(code); });

        if (when == "before")
            ex.drop_output();
        ex.start();
        if (when != "before") {
            if (heldInLog)
                QVERIFY(logs.waitForHold(1));
            else
                QVERIFY(waitUntil([&] { return held.load(); }, 120000));
            ex.drop_output();
        }
        // Decided by the drop itself, before the thread goes on.
        const bool thereAfterDrop = QFileInfo::exists(out);
        bool thereWhereItMayLeave = false;
        if (when == "creating" || when == "making") {
            // The creation goes on once the drop has given up waiting for it; the program may
            // leave at any point from then on: here, as the encoder goes, its name holds nothing.
            logs.holdAt("[INFO] ZRStream Encoder :: destruct");
            logs.release();
            QVERIFY(waitUntil([&] { return logs.holdsBegun() == 2 || ex.isFinished(); }, 120000));
            thereWhereItMayLeave = QFileInfo::exists(out);
        }
        if (heldInLog)
            logs.release();
        else
            release.release();
        QVERIFY(waitUntil([&] { return ex.isFinished(); }, 120000));
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        QCOMPARE(thereAfterDrop, kept);
        QVERIFY2(!thereWhereItMayLeave, "an unfinished file is under the export's name after its drop");
        QCOMPARE(QFileInfo::exists(out), kept);
        QCOMPARE(endings, kept ? 1 : 0);
        QCOMPARE(logs.contains("[INFO] ZRPlayer Exporter :: Encodage terminé"), kept);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(',')));
        if (kept) {
            QVERIFY(!logs.contains("unfinished file removed"));
            const ProbedVideo v = probeVideo(out);
            QVERIFY2(v.ok, qPrintable(v.error));
            QCOMPARE(v.frames, 51);
            // Playable to its last picture.
            const QList<QImage> pictures = decodeLuma(out);
            QCOMPARE(pictures.size(), 51);
            const FrameMarker last = markerOf(pictures.last());
            QVERIFY(last.found);
            QCOMPARE(last.stamp(), stampAt(main, "101400", 50 * 40));
        }
    }

    // A stop before the first picture was encoded: no video, so no "export": -34 and no file.
    void stopBeforeTheFirstPicture()
    {
        const QString out = outDir + "/stopped-early.mp4";
        ff_export ex;
        setUp(ex, main.cameras[0], "101400", "101559", out, "libx264");
        ex.set_stop();
        const Run r = runExport(ex);
        QVERIFY(r.finished);
        QCOMPARE(r.errors, QStringList{"-34"});
        QCOMPARE(r.endings, 0);
        QCOMPARE(r.encoded, 0);
        QVERIFY(!QFileInfo::exists(out));
    }

    // The band's text read back from the exported pictures: each picture's band matches the
    // camera name and its own date and time, drawn as the band draws them, and not a band
    // one second off or of another camera.
    void overlayBandText()
    {
        const QString out = outDir + "/band-text.avi";
        ff_export ex;
        setUp(ex, main.cameras[0], "101500", "101502", out, "mjpeg", true, "large");
        const Run r = runExport(ex);
        QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(',')));
        const QList<QImage> pictures = decodeLuma(out);
        QCOMPARE(pictures.size(), 51);

        QFont font;
        font.setPointSize(20);
        const int h = QFontMetrics(font).height();
        const int rows = int(1.5 * h);
        const QString day = main.days.first();
        // The band as it would be drawn for a text, as black and white pixels.
        auto drawn = [&](const QString& text, const QSize& size) {
            QImage img(size.width(), rows, QImage::Format_RGB32);
            img.fill(Qt::black);
            QPainter p(&img);
            p.setFont(font);
            p.setPen(Qt::white);
            p.drawText(QRect(2, h / 4, size.width(), h), Qt::AlignTop | Qt::AlignLeft, text);
            p.end();
            return img;
        };
        // Pixels where the picture's band and the drawn band clearly disagree: text drawn where
        // the picture is dark, or background drawn where it is bright (soft edges left out).
        auto mismatches = [&](const QImage& luma, const QImage& band) {
            int n = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < luma.width(); ++x) {
                    const int seen = luma.constScanLine(y)[x];
                    const int want = qGray(band.pixel(x, y));
                    n += (want > 200 && seen < 80) || (want < 30 && seen > 160);
                }
            return n;
        };
        for (int i : {0, 25, 50}) {
            const QImage& picture = pictures.at(i);
            const QTime t = QTime(10, 15, 0).addMSecs(40 * i);
            auto text = [&](const QString& camera, const QTime& time) {
                return camera + " | " + day + " " + time.toString("HH:mm:ss:zzz");
            };
            const int right = mismatches(picture, drawn(text("Entrée Nord", t), picture.size()));
            const int otherSecond = mismatches(picture, drawn(text("Entrée Nord", t.addSecs(1)), picture.size()));
            const int otherCamera = mismatches(picture, drawn(text("Sortie Sud", t), picture.size()));
            const QString figures = QString("picture %1: %2 against %3 and %4").arg(i).arg(right).arg(otherSecond).arg(otherCamera);
            QVERIFY2(right < rows * picture.width() / 200, qPrintable(figures));
            QVERIFY2(otherSecond > 3 * right + 20, qPrintable(figures));
            QVERIFY2(otherCamera > 3 * right + 20, qPrintable(figures));
        }
    }

    void failures_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("log");
        QTest::newRow("unknown codec") << "H264x" << "unknown.mp4" << "101500" << "101502" << -5
                                       << "Failed to set video codec h264x";
        QTest::newRow("missing folder") << "libx264" << "missing/folder/x.mp4" << "101500" << "101502" << -5
                                        << "[ERROR] ZRStream Encoder :: Could not open ";
        QTest::newRow("no frame in range") << "libx264" << "empty.mp4" << "110000" << "110010" << -10
                                           << "no frame to encode in the range";
    }

    void failures()
    {
        QFETCH(QString, codec);
        QFETCH(QString, out);
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(int, code);
        QFETCH(QString, log);
        LogCatcher logs;
        const QString path = outDir + "/" + out;
        ff_export ex;
        setUp(ex, main.cameras[0], start, end, path, codec);
        const Run r = runExport(ex);
        QVERIFY(r.finished);
        QCOMPARE(r.errors, QStringList{QString::number(code)});
        QCOMPARE(r.endings, 0);
        QVERIFY(!QFile::exists(path));
        QVERIFY2(logs.contains(log), qPrintable(logs.texts().join('\n')));
    }

    // The date-and-time band: dark, with text, taller for each larger size; without it the
    // top rows are the recording's own.
    void overlayBand()
    {
        auto firstPicture = [&](bool overlay, const QString& size) {
            const QString out = outDir + "/band-" + (overlay ? size : QString("none")) + ".mp4";
            ff_export ex;
            setUp(ex, main.cameras[0], "101500", "101501", out, "libx264", overlay, size);
            const Run r = runExport(ex);
            return r.errors.isEmpty() ? decodeLuma(out).value(0) : QImage();
        };
        // Rows from the top whose left edge is dark: the band.
        auto bandRows = [](const QImage& luma) {
            int rows = 0;
            while (rows < luma.height() && luma.pixelColor(0, rows).red() < 45 && luma.pixelColor(1, rows).red() < 45)
                ++rows;
            return rows;
        };
        auto brightInRows = [](const QImage& luma, int rows) {
            int n = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < luma.width(); ++x)
                    n += luma.constScanLine(y)[x] > 160;
            return n;
        };

        int previous = 0;
        for (const QString size : {"small", "normal", "large", "extralarge"}) {
            const QImage p = firstPicture(true, size);
            QVERIFY2(!p.isNull(), qPrintable(size));
            const int rows = bandRows(p);
            QVERIFY2(rows > previous, qPrintable(QString("%1: %2 rows after %3").arg(size).arg(rows).arg(previous)));
            QVERIFY2(brightInRows(p, rows) > 50, qPrintable(size + ": no text in the band"));
            // The band stops above the marker grid, which stays readable.
            QVERIFY(rows < p.height() / 4);
            QCOMPARE(markerOf(p).stamp(), stampAt(main, "101500"));
            previous = rows;
        }

        const QImage plain = firstPicture(false, "normal");
        QCOMPARE(bandRows(plain), 0);
        const QList<QImage> source = decodeLuma(main.cameras[0].recordings[1].videoPath);
        QVERIFY(!source.isEmpty());
        const QImage& original = source.first();
        QCOMPARE(original.size(), plain.size());
        qint64 diff = 0;
        const int rows = plain.height() / 5;
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < plain.width(); ++x)
                diff += qAbs(int(plain.constScanLine(y)[x]) - int(original.constScanLine(y)[x]));
        QVERIFY2(diff / (rows * plain.width()) < 3, qPrintable(QString::number(diff / (rows * plain.width()))));
    }

    // A write that fails (a full disk) ends with -9 and leaves no file behind.
    void writeFailure()
    {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full");
        const QString link = outDir + "/full.mp4";
        QVERIFY(QFile::link("/dev/full", link));
        ff_export ex;
        setUp(ex, main.cameras[0], "101500", "101559", link, "libx264");
        const Run r = runExport(ex);
        QVERIFY(r.finished);
        QCOMPARE(r.errors, QStringList{"-9"});
        QCOMPARE(r.endings, 0);
        QVERIFY(!QFileInfo(link).isSymLink());
        QVERIFY(QFile::exists("/dev/full"));
    }

    // A damaged recording in the middle of the range is passed over: the rest is exported
    // and the end says which file was missing.
    void damagedFileInTheRange_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("truncated data") << "truncated";
        QTest::newRow("garbage seek table") << "garbage-seek";
        QTest::newRow("missing seek table") << "missing-seek";
    }

    void damagedFileInTheRange()
    {
        QFETCH(QString, fault);
        // A small picture: only the order and times of the pictures matter here.
        const GeneratedExport e = gen.generate({"--start", "10:14:00", "--minutes", "3", "--size", "320x180", "--fault", fault,
                                                "--seed", "23"});
        QVERIFY2(e.ok, qPrintable(e.error));
        const GeneratedRecording& damaged = e.cameras[0].recordings[1];
        QVERIFY(damaged.faultTarget);
        LogCatcher logs;
        const QString out = outDir + "/damaged-" + fault + ".mp4";
        ff_export ex;
        setUp(ex, e.cameras[0], "101458", "101602", out, "libx264");
        const Run r = runExport(ex);
        QVERIFY(r.finished);
        QVERIFY2(r.errors.isEmpty(), qPrintable(r.errors.join(',')));
        QCOMPARE(r.endings, 1);
        QCOMPARE(r.skipped, QStringList{damaged.videoPath});
        QVERIFY(logs.contains("[WARN] ZRPlayer Exporter :: part of the range is missing :: " + damaged.videoPath));

        const QList<QImage> pictures = decodeLuma(out);
        QVERIFY(pictures.size() >= 50 + 51);
        // The first file's part, then (what could be read of) the damaged one, then the third
        // file up to the end time.
        QCOMPARE(markerOf(pictures.first()).stamp(), stampAt(e, "101458"));
        QCOMPARE(markerOf(pictures.last()).stamp(), stampAt(e, "101602"));
        QCOMPARE(markerOf(pictures[pictures.size() - 51]).stamp(), stampAt(e, "101600"));
        int previous = -1;
        for (const QImage& p : pictures) {
            const FrameMarker m = markerOf(p);
            QVERIFY(m.found);
            QVERIFY2(m.msOfDay() > previous, "a picture repeated or out of order");
            previous = m.msOfDay();
        }
        if (fault == "truncated")
            QVERIFY(pictures.size() > 50 + 51);
        else
            QCOMPARE(pictures.size(), 50 + 51);

        // What is missing, in the times of the range: from the first lost frame (or the
        // recording's start) to the next recording's start.
        const QString name = QFileInfo(damaged.videoPath).fileName();
        const QString lost = firstStampPastData(damaged.seekPath, damaged.videoPath);
        const QTime from = fault == "truncated" ? QTime::fromString(lost.mid(8, 6), "HHmmss") : QTime(10, 15, 0);
        QCOMPARE(r.missing, QStringList{name + " : " + from.toString("HH:mm:ss") + QString(" \u2013 10:16:00")});
        QVERIFY(r.unreadable.isEmpty());

        // A range that only that recording's unreadable part fills: a failure that names it,
        // not "no video", and no file.
        const QString none = outDir + "/unreadable-" + fault + ".mp4";
        ff_export only;
        const QTime a = from.addSecs(2), b = from.addSecs(12);
        setUp(only, e.cameras[0], a.toString("HHmmss"), b.toString("HHmmss"), none, "libx264");
        const Run u = runExport(only);
        QVERIFY(u.finished);
        QVERIFY2(u.errors.isEmpty(), qPrintable(u.errors.join(',')));
        QCOMPARE(u.endings, 0);
        QCOMPARE(u.unreadable, QStringList{damaged.videoPath});
        QCOMPARE(u.missing, QStringList{name + " : " + a.toString("HH:mm:ss") + QString(" \u2013 ") + b.toString("HH:mm:ss")});
        QVERIFY(!QFileInfo::exists(none));
    }
};

ZR_TEST_MAIN_GUI(TestFfExport)
#include "tst_ff_export.moc"
