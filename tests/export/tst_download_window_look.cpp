//! labels: gui
// What the download window shows as a person sees it, in the default and in a dark desktop
// palette: a row text cut at the window's default width shows its whole text on hover, in a
// tooltip that can be read; the "Echoués" tab reads well selected or not; the tab counts
// follow every removal; a failed export's row offers no file that was never made.
#include "export/Download_presentation.h"
#include "export/DownloadPresentationModel.h"
#include "export/EditTableView.h"
#include "export/EncodeItem_Presentation.h"
#include "export/SqueezeLabel.h"
#include "export/ff_export.h"
#include "tests/support/ButtonLook.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/TestMain.h"
#include "tests/support/TextContrast.h"
#include "tests/support/ToolTipLook.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtTest>

#include <memory>

using namespace zrtest;

// Receives what the rows hand to the desktop.
class LookDesktop : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void take(const QUrl& url) { urls << url; }
};

namespace {

// Least contrast for the window's small texts.
constexpr double kReadable = 4.5;

// Inside the tooltip's frame.
QRect inner(const QImage& image)
{
    return image.rect().adjusted(3, 3, -3, -3);
}

bool isCut(const QLabel* label)
{
    return QFontMetrics(label->font()).horizontalAdvance(label->text()) > label->contentsRect().width();
}

} // namespace

class TestDownloadWindowLook : public QObject
{
    Q_OBJECT

    ExportGenerator gen;
    GeneratedExport ex; // camera 2, 10:00 to 10:01, 320x180
    QString outDir;
    LookDesktop desktop;
    QPalette original;

