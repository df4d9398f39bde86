//! labels: gui
//! libs: zr_player
// The program's end while an integrity check runs: the end stops the check as its user's stop
// does and waits for its thread, within its bound. The end is once per process: one case.
#include "app/RunningJobs.h"
#include "player/IntegrityRun.h"
#include "store/IntegrityCheck.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QPointer>
#include <QTimer>
#include <QtTest>

class TestIntegrityAtEnd : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;

private slots:
    void theEndStopsTheCheck()
    {
        const zrtest::GeneratedExport ex = gen.generate(
            {"--cameras", "2", "--minutes", "3", "--size", "160x96", "--fps", "5", "--seed", "7"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        const QString day = ex.dayFolders.first();

        zrtest::LogCatcher log;
        // Owned by a window that is never deleted, as in the program.
        auto* run = new IntegrityRun();
        // The check is held as it starts, until the end has begun.
        log.holdAt(QStringLiteral("[INFO] Integrity check :: start"));
        run->start(day, ex.exportPath, QFileInfo(day).fileName(), nullptr);
        QPointer<IntegrityCheck> check = run->check();
        QVERIFY(zrtest::waitUntil([&] { return log.holdsBegun() == 1; }, 30000));
        QCOMPARE(RunningJobs::instance()->running_count(), 1);

        QTimer::singleShot(0, this, [&] { log.release(); });
        QVERIFY(zrtest::endsWithin(20000));
        // Past its finished() a thread has only its own return left, which no Qt call waits for.
        QVERIFY(zrtest::waitUntil([] { return zrtest::processThreadsNamed({"IntegrityCheck"}) == 0; }, 2000));
        QVERIFY(log.contains(QStringLiteral("[INFO] Integrity check :: stopped by user")));
        // Stopped before its end: no verdict of a whole day.
        QVERIFY(check);
        QVERIFY(check->isFinished());
        QVERIFY(!check->get_result());
    }
};

ZR_TEST_MAIN_GUI(TestIntegrityAtEnd)
#include "tst_integrity_at_end.moc"
