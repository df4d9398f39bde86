//! labels: qml net slow
// Ends the program, in its test copy (zrplayer_probe.cpp), while exports and downloads run, as
// the operator does (the main window closed, then each download window, "Oui" to stopping the
// active jobs) or as the desktop does (the application asked to quit, the process sent
// SIGTERM), and looks at what the process left once it is gone: each export plays with the
// frames made so far or is not there, each download is whole or not there, and no partial
// file stays behind.
#include "tests/export/ExportedVideo.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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

    QJsonObject exportJob(const QString& out) const
    {
        const GeneratedCamera& camera = ex.cameras.first();
        QJsonArray files;
        for (const GeneratedRecording& r : camera.recordings)
            files << r.videoPath;
        const QTime first = camera.recordings.first().start.time();
        return {{"files", files},
                {"dayFolder", ex.dayFolders.first()},
                {"camera", camera.id},
                {"start", first.toString("HH:mm:ss")},
                {"end", first.addSecs(camera.recordings.size() * 60 - 1).toString("HH:mm:ss")},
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
    }

    void endWhileJobsRun_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<int>("exports");
        QTest::addColumn<int>("downloads");
        QTest::newRow("export, windows closed") << "close" << 1 << 0;
        QTest::newRow("export, asked to quit") << "quit" << 1 << 0;
        QTest::newRow("two exports, two windows closed") << "close" << 2 << 0;
        QTest::newRow("download, windows closed") << "close" << 0 << 1;
        QTest::newRow("download, asked to quit") << "quit" << 0 << 1;
        QTest::newRow("export and download, asked to quit") << "quit" << 1 << 1;
        QTest::newRow("export and download, terminated") << "terminate" << 1 << 1;
    }

    void endWhileJobsRun()
    {
        QFETCH(QString, ending);
        QFETCH(int, exports);
        QFETCH(int, downloads);
        const QString cwd = work.filePath(QStringLiteral("run%1").arg(++runs));
        const QString home = cwd + "/home";
        const QString out = cwd + "/out";
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(out));

        QJsonArray exportJobs, downloadJobs;
        for (int i = 0; i < exports; ++i)
            exportJobs << exportJob(out + QStringLiteral("/export%1.mp4").arg(i));
        for (int i = 0; i < downloads; ++i)
            downloadJobs << QJsonObject{{"url", server.url("/files/slow.bin")},
                                        {"out", out + QStringLiteral("/download%1.bin").arg(i)}};
        const QJsonObject probe{{"ending", ending}, {"exports", exportJobs}, {"downloads", downloadJobs}};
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
        program.start(QStringLiteral(ZR_PROBE_PROGRAM), QStringList());
        QVERIFY(program.waitForStarted(10000));
        // The server answers from its own thread: waiting here blocks nothing.
        const bool left = program.waitForFinished(240000);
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
        // Every job still ran when the program was told to end, and every download window
        // asked before it went.
        for (const QJsonValue& running : report.value("running").toArray())
            QVERIFY(running.toBool());
        QCOMPARE(report.value("running").toArray().size(), exports + downloads);
        // Asked to end by the system, the program asks nobody.
        QCOMPARE(report.value("answered").toInt(), ending == "terminate" ? 0 : exports + downloads);

        const QStringList made = report.value("made").toVariant().toStringList();
        QCOMPARE(made.size(), exports + downloads);
        for (int i = 0; i < made.size(); ++i) {
            const QString path = made.at(i);
            if (!QFileInfo::exists(path))
                continue;
            if (i < exports) {
                const ProbedVideo v = probeVideo(path);
                QVERIFY2(v.ok, qPrintable(path + ": " + v.error));
                QVERIFY(v.frames > 0);
            } else {
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadOnly));
                QVERIFY2(f.readAll() == payload(), qPrintable(path + " is not the whole download"));
            }
        }
        // Nothing half-made beside them.
        const QStringList left_over = QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        for (const QString& name : left_over)
            QVERIFY2(made.contains(out + "/" + name), qPrintable(name));
    }
};

ZR_TEST_MAIN_GUI(TestProgramEnd)
#include "tst_program_end.moc"
