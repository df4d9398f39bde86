//! labels: qml net slow
// Ends the program, in its test copy (zrplayer_probe.cpp), while exports and downloads run, as
// the operator does (the main window closed, then each download window, "Oui" to stopping the
// active jobs) or as the desktop does (the application asked to quit, the process sent
// SIGTERM or SIGINT), and looks at what the process left once it is gone: each export plays
// with the frames made so far, each download is whole or not there, and no partial file stays
// behind. A job that ignores its stop is dropped at the bound: its unfinished file goes, the
// finished export beside it stays, and the process leaves cleanly without tearing down under
// the job's thread, nor with a thread of a job (a network thread) still there. A signal ignored
// when the program starts (nohup) stays ignored.
#include "tests/export/ExportedVideo.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace zrtest;

namespace {

QByteArray payload()
{
    QByteArray data(6 * 1024 * 1024, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = char((i * 131 + i / 7) & 0xff);
    return data;
}

} // namespace

class TestProgramEnd : public QObject
{
    Q_OBJECT

    ExportGenerator gen;
    GeneratedExport ex;
    QTemporaryDir work;
    HttpServer server;
    int runs = 0;

    // The whole recording, or its first `seconds`.
    QJsonObject exportJob(const QString& out, int seconds) const
    {
        const GeneratedCamera& camera = ex.cameras.first();
        QJsonArray files;
        for (const GeneratedRecording& r : camera.recordings)
            files << r.videoPath;
        const QTime first = camera.recordings.first().start.time();
        const int length = seconds > 0 ? seconds : int(camera.recordings.size()) * 60 - 1;
        return {{"files", files},
                {"dayFolder", ex.dayFolders.first()},
                {"camera", camera.id},
                {"start", first.toString("HH:mm:ss")},
                {"end", first.addSecs(length).toString("HH:mm:ss")},
                {"out", out}};
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo(QStringLiteral(ZR_PROBE_PROGRAM)).isExecutable(), ZR_PROBE_PROGRAM);
        // Pictures large enough that finishing a file takes the encoder a moment.
        ex = gen.generate({"--cameras", "1", "--minutes", "2", "--size", "640x360", "--seed", "57"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        HttpReply slow = HttpReply::text(payload(), 200, "application/octet-stream");
        slow.chunkSize = 16 * 1024;
        slow.chunkIntervalMs = 20;
        server.route("/files/slow.bin", slow);
        // A header that never ends, as fast as the server can send it: the network thread that
        // reads it is held while the flood lasts, out of reach of any stop.
        HttpReply flood;
        flood.endlessHeader = true;
        server.route("/files/flood.bin", flood);
    }

    void endWhileJobsRun_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("exports");
        QTest::addColumn<int>("downloads");
        QTest::addColumn<int>("seconds");   // of each export, 0: the whole recording
        QTest::addColumn<bool>("lastHolds"); // the last export ignores its stop
        QTest::addColumn<int>("boundMs");    // 0: the program's own
        QTest::addColumn<bool>("hangupIgnored");
        QTest::addColumn<bool>("flood"); // the downloads' server floods their header
        QTest::newRow("export, windows closed") << "close" << 1 << 0 << 0 << false << 0 << false << false;
        QTest::newRow("export, asked to quit") << "quit" << 1 << 0 << 0 << false << 0 << false << false;
        QTest::newRow("two exports, two windows closed") << "close" << 2 << 0 << 0 << false << 0 << false << false;
        QTest::newRow("download, windows closed") << "close" << 0 << 1 << 0 << false << 0 << false << false;
        QTest::newRow("download, asked to quit") << "quit" << 0 << 1 << 0 << false << 0 << false << false;
        QTest::newRow("export and download, asked to quit") << "quit" << 1 << 1 << 0 << false << 0 << false << false;
        QTest::newRow("export and download, terminated") << "terminate" << 1 << 1 << 0 << false << 0 << false << false;
        QTest::newRow("export, interrupted") << "interrupt" << 1 << 0 << 0 << false << 0 << false << false;
        QTest::newRow("export, terminated, started with SIGHUP ignored")
            << "terminate" << 1 << 0 << 0 << false << 0 << true << false;
        // The stopped export ends well inside the bound; the other never does.
        QTest::newRow("export ignoring its stop beside one that ends, terminated")
            << "terminate" << 2 << 0 << 0 << true << 8000 << false << false;
        QTest::newRow("export, started with SIGHUP ignored, hangup, runs to its end")
            << "hangup" << 1 << 0 << 10 << false << 0 << true << false;
        // The attempt's access manager cannot end while the flood holds its network thread:
        // the program leaves without tearing down under that thread.
        QTest::newRow("download from a header flood, asked to quit") << "quit" << 0 << 1 << 0 << false << 0 << false << true;
        QTest::newRow("download from a header flood, windows closed") << "close" << 0 << 1 << 0 << false << 0 << false << true;
    }

    void endWhileJobsRun()
    {
        QFETCH(QString, ending);
        QFETCH(int, exports);
        QFETCH(int, downloads);
        QFETCH(int, seconds);
        QFETCH(bool, lastHolds);
        QFETCH(int, boundMs);
        QFETCH(bool, hangupIgnored);
        QFETCH(bool, flood);
        const QString cwd = work.filePath(QStringLiteral("run%1").arg(++runs));
        const QString home = cwd + "/home";
        const QString out = cwd + "/out";
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(out));

