//! labels: qml slow
#include "tests/qmltimeline/MainWindowDriver.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QPointer>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTest>

#include <memory>

using namespace zrtest;

// The log never holds a text decrypted from an export. The operator walks through the real
// main window over an export whose cameras have names with accents, whose days have tags and
// alarms: the day loads, a camera is chosen, another one, play, an alarm picture opened and
// saved, a snapshot, the integrity check, an export. Then no line of the log holds a camera
// name, a tag's name or description, or a digest of the hash list.
class TestLogPrivacy : public QObject, protected MainWindowDriver
{
    Q_OBJECT

private:
    ExportGenerator gen;
    GeneratedExport ex;
    std::unique_ptr<QmlWarningCatcher> qmlWarnings;

    void clickTimelineAt(const QTime& t)
    {
        QVariant x;
        QMetaObject::invokeMethod(timeline(), "xOf", Q_RETURN_ARG(QVariant, x), Q_ARG(QVariant, t.msecsSinceStartOfDay()));
        pauseGap();
        const QPoint p = timeline()->mapToScene(QPointF(x.toReal(), timeline()->property("barY").toReal() + 5)).toPoint();
        QTest::mouseClick(timelineView(), Qt::LeftButton, Qt::NoModifier, p);
    }
    // Every text only the export's encrypted files hold.
    QStringList secrets() const
    {
        QStringList out;
        for (const GeneratedCamera& c : ex.cameras) {
            // Also as a file name made of it, without its blanks.
            out << c.name << QString(c.name).remove(QLatin1Char(' '));
            for (const GeneratedTag& t : c.tags)
                out << t.name << t.description;
        }
        // The hash list's digests: those of the day's files.
        for (const QString& day : ex.dayFolders) {
            QDirIterator it(day, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.endsWith(QLatin1String("/hash.json")) || path.contains(QLatin1String("zrindex"))
                    || path.endsWith(QLatin1String("index.zrnfo")))
                    continue;
                QFile f(path);
                if (!f.open(QIODevice::ReadOnly))
                    continue;
                out << QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
            }
        }
        out.removeAll(QString());
        return out;
    }

private slots:
    void initTestCase()
    {
        qmlWarnings = std::make_unique<QmlWarningCatcher>();
        ex = gen.generate({"--camera-ids", "2,10", "--camera-name", QStringLiteral("2:Entrée Nord"), "--camera-name",
                           QStringLiteral("10:Quai Sud – Hall B"), "--minutes", "2", "--tags", "2", "--alarms", "2",
                           "--audio", "--size", "320x180", "--seed", "31"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        QCOMPARE(ex.camera(2)->name, QStringLiteral("Entrée Nord"));
        QCOMPARE(ex.camera(10)->name, QStringLiteral("Quai Sud – Hall B"));
        QVERIFY(!ex.camera(2)->tags.isEmpty() && !ex.camera(2)->tags.first().description.isEmpty());
    }
    void cleanupTestCase()
    {
        closeWindows();
        const QStringList warnings = qmlWarnings->take();
        qmlWarnings.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    void walkLeavesNoDecryptedText()
    {
        LogCatcher log;
        openWindow();
        if (QTest::currentTestFailed())
            return;

        // The folder and its day, then the first camera by its name.
        auto answerer = chooseFolder(ex.exportPath);
        click(sideView(), side("folderButton"));
        QTRY_COMPARE_WITH_TIMEOUT(controller()->selected_date(), ex.days.first(), kStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(homeSettled(), 120000);
        answerer.reset();
        chooseCamera(ex.camera(2)->name);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(controller()->get_camera_id(), 2, kStepMs);

        // A picture, then the other camera at the same time.
        clickTimelineAt(QTime(8, 0, 30));
        QTRY_VERIFY_WITH_TIMEOUT(shownMarker().found && shownMarker().cameraId == 2, kStepMs);
        chooseCamera(ex.camera(10)->name);
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(controller()->get_camera_id(), 10, kStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(shownMarker().found && shownMarker().cameraId == 10, kStepMs);

        // An alarm's picture, opened from the alarms page and saved.
        click(sideView(), side("tabAlarms"));
        QTRY_VERIFY_WITH_TIMEOUT(side("alarmImageButton_0") && side("alarmImageButton_0")->isVisible(), kStepMs);
        click(sideView(), side("alarmImageButton_0"));
        QWidget* viewer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((viewer = visibleWindow("AlarmViewer")) != nullptr, kStepMs);
        saveViewerPicture(viewer, QDir::homePath() + "/alarm.jpg");
        if (QTest::currentTestFailed())
            return;
        viewer->close();
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow("AlarmViewer"), kStepMs);

        // A snapshot, paused, saved.
        click(timelineView(), bottom("playPauseButton"));
        click(timelineView(), bottom("captureButton"));
        QTRY_VERIFY_WITH_TIMEOUT((viewer = visibleWindow("AlarmViewer")) != nullptr, kStepMs);
        saveViewerPicture(viewer, QDir::homePath() + "/snapshot.jpg");
        if (QTest::currentTestFailed())
            return;
        viewer->close();
        QVERIFY(log.contains("[INFO] Plugin :: get snapshot full"));

        // The integrity check of the day.
        click(timelineView(), bottom("integrityButton"));
        QPointer<QWidget> integrity;
        QTRY_VERIFY_WITH_TIMEOUT((integrity = visibleWindow("IntegrityDialog")) != nullptr, kStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(integrityValidated(integrity), 60000);
        integrity->close();
        QTRY_VERIFY_WITH_TIMEOUT(!integrity || !integrity->isVisible(), kStepMs);

        // Five seconds exported under a name of the operator's.
        ExportDialog dialog;
        openExportDialog(&dialog);
        if (QTest::currentTestFailed())
            return;
        QWidget* popup = dialog.popup;
        dialog.start->setTime(QTime(8, 0, 20));
        dialog.end->setTime(QTime(8, 0, 25));
        popup->findChild<QLineEdit*>("fileNameEdit")->setText(QDir::homePath() + "/exports/walk.mp4");
        pauseGap();
        QTest::mouseClick(popup->findChild<QPushButton*>("exportButton"), Qt::LeftButton);
        QPointer<QWidget> downloads;
        QTRY_VERIFY_WITH_TIMEOUT((downloads = visibleWindow("Download_presentation")) != nullptr, kStepMs);
        auto* tabs = downloads->findChild<QTabWidget*>("tabWidget");
        QVERIFY(tabs);
        QTRY_COMPARE_WITH_TIMEOUT(tabs->tabText(0), QStringLiteral("Réussis (1)"), 120000);
        downloads->close();
        window.reset();

        // The walk was logged, and no line holds what was encrypted.
        const QStringList texts = log.texts();
        QVERIFY(log.contains("Integrity check :: INTEGRITY OK"));
        QVERIFY(log.contains("ZRPlayer Interface Controller :: export"));
        QStringList leaks;
        for (const QString& secret : secrets())
            for (const QString& line : texts)
                if (line.contains(secret))
                    leaks << secret + QStringLiteral(" in: ") + line;
        QVERIFY2(leaks.isEmpty(), qPrintable(leaks.join('\n')));
    }
};

ZR_TEST_MAIN_QML(TestLogPrivacy)
#include "tst_log_privacy.moc"
