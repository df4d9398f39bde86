//! labels: gui
// The program's end while a day's camera listing runs: the end waits for the listing, within
// its bound, and its late result installs nothing: no camera list, no index rebuild of a day
// without an index. The end is once per process: one case.
#include "app/RunningJobs.h"
#include "player/ZRPlayerInferfaceController.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/ProgramEnd.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

class TestListingAtEnd : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;

private slots:
    void theEndDropsALateListing()
    {
        const zrtest::GeneratedExport ex = gen.generate({"--days", "1", "--cameras", "2", "--minutes", "2",
                                                         "--placeholder", "--first-day", "2024-05-01", "--seed", "3"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        const QString date = ex.days.first();

        zrtest::LogCatcher log;
        // Owned by a window that is never deleted, as in the program.
        auto* controller = new ZRPlayerInferfaceController(nullptr);
        QSignalSpy ready(controller, &ZRPlayerInferfaceController::camerasForDateReady);
        QSignalSpy failed(controller, &ZRPlayerInferfaceController::camerasForDateError);
        controller->get_available_days(ex.exportPath);
        // The listing is held as it starts, until the end has begun; the day has no index, so
        // its result would start a rebuild.
        log.holdAt(QStringLiteral("[INFO] ZRPlayer Interface Controller :: get cameras for date ") + date);
        controller->get_cameras_for_date_async(date);
        QVERIFY(zrtest::waitUntil([&] { return log.holdsBegun() == 1; }, 30000));
        QCOMPARE(RunningJobs::instance()->running_count(), 1);

        QTimer::singleShot(0, this, [&] { log.release(); });
        QVERIFY(zrtest::endsWithin(20000));
        QVERIFY(log.contains(QStringLiteral("get cameras for date :: date directory")));

        // The result posted as the listing ended is dropped, and a listing asked for now
        // starts nothing.
        controller->get_cameras_for_date_async(date);
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(ready.count(), 0);
        QCOMPARE(failed.count(), 0);
        QCOMPARE(log.count(QStringLiteral("[INFO] ZRIndex Controller :: background generation :: day :: ")), 0);
        QCOMPARE(zrtest::processThreadsNamed({"ZRIndexWorker"}), 0);
        QCOMPARE(log.count(QStringLiteral("get cameras for date :: date directory")), 1);
    }
};

ZR_TEST_MAIN_GUI(TestListingAtEnd)
#include "tst_listing_at_end.moc"
