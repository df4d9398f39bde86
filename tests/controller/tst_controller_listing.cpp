//! labels: unit gui
#include "player/ZRPlayerInferfaceController.h"
#include "store/ZRFile.h"
#include "store/ZRIndexManager.h"
#include "tests/controller/ControllerFixture.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QMetaMethod>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace zrtest;

// Qt Test class for directory and day listing, camera listing and index rebuilds of
// ZRPlayerInferfaceController. Each slot builds its own controller, so no controller state passes
// from one slot to the next. The generated export in ex is shared by all slots, and some slots
// write or delete its index files or add folders to it. Slots run in declaration order, so later
// slots see those changes.
class TestControllerListing : public QObject
{
    Q_OBJECT

private:
    ExportGenerator gen;
    // initTestCase fills this once and the other slots only read it. Slots that need another
    // layout call a generator of their own.
    GeneratedExport ex; // 3 days x 2 cameras

    // Names come in ex.cameras order. The tests compare them through asSet, so the order the
    // controller lists cameras in is never checked.
    QStringList cameraNames(const GeneratedExport& e) const
    {
        QStringList names;
        for (const GeneratedCamera& c : e.cameras)
            names << c.name;
        return names;
    }
    // Drops order and duplicates, so a camera or file that appears twice on one side still
    // compares equal.
    static QSet<QString> asSet(const QStringList& l) { return QSet<QString>(l.begin(), l.end()); }
    // Uses absolute paths so the results can be compared with videosOf, which also normalises with
    // absoluteFilePath.
    static QStringList paths(const QList<QFileInfo>& l)
    {
        QStringList out;
        for (const QFileInfo& f : l)
            out << f.absoluteFilePath();
        return out;
    }
    // Collects only the video files of every camera for that day, not the audio files.
    QStringList videosOf(const GeneratedExport& e, const QString& day) const
    {
        QStringList out;
        for (const GeneratedCamera& c : e.cameras)
            for (const GeneratedRecording& r : c.recordingsOf(day))
                out << QFileInfo(r.videoPath).absoluteFilePath();
        return out;
    }
    // An export folder with empty day folders, for the folder-only cases.
    static QString makeBareExport(QTemporaryDir& dir, const QStringList& subfolders)
    {
        // The folder name has four groups of four hex digits, the shape that exportFolderNames
        // shows is_zrnova_directory accepts. mkpath also creates the root, but with an empty
        // subfolders list the root is never created.
        const QString root = dir.path() + QStringLiteral("/zrnova_0a1b-2c3d-4e5f-6a7b");
        for (const QString& s : subfolders)
            QDir().mkpath(root + QLatin1Char('/') + s);
        return root;
    }

private slots:
    void initTestCase()
    {
        // A failure here aborts the whole test case, because QtTest runs no test function once
        // initTestCase fails.
        ex = gen.generate({QStringLiteral("--days"), QStringLiteral("3"), QStringLiteral("--cameras"), QStringLiteral("2"),
                           QStringLiteral("--minutes"), QStringLiteral("2"), QStringLiteral("--size"),
                           QStringLiteral("160x90"), QStringLiteral("--audio"), QStringLiteral("--seed"), QStringLiteral("11")});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        // The slots index days 0 to 2, and destroyedWhileListing wraps around with % 3, so exactly
        // three days are required.
        QCOMPARE(ex.days.size(), 3);
    }

