//! labels: qml
// The main window after the operator opens a folder without recordings over an export that
// plays: the side panel says "Aucune caméra", and nothing of the previous export is left to
// see, play or export: the display is black, the timeline empty, no transport control brings
// a picture or the play look back, and the export dialog, with no file name of the old export,
// refuses with the real cause. No QML warning on the way. Also the export dialog the window
// opens on a playing export, whose "Exporter" looks disabled while it cannot act.
#include "display/Canvas.h"
#include "export/PopupExport.h"
#include "media/ZRStreamReadAndControl.h"
#include "player/ZRFolderDialog.h"
#include "player/ZRPlayerInferfaceController.h"
#include "player/ZR_Player_qmlpresentation.h"
#include "tests/support/ButtonLook.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/FrameMarker.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/QmlWarningCatcher.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace zrtest;

namespace {

void collect(QQuickItem* root, const QString& name, QList<QQuickItem*>* out)
{
    if (!root)
        return;
    if (root->objectName() == name)
        out->append(root);
    for (QQuickItem* child : root->childItems())
        collect(child, name, out);
}

QList<QQuickItem*> items(QQuickWidget* view, const QString& name)
{
    QList<QQuickItem*> found;
    collect(view->quickWindow()->contentItem(), name, &found);
    return found;
}

QQuickItem* item(QQuickWidget* view, const QString& name)
{
    const QList<QQuickItem*> found = items(view, name);
    return found.isEmpty() ? nullptr : found.first();
}

// Clicks the view at the centre of the named item, as the operator does.
bool click(QQuickWidget* view, const QString& name)
{
    if (!waitUntil([&] {
            QQuickItem* it = item(view, name);
            return it && it->isVisible() && it->width() > 0;
        }))
        return false;
    QQuickItem* it = item(view, name);
    const QPoint scene = it->mapToScene(QPointF(it->width() / 2, it->height() / 2)).toPoint();
    QTest::mouseMove(view, scene);
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, scene);
    return true;
}

// True when no pixel of the picture has any colour: a black display.
bool allBlack(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if ((rgb.pixel(x, y) & 0xffffffu) != 0)
                return false;
    return true;
}

} // namespace

class TestFolderChange : public QObject
{
    Q_OBJECT

    ExportGenerator gen;
    GeneratedExport ex;
    QTemporaryDir emptyParent;
    std::unique_ptr<ZR_Player_qmlpresentation> window;
    std::unique_ptr<ModalAnswerer> answerer;
    std::unique_ptr<QmlWarningCatcher> qmlWarnings;

    QQuickWidget* panel() const { return window->get_side_panel_view(); }
    QQuickWidget* timeline() const { return window->get_timeline_view(); }

    // The folder dialog answered with folder, through the side panel's folder button.
    bool chooseFolder(const QString& folder)
    {
        answerer->setAnswer([folder](QWidget* modal) {
            auto* dialog = qobject_cast<ZRFolderDialog*>(modal);
            if (!dialog)
                return false;
            const QFileInfo info(folder);
            dialog->setDirectory(info.absolutePath());
            if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                name->setText(info.fileName());
            else
                dialog->selectFile(info.fileName());
            QMetaObject::invokeMethod(dialog, "validateAndAccept");
            return true;
        });
        return click(panel(), QStringLiteral("folderButton"));
    }

    bool panelSettled() const
    {
        QQuickItem* home = item(panel(), QStringLiteral("homePanel"));
        return home && !home->property("loadingCameras").toBool() && !home->property("indexing").toBool();
    }

    int visibleSegments() const
    {
        int n = 0;
        for (QQuickItem* it : items(timeline(), QStringLiteral("videoSegment")))
            n += it->isVisible() ? 1 : 0;
        return n;
    }

