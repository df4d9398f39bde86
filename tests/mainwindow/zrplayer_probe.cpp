// The test copy of the program: the program's own start-up, with a probe stepping in through
// its hooks. The start-up test writes "startup-probe.json" into the program's working folder:
//   {"appsUrl": "...", "answer": "yes"|"no", "savePath": "...", "handOverFile": "...",
//    "settleMs": 1500}
// The probe points the updater at that server, answers its question and save dialog, records
// the desktop hand-over in handOverFile instead of opening the package, and once the window is
// up writes "startup-window.json" and "startup-window.png" there and closes the window.
// With "ending" in the settings the probe starts jobs instead and ends the program while they
// run, as the operator or the desktop does (see run_ending below):
//   {"ending": "close"|"quit"|"terminate"|"interrupt"|"hangup", "boundMs": 8000, "exports": [{"files": [...],
//    "dayFolder": "...", "camera": 4, "start": "HH:mm:ss", "end": "HH:mm:ss", "out": "...",
//    "hold": true}], "downloads": [{"url": "...", "out": "...", "waitFor": "..."}]}
// "boundMs" is how long the program waits for its jobs at its end. An export with "hold"
// ignores its stop: once the end is near its thread stays in its progress report, and is let
// go only when the application is being torn down (then "teardown-under-job" is written).
// A thread that the jobs made and that still exists when the application object is destroyed
// is named in "threads-at-teardown"; in every run, a network thread or a thread letting go of
// an access manager still there then is counted in "network-threads-at-teardown".
// It writes "ending-report.json": the files made, whether each job still ran when the end
// came, the pictures each export had encoded by then, the boxes it answered, and whether the
// probe itself had asked for the end when the event loop ended ("asked").

#include "app/PlayerStartup.h"
#include "app/StartupHooks.h"
#include "export/DownloadItem_Presentation.h"
#include "export/EncodeItem_Presentation.h"
#include "export/ff_export.h"
#include "export/Download_presentation.h"
#include "export/PopupExport.h"
#include "support/DownloadBinary.h"
#include "support/UpdateInteraction.h"
#include "tests/support/ModalAnswerer.h"
#include "tests/support/ProcessThreads.h"

#include <QApplication>
#include <QDeadlineTimer>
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
#include <QSemaphore>
#include <QSet>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <atomic>
#include <memory>
#include <sys/socket.h>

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

// The export that ignores its stop: its thread, once asked to hold, stays in its progress
// report until the application is torn down (bounded, so a test never hangs on it).
struct Hold
{
    std::atomic<bool> asked{false};
    std::atomic<bool> held{false};
    QSemaphore release;
};

Hold& hold()
{
    static Hold* const h = new Hold; // outlives every thread that may wait on it
    return *h;
}

// The threads of the process now, by id.
QSet<long> threadsNow()
{
    QSet<long> ids;
    for (const zrtest::ProcessThread& t : zrtest::processThreads())
        ids.insert(t.id);
    return ids;
}

// Threads that the display, the graphics driver, QML and D-Bus start when they first need
// them, and the idle threads of Qt's own pool, which the application object waits for itself:
// none of them is a job's.
bool platformThread(const QByteArray& name)
{
    for (const char* prefix : {"QXcbEventQueue", "llvmpipe-", "QQmlThread", "QDBusConnection", "Thread (pooled)"})
        if (name.startsWith(prefix))
            return true;
    // The graphics driver's shader cache.
    return name.contains(":disk$");
}

// The names of the threads there are now that were not there before and are not the platform's.
QByteArray jobThreads(const QSet<long>& before)
{
    QByteArray names;
    for (const zrtest::ProcessThread& t : zrtest::processThreads())
        if (!before.contains(t.id) && !platformThread(t.name))
            names += t.name + '\n';
    return names;
}