    ff_export* exporter(const QString& out, const QFileInfoList& files) const
    {
        auto* e = new ff_export();
        e->set_files(files);
        e->set_start_time("100000");
        e->set_end_time("100001");
        e->set_stream_id("1");
        e->set_encoder_parameters(out, "libx264", 2048, -1, -1, false, "normal");
        return e;
    }
    EncodeItem_Presentation* row(ff_export* e, const QString& out) const
    {
        auto* r = new EncodeItem_Presentation(nullptr, out);
        r->setType("zrplayer");
        r->set_exporter(e);
        return r;
    }
    // A window at the size the export set-up gives it, with one export filed under "Réussis"
    // and one (over a range without any recording) under "Echoués". Both names are long.
    std::unique_ptr<Download_presentation> windowWithBothTabs(const QString& tag) const
    {
        auto window = std::make_unique<Download_presentation>();
        window->resize(1080, 768);
        const QString name = "/export_camera_2_du_2025-03-14_de_10h00m00s_a_10h00m01s_vers_le_disque_" + tag;
        const QString good = outDir + name + "_ok.mp4";
        const QString bad = outDir + name + "_vide.mp4";
        QFile::remove(good);
        window->add_item(row(exporter(good, {QFileInfo(ex.cameras.first().recordings.first().videoPath)}), good));
        window->add_item(row(exporter(bad, {}), bad));
        if (!waitUntil([&] { return window->get_successes().size() == 1 && window->get_errors().size() == 1; },
                       120000))
            return nullptr;
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }
    void usePalette(bool dark)
    {
        QApplication::setPalette(dark ? darkDesktopPalette() : original);
    }

private slots:
    void initTestCase()
    {
        original = QApplication::palette();
        ex = gen.generate({"--first-camera", "2", "--minutes", "1", "--start", "10:00:00", "--size", "320x180",
                           "--seed", "5"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        outDir = gen.tempPath() + "/out";
        QVERIFY(QDir().mkpath(outDir));
        QDesktopServices::setUrlHandler("file", &desktop, "take");
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }
    void cleanup()
    {
        hideToolTip();
        QApplication::setPalette(original);
    }

    // Every row text cut at the window's default width shows its whole text on hover, in a
    // tooltip whose text stands out from its ground.
    void cutTextsShowWholeOnHover_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("default palette") << false;
        QTest::newRow("dark palette") << true;
    }
    void cutTextsShowWholeOnHover()
    {
        QFETCH(bool, dark);
        usePalette(dark);
        auto window = windowWithBothTabs(dark ? "sombre" : "clair");
        QVERIFY(window);
        int cut = 0;
        for (int tab : {0, 1}) {
            window->tabWidget->setCurrentIndex(tab);
            Presentation_Interface* r = tab == 0 ? window->get_successes().first() : window->get_errors().first();
            QVERIFY(QTest::qWaitFor([&] { return r->isVisible(); }));
            for (SqueezeLabel* label : {r->fileNameLabel, r->downloadInfoLabel}) {
                if (!isCut(label))
                    continue;
                ++cut;
                const QString what = label->objectName() + " in tab " + QString::number(tab);
                QLabel* tip = hoverToolTip(label);
                QVERIFY2(tip, qPrintable("no tooltip over the cut " + what));
                QVERIFY2(tip->text().contains(label->text()), qPrintable(what + ": " + tip->text()));
                const QImage shot = tip->grab().toImage();
                const double contrast = textContrast(shot, inner(shot));
                QVERIFY2(contrast >= kReadable, qPrintable(QString("%1: contrast %2, ink %3 on %4")
                                                               .arg(what)
                                                               .arg(contrast)
                                                               .arg(textInk(shot, inner(shot)).name())
                                                               .arg(QColor(faceColour(shot)).name())));
            }
        }
        QVERIFY2(cut >= 2, "the long names are cut at this width");
    }

    // A running row's tooltip (its information line, from anywhere on the row) reads as well.
    void runningRowTooltipReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("default palette") << false;
        QTest::newRow("dark palette") << true;
    }
    void runningRowTooltipReadable()
    {
        QFETCH(bool, dark);
        usePalette(dark);
        auto window = std::make_unique<Download_presentation>();
        window->resize(1080, 768);
        const QString out = outDir + (dark ? "/sombre.webm" : "/clair.webm");
        // A minute in VP9: still running while the pointer rests on the row.
        QPointer<ff_export> e = exporter(out, {QFileInfo(ex.cameras.first().recordings.first().videoPath)});
        e->set_end_time("100059");
        e->set_encoder_parameters(out, "vp9", 2048, -1, -1, false, "normal");
        window->add_item(row(e, out));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        Presentation_Interface* running = window->get_downloads().first();
        QVERIFY(running->isStarted());
        QLabel* tip = hoverToolTip(running->fileIcon);
        QVERIFY2(tip, "no tooltip over a running row");
        const QString line = running->downloadInfoLabel->text();
        QVERIFY2(tip->text() == line || tip->text().startsWith("Encodage en cours"), qPrintable(tip->text()));
        const QImage shot = tip->grab().toImage();
        QVERIFY2(textContrast(shot, inner(shot)) >= kReadable,
                 qPrintable(textInk(shot, inner(shot)).name() + " on " + textGround(shot).name()));
        hideToolTip();
        window.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!e, 120000);
    }

    // The "Echoués" tab, written so that failures stand out, reads well selected or not, and
    // so does the other tab.
    void tabLabelsReadable_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("hovered");
        QTest::newRow("default palette, Réussis selected") << false << 0 << -1;
        QTest::newRow("default palette, Echoués selected") << false << 1 << -1;
        QTest::newRow("dark palette, Réussis selected") << true << 0 << -1;
        QTest::newRow("dark palette, Echoués selected") << true << 1 << -1;
        QTest::newRow("pointer on Echoués") << false << 0 << 1;
        QTest::newRow("pointer on Réussis") << true << 1 << 0;
    }
    void tabLabelsReadable()
    {
        QFETCH(bool, dark);
        QFETCH(int, current);
        QFETCH(int, hovered);
        usePalette(dark);
        auto window = windowWithBothTabs(QString("onglet%1%2").arg(dark).arg(current));
        QVERIFY(window);
        QCOMPARE(window->tabWidget->tabText(1), QStringLiteral("Echoués (1)"));
        window->tabWidget->setCurrentIndex(current);
        QTabBar* bar = window->tabWidget->tabBar();
        QImage shot = bar->grab().toImage();
        if (hovered >= 0) {
            // The pointer on a tab lights it up.
            const QImage before = shot;
            QTest::mouseMove(bar, bar->tabRect(hovered).center());
            QVERIFY(QTest::qWaitFor([&] {
                shot = bar->grab().toImage();
                return shot != before;
            }));
        }
        for (int tab : {0, 1}) {
            const QRect area = bar->tabRect(tab).adjusted(4, 4, -4, -4);
            const double contrast = textContrast(shot, area);
            QVERIFY2(contrast >= kReadable, qPrintable(QString("tab %1: contrast %2, ink %3 on %4")
                                                           .arg(tab)
                                                           .arg(contrast)
                                                           .arg(textInk(shot, area).name())
                                                           .arg(textGround(shot, area).name())));
        }
        // The tab with failures is marked in red (its text or its ground), the other is not.
        const QRect failures = bar->tabRect(1).adjusted(4, 4, -4, -4);
        QVERIFY2(markedRed(shot, failures),
                 qPrintable(textInk(shot, failures).name() + " on " + textGround(shot, failures).name()));
        QVERIFY(!markedRed(shot, bar->tabRect(0).adjusted(4, 4, -4, -4)));
    }

    // The tab counts follow every removal, in both tabs: the Delete key and removing them all.
    void tabCountsFollowRemovals_data()
    {
        QTest::addColumn<bool>("all");
        QTest::newRow("Delete key") << false;
        QTest::newRow("remove all") << true;
    }
    void tabCountsFollowRemovals()
    {
        QFETCH(bool, all);
        auto window = windowWithBothTabs(all ? "tout" : "touche");
        QVERIFY(window);
        QTabWidget* tabs = window->tabWidget;
        QCOMPARE(tabs->tabText(0), QStringLiteral("Réussis (1)"));
        QCOMPARE(tabs->tabText(1), QStringLiteral("Echoués (1)"));
        for (int tab : {0, 1}) {
            tabs->setCurrentIndex(tab);
            EditTableView* view = tab == 0 ? window->finished_downloadsView : window->failure_downloadsView;
            if (all) {
                view->removeAll();
            } else {
                view->setCurrentIndex(view->model()->index(0, 0));
                QTest::keyClick(view, Qt::Key_Delete);
            }
            QCOMPARE(view->model()->rowCount(), 0);
            QCOMPARE(tabs->tabText(tab), tab == 0 ? QStringLiteral("Réussis (0)") : QStringLiteral("Echoués (0)"));
        }
        QCOMPARE(window->label_current_download->text(), QStringLiteral("En cours (0)"));
    }

    // A failed export made no file: its row offers no "Ouvrir"; its folder is still there to
    // open. A finished export's row offers both.
    void failedRowOffersNoMissingFile()
    {
        auto window = windowWithBothTabs("ouvrir");
        QVERIFY(window);
        Presentation_Interface* failed = window->get_errors().first();
        QVERIFY(!QFileInfo::exists(failed->fileName()));
        window->tabWidget->setCurrentIndex(1);
        QVERIFY(QTest::qWaitFor([&] { return failed->isVisible(); }));
        QVERIFY2(!failed->openButton->isVisible(), "\"Ouvrir\" offered for a file that was never made");
        QVERIFY(failed->openRepButton->isVisible());
        desktop.urls.clear();
        QTest::mouseClick(failed->openRepButton, Qt::LeftButton);
        QCOMPARE(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(outDir)});

        Presentation_Interface* done = window->get_successes().first();
        QVERIFY(QFileInfo::exists(done->fileName()));
        window->tabWidget->setCurrentIndex(0);
        QVERIFY(QTest::qWaitFor([&] { return done->isVisible(); }));
        QVERIFY(done->openButton->isVisible() && done->openRepButton->isVisible());
    }
};

ZR_TEST_MAIN_GUI(TestDownloadWindowLook)
#include "tst_download_window_look.moc"
