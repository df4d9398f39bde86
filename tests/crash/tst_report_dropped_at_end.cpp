//! labels: net
// A crash report whose server never answers, as the program ends: the end's bound cuts it,
// nothing crashes, no network thread is left, and the dump and the log stay for the next start.
#include "app/RunningJobs.h"
#include "support/DumpSender.h"
#include "tests/support/HttpServer.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtTest>

namespace {

QString userFolder() { return QDir::homePath() + "/.ZRPlayer"; }
QString logPath() { return userFolder() + "/zrlogfile.log"; }

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size() && f.flush();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestReportDroppedAtEnd : public QObject
{
    Q_OBJECT

private slots:
    void unansweredUploadIsCutAtTheBound()
    {
        const QString dump = userFolder() + "/crash_reports/reports/9a0b.dmp";
        const QByteArray dumpBytes("MDMP\0\x01\x02 never answered", 23);
        const QByteArray logBytes("[09/12/2026 22:14:04.000] {Debug} \"last line\"\n");
        QVERIFY(writeFile(dump, dumpBytes));
        QVERIFY(writeFile(logPath(), logBytes));

        zrtest::HttpServer server([](const zrtest::HttpRequest&) {
            zrtest::HttpReply r;
            r.stall = true;
            return r;
        });
        // As the form makes it: no parent, gone once its answer is handled.
        auto* sender = new DumpSender();
        connect(sender, &DumpSender::report_handled, sender, &QObject::deleteLater);
        sender->set_url(QUrl(server.url("/traitement")));
        sender->set_comment(QStringLiteral("freeze"));
        sender->set_email(QStringLiteral("ops@site.example"));
        sender->send_dump(dump);
        QVERIFY(server.waitForRequests(1));

        constexpr int kBoundMs = 1500;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(RunningJobs::instance()->finish(kBoundMs), 1);
        // The bound (a coarse timer's, 5 % early at most), then the manager's own bounded
        // wait for its thread.
        QVERIFY2(clock.elapsed() >= kBoundMs * 9 / 10 && clock.elapsed() < kBoundMs + 8000,
                 qPrintable(QString::number(clock.elapsed())));

        QVERIFY(readFile(dump) == dumpBytes);
        QVERIFY(readFile(logPath()) == logBytes);
        QCOMPARE(RunningJobs::instance()->running_count(), 0);
        QVERIFY(zrtest::processThreadsGone({"QNetworkAccessM", "zr-"}));
    }
};

ZR_TEST_MAIN_CORE(TestReportDroppedAtEnd)
#include "tst_report_dropped_at_end.moc"
