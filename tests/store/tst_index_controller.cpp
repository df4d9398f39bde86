//! labels: unit
#include "store/ZRIndexController.h"
#include "store/ZRIndexManager.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Sorted by name so the comparisons do not depend on the order the controller created its threads;
// only direct QThread children count, and an empty list is how the tests see that finished worker
// threads were deleted.
QStringList workerNames(const ZRIndexController& c)
{
    QStringList names;
    for (QThread* t : c.findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly))
        names << t->objectName();
    names.sort();
    return names;
}

// Keeps, in log order, the "i / n" tail of each "manager finished" line, so a test can require the
// counter to climb 1..n with no day reported twice or missed.
QStringList finishedCounts(const zrtest::LogCatcher& log)
{
    QStringList out;
    for (const QString& t : log.texts())
        if (t.startsWith("[INFO] ZRIndex Controller :: manager finished :: "))
            out << t.mid(QStringLiteral("[INFO] ZRIndex Controller :: manager finished :: ").size());
    return out;
}

// A controller whose worker threads cannot start.
class FailingController : public ZRIndexController
{
protected:
    // The thread is still parented to the controller like a normal worker, so only its start
    // fails; failedThreadStartEndsTheRun relies on that to reach the controller's "cannot start
    // worker" path for every day.
    QThread* createWorkerThread(const QString&) override
    {
        auto* thread = new QThread(this);
        thread->setStackSize(1); // below the minimum: thread creation fails
        return thread;
    }
};

} // namespace

class TestIndexController : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;

    // Fixed seed and first day make every run produce the same export, whose first day folder is
    // 2024-05-01, the date oneDay expects in its worker name.
    zrtest::GeneratedExport makeExport(int days)
    {
        return gen.generate({"--days", QString::number(days), "--cameras", "2", "--minutes", "2", "--placeholder",
                             "--first-day", "2024-05-01", "--seed", "3"});
    }

