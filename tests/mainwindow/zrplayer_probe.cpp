// The test copy of the program: the program's own start-up, with a probe stepping in through
// its hooks. The start-up test writes "startup-probe.json" into the program's working folder:
//   {"appsUrl": "...", "answer": "yes"|"no", "savePath": "...", "handOverFile": "...",
//    "settleMs": 1500}
// The probe points the updater at that server, answers its question and save dialog, records
// the desktop hand-over in handOverFile instead of opening the package, and once the window is
// up writes "startup-window.json" and "startup-window.png" there and closes the window.
// With "ending" in the settings the probe starts jobs instead and ends the program while they
// run, as the operator or the desktop does (see run_ending below):
//   {"ending": "close"|"quit"|"terminate", "exports": [{"files": [...], "dayFolder": "...", "camera": 4,
//    "start": "HH:mm:ss", "end": "HH:mm:ss", "out": "..."}], "downloads": [{"url": "...",
//    "out": "..."}]}
// It writes "ending-report.json": the files made, whether each job still ran when the end
// came, and the boxes it answered.

#include "app/PlayerStartup.h"
#include "app/StartupHooks.h"
#include "export/DownloadItem_Presentation.h"
#include "export/Download_presentation.h"
#include "export/PopupExport.h"
#include "support/DownloadBinary.h"
#include "support/UpdateInteraction.h"
#include "tests/support/ModalAnswerer.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QJsonDocument>

#include <csignal>
#include <unistd.h>
#include <QJsonObject>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

namespace {

QJsonObject settings()
{
    QFile file(QDir::current().filePath(QStringLiteral("startup-probe.json")));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

class Answers : public UpdateInteraction
{
public:
    bool yes = false;
    QString savePath;
    int ask_question(QMessageBox&) override { return yes ? QMessageBox::Yes : QMessageBox::No; }
    QString ask_save_path(QWidget*, const QString&, const QString&, const QString&) override { return savePath; }
};

class HandOver : public QObject
{
    Q_OBJECT
public:
    QString record;
public slots:
    void open(const QUrl& url)
    {
        QFile file(record);
        if (file.open(QIODevice::Append))
            file.write(url.toLocalFile().toUtf8() + '\n');
    }
};

// Starts the jobs of the settings, waits until each has written something, then ends the
// program: "close" closes the main window and then every download window, answering "Oui";
// "quit" asks the application to quit, as the desktop does; "terminate" sends the process
// SIGTERM, as a closing session does. Each question is answered "Oui".
class Ending : public QObject
{
public:
    Ending(QWidget* main, const QJsonObject& s) : QObject(main), main(main), how(s.value("ending").toString())
    {
        for (const QJsonValue& v : s.value("exports").toArray())
            start_export(v.toObject());
        for (const QJsonValue& v : s.value("downloads").toArray())
            start_download(v.toObject());
        auto* poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            for (const QString& f : std::as_const(watched))
                if (QFileInfo(f).size() <= 0)
                    return;
            poll->stop();
            end();
        });
        poll->start();
    }

private:
    void start_export(const QJsonObject& e)
    {
        QFileInfoList files;
        for (const QJsonValue& f : e.value("files").toArray())
            files << QFileInfo(f.toString());
        const QString day = e.value("dayFolder").toString();
        auto* dialog = new PopupExport(files, e.value("camera").toInt(), "1", {}, day,
                                       QFileInfo(day).fileName() + " " + e.value("start").toString() + ".000");
        dialog->findChild<QTimeEdit*>("endTimeEdit")->setTime(QTime::fromString(e.value("end").toString(), "HH:mm:ss"));
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(e.value("out").toString());
        dialog->show();
        dialog->findChild<QPushButton*>("exportButton")->click();
        Download_presentation* window = dialog->get_download_window();
        if (!window)
            return;
        windows << window;
        rows << window->get_downloads().first();
        made << dialog->get_export_path();
        watched << dialog->get_export_path();
    }

    void start_download(const QJsonObject& d)
    {
        auto* window = new Download_presentation();
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* row = new DownloadItem_Presentation(window, d.value("out").toString());
        row->setType("download");
        row->set_url(d.value("url").toString());
        row->set_manager(new QNetworkAccessManager(window));
        window->add_item(row);
        window->show();
        windows << window;
        rows << row;
        made << d.value("out").toString();
        watched << d.value("out").toString() + ".part";
    }

