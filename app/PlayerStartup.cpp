#include "app/PlayerStartup.h"

#include "app/CrashHandlerInit.h"
#include "app/DebugLevel.h"
#include "app/Http_singleton.h"
#include "app/Log.h"
#include "app/RunningJobs.h"
#include "app/StartupHooks.h"
#include "app/Version.h"
#include "player/ZR_Player_qmlpresentation.h"
#include "platform/ProcessFigures.h"
#include "platform/QuitRequests.h"
#include "platform/SceneGraphProbe.h"

#include "support/CrashFileChecker.h"
#include "support/DownloadBinary.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QQuickWindow>
#include <QString>
#include <QThread>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>

namespace {

// How long the last line another thread is writing to the log may take, as the process leaves.
constexpr int kLogCloseMs = 1000;
// How long a thread that has ended may still be listed by the system.
constexpr int kThreadSettleMs = 500;

} // namespace

int PlayerStartup::run(int argc, char** argv, StartupHooks* hooks)
{
    QQuickWindow::setSceneGraphBackend(QStringLiteral("rhi"));
    DebugLevel::instance()->set_level(1);

    QApplication app(argc, argv);

    QTranslator translator;
    const QString translations = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale french(QLocale::French, QLocale::France);
    if (translator.load(french, QStringLiteral("qtbase"), QStringLiteral("_"), translations))
        QApplication::installTranslator(&translator);
    QLocale::setDefault(french);

    QDir home = QDir::home();
    const QString user_folder_name = QStringLiteral(".") + Http_singleton::instance()->get_application_name();
    if (!home.cd(user_folder_name))
        home.mkdir(user_folder_name);

    init_crash_handler();
    install_log_message_handler();

    const int endBoundMs = hooks ? hooks->end_bound_ms() : RunningJobs::kEndBoundMs;
    bool goOn = true;
    {
        DownloadBinary updater(QStringLiteral(ZR_VERSION), nullptr, &app);
        updater.set_quit_after_install(true);
        if (hooks)
            hooks->before_update_check(updater);
        // The result means "go on starting": false only when a package was downloaded and
        // handed to the system, which replaces this program; no update, a refusal or any
        // failure is true.
        goOn = updater.check_update(true);
        // The updater goes here, its access manager with it: that manager's network thread
        // would otherwise stay for the whole run.
    }
    if (!goOn)
        return leave(0, endBoundMs);

    if (!zrplatform::scene_graph_available()) {
        const QString platform = QGuiApplication::platformName();
        write_log(QStringLiteral("[ERROR] MAIN :: graphics unavailable on platform ") + platform);
        std::fprintf(stderr, "ZRPLAYER : affichage impossible, la plate-forme graphique \"%s\" ne permet pas le rendu "
                             "(OpenGL indisponible).\n", qPrintable(platform));
        return leave(2, endBoundMs);
    }

    // Never deleted: it lives until the process ends.
    auto* window = new ZR_Player_qmlpresentation(nullptr);
    window->setMinimumWidth(1600);
    window->setMinimumHeight(900);

    Http_singleton* identity = Http_singleton::instance();
    QString title = identity->get_product_name() + QStringLiteral(" ") + identity->get_version();
    if (identity->is_dev_build())
        title += QStringLiteral(" - DEV ") + identity->get_build_date();
    window->setWindowTitle(title);
    window->showMaximized();
    if (hooks)
        hooks->window_shown(window);

    CrashFileChecker::check_crash_files();

    // The system asking the program to end (a session closing) ends the loop: the running
    // jobs then end as below, not with the process.
    zrplatform::install_quit_requests([] {
        write_log(QStringLiteral("[INFO] MAIN :: the system asks the program to end"));
        QCoreApplication::exit(0);
    });
    // However the loop ended (the last window closed, the desktop asked to quit), the jobs
    // still running end as their stop does, or are dropped, before the process leaves.
    return leave(QApplication::exec(), endBoundMs);
}

int PlayerStartup::leave(int code, int boundMs)
{
    RunningJobs* jobs = RunningJobs::instance();
    jobs->finish(boundMs);
    // An access manager cannot wait for a network thread that a server holds (one flooding
    // the header of its answer): it lets it go, and that thread runs on. Qt names those
    // threads "QNetworkAccessManager thread", of which the system keeps 15 characters.
    // A thread whose end was waited for is listed a moment longer: only one that stays counts.
    const auto held = [] { return zrplatform::process_threads_named(QByteArrayLiteral("QNetworkAccessM")) > 0; };
    const QDeadlineTimer settle(kThreadSettleMs);
    while (held() && !settle.hasExpired())
        QThread::msleep(5);
    const bool networkLeft = held();
    if (jobs->running_count() > 0 || networkLeft) {
        // A dropped job's thread still runs: what it made that is not whole is gone already,
        // and tearing the application and the statics down under that thread would crash.
        write_log(networkLeft && jobs->running_count() == 0
                      ? QStringLiteral("[WARN] MAIN :: leaving with a network thread still held")
                      : QStringLiteral("[WARN] MAIN :: leaving with a dropped job still running"));
        close_log(kLogCloseMs);
        std::fflush(nullptr);
        std::quick_exit(code);
    }
    return code;
}
