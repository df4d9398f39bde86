//! labels: gui slow
// "Ouvrir" and "Ouvrir dossier" of the download rows on a desktop where no program takes the
// file: the operator is told which path could not be opened, on every kind of row and on the
// row of an export that ran through the dialog and its window. Where a program takes it,
// nothing is shown.
#include "export/DownloadEncodeItem_Presentation.h"
#include "export/DownloadFileItem.h"
#include "export/DownloadItem_Presentation.h"
#include "export/DownloadMultiItems_Presentation.h"
#include "export/Download_presentation.h"
#include "export/PopupExport.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

#include <memory>

using namespace zrtest;

// Stands for the desktop: with "take" it receives what the rows hand over; registered with a
// slot it does not have, QDesktopServices::openUrl fails as on a desktop without a program.
class Desktop : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> urls;
    void noProgram() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "noSuchSlot"); }
    void withProgram() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "take"); }
public slots:
    void take(const QUrl& url) { urls << url; }
};

class TestRowOpenFailure : public QObject
{
    Q_OBJECT

    ExportGenerator gen;
    GeneratedExport ex;
    QString outDir;
    Desktop desktop;

    std::unique_ptr<Presentation_Interface> makeRow(const QString& kind, const QString& file) const
    {
        if (kind == "finished export")
            return std::make_unique<DownloadItem_Presentation>(nullptr, file);
        if (kind == "encoded download")
            return std::make_unique<DownloadEncodeItem_Presentation>(nullptr, file);
        const DownloadFileItem item(QFileInfo(file).fileName(), "1", "http://127.0.0.1/x.mp4", file);
        return std::make_unique<DownloadMultiItems_Presentation>(QList<DownloadFileItem>{}, QList<DownloadFileItem>{item},
                                                                 QFileInfo(file).absolutePath());
    }