        QJsonArray exportJobs, downloadJobs;
        for (int i = 0; i < exports; ++i) {
            QJsonObject job = exportJob(out + QStringLiteral("/export%1.mp4").arg(i), seconds);
            if (lastHolds && i == exports - 1)
                job.insert("hold", true);
            exportJobs << job;
        }
        const QString floodStarted = cwd + "/flood-started";
        for (int i = 0; i < downloads; ++i) {
            QJsonObject job{{"url", server.url(flood ? "/files/flood.bin" : "/files/slow.bin")},
                            {"out", out + QStringLiteral("/download%1.bin").arg(i)}};
            if (flood)
                job.insert("waitFor", floodStarted);
            downloadJobs << job;
        }
        QJsonObject probe{{"ending", ending}, {"exports", exportJobs}, {"downloads", downloadJobs}};
        if (boundMs > 0)
            probe.insert("boundMs", boundMs);
        QFile settings(cwd + "/startup-probe.json");
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write(QJsonDocument(probe).toJson());
        settings.close();

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home);
        env.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(env);
        program.setWorkingDirectory(cwd);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // As nohup starts it.
        if (hangupIgnored)
            program.setChildProcessModifier([] { ::signal(SIGHUP, SIG_IGN); });
        program.start(QStringLiteral(ZR_PROBE_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted(10000));
        // The server answers from its own thread: waiting here blocks nothing. The program
        // ends the flooded downloads once the flood is well under way.
        const qint64 floodBefore = server.endlessBytesSent();
        QElapsedTimer running;
        running.start();
        while (program.state() != QProcess::NotRunning && running.elapsed() < 240000) {
            program.waitForFinished(50);
            if (flood && !QFileInfo::exists(floodStarted) && server.endlessBytesSent() > floodBefore + 1024 * 1024) {
                QFile started(floodStarted);
                QVERIFY(started.open(QIODevice::WriteOnly) && started.write("1") == 1);
            }
        }
        server.dropEndless();
        const bool left = program.state() == QProcess::NotRunning;
        if (!left) {
            program.kill();
            program.waitForFinished();
        }
        QVERIFY2(left, "the program did not end");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        QFile reportFile(cwd + "/ending-report.json");
        QVERIFY(reportFile.open(QIODevice::ReadOnly));
        const QJsonObject report = QJsonDocument::fromJson(reportFile.readAll()).object();
        // The program ended when the probe ended it, not before (a SIGHUP it was started to
        // ignore ends nothing).
        QVERIFY2(report.value("asked").toBool(), "the program ended before it was asked to");
        // Every job still ran when the program was told to end, and every download window
        // asked before it went.
        QCOMPARE(report.value("running").toArray().size(), exports + downloads);
        if (ending != "hangup")
            for (const QJsonValue& running : report.value("running").toArray())
                QVERIFY(running.toBool());
        // Asked to end by the system, the program asks nobody; after the hang-up nothing runs
        // any more when the windows close.
        const bool asks = ending == "close" || ending == "quit";
        QCOMPARE(report.value("answered").toInt(), asks ? exports + downloads : 0);

        // No teardown ran under a job's thread, and nothing crashed.
        QVERIFY2(!QFileInfo::exists(cwd + "/teardown-under-job"), "the program was torn down under a running job");
        // Nor with a thread of a job, a network thread among them, still there.
        QFile threadsLeft(cwd + "/threads-at-teardown");
        QVERIFY2(!threadsLeft.exists(),
                 qPrintable("torn down with threads left: "
                            + (threadsLeft.open(QIODevice::ReadOnly) ? QString::fromUtf8(threadsLeft.readAll()) : QString())));
        const QStringList dumps = QDir(home + "/.ZRPlayer/crash_reports/reports").entryList(QDir::Files);
        QVERIFY2(dumps.isEmpty(), qPrintable(dumps.join(", ")));

        const QStringList made = report.value("made").toVariant().toStringList();
        const QJsonArray encoded = report.value("encoded").toArray();
        QCOMPARE(made.size(), exports + downloads);
        QCOMPARE(encoded.size(), exports);
        for (int i = 0; i < made.size(); ++i) {
            const QString path = made.at(i);
            if (lastHolds && i == exports - 1) {
                // Dropped: its unfinished file is not left under its name.
                QVERIFY2(!QFileInfo::exists(path), qPrintable(path + " is left unfinished"));
                continue;
            }
            if (i < exports) {
                // Stopped well inside the bound, it is finished: it plays with the pictures
                // encoded so far (or, never stopped, with the whole range).
                QVERIFY2(QFileInfo::exists(path), qPrintable(path + " is lost"));
                const ProbedVideo v = probeVideo(path);
                QVERIFY2(v.ok, qPrintable(path + ": " + v.error));
                QVERIFY(v.frames > 0);
                QVERIFY2(v.frames >= encoded.at(i).toInt(),
                         qPrintable(QString("%1 frames, %2 encoded").arg(v.frames).arg(encoded.at(i).toInt())));
                if (seconds > 0)
                    QCOMPARE(v.frames, seconds * 25 + 1);
                continue;
            }
            // A download stopped before its end is not there at all.
            if (!QFileInfo::exists(path))
                continue;
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(f.readAll() == payload(), qPrintable(path + " is not the whole download"));
        }
        // Nothing half-made beside them.
        const QStringList left_over = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : left_over)
            QVERIFY2(made.contains(out + "/" + name), qPrintable(name));
    }
};

ZR_TEST_MAIN_GUI(TestProgramEnd)
#include "tst_program_end.moc"
