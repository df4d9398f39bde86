//! labels: gui net
// The crash report and the program's end: an upload lets go of its access manager once the
// answer is handled; a report sent from the form as the last window closes still reaches the
// server, its answer is handled as on any other day, and no network thread outlives the end.
// The end is once per process: its case runs last.
#include "app/RunningJobs.h"
#include "support/DumpSender.h"
#include "support/ReporterWidget.h"
#include "tests/crash/Multipart.h"
#include "tests/support/HttpServer.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

namespace {

const QByteArray kBoundary = "---------------------------10757404324422";
const QList<QByteArray> kNetworkThreads{"QNetworkAccessM", "zr-"};

QString userFolder() { return QDir::homePath() + "/.ZRPlayer"; }
QString logPath() { return userFolder() + "/zrlogfile.log"; }
QString reportsFolder() { return userFolder() + "/crash_reports/reports"; }

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray dumpBytes()
{
    QByteArray b("MDMP\0\xff\x01", 7);
    for (int i = 0; i < 200000; ++i)
        b += char((i * 37 + 11) & 0xff);
    return b;
}

// Both parts received, told slowly: the answer starts late and comes in small pieces.
zrtest::HttpReply slowAcceptance()
{
    zrtest::HttpReply r = zrtest::HttpReply::json(
        "{\"upload_file_minidump\":{\"status_info\":{\"status\":\"OK\",\"error_code\":0}},"
        "\"upload_file_log\":{\"status_info\":{\"status\":\"OK\",\"error_code\":0}}}");
    r.delayMs = 500;
    r.chunkSize = 16;
    r.chunkIntervalMs = 40;
    return r;
}

} // namespace

class TestReportAtEnd : public QObject
{
    Q_OBJECT

    QString dump;

private slots:
    void init()
    {
        QDir(userFolder()).removeRecursively();
        dump = reportsFolder() + "/7e21c0.dmp";
        QVERIFY(writeFile(dump, dumpBytes()));
        QVERIFY(writeFile(logPath(), "[09/12/2026 22:14:04.000] {Debug} \"last line\"\n"));
    }

    // The sender lives on after its answer; its access manager and network thread do not.
    void managerGoesOnceTheAnswerIsHandled()
    {
        zrtest::HttpServer server([](const zrtest::HttpRequest&) { return slowAcceptance(); });
        DumpSender sender;
        sender.set_url(QUrl(server.url("/traitement")));
        QSignalSpy handled(&sender, &DumpSender::report_handled);
        sender.send_dump(dump);
        QVERIFY(zrtest::waitForSignals(handled));
        QCOMPARE(handled.first().at(0).toBool(), true);
        QVERIFY(zrtest::waitUntil([] { return zrtest::processThreadsNamed(kNetworkThreads) == 0; }));
        QVERIFY(zrtest::waitUntil([] { return RunningJobs::instance()->running_count() == 0; }));
        QVERIFY(!QFile::exists(dump));
    }

    // "Envoyer" on the last window: the event loop ends at once, and the end gives the
    // upload its time. The answer is handled as when the program goes on.
    void sentAsTheLastWindowCloses()
    {
        zrtest::HttpServer server([](const zrtest::HttpRequest&) { return slowAcceptance(); });
        auto* form = new ReporterWidget(QFileInfo(dump).fileName(), dump, nullptr);
        form->set_upload_url(QUrl(server.url("/traitement")));
        form->show();
        QTest::keyClicks(form->findChild<QTextEdit*>("commentTextEdit"), "Gel pendant l'export");
        QTest::keyClicks(form->findChild<QLineEdit*>("emailLineEdit"), "ops@site.example");
        QTest::mouseClick(form->findChild<QPushButton*>("restartButton"), Qt::LeftButton);
        QVERIFY(!form->isVisible());

        constexpr int kBoundMs = 20000;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(RunningJobs::instance()->finish(kBoundMs), 0);
        QVERIFY2(clock.elapsed() < kBoundMs, qPrintable(QString::number(clock.elapsed())));

        QCOMPARE(server.requestCount(), 1);
        const zrtest::HttpRequest request = server.requests().first();
        QCOMPARE(request.headers.value("content-length").toLongLong(), qlonglong(request.body.size()));
        const crashtest::FormBody form_body = crashtest::parseForm(request.body, kBoundary);
        QVERIFY2(form_body.valid, qPrintable(form_body.error));
        QCOMPARE(form_body.value("comment"), QByteArray("Gel pendant l'export"));
        QCOMPARE(form_body.value("email"), QByteArray("ops@site.example"));
        QVERIFY(form_body.value("upload_file_minidump") == dumpBytes());

        QVERIFY(!QFile::exists(dump));
        QCOMPARE(QFileInfo(logPath()).size(), qint64(0));
        QCOMPARE(RunningJobs::instance()->running_count(), 0);
        QVERIFY(zrtest::processThreadsGone(kNetworkThreads));
        delete form;
    }
};

ZR_TEST_MAIN_GUI(TestReportAtEnd)
#include "tst_report_at_end.moc"