    // The export, its camera and a press on Play: its pictures on the display.
    void openExportAndPlay()
    {
        ZRPlayerInferfaceController* c = window->get_controller();
        QSignalSpy ready(c, &ZRPlayerInferfaceController::camerasForDateReady);
        QVERIFY(chooseFolder(ex.exportPath));
        QVERIFY(waitForSignals(ready, 1, 60000));
        QVERIFY(waitUntil([&] { return panelSettled(); }, 120000));
        QCOMPARE(c->selected_camera(), ex.cameras.first().name);
        QVERIFY(waitUntil([&] { return visibleSegments() > 0; }));
        QVERIFY(click(timeline(), QStringLiteral("playPauseButton")));
        FrameMarker shown;
        QVERIFY(waitUntil([&] {
            shown = readFrameMarker(window->get_canvas()->current_image());
            return shown.found && c->get_reader()->is_playing();
        }, 60000));
        QCOMPARE(shown.cameraId, 5);
    }

private slots:
    void initTestCase()
    {
        ex = gen.generate({"--first-camera", "5", "--cameras", "1", "--minutes", "2", "--start", "08:00:00",
                           "--size", "192x108", "--seed", "46"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        QVERIFY(QDir().mkpath(emptyParent.path() + "/zrnova_0000-0000-0000-0046"));
    }

    void init()
    {
        qmlWarnings = std::make_unique<QmlWarningCatcher>(&QmlWarningCatcher::fromQml);
        answerer = std::make_unique<ModalAnswerer>();
        window = std::make_unique<ZR_Player_qmlpresentation>(nullptr);
        window->resize(1600, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get(), 30000));
        QVERIFY(waitUntil([&] { return item(panel(), QStringLiteral("folderButton")) != nullptr; }));
    }

    void cleanup()
    {
        window.reset();
        answerer.reset();
        ZR_VERIFY_NO_WARNINGS(*qmlWarnings);
        qmlWarnings.reset();
    }

    void emptyFolderLeavesNothingOfThePreviousExport()
    {
        ZRPlayerInferfaceController* c = window->get_controller();
        ZRStreamReadAndControl* reader = c->get_reader();
        Canvas* canvas = window->get_canvas();

        openExportAndPlay();
        if (QTest::currentTestFailed())
            return;
        // The pictures the reader sends, counted as it sends them.
        int pictures = 0;
        QObject counting;
        connect(reader, &ZRStreamReadAndControl::set_display_frame, &counting, [&pictures] { ++pictures; });
        QVERIFY(waitUntil([&] { return pictures > 0; }));

        // A folder without recordings: the operator is told, the chooser has no camera.
        const QString empty = emptyParent.path() + "/zrnova_0000-0000-0000-0046";
        answerer->clear();
        QVERIFY(chooseFolder(empty));
        QVERIFY(waitUntil([&] {
            for (const ModalSeen& seen : answerer->seen())
                if (seen.text == QStringLiteral("Aucun enregistrement trouvé dans le dossier ") + empty)
                    return true;
            return false;
        }));
        QVERIFY(waitUntil([&] { return panelSettled(); }, 60000));
        QVERIFY(waitUntil([&] {
            QQuickItem* text = item(panel(), QStringLiteral("buttonCameraText"));
            return text && text->property("text").toString() == QStringLiteral("Aucune caméra");
        }));

        // Nothing of the old export to see: a black display, an empty timeline.
        QVERIFY(!reader->is_playing());
        QVERIFY(reader->get_idstream().isEmpty());
        QVERIFY(waitUntil([&] { return allBlack(canvas->grab().toImage()); }));
        QVERIFY(waitUntil([&] { return visibleSegments() == 0; }));
        const int lastFrame = canvas->get_last_frame_id();

        // Every transport control does nothing: the reader sends no picture, the play button
        // keeps its play look and the player stays stopped. The speed pressed first would turn
        // the play look on, and make the next press of the play button a pause.
        pictures = 0;
        const QStringList presses = {"speedButton_2",     "playPauseButton", "playPauseButton",
                                     "stepForwardButton", "stepBackwardButton", "speedButton_-4",
                                     "seekForward10",     "playPauseButton"};
        for (const QString& name : presses) {
            QVERIFY2(click(timeline(), name), qPrintable(name));
            // A picture the reader sends is queued to the display: it would be here by now.
            QVERIFY2(!waitUntil([&] { return pictures > 0; }, 400), qPrintable(name));
            QVERIFY2(!reader->is_playing(), qPrintable(name));
            QVERIFY2(c->get_playback_state() == 0, qPrintable(name));
            QCOMPARE(item(timeline(), QStringLiteral("playPauseButton"))->property("iconSource").toString(),
                     QStringLiteral("play"));
        }
        QVERIFY(reader->get_idstream().isEmpty());
        QVERIFY(c->get_current_file().isEmpty());
        QCOMPARE(canvas->get_last_frame_id(), lastFrame);
        QVERIFY(allBlack(canvas->grab().toImage()));

        // Export: the dialog offers no camera, and "Exporter" says so instead of a wrong cause.
        answerer->clear();
        LogCatcher log;
        bool pressed = false;
        int camerasOffered = -1;
        QString offeredName = QStringLiteral("not seen");
        answerer->setAnswer([&](QWidget* modal) {
            auto* dialog = qobject_cast<PopupExport*>(modal);
            if (!dialog)
                return false;
            if (!pressed) {
                pressed = true;
                camerasOffered = dialog->findChild<QComboBox*>(QStringLiteral("cameraCombo"))->count();
                offeredName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
                // Pressed from the event loop: the refusal's box is answered in turn.
                QPointer<QPushButton> button = dialog->findChild<QPushButton*>(QStringLiteral("exportButton"));
                QTimer::singleShot(0, [button] {
                    if (button)
                        QTest::mouseClick(button, Qt::LeftButton);
                });
            }
            return true;
        });
        // No time of the day left to start from: the export button cannot act, and looks so.
        QQuickItem* exportButton = item(timeline(), QStringLiteral("exportButton"));
        QVERIFY(exportButton);
        QVERIFY(!exportButton->isEnabled());
        // The dialog itself, asked for directly, still refuses to export without a camera.
        c->video_export();
        QVERIFY(waitUntil([&] {
            for (const ModalSeen& seen : answerer->seen())
                if (seen.className == QStringLiteral("QMessageBox"))
                    return true;
            return false;
        }));
        QCOMPARE(camerasOffered, 0);
        // No name made of the old export's day and time: there is nothing to name.
        QCOMPARE(offeredName, QString());
        ModalSeen refusal;
        for (const ModalSeen& seen : answerer->seen())
            if (seen.className == QStringLiteral("QMessageBox"))
                refusal = seen;
        QCOMPARE(refusal.title, QStringLiteral("Erreur de paramétrage"));
        QCOMPARE(refusal.text, QStringLiteral("Aucune caméra sélectionnée."));
        QVERIFY(log.contains(QStringLiteral("[ERROR] ZRPlayer Popup Export :: no camera selected")));
        PopupExport* dialog = c->get_export_dialog();
        QVERIFY(dialog);
        QVERIFY(!dialog->get_download_window());
        QVERIFY(dialog->isVisible()); // open for another choice
        QCOMPARE(dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(), QString());
        dialog->close();
        QVERIFY(!reader->is_playing());
    }

    // The export dialog the window opens: "Exporter" looks disabled while the end is before
    // the start, and enabled again once the range is valid.
    void exportButtonLooksDisabledInTheWindowsDialog()
    {
        openExportAndPlay();
        if (QTest::currentTestFailed())
            return;
        ZRPlayerInferfaceController* c = window->get_controller();
        // The dialog stays open for the test: not answered, not rejected.
        answerer->setAnswer([](QWidget* modal) { return qobject_cast<PopupExport*>(modal) != nullptr; });
        QVERIFY(click(timeline(), QStringLiteral("exportButton")));
        QVERIFY(waitUntil([&] { return c->get_export_dialog() && c->get_export_dialog()->isVisible(); }));
        PopupExport* dialog = c->get_export_dialog();
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        auto* button = dialog->findChild<QPushButton*>(QStringLiteral("exportButton"));
        auto* start = dialog->findChild<QTimeEdit*>(QStringLiteral("startTimeEdit"));
        auto* end = dialog->findChild<QTimeEdit*>(QStringLiteral("endTimeEdit"));
        QVERIFY(button && start && end);
        QVERIFY(button->isEnabled());
        const QImage enabled = button->grab().toImage();

        end->setTime(start->time().addSecs(-5));
        QVERIFY(!button->isEnabled());
        const QString fault = disabledLookFault(enabled, button->grab().toImage());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        end->setTime(start->time().addSecs(10));
        QVERIFY(button->isEnabled());
        QCOMPARE(faceColour(button->grab().toImage()), faceColour(enabled));
        dialog->close();
    }
};

ZR_TEST_MAIN_QML(TestFolderChange)
#include "tst_folderchange.moc"