    void end()
    {
        for (const QPointer<Presentation_Interface>& row : std::as_const(rows))
            running << bool(row && row->isStarted() && !row->isFinished());
        // Every question on the way out gets "Oui"; what was asked is told as the loop ends.
        yes = new zrtest::ModalAnswerer(20, this);
        yes->answerWithText("Oui");
        connect(qApp, &QCoreApplication::aboutToQuit, this, &Ending::report);
        if (how == QLatin1String("quit")) {
            QApplication::quit();
            return;
        }
        if (how == QLatin1String("terminate")) {
            ::kill(::getpid(), SIGTERM);
            return;
        }
        main->close();
        for (const QPointer<Download_presentation>& w : std::as_const(windows))
            if (w)
                w->close();
    }

    void report()
    {
        QJsonObject r;
        r.insert("made", QJsonArray::fromStringList(made));
        r.insert("running", running);
        r.insert("answered", yes->count());
        QFile out(QDir::current().filePath("ending-report.json"));
        if (out.open(QIODevice::WriteOnly))
            out.write(QJsonDocument(r).toJson());
    }

    QWidget* main;
    QString how;
    QList<QPointer<Download_presentation>> windows;
    QList<QPointer<Presentation_Interface>> rows;
    QStringList made;
    QStringList watched;
    QJsonArray running;
    zrtest::ModalAnswerer* yes = nullptr;
};

class StartupProbe : public StartupHooks
{
public:
    void before_update_check(DownloadBinary& updater) override
    {
        const QJsonObject s = settings();
        answers.yes = s.value(QStringLiteral("answer")).toString() == QLatin1String("yes");
        answers.savePath = s.value(QStringLiteral("savePath")).toString();
        updater.set_interaction(&answers);
        updater.set_timeouts(5000, 5000);
        // Without a server the check must fail at once, never reach the real one.
        updater.set_apps_url(
            s.value(QStringLiteral("appsUrl")).toString(QStringLiteral("http://127.0.0.1:1/zrapps/")));
        handOver.record = s.value(QStringLiteral("handOverFile")).toString();
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &handOver, "open");
    }

    void window_shown(QWidget* window) override
    {
        if (settings().contains(QStringLiteral("ending"))) {
            new Ending(window, settings());
            return;
        }
        const int settleMs = settings().value(QStringLiteral("settleMs")).toInt(1500);
        auto* poll = new QTimer(window);
        poll->setInterval(50);
        QObject::connect(poll, &QTimer::timeout, window, [window, poll, settleMs] {
            if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
                return;
            poll->stop();
            poll->deleteLater();
            QTimer::singleShot(settleMs, window, [window] { report(window); });
        });
        poll->start();
    }

private:
    static void report(QWidget* window)
    {
        QJsonObject facts;
        facts.insert(QStringLiteral("title"), window->windowTitle());
        facts.insert(QStringLiteral("minimumWidth"), window->minimumWidth());
        facts.insert(QStringLiteral("minimumHeight"), window->minimumHeight());
        facts.insert(QStringLiteral("width"), window->width());
        facts.insert(QStringLiteral("height"), window->height());
        facts.insert(QStringLiteral("maximized"), window->windowState().testFlag(Qt::WindowMaximized));
        facts.insert(QStringLiteral("className"), QString::fromLatin1(window->metaObject()->className()));
        window->grab().save(QDir::current().filePath(QStringLiteral("startup-window.png")));
        // Shrinking below the minimum must not work.
        window->resize(800, 600);
        facts.insert(QStringLiteral("widthAfterShrink"), window->width());
        facts.insert(QStringLiteral("heightAfterShrink"), window->height());
        QFile out(QDir::current().filePath(QStringLiteral("startup-window.json")));
        if (out.open(QIODevice::WriteOnly))
            out.write(QJsonDocument(facts).toJson());
        out.close();
        // The last window closing ends the event loop.
        window->close();
    }

    Answers answers;
    HandOver handOver;
};

} // namespace

int main(int argc, char** argv)
{
    // Outlives the start-up: the updater and the desktop services hold on to its parts.
    static StartupProbe probe;
    return PlayerStartup::run(argc, argv, &probe);
}

#include "zrplayer_probe.moc"
