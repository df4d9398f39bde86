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
        const QImage disabled = button->grab().toImage();
        QCOMPARE(disabled.size(), enabled.size());
        // Not a detail: the face of the button changes colour, so most of it differs.
        const int differ = differingPixels(enabled, disabled);
        QVERIFY2(differ > enabled.width() * enabled.height() / 2,
                 qPrintable(QStringLiteral("%1 of %2 pixels differ").arg(differ).arg(enabled.width() * enabled.height())));
        const QColor on(faceColour(enabled));
        const QColor off(faceColour(disabled));
        // The disabled face is paler than the lively blue: less saturated.
        QVERIFY2(off.hsvSaturation() < on.hsvSaturation(), qPrintable(on.name() + " / " + off.name()));

        // Valid again: the enabled look comes back.
        end->setTime(QTime(8, 1, 10));
        QVERIFY(button->isEnabled());
        QCOMPARE(faceColour(button->grab().toImage()), faceColour(enabled));
    }
};

ZR_TEST_MAIN_GUI(TestExportDialogLook)
#include "tst_export_dialog_look.moc"