    // The row of kind for file, written first, shown on screen; null when that fails.
    std::unique_ptr<Presentation_Interface> shownRow(const QString& kind, const QString& file) const
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write("x") != 1)
            return nullptr;
        f.close();
        std::unique_ptr<Presentation_Interface> row = makeRow(kind, file);
        row->resize(700, 100);
        row->show();
        if (!QTest::qWaitForWindowExposed(row.get()))
            return nullptr;
        return row;
    }

    // Clicks the button and checks the box that tells the operator about path: no program
    // could open it, or (gone) it is no longer there.
    static void clickAndExpectBox(QPushButton* button, const QString& path, const QString& gone = QString())
    {
        ModalAnswerer answerer;
        LogCatcher log;
        QVERIFY(button->isVisible() && button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(answerer.waitForCount(1));
        const ModalSeen box = answerer.last();
        QCOMPARE(box.className, QStringLiteral("QMessageBox"));
        QCOMPARE(box.title, QStringLiteral("Attention"));
        QCOMPARE(box.icon, QMessageBox::Warning);
        if (gone.isEmpty()) {
            QCOMPARE(box.text, QStringLiteral("Aucun programme n'a pu ouvrir :\n") + QDir::toNativeSeparators(path));
            QVERIFY(log.contains(QStringLiteral("[WARN] Download row :: open :: no program could open ") + path));
        } else {
            QCOMPARE(box.text, gone + QStringLiteral(" :\n") + QDir::toNativeSeparators(path));
            QVERIFY(log.contains(QStringLiteral("[WARN] Download row :: open :: no longer exists ") + path));
        }
    }

private slots:
    void initTestCase()
    {
        ex = gen.generate({"--first-camera", "3", "--minutes", "1", "--start", "09:00:00", "--size", "160x90",
                           "--seed", "21"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        outDir = gen.tempPath() + "/out";
        QVERIFY(QDir().mkpath(outDir));
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    // Every row kind that offers the buttons shares the report.
    void rowsTellWhatCouldNotBeOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("folder");
        QTest::newRow("finished export, Ouvrir") << "finished export" << false;
        QTest::newRow("finished export, Ouvrir dossier") << "finished export" << true;
        QTest::newRow("encoded download, Ouvrir") << "encoded download" << false;
        QTest::newRow("encoded download, Ouvrir dossier") << "encoded download" << true;
        QTest::newRow("several files, Ouvrir dossier") << "several files" << true;
    }
    void rowsTellWhatCouldNotBeOpened()
    {
        QFETCH(QString, kind);
        QFETCH(bool, folder);
        static int made = 0;
        const QString file = outDir + "/row_" + QString::number(++made) + ".mp4";
        const std::unique_ptr<Presentation_Interface> row = shownRow(kind, file);
        QVERIFY(row);
        QPushButton* button = folder ? row->openRepButton : row->openButton;
        const QString path = folder ? outDir : file;

        desktop.noProgram();
        clickAndExpectBox(button, path);
        if (QTest::currentTestFailed())
            return;

        // A desktop with a program: the path goes to it, and nothing is shown.
        desktop.withProgram();
        desktop.urls.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(desktop.urls, QList<QUrl>{QUrl::fromLocalFile(path)});
        // The box would be up as soon as the click returned.
        QVERIFY(!QApplication::activeModalWidget());
    }

    // A file or folder gone since the row was made (moved or deleted by the operator): the
    // row says so rather than handing the desktop a path that is not there.
    void rowsTellWhatIsGone_data() { rowsTellWhatCouldNotBeOpened_data(); }
    void rowsTellWhatIsGone()
    {
        QFETCH(QString, kind);
        QFETCH(bool, folder);
        static int made = 0;
        const QString dir = outDir + "/gone_" + QString::number(++made);
        QVERIFY(QDir().mkpath(dir));
        const QString file = dir + "/row.mp4";
        const std::unique_ptr<Presentation_Interface> row = shownRow(kind, file);
        QVERIFY(row);
        QPushButton* button = folder ? row->openRepButton : row->openButton;
        if (folder)
            QVERIFY(QDir(dir).removeRecursively());
        else
            QVERIFY(QFile::remove(file));

        // A program is there to take the path: it is not what is missing.
        desktop.withProgram();
        desktop.urls.clear();
        clickAndExpectBox(button, folder ? dir : file,
                          folder ? QStringLiteral("Le dossier n'existe plus") : QStringLiteral("Le fichier n'existe plus"));
        QCOMPARE(desktop.urls, QList<QUrl>{});
    }

    // The operator's way: "Exporter" in the dialog, the row filed under "Réussis" in the
    // download window, then its two buttons on a desktop without a program.
    void exportedFileThroughTheWindow()
    {
        QFileInfoList day;
        for (const GeneratedRecording& r : ex.cameras.first().recordings)
            day << QFileInfo(r.videoPath);
        PopupExport dialog(day, 3, "1", {}, ex.dayFolders.first(), ex.days.first() + " 09:00:05.000");
        dialog.findChild<QTimeEdit*>("endTimeEdit")->setTime(QTime(9, 0, 8));
        dialog.findChild<QLineEdit*>("fileNameEdit")->setText(outDir + "/window.mp4");
        dialog.show();
        QTest::mouseClick(dialog.findChild<QPushButton*>("exportButton"), Qt::LeftButton);
        QPointer<Download_presentation> window = dialog.get_download_window();
        QVERIFY(window);
        QTRY_COMPARE_WITH_TIMEOUT(window->get_successes().size(), 1, 120000);
        Presentation_Interface* done = window->get_successes().first();
        const QString file = outDir + "/window_H264.mp4";
        QCOMPARE(done->fileName(), file);
        QVERIFY(QFileInfo(file).size() > 0);
        QVERIFY(QTest::qWaitFor([&] { return done->openButton->isVisible(); }));

        desktop.noProgram();
        clickAndExpectBox(done->openButton, file);
        if (QTest::currentTestFailed())
            return;
        clickAndExpectBox(done->openRepButton, outDir);
        window->close();
    }
};

ZR_TEST_MAIN_GUI(TestRowOpenFailure)
#include "tst_row_open_failure.moc"
