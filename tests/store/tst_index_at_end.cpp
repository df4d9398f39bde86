//! labels: unit
// The program's end while an export is being indexed: the end stops the run and waits for its
// workers, within its bound; a day being indexed stops at its next step, the days still queued
// never start, and an index left behind is whole. The end is once per process: one case.
#include "app/RunningJobs.h"
#include "store/ZRIndexController.h"
#include "store/ZRIndexManager.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

namespace {

const QString kDayStarted = QStringLiteral("[INFO] ZRIndex Controller :: background generation :: day :: ");
const QString kScanStarts = QStringLiteral("[INFO] ZRIndex Manager :: start background generation in :: ");

} // namespace

class TestIndexAtEnd : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;

private slots:
    void theEndStopsTheRun()
    {
        const int days = 5;
        const zrtest::GeneratedExport ex =
            gen.generate({"--days", QString::number(days), "--cameras", "2", "--minutes", "2", "--placeholder",
                          "--first-day", "2024-05-01", "--seed", "3"});
        QVERIFY2(ex.ok, qPrintable(ex.error));

        zrtest::LogCatcher log;
        // Owned by a window that is never deleted, as in the program.
        auto* controller = new ZRIndexController();
        controller->setWorkerLimit(2);
        // One of the two days is held where its scan begins, until the end has begun.
        log.holdAt(kScanStarts);
        controller->start(ex.exportPath);
        QCOMPARE(log.count(kDayStarted), 2);
        QVERIFY(zrtest::waitUntil([&] { return log.holdsBegun() == 1; }, 30000));
        QVERIFY(RunningJobs::instance()->running_count() >= 1);

        zrtest::LogCatcher atEnd;
        QTimer::singleShot(0, this, [&] { log.release(); });
        QVERIFY(zrtest::endsWithin(20000));
        // Past its finished() a thread has only its own return left, which no Qt call waits for.
        QVERIFY(zrtest::waitUntil([] { return zrtest::processThreadsNamed({"ZRIndexWorker"}) == 0; }, 2000));

        // Whatever the workers posted before they went starts nothing.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(atEnd.count(kDayStarted), 0);
        QCOMPARE(log.count(kDayStarted), 2);
        QCOMPARE(zrtest::processThreadsNamed({"ZRIndexWorker"}), 0);
        // The held day stopped at its next step: it was not scanned (the other may have too).
        QVERIFY(atEnd.count(QStringLiteral("[INFO] ZRIndex Manager :: background generation :: stopped, the program ends")) >= 1);

        // An index left behind is whole, with nothing half-written beside it.
        QDirIterator it(ex.exportPath + "/.zrindex", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QCOMPARE(QFileInfo(path).fileName(), QStringLiteral("zrvideoindex.json"));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QJsonParseError error;
            const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
            QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(path));
            QVERIFY2(doc.object().contains(QStringLiteral("zrvideo_files")), qPrintable(path));
        }
    }
};

ZR_TEST_MAIN_CORE(TestIndexAtEnd)
#include "tst_index_at_end.moc"
