#pragma once

#include "display/Canvas.h"
#include "player/ZR_Player_qmlpresentation.h"
#include "tests/qmltimeline/TimelineHarness.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/WindowLookup.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QTimeEdit>
#include <QTest>

#include <memory>

namespace zrtest {

// The real main window driven as the operator drives it: its two QML views found by
// objectName and clicked, the camera chosen by its name, the folder by the folder dialog.
class MainWindowDriver
{
protected:
    // Deadline of one step: generous, since a loaded machine takes seconds over what is quick
    // alone; a step that succeeds goes on as soon as its condition holds.
    static constexpr int kStepMs = 30000;

    std::unique_ptr<ZR_Player_qmlpresentation> window;

    ZRPlayerInferfaceController* controller() const { return window->get_controller(); }
    QQuickWidget* sideView() const { return window->get_side_panel_view(); }
    QQuickWidget* timelineView() const { return window->get_timeline_view(); }
    QQuickItem* side(const QString& name) const { return findItems(sideView()->rootObject(), name).value(0); }
    QQuickItem* bottom(const QString& name) const { return findItems(timelineView()->rootObject(), name).value(0); }
    QQuickItem* timeline() const { return bottom("timeline"); }
    // What the display shows now, read from its picture.
    FrameMarker shownMarker() const { return readFrameMarker(window->get_canvas()->grab().toImage()); }

    // The main window as the program opens it.
    void openWindow()
    {
        window = std::make_unique<ZR_Player_qmlpresentation>(nullptr);
        window->resize(1600, 900);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    // The main window and every window left open, closed.
    void closeWindows()
    {
        window.reset();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                w->close();
    }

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

    // The side panel's home page has its day: no camera list is awaited and no index is being
    // rebuilt (while it is, the page takes no input). A day just clicked shows the previous
    // day's recordings until then.
    bool homeSettled() const
    {
        QQuickItem* home = side("homePanel");
        return home && !home->property("loadingCameras").toBool() && !home->property("indexing").toBool();
    }

    // Whether the item or one of its descendants shows this text.
    static bool showsText(QQuickItem* item, const QString& text)
    {
        if (item->property("text").toString() == text)
            return true;
        for (QQuickItem* child : item->childItems())
            if (showsText(child, text))
                return true;
        return false;
    }

    // Opens the camera chooser and clicks the row that shows the camera's name.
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

    // The export button pressed: the export dialog, with its begin and end time fields.
    struct ExportDialog
    {
        QWidget* popup = nullptr;
        QTimeEdit* start = nullptr;
        QTimeEdit* end = nullptr;
    };
    void openExportDialog(ExportDialog* dialog)
    {
        click(timelineView(), bottom("exportButton"));
        QTRY_VERIFY_WITH_TIMEOUT((dialog->popup = visibleWindow("PopupExport")) != nullptr, kStepMs);
        dialog->start = dialog->popup->findChild<QTimeEdit*>("startTimeEdit");
        dialog->end = dialog->popup->findChild<QTimeEdit*>("endTimeEdit");
        QVERIFY(dialog->start && dialog->end);
    }

    // The folder chosen in the export-folder dialog, as the operator does.
    static std::unique_ptr<ModalAnswerer> chooseFolder(const QString& exportPath)
    {
        auto answerer = std::make_unique<ModalAnswerer>();
        answerer->setAnswer([exportPath](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            if (!dialog || dialog->acceptMode() != QFileDialog::AcceptOpen)
                return false;
            const QFileInfo info(exportPath);
            dialog->setDirectory(info.absolutePath());
            if (auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
                edit->setText(info.fileName());
            auto* box = dialog->findChild<QDialogButtonBox*>();
            QPushButton* open = box ? box->button(QDialogButtonBox::Open) : nullptr;
            if (!open)
                return false;
            open->click();
            return true;
        });
        return answerer;
    }

    // Saves the picture an image viewer shows, by its "Enregistrer" action and the save
    // dialog, where the operator types the name and presses Enter.
    void saveViewerPicture(QWidget* viewer, const QString& path)
    {
        ModalAnswerer saver;
        saver.setAnswer([path](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            auto* edit = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!edit)
                return false;
            dialog->setDirectory(QFileInfo(path).absolutePath());
            edit->setText(QFileInfo(path).fileName());
            QMetaObject::invokeMethod(dialog, "accept");
            return true;
        });
        QAction* save = nullptr;
        for (QAction* a : viewer->findChildren<QAction*>())
            if (a->text() == QStringLiteral("Enregistrer"))
                save = a;
        QVERIFY(save);
        save->trigger();
        QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo(path).size() > 0, qPrintable([&] {
            QStringList seen;
            for (const ModalSeen& m : saver.seen())
                seen << m.className + ": " + m.title + " " + m.text;
            return seen.join(" | ");
        }()), kStepMs);
        // The save dialog, then the message that the file was saved.
        QVERIFY(saver.waitForCount(2));
    }
};

} // namespace zrtest