private slots:
    // The same day folder is given with and without a trailing "/"; both must produce the same
    // worker name and log line.
    void oneDay_data()
    {
        QTest::addColumn<bool>("trailingSlash");
        QTest::newRow("plain") << false;
        QTest::newRow("trailing slash") << true;
    }

    void oneDay()
    {
        QFETCH(bool, trailingSlash);
        const zrtest::GeneratedExport ex = makeExport(1);
        QVERIFY2(ex.ok, qPrintable(ex.error));
        const QString day = ex.dayFolders.first();
        ZRIndexController controller;
        QSignalSpy all(&controller, &ZRIndexController::allFinished);
        QSignalSpy errors(&controller, &ZRIndexController::errorOccurred);
        zrtest::LogCatcher log;
        // The log check below uses the day without the slash, so the controller must drop it
        // before naming and logging the day.
        controller.start(trailingSlash ? day + "/" : day);
        // Checked straight after start, before any event loop runs: the worker thread is created
        // inside start itself.
        QCOMPARE(workerNames(controller), QStringList({"ZRIndexWorker_2024-05-01"}));
        QVERIFY(controller.isRunning());
        QVERIFY(zrtest::waitForSignals(all, 1, 30000));
        QCOMPARE(all.count(), 1);
        QCOMPARE(errors.count(), 0);
        QVERIFY(!controller.isRunning());
        // One day gives exactly one finished report, numbered "1 / 1".
        QCOMPARE(finishedCounts(log), QStringList({"1 / 1"}));
        QVERIFY(log.contains("[INFO] ZRIndex Controller :: background generation :: day :: " + day));
        // The run only counts as done if the index file exists where ZRIndexManager looks for it.
        QVERIFY(QFileInfo::exists(ZRIndexManager::dayIndexPath(QFileInfo(day))));
        // The finished threads go away.
        QVERIFY(zrtest::waitUntil([&] { return workerNames(controller).isEmpty(); }, 10000));
    }

    // More days than processors: the extra days wait for a free worker.
    void wholeExportWithBoundedConcurrency()
    {
        // Two days more than workers force a queue: with 4 ideal threads, 6 days are generated, 4
        // start at once and 2 wait.
        const int ideal = qMax(1, QThread::idealThreadCount());
        const int days = ideal + 2;
        const zrtest::GeneratedExport ex = makeExport(days);
        QVERIFY2(ex.ok, qPrintable(ex.error));
        // Three decoys sit beside the real days: an impossible date, a name that is no date, and a
        // file with a date name; the final day count equal to days shows none of them was indexed.
        QDir().mkpath(ex.exportPath + "/2024-02-30");  // not a date
        QDir().mkpath(ex.exportPath + "/notes");
        QFile f(ex.exportPath + "/2023-01-01");         // a file named like a day
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        ZRIndexController controller;
        QSignalSpy all(&controller, &ZRIndexController::allFinished);
        QSignalSpy errors(&controller, &ZRIndexController::errorOccurred);
        zrtest::LogCatcher log;
        controller.start(ex.exportPath);
        // Without setWorkerLimit the controller starts as many workers as idealThreadCount, no
        // more.
        QCOMPARE(workerNames(controller).size(), ideal);
        QCOMPARE(log.count("[INFO] ZRIndex Controller :: background generation :: day :: "), ideal);

        // A second start while running is refused and changes nothing.
        controller.start(ex.exportPath);
        // The second start is only logged; the final counts show it added no day and no second
        // allFinished.
        QVERIFY(log.contains("[WARNING] ZRIndex Controller :: Une indexation est déjà en cours. Ignoré."));

        QVERIFY(zrtest::waitForSignals(all, 1, 60000));
        // Once the workers are gone, every report they sent has been handled.
        QVERIFY(zrtest::waitUntil([&] { return workerNames(controller).isEmpty(); }, 10000));
        QCOMPARE(all.count(), 1);
        QCOMPARE(errors.count(), 0);
        QStringList expected;
        // For 6 days this expects "1 / 6" through "6 / 6" in that order.
        for (int i = 1; i <= days; ++i)
            expected << QStringLiteral("%1 / %2").arg(i).arg(days);
        QCOMPARE(finishedCounts(log), expected);
        QCOMPARE(log.count("[INFO] ZRIndex Controller :: background generation :: day :: "), days);
        for (const QString& day : ex.dayFolders) {
            QVERIFY(log.contains("[INFO] ZRIndex Controller :: background generation :: day :: " + day));
            QVERIFY(QFileInfo::exists(ZRIndexManager::dayIndexPath(QFileInfo(day))));
        }

        // The controller is reused: a new run counts from 0.
        zrtest::LogCatcher again;
        // The spy still holds the first run's signal, hence the wait for a second one.
        controller.start(ex.dayFolders.first());
        QVERIFY(zrtest::waitForSignals(all, 2, 30000));
        // A fresh LogCatcher sees only the second run's lines, so "1 / 1" proves the counter
        // restarted.
        QCOMPARE(finishedCounts(again), QStringList({"1 / 1"}));
    }

    // Three paths with nothing to index: an export whose only folder is cam1, a file inside cam1,
    // and cam1 itself given as the day.
    void nothingToIndex_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("export without days") << "empty";
        QTest::newRow("a file") << "file";
        QTest::newRow("day given with media folders only") << "media";
    }

    void nothingToIndex()
    {
        QFETCH(QString, kind);
        QTemporaryDir tmp;
        QString path = tmp.filePath("zrnova_aaaa-bbbb-cccc-dddd");
        QDir().mkpath(path + "/cam1");
        if (kind == "file") {
            path += "/cam1/x.zrnfo";
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == "media") {
            path += "/cam1";
        }
        ZRIndexController controller;
        QSignalSpy all(&controller, &ZRIndexController::allFinished);
        controller.start(path);
        // Counted without any wait: with nothing to index, allFinished is emitted inside start.
        QCOMPARE(all.count(), 1);
        QVERIFY(!controller.isRunning());
        // Not even finished threads are left behind, since none was created.
        QVERIFY(controller.findChildren<QThread*>().isEmpty());
    }

    void missingPath()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath("gone/zrnova_aaaa-bbbb-cccc-dddd");
        ZRIndexController controller;
        QSignalSpy all(&controller, &ZRIndexController::allFinished);
        QSignalSpy errors(&controller, &ZRIndexController::errorOccurred);
        zrtest::LogCatcher log;
        controller.start(path);
        // The error is the only line logged for a missing path.
        QCOMPARE(log.texts(), QStringList({"[ERROR] ZRIndex Controller :: Le chemin n'existe pas : " + path}));
        // Nothing was started: whatever it might have posted is handled here.
        QCoreApplication::processEvents();
        QCOMPARE(all.count(), 0);
        QCOMPARE(errors.count(), 0);
        QVERIFY(!controller.isRunning());
        // Still idle: a later start is accepted.
        QDir().mkpath(path);
        controller.start(path);
        // The path now exists and holds no day, so this run ends at once inside start, showing the
        // failed start left the controller idle.
        QCOMPARE(all.count(), 1);
    }

    void failingDaysReportTheirText()
    {
        QTemporaryDir tmp;
        // One day folder lies outside any zrnova_ folder; the other is inside one but has no
        // recordings. Each expected text ends with the path followed by "/".
        const QString outside = tmp.filePath("plain/2024-05-01");
        QDir().mkpath(outside + "/cam1");
        const QString empty = tmp.filePath("zrnova_aaaa-bbbb-cccc-dddd/2024-05-02");
        QDir().mkpath(empty + "/cam1");
        for (const auto& [path, text] : {std::pair{outside, "Le dossier " + outside + "/ n'est pas un dossier zrnova."},
                                        std::pair{empty, "Aucun enregistrement trouvé dans le dossier " + empty + "/"}}) {
            ZRIndexController controller;
            QSignalSpy all(&controller, &ZRIndexController::allFinished);
            QSignalSpy errors(&controller, &ZRIndexController::errorOccurred);
            QStringList order;
            // These direct connections record emission order, which must be the error first, then
            // allFinished.
            connect(&controller, &ZRIndexController::errorOccurred, this, [&] { order << "error"; });
            connect(&controller, &ZRIndexController::allFinished, this, [&] { order << "all"; });
            controller.start(path);
            QVERIFY(zrtest::waitForSignals(all, 1, 30000));
            QCOMPARE(errors.count(), 1);
            QCOMPARE(errors.first().first().toString(), text);
            QCOMPARE(order, QStringList({"error", "all"}));
        }
    }

    // A worker that cannot start counts as finished, so the run still ends.
    void failedThreadStartEndsTheRun()
    {
        // Both days go to FailingController, so both threads fail to start.
        const zrtest::GeneratedExport ex = makeExport(2);
        QVERIFY2(ex.ok, qPrintable(ex.error));
        FailingController controller;
        QSignalSpy all(&controller, &ZRIndexController::allFinished);
        zrtest::LogCatcher log;
        controller.start(ex.exportPath);
        QVERIFY(zrtest::waitForSignals(all, 1, 10000));
        QVERIFY(!controller.isRunning());
        QCOMPARE(log.count("[ERROR] ZRIndex Controller :: cannot start worker for :: "), 2);
        // Each failed start is still counted as a finished day, which is what lets allFinished
        // come.
        QCOMPARE(finishedCounts(log), QStringList({"1 / 2", "2 / 2"}));
    }

    // One and two workers are fewer than the three days, eight is more.
    void destroyedWhileRunning_data()
    {
        QTest::addColumn<int>("workers");
        QTest::newRow("one worker") << 1;
        QTest::newRow("two workers") << 2;
        QTest::newRow("eight workers") << 8;
    }

    // Destroying a running controller waits for its workers instead of tearing running threads
    // down, and the days still queued are indexed too before the destructor returns: every day
    // asked for has its index, whatever the number of workers.
    void destroyedWhileRunning()
    {
        QFETCH(int, workers);
        const int days = 3;
        const zrtest::GeneratedExport ex = makeExport(days);
        QVERIFY2(ex.ok, qPrintable(ex.error));
        const QString started = QStringLiteral("[INFO] ZRIndex Controller :: background generation :: day :: ");
        zrtest::LogCatcher log;
        {
            ZRIndexController controller;
            controller.setWorkerLimit(workers);
            controller.start(ex.exportPath);
            QVERIFY(controller.isRunning());
            // With fewer workers than days, some days are still waiting here.
            QCOMPARE(log.count(started), qMin(workers, days));
        }
        QVERIFY(log.contains("[INFO] ZRIndex Controller:: destroy"));
        // After the destructor returns, every day has started, the queued ones included.
        QCOMPARE(log.count(started), days);
        for (const QString& day : ex.dayFolders) {
            QVERIFY2(QFileInfo::exists(ZRIndexManager::dayIndexPath(QFileInfo(day))), qPrintable(day));
            QList<QFileInfo> video, alarm, tag, audio, preview;
            // Reading the index back and finding video entries shows the file is complete, not
            // just present.
            ZRIndexManager().get_value_from_indexfile(day, &video, &alarm, &tag, &audio, &preview);
            QVERIFY2(!video.isEmpty(), qPrintable(day));
        }
    }
};

ZR_TEST_MAIN_CORE(TestIndexController)
#include "tst_index_controller.moc"