// Starts the jobs of the settings, waits until each has written something, then ends the
// program: "close" closes the main window and then every download window, answering "Oui";
// "quit" asks the application to quit, as the desktop does; "terminate" sends the process
// SIGTERM, as a closing session does ("interrupt": SIGINT, as Ctrl+C does); "hangup" sends it SIGHUP, then lets every export run to
// its end and closes the windows. Each question is answered "Oui".
class Ending : public QObject
{
public:
    Ending(QWidget* main, const QJsonObject& s) : QObject(main), main(main), how(s.value("ending").toString())
    {
        const QSet<long> before = threadsNow();
        for (const QJsonValue& v : s.value("exports").toArray())
            start_export(v.toObject());
        for (const QJsonValue& v : s.value("downloads").toArray())
            start_download(v.toObject());
        if (holding)
            hold().asked = true;
        // Torn down while the held export's thread still runs: told, then let go.
        connect(qApp, &QObject::destroyed, [] {
            if (hold().held) {
                QFile marker(QDir::current().filePath("teardown-under-job"));
                if (marker.open(QIODevice::WriteOnly))
                    marker.write("1");
            }
            hold().release.release(1000);
        });
        // Torn down while a thread the jobs made still exists (an access manager's network
        // thread, a thread releasing one, a job's own): told, with their names.
        connect(qApp, &QObject::destroyed, [before] {
            // A thread waited for is listed a moment longer: only one that stays counts.
            QByteArray left = jobThreads(before);
            const QDeadlineTimer settle(1000);
            while (!left.isEmpty() && !settle.hasExpired()) {
                QThread::msleep(5);
                left = jobThreads(before);
            }
            if (left.isEmpty())
                return;
            QFile marker(QDir::current().filePath("threads-at-teardown"));
            if (marker.open(QIODevice::WriteOnly))
                marker.write(left);
        });
        auto* poll = new QTimer(this);
        poll->setInterval(20);
        connect(poll, &QTimer::timeout, this, [this, poll] {
            for (const QString& f : std::as_const(watched))
                if (QFileInfo(f).size() <= 0)
                    return;
            if (holding && !hold().held)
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
        Presentation_Interface* row = window->get_downloads().first();
        rows << row;
        made << dialog->get_export_path();
        watched << dialog->get_export_path();
        auto* encoding = qobject_cast<EncodeItem_Presentation*>(row);
        ff_export* exporter = encoding ? encoding->get_exporter() : nullptr;
        auto count = std::make_shared<std::atomic<int>>(0);
        encoded << count;
        if (!exporter)
            return;
        // On the export's own thread, as each picture is done.
        const bool held = e.value("hold").toBool();
        holding = holding || held;
        connect(exporter, &ff_export::frame_downloaded_encoded, exporter, [count, held] {
            ++*count;
            if (held && hold().asked) {
                hold().held = true;
                hold().release.tryAcquire(1, 120000);
            }
        }, Qt::DirectConnection);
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
        // A download that writes nothing (its header never ends) is under way once the file
        // named "waitFor" is there.
        watched << d.value("waitFor").toString(d.value("out").toString() + ".part");
    }

    void end()
    {
        for (const QPointer<Presentation_Interface>& row : std::as_const(rows))
            running << bool(row && row->isStarted() && !row->isFinished());
        // Every question on the way out gets "Oui"; what was asked is told as the loop ends.
        yes = new zrtest::ModalAnswerer(20, this);
        yes->answerWithText("Oui");
        connect(qApp, &QCoreApplication::aboutToQuit, this, &Ending::report);
        if (how == QLatin1String("hangup")) {
            hang_up();
            return;
        }
        close_all();
    }

    // SIGHUP, then a byte of our own behind it: once that byte is read, a handler of SIGHUP
    // has had its turn. Then every export runs to its end and the windows are closed.
    void hang_up()
    {
        int marker[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, marker) != 0)
            return;
        auto* notifier = new QSocketNotifier(marker[0], QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, [this, notifier] {
            notifier->setEnabled(false);
            auto* poll = new QTimer(this);
            poll->setInterval(20);
            connect(poll, &QTimer::timeout, this, [this, poll] {
                for (const QPointer<Presentation_Interface>& row : std::as_const(rows))
                    if (row && !row->isFinished())
                        return;
                poll->stop();
                how = QStringLiteral("close");
                close_all();
            });
            poll->start();
        });
        ::kill(::getpid(), SIGHUP);
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(marker[1], &byte, 1);
    }

    void close_all()
    {
        asked = true;
        if (how == QLatin1String("quit")) {
            QApplication::quit();
            return;
        }
        if (how == QLatin1String("terminate") || how == QLatin1String("interrupt")) {
            ::kill(::getpid(), how == QLatin1String("terminate") ? SIGTERM : SIGINT);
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
        r.insert("asked", asked);
        QJsonArray frames;
        for (const auto& count : std::as_const(encoded))
            frames << count->load();
        r.insert("encoded", frames);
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
    QList<std::shared_ptr<std::atomic<int>>> encoded;
    bool holding = false;
    bool asked = false;
    zrtest::ModalAnswerer* yes = nullptr;
};

class StartupProbe : public StartupHooks
{
public:
    void before_update_check(DownloadBinary& updater) override
    {
        // Torn down while a network thread, or a thread letting go of an access manager,
        // still exists: told, with how many.
        QObject::connect(qApp, &QObject::destroyed, [] {
            if (zrtest::processThreadsGone({"QNetworkAccessM", "zr-"}, 1000))
                return;
            const int left = zrtest::processThreadsNamed({"QNetworkAccessM", "zr-"});
            QFile marker(QDir::current().filePath("network-threads-at-teardown"));
            if (marker.open(QIODevice::WriteOnly))
                marker.write(QByteArray::number(left));
        });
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

    int end_bound_ms() override
    {
        return settings().value(QStringLiteral("boundMs")).toInt(StartupHooks::end_bound_ms());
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