    // The QML interface in its meta-object order.
    void qmlInterface()
    {
        // Starting at methodOffset skips the methods inherited from QObject, so only the
        // controller's own signals, slots and invokables are collected, in moc registration order.
        const QMetaObject& mo = ZRPlayerInferfaceController::staticMetaObject;
        QStringList got;
        for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
            got << QString::fromLatin1(mo.method(i).methodSignature());
        const QStringList expected = {
            "dataChanged()", "timeChanged()", "startRead()", "stopRead()", "startIndexGeneration()",
            "indexGenerated()", "indexFailed()", "updateStreams()", "camerasForDateReady(QStringList)",
            "camerasForDateError(QString)", "playingChanged(bool)", "set_next_file()", "set_previous_file()", "setTime(QTime)",
            "recv_available_videostream(QStringList)", "integrity_check_done()", "video_export_end()",
            "get_available_days(QString)", "selected_date()",
            "selected_camera()", "get_cameras_for_date_async(QString)", "set_selected_camera(QString)",
            "set_selected_date(QString)", "day_timestamp_list()", "day_alarm_list_string()",
            "day_tags_list_string()", "day_audio_list_string()", "day_preview_list_string()",
            "set_zrstream_reader_read_timestamp(QString)", "get_current_read_time_is_ms()", "has_read_time()", "pause_button()",
            "start_button()", "snapshot_full_button()", "snapshot_button()", "previous_frame_button()",
            "next_frame_button()", "set_playback_rate(int)", "check_integrity()", "video_export()",
            "get_alarm_thumbnail_path(QString)", "get_videostreams_list()", "set_selected_videostream(int)",
            "open_alarm_popup(QString)", "regenerate_index()", "regenerate_index_for_current_date()", "is_zrnova_directory(QString)"};
        // The comparison is exact and ordered, so adding, removing, renaming or reordering any
        // signal, slot or invokable fails here until the expected list is updated.
        QCOMPARE(got, expected);
        // returnType gives a metatype id. Comparing it with the id of QList<qint64> pins the
        // element type, so changing the return type to QList<int>, for example, would fail.
        QCOMPARE(mo.method(mo.indexOfMethod("day_timestamp_list()")).returnType(), int(QMetaType::fromType<QList<qint64>>().id()));
    }

