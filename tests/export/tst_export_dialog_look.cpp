//! labels: gui
// The export dialog's "Exporter" as the operator sees it: with the end before the start it
// cannot act, and it must look so, in the light and in the dark theme.
#include "export/PopupExport.h"
#include "tests/support/ButtonLook.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

using namespace zrtest;

class TestExportDialogLook : public QObject
{
    Q_OBJECT

private slots:
    void disabledLooksDisabled_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light theme") << false;
        QTest::newRow("dark theme") << true;
    }
    void disabledLooksDisabled()
    {
        QFETCH(bool, dark);
        // The theme follows the desktop's palette.
        const QPalette before = QApplication::palette();
        if (dark) {
            QPalette p = before;
            p.setColor(QPalette::Window, QColor("#202020"));
            QApplication::setPalette(p);
        }
        QTemporaryDir dir;
        PopupExport dialog({}, 1, "1", {}, dir.path() + "/2025-03-14", "2025-03-14 08:00:10.000");
        QApplication::setPalette(before);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto* button = dialog.findChild<QPushButton*>("exportButton");
        auto* end = dialog.findChild<QTimeEdit*>("endTimeEdit");
        QVERIFY(button && end);
        QVERIFY(button->isEnabled());
        const QImage enabled = button->grab().toImage();

        // The end before the start: "Exporter" cannot act.
        end->setTime(QTime(8, 0, 5));
        QVERIFY(!button->isEnabled());
        // Not a detail: the face of the button changes colour, paler than the lively blue.
        const QString fault = disabledLookFault(enabled, button->grab().toImage());
        QVERIFY2(fault.isEmpty(), qPrintable(fault));

        // Valid again: the enabled look comes back.
        end->setTime(QTime(8, 1, 10));
        QVERIFY(button->isEnabled());
        QCOMPARE(faceColour(button->grab().toImage()), faceColour(enabled));
    }
};

ZR_TEST_MAIN_GUI(TestExportDialogLook)
#include "tst_export_dialog_look.moc"
