//! labels: qml slow
#include "display/Canvas.h"
#include "player/ZR_Player_qmlpresentation.h"
#include "tests/qmltimeline/TimelineHarness.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/TestMain.h"

#include <QAction>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QDir>
#include <QDirIterator>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleHints>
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
class TestLogPrivacy : public QObject
{
    Q_OBJECT

private:
    static constexpr int kStepMs = 30000;

    ExportGenerator gen;
    GeneratedExport ex;
    std::unique_ptr<QmlWarningCatcher> qmlWarnings;
    std::unique_ptr<ZR_Player_qmlpresentation> window;

    ZRPlayerInferfaceController* controller() const { return window->get_controller(); }
    QQuickWidget* sideView() const { return window->get_side_panel_view(); }
    QQuickWidget* timelineView() const { return window->get_timeline_view(); }
    QQuickItem* side(const QString& name) const { return findItems(sideView()->rootObject(), name).value(0); }
    QQuickItem* bottom(const QString& name) const { return findItems(timelineView()->rootObject(), name).value(0); }
    QQuickItem* timeline() const { return bottom("timeline"); }
    FrameMarker shownMarker() const { return readFrameMarker(window->get_canvas()->grab().toImage()); }

    static QPoint centre(QQuickItem* item)
    {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    static void pauseGap() { QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50); }
    void click(QQuickWidget* view, QQuickItem* item)
    {
        QVERIFY(item);
        pauseGap();
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre(item));
    }
    bool homeSettled() const
    {
        QQuickItem* home = side("homePanel");
        return home && !home->property("loadingCameras").toBool() && !home->property("indexing").toBool();
    }
    static bool showsText(QQuickItem* item, const QString& text)
    {
        if (item->property("text").toString() == text)
            return true;
        for (QQuickItem* child : item->childItems())
            if (showsText(child, text))
                return true;
        return false;
    }
    static QWidget* visibleWindow(const char* className)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && QByteArray(w->metaObject()->className()) == className)
                return w;
        return nullptr;
    }
    void chooseCamera(const QString& name)
    {
        click(sideView(), side("buttonCameraMouse"));
        QQuickItem* row = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            for (int i = 0; i < 8 && !row; ++i) {
                QQuickItem* r = side(QStringLiteral("buttonCameraRow%1").arg(i));
                if (r && r->isVisible() && showsText(r, name))
                    row = r;
            }
            return row != nullptr;
        }(), kStepMs);
        click(sideView(), row);
    }
    void clickTimelineAt(const QTime& t)
    {
        QVariant x;
        QMetaObject::invokeMethod(timeline(), "xOf", Q_RETURN_ARG(QVariant, x), Q_ARG(QVariant, t.msecsSinceStartOfDay()));
        pauseGap();
        const QPoint p = timeline()->mapToScene(QPointF(x.toReal(), timeline()->property("barY").toReal() + 5)).toPoint();
        QTest::mouseClick(timelineView(), Qt::LeftButton, Qt::NoModifier, p);
    }
    // A file dialog answered as an operator does: a name typed, then accepted.
    static std::unique_ptr<ModalAnswerer> answerFileDialog(const QString& path, QFileDialog::AcceptMode mode)
    {
        auto answerer = std::make_unique<ModalAnswerer>();
        answerer->setAnswer([path, mode](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!edit || dialog->acceptMode() != mode)
                return false;
            dialog->setDirectory(QFileInfo(path).absolutePath());
            edit->setText(QFileInfo(path).fileName());
            // A folder is opened by its button, as accept() would enter it instead.
            auto* box = dialog->findChild<QDialogButtonBox*>();
            if (QPushButton* open = box && mode == QFileDialog::AcceptOpen ? box->button(QDialogButtonBox::Open) : nullptr)
                open->click();
            else
                QMetaObject::invokeMethod(dialog, "accept");
            return true;
        });
        return answerer;
    }
    // Saves the picture a viewer shows under a name of the operator's, then closes it.
    void saveAndClose(QWidget* viewer, const QString& path)
    {
        auto saver = answerFileDialog(path, QFileDialog::AcceptSave);
        QAction* save = nullptr;
        for (QAction* a : viewer->findChildren<QAction*>())
            if (a->text() == QStringLiteral("Enregistrer"))
                save = a;
        QVERIFY(save);
        save->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(path).size() > 0, kStepMs);
        QVERIFY(saver->waitForCount(2));
        saver.reset();
        viewer->close();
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
        window.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
        const QStringList warnings = qmlWarnings->take();
        qmlWarnings.reset();
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }

    void walkLeavesNoDecryptedText()
    {
        LogCatcher log;
        window = std::make_unique<ZR_Player_qmlpresentation>(nullptr);
        window->resize(1600, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        // The folder and its day, then the first camera by its name.
        auto answerer = answerFileDialog(ex.exportPath, QFileDialog::AcceptOpen);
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
        saveAndClose(viewer, QDir::homePath() + "/alarm.jpg");
        if (QTest::currentTestFailed())
            return;
        QTRY_VERIFY_WITH_TIMEOUT(!visibleWindow("AlarmViewer"), kStepMs);

        // A snapshot, paused, saved.
        click(timelineView(), bottom("playPauseButton"));
        click(timelineView(), bottom("captureButton"));
        QTRY_VERIFY_WITH_TIMEOUT((viewer = visibleWindow("AlarmViewer")) != nullptr, kStepMs);
        saveAndClose(viewer, QDir::homePath() + "/snapshot.jpg");
        if (QTest::currentTestFailed())
            return;
        QVERIFY(log.contains("[INFO] Plugin :: get snapshot full"));

        // The integrity check of the day.
        click(timelineView(), bottom("integrityButton"));
        QPointer<QWidget> integrity;
        QTRY_VERIFY_WITH_TIMEOUT((integrity = visibleWindow("IntegrityDialog")) != nullptr, kStepMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                if (!integrity)
                    return false;
                for (QProgressBar* bar : integrity->findChildren<QProgressBar*>())
                    if (bar->format() == QStringLiteral("Intégrité validée"))
                        return true;
                return false;
            }(),
            60000);
        integrity->close();
        QTRY_VERIFY_WITH_TIMEOUT(!integrity || !integrity->isVisible(), kStepMs);

        // Five seconds exported under a name of the operator's.
        click(timelineView(), bottom("exportButton"));
        QWidget* popup = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((popup = visibleWindow("PopupExport")) != nullptr, kStepMs);
        auto* startEdit = popup->findChild<QTimeEdit*>("startTimeEdit");
        auto* endEdit = popup->findChild<QTimeEdit*>("endTimeEdit");
        QVERIFY(startEdit && endEdit);
        startEdit->setTime(QTime(8, 0, 20));
        endEdit->setTime(QTime(8, 0, 25));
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