    void exportFolderNames_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("expected");
        // Together the rows show that case is ignored, that a bare name without a directory is
        // enough, and that the whole string must end right after the fourth hex group.
        QTest::newRow("lower") << "/data/zrnova_0a1b-2c3d-4e5f-6a7b" << true;
        QTest::newRow("upper") << "/data/ZRNOVA_0A1B-2C3D-4E5F-6A7B" << true;
        QTest::newRow("bare name") << "zrnova_aaaa-bbbb-cccc-dddd" << true;
        QTest::newRow("three groups") << "/data/zrnova_0a1b-2c3d-4e5f" << false;
        QTest::newRow("trailing slash") << "/data/zrnova_0a1b-2c3d-4e5f-6a7b/" << false;
        QTest::newRow("not hex") << "/data/zrnova_0a1b-2c3d-4e5f-6a7g" << false;
        QTest::newRow("suffix") << "/data/zrnova_0a1b-2c3d-4e5f-6a7b_old" << false;
        QTest::newRow("empty") << "" << false;
    }
    void exportFolderNames()
    {
        QFETCH(QString, path);
        QFETCH(bool, expected);
        // A fresh controller with no root set is enough, so the check depends only on the
        // argument.
        ZRPlayerInferfaceController c;
        QCOMPARE(c.is_zrnova_directory(path), expected);
    }

    // Day folders: valid dates only, in name order, the last one selected; a local-file URL is
    // listed under the path it names.
    void availableDays_data()
    {
        QTest::addColumn<bool>("asUrl");
        // Both rows must give the same days and the same plain root path.
        QTest::newRow("path") << false;
        QTest::newRow("file url") << true;
    }
    void availableDays()
    {
        QFETCH(bool, asUrl);
        QTemporaryDir dir;
        const QString root = makeBareExport(
            dir, {"2025-03-16", "2024-02-29", "2025-02-30", "2023-02-29", "notes", "2025-03-14", "2025-3-15"});
        // The temporary QFile is closed at the end of the statement and leaves an empty file whose
        // name is a valid date. Its rejection shows that only directories count as days.
        QFile(root + "/2025-03-20").open(QIODevice::WriteOnly); // a file, not a day folder
        ModalAnswerer answerer;
        ZRPlayerInferfaceController c;
        const QString arg = asUrl ? QUrl::fromLocalFile(root).toString() : root;
        const QStringList days = c.get_available_days(arg);
        QCOMPARE(days, QStringList({"2024-02-29", "2025-03-14", "2025-03-16"}));
        QCOMPARE(c.get_root_directory(), root);
        // The last day in the sorted list, here 2025-03-16, becomes the selected date.
        QCOMPARE(c.selected_date(), QStringLiteral("2025-03-16"));
        // A successful listing must raise no message box.
        QCOMPARE(answerer.count(), 0);

        QStringList listed;
        // get_days_list must give the same names in the same order as get_available_days.
        for (const QFileInfo& f : c.get_days_list(root))
            listed << f.fileName();
        QCOMPARE(listed, days);
    }

    // A missing folder or one without day: the operator is told, nothing is selected (the day
    // chosen in the previous folder is not one of this folder).
    void noDays_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("missing") << false;
        QTest::newRow("no day folder") << true;
    }
    void noDays()
    {
        QFETCH(bool, exists);
        QTemporaryDir dir;
        // In the "missing" row the root path is never created. In the other row the root exists
        // but holds only a non-date folder.
        const QString root = exists ? makeBareExport(dir, {"notes"}) : dir.path() + "/zrnova_0000-0000-0000-0000";
        ModalAnswerer answerer;
        ZRPlayerInferfaceController c;
        // The date is set beforehand so the test can show that an empty listing clears it.
        c.set_selected_date(QStringLiteral("2025-01-01"));
        QVERIFY(c.get_available_days(root).isEmpty());
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Attention"));
        QCOMPARE(answerer.last().icon, QMessageBox::Warning);
        QCOMPARE(answerer.last().text, QStringLiteral("Aucun enregistrement trouvé dans le dossier ") + root);
        // The root is kept only when the folder exists. A missing folder leaves it empty.
        QCOMPARE(c.get_root_directory(), exists ? root : QString());
        QCOMPARE(c.selected_date(), QString());
        // Listing days of a folder that does not exist returns nothing.
        QVERIFY(c.get_days_list(root + "/missing").isEmpty());
        // An empty argument returns nothing without raising a message box, so the count stays at
        // the single warning from above.
        QVERIFY(c.get_available_days(QString()).isEmpty());
        QCOMPARE(answerer.count(), 1);
    }

    // First listing of a day without index: cameras from the encrypted camera files, the merged
    // list written, the index rebuilt; the next listing loads the day's lists from the index.
    void camerasAndIndex()
    {
        ModalAnswerer answerer;
        LogCatcher log;
        ZRPlayerInferfaceController c;
        QCOMPARE(c.get_available_days(ex.exportPath), ex.days);
        const QString day = ex.days.first();
        c.set_selected_date(day);

        // The spy is connected before the listing because indexGenerated arrives later, when the
        // rebuild started by that listing ends.
        QSignalSpy generated(&c, &ZRPlayerInferfaceController::indexGenerated);
        QStringList cameras;
        bool regenerated = false;
        QVERIFY(listCameras(c, day, &cameras, nullptr, &regenerated));
        QCOMPARE(asSet(cameras), asSet(cameraNames(ex)));
        QVERIFY(regenerated);
        // While the rebuild runs, the day's video list stays empty. It is filled only when the day
        // is listed again.
        QVERIFY(c.get_day_video_list().isEmpty());
        QVERIFY(QFileInfo::exists(ex.dayFolders.first() + "/index.zrnfo"));
        const ZRFile::CameraTable merged =
            ZRFile::check_and_parse_nfo_file(QFileInfo(ex.dayFolders.first() + "/index.zrnfo"), {});
        // The merged list written in the day folder maps each camera id to its name, one entry per
        // camera.
        QCOMPARE(merged.size(), 2);
        QCOMPARE(merged.value(ex.cameras.at(1).id), ex.cameras.at(1).name);
        // Waits up to 120 seconds for the rebuild to finish, so the next listing reads a complete
        // index.
        QVERIFY(waitForSignals(generated, 1, 120000));
        QVERIFY(log.contains("[INFO] ZRPlayer Interface Controller :: finished regenerate index for current date :: "
                             + ex.exportPath + "/" + day));

        regenerated = false;
        QVERIFY(listCameras(c, day, &cameras, nullptr, &regenerated));
        QVERIFY(!regenerated);
        QCOMPARE(asSet(cameras), asSet(cameraNames(ex)));
        QCOMPARE(asSet(paths(c.get_day_video_list())), asSet(videosOf(ex, day)));
        // One audio file per video is expected because the export was generated with --audio.
        QCOMPARE(c.get_day_audio_list().size(), videosOf(ex, day).size());
        QCOMPARE(c.get_camera_table().value(ex.cameras.at(0).id), ex.cameras.at(0).name);
        QVERIFY(log.contains("[INFO] ZRPlayer Interface Controller :: init day video list :: get values from index"));
        QCOMPARE(answerer.count(), 0);
    }

    // A stale or a missing index: the cameras come with a rebuild, the lists stay empty until
    // the day is listed again.
    void staleIndexRebuilt_data()
    {
        // The rows use different days, so removing the index for day 2 does not affect the stale
        // row on day 1. The cam999999 folder created in the stale row stays in the shared export
        // afterwards.
        QTest::addColumn<int>("dayIndex");
        QTest::addColumn<bool>("removeIndex");
        QTest::newRow("stale") << 1 << false;
        QTest::newRow("missing") << 2 << true;
    }
    void staleIndexRebuilt()
    {
        QFETCH(int, dayIndex);
        QFETCH(bool, removeIndex);
        ZRPlayerInferfaceController c;
        c.get_available_days(ex.exportPath);
        const QString day = ex.days.at(dayIndex);
        c.set_selected_date(day);
        // The day is opened first so its lists are filled. The test then shows that a rebuild
        // empties them.
        QVERIFY(openDay(c, day));
        QVERIFY(!c.get_day_video_list().isEmpty());

        if (removeIndex)
            QVERIFY(QFile::remove(ZRIndexManager::dayIndexPath(QFileInfo(ex.dayFolders.at(dayIndex)))));
        else
            QVERIFY(QDir().mkpath(ex.dayFolders.at(dayIndex) + "/cam999999"));

        QSignalSpy started(&c, &ZRPlayerInferfaceController::startIndexGeneration);
        QSignalSpy generated(&c, &ZRPlayerInferfaceController::indexGenerated);
        QStringList cameras;
        bool regenerated = false;
        QVERIFY(listCameras(c, day, &cameras, nullptr, &regenerated));
        QVERIFY(regenerated);
        // Exactly one rebuild must start for one listing.
        QCOMPARE(started.count(), 1);
        QCOMPARE(asSet(cameras), asSet(cameraNames(ex)));
        QVERIFY(c.get_day_video_list().isEmpty());
        QVERIFY(waitForSignals(generated, 1, 120000));

        regenerated = false;
        QVERIFY(listCameras(c, day, &cameras, nullptr, &regenerated));
        QVERIFY(!regenerated);
        QCOMPARE(asSet(paths(c.get_day_video_list())), asSet(videosOf(ex, day)));
    }

    // A day whose merged list names two cameras, with recordings of a third: the third is
    // listed under a default name.
    void unnamedCamera()
    {
        ExportGenerator g;
        // Cameras are numbered from 5, so this export holds cameras 5, 6 and 7.
        const GeneratedExport e = g.generate({"--cameras", "3", "--first-camera", "5", "--minutes", "1", "--size",
                                              "160x90", "--seed", "3"});
        QVERIFY2(e.ok, qPrintable(e.error));
        ZRPlayerInferfaceController c;
        c.get_available_days(e.exportPath);
        const QString day = e.days.first();
        QVERIFY(openDay(c, day));

        ZRFile::CameraTable two;
        two.insert(5, e.camera(5)->name);
        two.insert(6, e.camera(6)->name);
        const QString merged = e.dayFolders.first() + "/index.zrnfo";
        // The merged list is deleted, then recreated with cameras 5 and 6 only, leaving camera 7
        // with recordings but no name.
        QFile::remove(merged);
        ZRFile::create_zrnfo_index_file(QFileInfo(merged), two);

        QStringList cameras;
        bool regenerated = false;
        QVERIFY(listCameras(c, day, &cameras, nullptr, &regenerated));
        // The existing index is accepted, so no rebuild starts even though a camera is missing
        // from the merged list.
        QVERIFY(!regenerated);
        QCOMPARE(asSet(cameras), asSet({e.camera(5)->name, e.camera(6)->name, "Camera 7"}));
        // The default name is "Camera " followed by the id, so camera 7 is listed as "Camera 7".
        QCOMPARE(c.get_camera_table().value(7), QStringLiteral("Camera 7"));
        // The merged list was accepted as it is: not rewritten with the third camera.
        QCOMPARE(ZRFile::check_and_parse_nfo_file(QFileInfo(merged), {}).size(), 2);
    }

    // Listing errors: the error text, an empty camera table, and no lists of the day before.
    void listingErrors_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing day") << "missing";
        QTest::newRow("day without folder") << "empty";
        QTest::newRow("no root") << "noroot";
    }
    void listingErrors()
    {
        QFETCH(QString, kind);
        ZRPlayerInferfaceController c;
        c.get_available_days(ex.exportPath);
        // A real day is loaded first so each row can show that the error clears that day's lists.
        QVERIFY(openDay(c, ex.days.first()));
        QVERIFY(!c.get_day_video_list().isEmpty());

        QTemporaryDir dir;
        // The generated export has no folder for this date.
        QString date = QStringLiteral("2031-01-01");
        QString expected;
        if (kind == "missing") {
            expected = "Le dossier " + ex.exportPath + "/" + date + " n'existe pas.";
        } else if (kind == "empty") {
            const QString root = makeBareExport(dir, {date});
            // This creates a day folder that counts as a listed day but holds only an empty index
            // file and no recording.
            QFile(root + "/" + date + "/index.zrnfo").open(QIODevice::WriteOnly);
            // The answerer lives only inside this branch. After this call, c's root is the new
            // temporary export, so the failing listing below runs against it.
            ModalAnswerer answerer;
            QCOMPARE(c.get_available_days(root), QStringList{date});
            expected = "Aucun enregistrement trouvé dans le dossier " + root + "/" + date;
        } else {
            // A controller whose root was never set.
            ZRPlayerInferfaceController fresh;
            QString error;
            // No camera list is requested, only the error text.
            QVERIFY(!listCameras(fresh, date, nullptr, &error));
            QCOMPARE(error, QStringLiteral("Le répertoire principal est vide."));
            QVERIFY(fresh.get_camera_table().isEmpty());
            // The shared checks below are skipped because they inspect c, not fresh.
            return;
        }
        QString error;
        QVERIFY(!listCameras(c, date, nullptr, &error));
        QCOMPARE(error, expected);
        QVERIFY(c.get_camera_table().isEmpty());
        QVERIFY(c.get_day_video_list().isEmpty());
        QVERIFY(c.get_day_audio_list().isEmpty());
        QVERIFY(c.get_day_alarm_list().isEmpty());
        QVERIFY(c.get_day_tags_list().isEmpty());
    }

    // Two listings back to back: only the newer one is installed and signalled, whichever
    // task finishes last.
    void overlappingListings_data()
    {
        QTest::addColumn<bool>("realDayLast");
        QTest::newRow("missing day then real day") << true;
        QTest::newRow("real day then missing day") << false;
    }
    void overlappingListings()
    {
        QFETCH(bool, realDayLast);
        ZRPlayerInferfaceController c;
        c.get_available_days(ex.exportPath);
        const QString day = ex.days.first();
        QVERIFY(openDay(c, day));
        const QString missing = QStringLiteral("2031-01-01");

        QSignalSpy ready(&c, &ZRPlayerInferfaceController::camerasForDateReady);
        QSignalSpy failed(&c, &ZRPlayerInferfaceController::camerasForDateError);
        // Two requests are made without waiting. The second one is the one that must take effect,
        // whichever task finishes first.
        c.get_cameras_for_date_async(realDayLast ? missing : day);
        c.get_cameras_for_date_async(realDayLast ? day : missing);
        // The spy that must fire is the one matching the second request.
        QSignalSpy& expected = realDayLast ? ready : failed;
        QVERIFY(waitForSignals(expected, 1, 60000));
        // Let the other task finish and deliver, if it were to.
        QThreadPool::globalInstance()->waitForDone(30000);
        QTest::qWait(200);
        // Exactly one of the two signals may have fired in total.
        QCOMPARE(ready.count(), realDayLast ? 1 : 0);
        QCOMPARE(failed.count(), realDayLast ? 0 : 1);
        if (realDayLast)
            QCOMPARE(asSet(paths(c.get_day_video_list())), asSet(videosOf(ex, day)));
        else
            QVERIFY(c.get_day_video_list().isEmpty());
    }

    // A rebuild of a folder that has gone: no busy state left behind.
    void regenerateMissingFolder_data()
    {
        QTest::addColumn<bool>("wholeExport");
        QTest::newRow("export folder") << true;
        QTest::newRow("current day") << false;
    }
    void regenerateMissingFolder()
    {
        QFETCH(bool, wholeExport);
        QTemporaryDir dir;
        const QString root = makeBareExport(dir, {"2025-03-14"});
        ModalAnswerer answerer;
        LogCatcher log;
        ZRPlayerInferfaceController c;
        QCOMPARE(c.get_available_days(root), QStringList{"2025-03-14"});
        // The folder is deleted after listing, so the controller still holds a root and a selected
        // date that no longer exist.
        QVERIFY(QDir(wholeExport ? root : root + "/2025-03-14").removeRecursively());

        QSignalSpy started(&c, &ZRPlayerInferfaceController::startIndexGeneration);
        QSignalSpy failed(&c, &ZRPlayerInferfaceController::indexFailed);
        QSignalSpy generated(&c, &ZRPlayerInferfaceController::indexGenerated);
        if (wholeExport)
            c.regenerate_index();
        else
            c.regenerate_index_for_current_date();
        // The failure is checked right away, with no wait, so it must be signalled during the
        // call, and no rebuild may start.
        QCOMPARE(failed.count(), 1);
        QCOMPARE(started.count(), 0);
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.last().title, QStringLiteral("Attention"));
        // The short wait gives any late success signal a chance to arrive, which must not happen.
        QTest::qWait(100);
        QCOMPARE(generated.count(), 0);
    }

    // The whole export rebuilt on request.
    void regenerateWholeExport()
    {
        ModalAnswerer answerer;
        ZRPlayerInferfaceController c;
        c.get_available_days(ex.exportPath);
        QSignalSpy started(&c, &ZRPlayerInferfaceController::startIndexGeneration);
        QSignalSpy generated(&c, &ZRPlayerInferfaceController::indexGenerated);
        QSignalSpy failed(&c, &ZRPlayerInferfaceController::indexFailed);
        c.regenerate_index();
        // Rebuilding the whole export starts once, not once per day.
        QCOMPARE(started.count(), 1);
        QVERIFY(waitForSignals(generated, 1, 120000));
        QCOMPARE(failed.count(), 0);
        // Every day folder must end with its own index file.
        for (const QString& folder : ex.dayFolders)
            QVERIFY(QFileInfo::exists(ZRIndexManager::dayIndexPath(QFileInfo(folder))));
    }

    // The controller goes while its listing or its index rebuild still runs: it waits, and the
    // results are dropped.
    void destroyedWhileListing()
    {
        // Each round overlaps listings of two days, (0,1), (1,2) and (2,0), and deletes the
        // controller while they may still run. The test passes if there is no crash or hang.
        for (int i = 0; i < 3; ++i) {
            auto* c = new ZRPlayerInferfaceController(nullptr);
            c->get_available_days(ex.exportPath);
            c->get_cameras_for_date_async(ex.days.at(i));
            c->get_cameras_for_date_async(ex.days.at((i + 1) % 3));
            delete c;
        }
        // And while its index workers run.
        auto* c = new ZRPlayerInferfaceController(nullptr);
        c->get_available_days(ex.exportPath);
        QSignalSpy started(c, &ZRPlayerInferfaceController::startIndexGeneration);
        c->regenerate_index();
        QCOMPARE(started.count(), 1);
        // The controller is deleted right after the rebuild starts. qWait then runs any queued
        // events, which must not reach the deleted object.
        delete c;
        QTest::qWait(50);
    }

    void dayFolderCameraFiles()
    {
        ZRPlayerInferfaceController c;
        QStringList names;
        for (const QFileInfo& f : c.zrnfo_with_multiple_directory(ex.dayFolders.first()))
            names << f.fileName();
        QStringList expected;
        for (const GeneratedCamera& cam : ex.cameras)
            expected << QFileInfo(cam.infoFiles.first()).fileName();
        // This comparison is ordered: the files must come in ex.cameras order, one per camera, and
        // each must be that camera's first info file.
        QCOMPARE(names, expected);
        // An empty path gives an empty list.
        QVERIFY(c.zrnfo_with_multiple_directory(QString()).isEmpty());
    }
};

ZR_TEST_MAIN_GUI(TestControllerListing)
#include "tst_controller_listing.moc"
