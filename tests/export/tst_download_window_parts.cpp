//! labels: unit gui
// The download window's smaller parts as a person sees them: the header icon and the dark
// look of the window, the style-sheet-painted central widget, the export rows' bar when frames
// run past the range, and a "Relancer" of a type the window does not know.
#include "export/Centralwidget_zrdownload.h"
#include "export/DownloadEncodeItem_Presentation.h"
#include "export/Download_presentation.h"
#include "export/EncodeItem_Presentation.h"
#include "export/SqueezeLabel.h"
#include "export/ff_export.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

using namespace zrtest;

namespace {

// Share of the picture's pixels that are close to a colour.
double shareOf(const QImage& image, const QColor& colour, int tolerance = 12)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            n += qAbs(c.red() - colour.red()) <= tolerance && qAbs(c.green() - colour.green()) <= tolerance
                 && qAbs(c.blue() - colour.blue()) <= tolerance;
        }
    return double(n) / double(image.width() * image.height());
}

} // namespace

class TestDownloadWindowParts : public QObject
{
    Q_OBJECT

private slots:
    // The header shows a drawn download icon (dark strokes on the label's white disc), not the
    // placeholder text; the window itself is dark.
    void headerIconAndDarkLook()
    {
        Download_presentation window;
        window.resize(1080, 768);
        const QPixmap icon = window.label_14->pixmap();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.size(), QSize(20, 20));
        QVERIFY(window.label_14->text().isEmpty());
        const QImage picture = icon.toImage().convertToFormat(QImage::Format_ARGB32);
        int strokes = 0, clear = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                strokes += c.alpha() > 200 && c.lightness() < 100;
                clear += c.alpha() < 20;
            }
        QVERIFY2(strokes > 30 && clear > 100, qPrintable(QString("%1 %2").arg(strokes).arg(clear)));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QImage shot = window.grab().toImage();
        const QRect label(window.label_14->mapTo(&window, QPoint(0, 0)), window.label_14->size());
        const QImage header = shot.copy(label);
        QVERIFY2(shareOf(header, Qt::white) > 0.2, "the icon's white disc");
        QVERIFY2(shareOf(header, QColor(0x33, 0x33, 0x33), 40) > 0.03, "the icon's strokes");
        // Dark panels and background everywhere but the header.
        QVERIFY2(shareOf(shot, Qt::white, 30) < 0.05, qPrintable(QString::number(shareOf(shot, Qt::white, 30))));
        QVERIFY(shareOf(shot.copy(0, shot.height() / 2, shot.width(), shot.height() / 2), QColor(0x33, 0x33, 0x33), 40)
                > 0.3);
        QCOMPARE(window.tabWidget->tabText(0), QStringLiteral("Réussis"));
    }

    // Its style sheet's background reaches the screen, inside a window of another colour
    // (where a widget that does not paint itself would show the window's); its end is logged.
    void centralWidgetPaintsItsStyleSheet()
    {
        LogCatcher log;
        {
            QWidget parent;
            parent.setObjectName(QStringLiteral("outer"));
            parent.setStyleSheet(QStringLiteral("#outer { background: rgb(200, 20, 40); }"
                                                "Centralwidget_zrdownload { background: rgb(10, 200, 30); }"));
            parent.resize(100, 80);
            auto* widget = new Centralwidget_zrdownload(&parent);
            widget->setGeometry(20, 20, 60, 40);
            const QImage shot = parent.grab().toImage();
            QCOMPARE(shot.pixelColor(5, 5), QColor(200, 20, 40));
            QCOMPARE(shot.pixelColor(50, 40), QColor(10, 200, 30));
            QVERIFY(shareOf(shot.copy(20, 20, 60, 40), QColor(10, 200, 30), 0) > 0.99);
        }
        QCOMPARE(log.count(QStringLiteral("[INFO] Download Presentation :: destruct")), 1);
    }

    // Progress reports past the end of the range (or before the first) keep the bar within its
    // range: full, never stuck at an earlier value.
    void exportBarOverRuns_data()
    {
        QTest::addColumn<QString>("later");
        QTest::addColumn<int>("value");
        QTest::newRow("half way") << "20240502100730000" << 150;
        QTest::newRow("at the end") << "20240502101000000" << 300;
        QTest::newRow("600 of 300") << "20240502101500000" << 300;
        QTest::newRow("before the first") << "20240502100000000" << 0;
    }
    void exportBarOverRuns()
    {
        QFETCH(QString, later);
        QFETCH(int, value);
        EncodeItem_Presentation row(nullptr, "/tmp/x.mp4");
        row.frame_downloaded_encoded("20240502100500000", "101000");
        QCOMPARE(row.progressBar->maximum(), 300);
        row.frame_downloaded_encoded("20240502100600000", "101000");
        QCOMPARE(row.progressBar->value(), 60);
        row.frame_downloaded_encoded(later, "101000");
        QCOMPARE(row.progressBar->value(), value);

        DownloadEncodeItem_Presentation raw(nullptr, "/tmp/y.mp4");
        const auto text = [](const QString& stamp) {
            return QDateTime::fromString(stamp, "yyyyMMddHHmmsszzz").toString("yyyy-MM-dd HH:mm:ss.zzz");
        };
        raw.frame_downloaded_encoded(text("20240502100500000"), "2024-05-02 10:10:00.000");
        raw.frame_downloaded_encoded(text("20240502100600000"), "2024-05-02 10:10:00.000");
        raw.frame_downloaded_encoded(text(later), "2024-05-02 10:10:00.000");
        QCOMPARE(raw.progressBar->value(), value);
    }

    // "Relancer" on a failed row whose type the window does not know: logged, and the row
    // stays where it is.
    void relaunchOfAnUnknownType()
    {
        LogCatcher log;
        auto* window = new Download_presentation();
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* row = new DownloadEncodeItem_Presentation(nullptr, "/tmp/unknown.mp4");
        row->setType("encode");
        row->resetFlags();
        window->add_item(row); // no download thread: the row starts and waits
        row->error(-29);
        QCOMPARE(window->get_errors().size(), 1);
        Presentation_Interface* failed = window->get_errors().first();
        failed->setType("zrplayer-archive");
        failed->tryAgainButton->click();
        QVERIFY(log.contains("[INFO] Download Presentation :: updateFromError :: error type zrplayer-archive"));
        QVERIFY(log.contains("[ERROR] Download Presentation :: update From Error :: unknown type"));
        QCOMPARE(window->get_errors().size(), 1);
        QCOMPARE(window->get_errors().first(), failed);
        QVERIFY(window->get_downloads().isEmpty());
        QCOMPARE(window->tabWidget->tabText(1), QStringLiteral("Echoués (1)"));
        QCOMPARE(failed->downloadInfoLabel->text(), QStringLiteral("Archive déjà existante."));
        window->close();
    }
};

ZR_TEST_MAIN_GUI(TestDownloadWindowParts)
#include "tst_download_window_parts.moc"
