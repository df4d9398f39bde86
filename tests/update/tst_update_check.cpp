//! labels: net gui
#include "app/Http_singleton.h"
#include "support/DownloadBinary.h"
#include "platform/ReleasePlatform.h"
#include "support/UpdateInteraction.h"
#include "tests/support/HttpServer.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"
#include "tests/support/TlsIdentity.h"
#include "tests/support/Wait.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using zrtest::HttpReply;
using zrtest::HttpServer;

namespace {

// JSON written with single quotes; "@" stands for the server's base address, "%arch%" and
// "%ARCH%" for this platform's asset name in lower case and as written.
QByteArray json(const char* text)
{
    const QByteArray arch = zrplatform::release_asset_arch().toUtf8();
    // Each apostrophe becomes a double quote, so values written through json() cannot contain one.
    // %ARCH% and %arch% differ in case, so neither replacement touches the other token.
    return QByteArray(text).replace('\'', '"').replace("%ARCH%", arch).replace("%arch%", arch.toLower());
}

// Root of the release tree: "/zrapps/", then the first five hex characters of the MD5 digest of
// the program name, then "_ZRPLAYER/". The tests route this path and read back which paths below
// it the updater asked for, so both sides must build it the same way.
QByteArray rootPath()
{
    const QByteArray prefix = QCryptographicHash::hash("ZRPLAYER", QCryptographicHash::Md5).toHex().left(5);
    return "/zrapps/" + prefix + "_ZRPLAYER/";
}

// Lower-case hex SHA-256. The download test starts from this form before reshaping it into upper
// case with colons or into spaced pairs.
QString sha256Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Deterministic filler, so a package body and its expected digest can be built separately from the
// same size. Trace: byte 0 is 0, byte 1 is 131, and byte 7 is (917 + 1) & 0xff = 150.
QByteArray packageBytes(int size)
{
    // Qt::Uninitialized is enough because the loop below writes every byte.
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 131 + i / 7) & 0xff);
    return data;
}

// Builds a one-entry JSON array index for this platform's arch. An empty sha leaves the sha256 key
// out, and a size of zero or less leaves size out; the "plain http without digest" row depends on
// the first of these.
QByteArray oneAssetIndex(const QString& name, const QString& url, const QString& sha, qint64 size = 0)
{
    QJsonObject o{{"name", name}, {"url", url}, {"arch", zrplatform::release_asset_arch()}};
    if (!sha.isEmpty())
        o.insert("sha256", sha);
    if (size > 0)
        o.insert("size", size);
    return QJsonDocument(QJsonArray{o}).toJson(QJsonDocument::Compact);
}

// Lists the paths requested below the release root, in request order, with the root prefix
// stripped. For example, "/zrapps/<prefix>_ZRPLAYER/3.4/STABLE/index.json" becomes
// "3.4/STABLE/index.json". The root itself, which is the track listing, is skipped, so comparing
// the list checks both which indexes were fetched and in what order.
QStringList indexPathsRequested(const HttpServer& server)
{
    QStringList paths;
    for (const zrtest::HttpRequest& r : server.requests())
        if (r.path.startsWith(rootPath()) && r.path != rootPath())
            paths.append(QString::fromUtf8(r.path.mid(rootPath().size())));
    return paths;
}

// Counts requests whose path starts with prefix. "/pkg/" catches every package fetch, and "/"
// catches any request at all.
int requestsFor(const HttpServer& server, const QByteArray& prefix)
{
    int n = 0;
    for (const zrtest::HttpRequest& r : server.requests())
        n += r.path.startsWith(prefix) ? 1 : 0;
    return n;
}

// Hidden files are included and entries are sorted by name, so a leftover temporary file, even a
// dot-file, makes the folder compare unequal to the expected list.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

// Answers the updater's dialogs the way the test says and remembers what they showed.
class ScriptedAnswers : public UpdateInteraction
{
public:
    // The default No means an updater built with these answers declines the offer unless a test
    // sets Yes.
    QMessageBox::StandardButton answer = QMessageBox::No;
    // Returned from the save dialog. Left empty, it stands for the operator cancelling that
    // dialog, as the "save dialog cancelled" row and proposedName rely on.
    QString savePath;
    // A negative value disables the scripted cancel. Zero or more schedules a click on the
    // progress dialog's button that many milliseconds after it is shown.
    int cancelProgressAfterMs = -1;

    // Only the last question box's contents are kept, so tests also check that questions is 1
    // before trusting the copied fields.
    int questions = 0;
    QString title, text, informative, details;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    int saveAsks = 0;
    QString caption, proposed, filter;
    // The QPointer turns null once the progress dialog is deleted. download and downloadFails wait
    // for that to show the dialog was released.
    QPointer<QProgressDialog> progress;
    QString progressTitle, progressLabel;

    // The box is passed by reference, so only copies of its texts, icon and buttons are kept here.
    // The returned StandardButton is what the updater sees as the operator's choice.
    int ask_question(QMessageBox& box) override
    {
        ++questions;
        title = box.windowTitle();
        text = box.text();
        informative = box.informativeText();
        details = box.detailedText();
        icon = box.icon();
        buttons = box.standardButtons();
        return answer;
    }
    // The parent widget is ignored. Caption, proposed path and filter are kept for download and
    // proposedName to compare.
    QString ask_save_path(QWidget*, const QString& c, const QString& p, const QString& f) override
    {
        ++saveAsks;
        caption = c;
        proposed = p;
        filter = f;
        return savePath;
    }
    // Calls the base version first so the dialog appears as it normally would, then adds the
    // optional scripted cancel on top.
    void show_progress(QProgressDialog& dialog) override
    {
        progress = &dialog;
        progressTitle = dialog.windowTitle();
        progressLabel = dialog.labelText();
        UpdateInteraction::show_progress(dialog);
        if (cancelProgressAfterMs >= 0) {
            // As the operator does: the dialog's own cancel button.
            QTimer::singleShot(cancelProgressAfterMs, &dialog, [&dialog] {
                if (auto* button = dialog.findChild<QPushButton*>())
                    button->click();
            });
        }
    }
};

// Stands in for the desktop: records what it was asked to open.
class HandOver : public QObject
{
    Q_OBJECT
public:
    // Every file URL passed to QDesktopServices::openUrl, in order; init() clears it before each
    // test.
    QList<QUrl> opened;
public slots:
    // This must be a slot because setUrlHandler invokes it by name. handOverFails swaps in a name
    // with no such slot to make opening fail.
    void open(const QUrl& url) { opened.append(url); }
};

// What one run of check_update reported.
struct Run
{
    // check_update's return value. Tests expect true when start-up should go on and false once an
    // installer has been handed over.
    bool result = false;
    // These counters, like the three that follow, are raised once per emission of updateAvailable,
    // downloadFinished, installerLaunched and installerLaunchFailed.
    int available = 0;
    int finished = 0;
    int launched = 0;
    int launchFailed = 0;
    // Error texts are kept in emission order, so tests can check both how many arrived and their
    // wording.
    QStringList checkFailed;
    QStringList downloadFailed;
    // One pair per verificationFailed: the expected digest first and the actual digest second, as
    // digestMismatch checks.
    QList<QStringList> mismatches;
};

class TestUpdateCheck : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir work;
    HandOver handOver;
    // Self-signed identity added to the default CA list in initTestCase. It is null if generation
    // failed, with the reason left in tlsProblem.
    zrtest::TlsIdentity trusted;
    QString tlsProblem;

    // Points the updater at this server's /zrapps/ root, routes its dialogs to answers and keeps
    // the process alive after a hand-over. Both time-outs start at 5 s; downloadFails and
    // trickleEndsAtDeadline lower them afterwards, so any override must come after this call.
    std::unique_ptr<DownloadBinary> makeUpdater(const HttpServer& server, ScriptedAnswers& answers,
                                                const QString& version = QStringLiteral("3.4.4"))
    {
        auto updater = std::make_unique<DownloadBinary>(version, nullptr, nullptr);
        updater->set_apps_url(server.url(QStringLiteral("/zrapps/")));
        updater->set_interaction(&answers);
        updater->set_quit_after_install(false);
        updater->set_timeouts(5000, 5000);
        return updater;
    }

    // Gathers every outcome signal of one check_update call into a Run. The connections hang on a
    // local context object, so they are dropped when it goes out of scope. This means the lambdas,
    // which capture r by reference, cannot fire after run returns.
    Run run(DownloadBinary& updater, bool ask = true)
    {
        Run r;
        QObject context;
        connect(&updater, &DownloadBinary::updateAvailable, &context, [&] { ++r.available; });
        connect(&updater, &DownloadBinary::updateCheckFailed, &context, [&](const QString& e) { r.checkFailed << e; });
        connect(&updater, &DownloadBinary::downloadFailed, &context, [&](const QString& e) { r.downloadFailed << e; });
        connect(&updater, &DownloadBinary::downloadFinished, &context, [&] { ++r.finished; });
        connect(&updater, &DownloadBinary::installerLaunched, &context, [&] { ++r.launched; });
        connect(&updater, &DownloadBinary::installerLaunchFailed, &context, [&] { ++r.launchFailed; });
        connect(&updater, &DownloadBinary::verificationFailed, &context,
                [&](const QString& e, const QString& a) { r.mismatches.append({e, a}); });
        // The Run is read only after this returns, so the tests rely on every signal of the check,
        // download and hand-over being emitted before check_update comes back.
        r.result = updater.check_update(ask);
        return r;
    }

    // A release server whose STABLE index of track 3.4 offers one package.
    void serveRelease(HttpServer& server, const QByteArray& index)
    {
        // The listing names only 3.4/, so with the default running version 3.4.4 there is a single
        // track for the updater to read.
        server.route(rootPath(), HttpReply::text("<a href=\"3.4/\">3.4/</a>", 200, "text/html"));
        server.route(rootPath() + "3.4/STABLE/index.json", HttpReply::json(index));
    }

    // A path inside the shared temporary folder; each test picks its own name so results do not
    // mix.
    QString savePath(const QString& name) { return work.filePath(name); }

private slots:
    // Runs once before all tests. File URLs opened through QDesktopServices go to handOver, so no
    // real program starts. The trusted certificate is added to the process-wide default SSL
    // configuration, so connections using that default accept the trusted test server.
    void initTestCase()
    {
        QVERIFY(work.isValid());
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &handOver, "open");
        trusted = zrtest::TlsIdentity::generateSelfSigned(&tlsProblem);
        if (!trusted.isNull()) {
            QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
            configuration.addCaCertificates(QSslCertificate::fromData(trusted.certificatePem));
            QSslConfiguration::setDefaultConfiguration(configuration);
        }
    }
    // Restores QDesktopServices so file URLs open normally once the tests are done.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    // Runs before every test function and every data row, so each case sees only its own
    // hand-overs.
    void init() { handOver.opened.clear(); }

    // ------------------------------------------------------------ discovery and decision

    void decision_data()
    {
        // Each row gives the running version, the track listing, the STABLE and TESTING index
        // bodies, the expected outcome, and the index paths the updater must request, in order.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("listing");
        QTest::addColumn<QByteArray>("stable");  // empty: 404
        QTest::addColumn<QByteArray>("testing"); // empty: 404
        QTest::addColumn<QString>("outcome");    // "update <remote> <package file>", "none" or "failed <text>"
        QTest::addColumn<QStringList>("indexes");

        // Tracks on either side of the running 3.4: one older and one newer. Rows using this
        // listing expect only 3.4 to be fetched, so the newer 3.5 is never picked.
        const QByteArray listing = "<a href=\"3.3/\">3.3/</a> <a href=\"3.4/\">3.4/</a> <a href=\"3.5/\">3.5/</a>";
        // The "@" is left in place here and replaced with the server's base URL in decision().
        const QByteArray same = json("[{'name':'ZRPlayer-3.4.4-setup.exe','url':'@/pkg/ZRPlayer-3.4.4-setup.exe','arch':'%ARCH%'}]");
        const QByteArray newer = json("[{'name':'ZRPlayer-3.4.5.zip','url':'@/pkg/ZRPlayer-3.4.5.zip','arch':'%ARCH%'},"
                                      "{'name':'ZRPlayer-3.4.5-setup.exe','url':'@/pkg/ZRPlayer-3.4.5-setup.exe','arch':'%ARCH%'}]");
        // Release builds request STABLE only. Builds with a DEV suffix also request TESTING, after
        // STABLE.
        const QStringList stableOnly{"3.4/STABLE/index.json"};
        const QStringList both{"3.4/STABLE/index.json", "3.4/TESTING/index.json"};

        QTest::newRow("same version: none") << "3.4.4" << listing << same << QByteArray() << "none" << stableOnly;
        // Both newer packages are for this platform; the expected choice is the setup installer,
        // not the zip.
        QTest::newRow("newer: installer over archive")
            << "3.4.4" << listing << newer << QByteArray() << "update 3.4.5 ZRPlayer-3.4.5-setup.exe" << stableOnly;
        // With 3.4 missing from the listing, the expected track is 3.3, the highest one not newer
        // than the running 3.4. Neither 3.2 nor 3.5 is fetched.
        QTest::newRow("older track chosen")
            << "3.4.4" << QByteArray("<a href='3.2/'>x</a><a href='3.3/'>y</a><a href='3.5/'>z</a>") << newer
            << QByteArray() << "update 3.4.5 ZRPlayer-3.4.5-setup.exe" << QStringList{"3.3/STABLE/index.json"};
        // The highest version in the index belongs to another platform. Only this platform's
        // entries count, and its own 3.4.4 is not newer than the running version.
        QTest::newRow("newest entry for another platform, own package not newer")
            << "3.4.4" << listing
            << json("[{'name':'ZRPlayer-3.6.0.tar.gz','url':'@/pkg/l.tgz','arch':'FreeBSD/64'},"
                    "{'name':'ZRPlayer-3.4.4-setup.exe','url':'@/pkg/w.exe','arch':'%ARCH%'}]")
            << QByteArray() << "none" << stableOnly;
        // Same shape as the previous row, but this platform's 3.4.6 is newer, so it is offered
        // despite the 3.6.0 entry. The expected file name w.exe is the last URL segment, not the
        // asset name.
        QTest::newRow("newest entry for another platform, own package newer")
            << "3.4.4" << listing
            << json("[{'name':'ZRPlayer-3.6.0.tar.gz','url':'@/pkg/l.tgz','arch':'FreeBSD/64'},"
                    "{'name':'ZRPlayer-3.4.6-setup.exe','url':'@/pkg/w.exe','arch':'%ARCH%'}]")
            << QByteArray() << "update 3.4.6 w.exe" << stableOnly;
        // An index holding only another platform's package fails the check, rather than reporting
        // no update.
        QTest::newRow("no package for this platform")
            << "3.4.4" << listing << json("[{'name':'ZRPlayer-3.9.0.dmg','url':'@/pkg/m.dmg','arch':'macOS'}]")
            << QByteArray() << "failed Aucun binaire compatible pour cette plateforme." << stableOnly;
        QTest::newRow("index is not JSON") << "3.4.4" << listing << QByteArray("<html>oops</html>") << QByteArray()
                                           << "failed JSON vide ou invalide (aucun asset)." << stableOnly;
        // There is no text after "failed", so only the count of failures is checked, not the
        // wording of the 404 error.
        QTest::newRow("index missing") << "3.4.4" << listing << QByteArray() << QByteArray() << "failed" << stableOnly;
        // A DEV build of 3.4.4 is offered the released 3.4.4, so a release ranks above a test
        // build of the same version.
        QTest::newRow("test build: released build of its own version")
            << "3.4.4.DEV202601010000" << listing << same << QByteArray()
            << "update 3.4.4 ZRPlayer-3.4.4-setup.exe" << stableOnly;
        // The stamp after DEV decides between builds of the same version. The TESTING stamp is
        // higher than the running one, so that build is offered, reported as version 3.4.4.
        QTest::newRow("test build: TESTING has a later build")
            << "3.4.4.DEV202601010000" << listing
            << json("[{'name':'ZRPlayer-3.4.3-setup.exe','url':'@/pkg/a.exe','arch':'%ARCH%'}]")
            << json("[{'name':'ZRPlayer-3.4.4.DEV202612010000-setup.exe','url':'@/pkg/b.exe','arch':'%ARCH%'}]")
            << "update 3.4.4 b.exe" << both;
        // A lower TESTING stamp together with an older STABLE 3.4.3 means there is nothing to
        // offer.
        QTest::newRow("test build: TESTING has an earlier build")
            << "3.4.4.DEV202601010000" << listing
            << json("[{'name':'ZRPlayer-3.4.3-setup.exe','url':'@/pkg/a.exe','arch':'%ARCH%'}]")
            << json("[{'name':'ZRPlayer-3.4.4.DEV202512010000-setup.exe','url':'@/pkg/b.exe','arch':'%ARCH%'}]")
            << "none" << both;
        // A missing STABLE index does not end the check for a DEV build; TESTING is still read and
        // its 3.4.5 is offered.
        QTest::newRow("test build: STABLE missing, TESTING answers")
            << "3.4.4.DEV202601010000" << listing << QByteArray()
            << json("[{'name':'ZRPlayer-3.4.5.DEV202602010000-setup.exe','url':'@/pkg/b.exe','arch':'%ARCH%'}]")
            << "update 3.4.5 b.exe" << both;
        // Neither "garbage" nor an empty array yields an asset, and the single failure carries the
        // JSON error text.
        QTest::newRow("test build: both unusable")
            << "3.4.4.DEV202601010000" << listing << QByteArray("garbage") << QByteArray("[]")
            << "failed JSON vide ou invalide (aucun asset)." << both;
    }
    void decision()
    {
        QFETCH(QString, version);
        QFETCH(QByteArray, listing);
        QFETCH(QByteArray, stable);
        QFETCH(QByteArray, testing);
        QFETCH(QString, outcome);
        QFETCH(QStringList, indexes);

        HttpServer server;
        const QByteArray base = server.baseUrl().toUtf8();
        // The listing is served at the release root for every row.
        server.route(rootPath(), HttpReply::text(listing, 200, "text/html"));
        // Each index is served under both 3.3 and 3.4, so whichever track the listing leads to can
        // be answered. An empty column gets no route at all.
        for (const QByteArray& track : {QByteArray("3.3"), QByteArray("3.4")}) {
            if (!stable.isEmpty())
                server.route(rootPath() + track + "/STABLE/index.json", HttpReply::json(QByteArray(stable).replace('@', base)));
            if (!testing.isEmpty())
                server.route(rootPath() + track + "/TESTING/index.json", HttpReply::json(QByteArray(testing).replace('@', base)));
        }
        // For this row, the 3.4 index is routed again with a 500 reply, so reaching the wrong
        // track fails the check instead of passing by chance.
        if (QTest::currentDataTag() == QLatin1String("older track chosen"))
            server.route(rootPath() + "3.4/STABLE/index.json", HttpReply::text("wrong track", 500));

        ScriptedAnswers answers; // declines
        auto updater = makeUpdater(server, answers, version);
        // updateCheckStarted is spied on directly because Run does not record it.
        QSignalSpy started(updater.get(), &DownloadBinary::updateCheckStarted);
        QSignalSpy offered(updater.get(), &DownloadBinary::updateAvailable);
        zrtest::LogCatcher log;
        const Run r = run(*updater);

        QVERIFY(r.result);
        QCOMPARE(indexPathsRequested(server), indexes);
        // One start signal for the listing plus one per index. A DEV row fetching both indexes
        // gives 1 + 2 = 3.
        QCOMPARE(started.count(), 1 + indexes.size());
        // The first start signal carries the listing URL.
        QCOMPARE(started.first().first().toUrl(), QUrl(server.url(QString::fromUtf8(rootPath()))));
        // Every request, listing and indexes alike, must carry "AutoUpdate/" followed by the full
        // running version, DEV suffix included.
        for (const zrtest::HttpRequest& req : server.requests())
            QCOMPARE(req.headers.value("user-agent"), QByteArray("AutoUpdate/") + version.toUtf8());
        QCOMPARE(requestsFor(server, "/pkg/"), 0); // declined: nothing downloaded

        // The outcome is parsed word by word. For example, "update 3.4.5 ZRPlayer-3.4.5-setup.exe"
        // gives the remote version and the file name expected at the end of the offered URL.
        const QStringList words = outcome.split(QLatin1Char(' '));
        if (words.first() == QLatin1String("update")) {
            QCOMPARE(offered.count(), 1);
            // Argument 0 is the running version parsed by versionFromText, argument 1 the remote
            // version and argument 3 the package URL. Argument 2 is not checked here.
            QCOMPARE(offered.first().at(0).value<QVersionNumber>(), DownloadBinary::versionFromText(version));
            QCOMPARE(offered.first().at(1).value<QVersionNumber>().toString(), words.at(1));
            QCOMPARE(offered.first().at(3).toUrl(), QUrl(server.url("/pkg/" + words.at(2))));
            QCOMPARE(answers.questions, 1);
            QVERIFY(Http_singleton::instance()->update_check_ok_value());
            QVERIFY(!log.contains(QStringLiteral("no update available")));
        } else if (words.first() == QLatin1String("none")) {
            QCOMPARE(offered.count(), 0);
            QVERIFY(r.checkFailed.isEmpty());
            QCOMPARE(answers.questions, 0);
            // Exactly two such info lines are expected for one check that has nothing to offer.
            QCOMPARE(log.count(QStringLiteral("[INFO] Auto Update :: no update available")), 2);
            QVERIFY(Http_singleton::instance()->update_check_ok_value());
        } else {
            QCOMPARE(offered.count(), 0);
            QCOMPARE(r.checkFailed.size(), 1);
            // Rejoins the words after "failed", because error texts contain spaces.
            const QString text = words.mid(1).join(QLatin1Char(' '));
            if (!text.isEmpty())
                QCOMPARE(r.checkFailed.first(), text);
            QCOMPARE(answers.questions, 0);
            QVERIFY(log.contains(QStringLiteral("[WARN] Auto Update :: failed to get update")));
            QVERIFY(!Http_singleton::instance()->update_check_ok_value());
        }
    }

    void offline_data()
    {
        QTest::addColumn<QString>("address");
        // Listening on port 0 picks a free port. Closing it straight away leaves a port on which
        // connects should be refused.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 port = closed.serverPort();
        closed.close();
        QTest::newRow("connection refused") << QStringLiteral("http://127.0.0.1:%1/zrapps/").arg(port);
        // The .invalid top-level domain never resolves.
        QTest::newRow("unknown host") << QStringLiteral("https://apps.zrnova.invalid/zrapps/");
        // Neither a file URL nor an empty address is a web address; each must still end in exactly
        // one check failure.
        QTest::newRow("not a web address") << QStringLiteral("file:///etc/zrapps/");
        QTest::newRow("empty address") << QString();
    }
    void offline()
    {
        QFETCH(QString, address);
        ScriptedAnswers answers;
        // Built directly rather than through makeUpdater, so the default time-outs stay in force;
        // the elapsed-time check measures against those.
        DownloadBinary updater(QStringLiteral("3.4.4"), nullptr, nullptr);
        updater.set_apps_url(address);
        updater.set_interaction(&answers);
        zrtest::LogCatcher log;
        // Set to true first, so the false read at the end can only come from this failed check.
        Http_singleton::instance()->set_update_check_ok(true);
        QElapsedTimer clock;
        clock.start();
        const Run r = run(updater);
        // Far below the 15 s request time-out: nothing waits for an answer that cannot come.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(r.result);
        QCOMPARE(r.checkFailed.size(), 1);
        QCOMPARE(answers.questions, 0);
        const QStringList texts = log.texts();
        // The full sequence of Auto Update log lines is fixed: the warning with the same text as
        // the failure signal, then the info line, then the final warning, and nothing else.
        const QStringList expected{QStringLiteral("[WARN] Auto Update :: check failed :: ") + r.checkFailed.first(),
                                   QStringLiteral("[INFO] Auto Update :: no update available"),
                                   QStringLiteral("[WARN] Auto Update :: failed to get update")};
        QCOMPARE(texts.filter(QStringLiteral("Auto Update")), expected);
        QVERIFY(!Http_singleton::instance()->update_check_ok_value());
    }

    // ------------------------------------------------------------ the question

    void question_data()
    {
        // Each row gives the running version, the index with "@" for the base URL, the
        // release-notes body, and the expected main text and details of the question box.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QByteArray>("index");
        QTest::addColumn<QByteArray>("changelog");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("details");

        // The digest is passed through to the details exactly as the index wrote it, with colons
        // and upper case kept.
        const QString digest = QStringLiteral("AB:CD:EF");
        // Notes are found through the asset named CHANGELOG.md. The size 1536 shows as 1536 / 1024
        // = 1.50 Ko, and the stamp in the file name appears beside the remote version.
        QTest::newRow("release with notes and digest")
            << "3.4.4"
            << json("[{'name':'CHANGELOG.md','url':'@/notes'},"
                    "{'name':'ZRPlayer-3.4.5.DEV202612011230-setup.exe','url':'@/pkg/p.exe','arch':'%ARCH%',"
                    "'size':1536,'sha256':'AB:CD:EF'}]")
            << QByteArray("Nouveautés\n- lecture plus rapide")
            << QString::fromUtf8("Version actuelle : 3.4.4\nVersion disponible : 3.4.5 (STABLE,  2026-12-01 12:30)\n"
                                 "Fichier : ZRPlayer-3.4.5.DEV202612011230-setup.exe\nTaille : 1.50 Ko\nPlateforme : ") + zrplatform::release_asset_arch()
            << QString::fromUtf8("Nouveautés\n- lecture plus rapide\nSHA-256 : ") + digest;
        // A DEV running version shows its own TESTING stamp. With no size the line reads
        // "inconnue", and with neither notes nor digest the details stay empty. The platform line
        // echoes the asset's arch as written, here in lower case.
        QTest::newRow("test build, unknown size, no notes, no digest")
            << "3.4.4.DEV202601010000"
            << json("[{'name':'ZRPlayer-3.4.4-setup.exe','url':'@/pkg/p.exe','arch':'%arch%'}]") << QByteArray()
            << QString::fromUtf8("Version actuelle : 3.4.4 (TESTING, 2026-01-01 00:00)\nVersion disponible : 3.4.4 (STABLE)\n"
                                 "Fichier : ZRPlayer-3.4.4-setup.exe\nTaille : inconnue\nPlateforme : ") + zrplatform::release_asset_arch().toLower()
            << QString();
        // Notes are found by type "changelog" instead of by name, and with an empty name the file
        // name comes from the URL. 1048576 bytes show as 1.00 Mo. The 20000-byte notes are cut to
        // their first 12000 characters, followed by a line holding U+2026.
        QTest::newRow("long notes are cut")
            << "3.4.4"
            << json("[{'type':'changelog','url':'@/notes'},"
                    "{'name':'','url':'@/pkg/ZRPlayer-3.5.0.exe','id':'zrplayer-3.5.0','arch':'%ARCH%','size':1048576,'sha256':'ff'}]")
            << QByteArray(20000, 'x')
            << QString::fromUtf8("Version actuelle : 3.4.4\nVersion disponible : 3.5.0 (STABLE)\n"
                                 "Fichier : ZRPlayer-3.5.0.exe\nTaille : 1.00 Mo\nPlateforme : ") + zrplatform::release_asset_arch()
            << QString(12000, QLatin1Char('x')) + QLatin1Char('\n') + QChar(0x2026) + QStringLiteral("\nSHA-256 : ff");
    }
    void question()
    {
        QFETCH(QString, version);
        QFETCH(QByteArray, index);
        QFETCH(QByteArray, changelog);
        HttpServer server;
        // Replaces "@" in the fetched index, which is this row's own copy.
        serveRelease(server, index.replace('@', server.baseUrl().toUtf8()));
        // With no changelog body, /notes gets no route.
        if (!changelog.isEmpty())
            server.route("/notes", HttpReply::text(changelog));
        ScriptedAnswers answers;
        auto updater = makeUpdater(server, answers, version);
        const Run r = run(*updater);

        QVERIFY(r.result); // declined
        QCOMPARE(answers.questions, 1);
        QCOMPARE(answers.title, QStringLiteral("Mise à jour disponible"));
        // QTEST compares against the row's column of the same name.
        QTEST(answers.text, "text");
        QCOMPARE(answers.informative, QStringLiteral("Télécharger et installer maintenant ?"));
        QTEST(answers.details, "details");
        QCOMPARE(answers.icon, QMessageBox::Question);
        QCOMPARE(answers.buttons, QMessageBox::Yes | QMessageBox::No);
        QCOMPARE(answers.saveAsks, 0);
        // The offer was declined, so the package is never requested.
        QCOMPARE(requestsFor(server, "/pkg/"), 0);
    }

    // The real question box, answered like an operator closing it.
    void realQuestionBoxClosed()
    {
        // Any digest will do here, since the package is never fetched.
        HttpServer server;
        serveRelease(server, oneAssetIndex("ZRPlayer-3.4.5.exe", server.url("/pkg/ZRPlayer-3.4.5.exe"), "aa"));
        // No interaction is set, so the updater shows a real modal QMessageBox.
        DownloadBinary updater(QStringLiteral("3.4.4"), nullptr, nullptr);
        updater.set_apps_url(server.url(QStringLiteral("/zrapps/")));
        QString seen;
        // Fires every 20 ms until a modal box is active, then copies its text and rejects it, as
        // an operator closing the window would. The modal box's own event loop lets this timer
        // run.
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                seen = box->text();
                box->reject();
            }
        });
        closer.start(20);
        // Closing the box counts as declining: start-up goes on and nothing is downloaded.
        QVERIFY(updater.check_update(true));
        QVERIFY(seen.startsWith(QStringLiteral("Version actuelle : 3.4.4\nVersion disponible : 3.4.5 (STABLE)")));
        QCOMPARE(requestsFor(server, "/pkg/"), 0);
    }

    // ------------------------------------------------------------ the download

    void download_data()
    {
        QTest::addColumn<QString>("digestForm"); // lower, upper-colons, spaced
        QTest::addColumn<bool>("withLength");
        // Each row pairs a digest form with whether Content-Length is sent, showing that the
        // digest comparison ignores case, colons and blanks.
        QTest::newRow("length, lower-case digest") << "lower" << true;
        QTest::newRow("no length, upper case with colons") << "upper-colons" << false;
        QTest::newRow("length, blanks in digest") << "spaced" << true;
    }
    void download()
    {
        QFETCH(QString, digestForm);
        QFETCH(bool, withLength);
        // 300000 bytes are sent in 64 KiB chunks, 5 ms apart: four full chunks and one of 300000 −
        // 262144 = 37856 bytes.
        const QByteArray body = packageBytes(300000);
        QString digest = sha256Hex(body);
        // Splits the 64 hex characters into 32 pairs. They are then joined with blanks, keeping
        // lower case, or with colons in upper case, so "ab12…" becomes "AB:12:…".
        if (digestForm != QLatin1String("lower")) {
            QStringList pairs;
            for (int i = 0; i < digest.size(); i += 2)
                pairs << digest.mid(i, 2);
            digest = digestForm == QLatin1String("spaced") ? pairs.join(QLatin1Char(' '))
                                                           : pairs.join(QLatin1Char(':')).toUpper();
        }
        HttpServer server;
        serveRelease(server, oneAssetIndex("ZRPlayer-3.4.5-setup.exe", server.url("/pkg/ZRPlayer-3.4.5-setup.exe"), digest));
        HttpReply package;
        package.body = body;
        package.sendContentLength = withLength;
        package.chunkSize = 65536;
        package.chunkIntervalMs = 5;
        server.route("/pkg/ZRPlayer-3.4.5-setup.exe", package);

        ScriptedAnswers answers;
        answers.answer = QMessageBox::Yes;
        answers.savePath = savePath(QStringLiteral("ok-") + digestForm + QStringLiteral(".exe"));
        auto updater = makeUpdater(server, answers);
        QSignalSpy started(updater.get(), &DownloadBinary::downloadStarted);
        QSignalSpy progress(updater.get(), &DownloadBinary::downloadProgress);
        const Run r = run(*updater);

        QVERIFY(!r.result); // downloaded and handed over: no window
        QCOMPARE(r.finished, 1);
        QCOMPARE(r.launched, 1);
        QVERIFY(r.downloadFailed.isEmpty());
        QVERIFY(r.mismatches.isEmpty());
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().at(1).toString(), answers.savePath);
        QVERIFY(!progress.isEmpty());
        // The last progress report carries the whole body size, whether or not a length was
        // declared.
        QCOMPARE(progress.last().at(0).toLongLong(), qlonglong(body.size()));
        QFile saved(answers.savePath);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), body);
        // The hand-over opens exactly the saved file, as a file URL.
        QCOMPARE(handOver.opened, QList<QUrl>{QUrl::fromLocalFile(answers.savePath)});
        QCOMPARE(answers.saveAsks, 1);
        QCOMPARE(answers.caption, QStringLiteral("Enregistrer la mise à jour"));
        // The filter follows the package's extension.
        QCOMPARE(answers.filter, QStringLiteral("Fichier (*.exe)"));
        QCOMPARE(answers.progressTitle, QStringLiteral("Téléchargement de la mise à jour"));
        QCOMPARE(answers.progressLabel, QStringLiteral("Téléchargement du paquet\nFichier : ZRPlayer-3.4.5-setup.exe"));
        QVERIFY(zrtest::waitUntil([&] { return answers.progress.isNull(); })); // closed and released
        const QList<zrtest::HttpRequest> requests = server.requests();
        // The last request is the package fetch, and it too carries the user agent.
        QCOMPARE(requests.last().headers.value("user-agent"), QByteArray("AutoUpdate/3.4.4"));
    }

    // A bad package never replaces a file of that name and never stays behind.
    void digestMismatch()
    {
        // The index declares the digest of different bytes from those served, so verification must
        // fail after the full download.
        HttpServer server;
        serveRelease(server, oneAssetIndex("ZRPlayer-3.4.5.exe", server.url("/pkg/ZRPlayer-3.4.5.exe"),
                                           sha256Hex("something else")));
        server.route("/pkg/ZRPlayer-3.4.5.exe", HttpReply::text("tampered installer", 200, "application/octet-stream"));
        // A folder of its own, so filesIn sees only this test's files.
        QTemporaryDir folder;
        const QString target = folder.filePath(QStringLiteral("ZRPlayer-3.4.5.exe"));
        {
            // A file already sitting at the save path; the failed download must leave it unchanged
            // byte for byte.
            QFile previous(target);
            QVERIFY(previous.open(QIODevice::WriteOnly));
            previous.write("previous installer");
        }
        ScriptedAnswers answers;
        answers.answer = QMessageBox::Yes;
        answers.savePath = target;
        auto updater = makeUpdater(server, answers);
        zrtest::LogCatcher log;
        const Run r = run(*updater);

        QVERIFY(r.result); // start-up goes on
        QCOMPARE(r.mismatches.size(), 1);
        // The expected digest is the one from the index, and the actual digest is the one of the
        // served bytes, both in lower-case hex.
        QCOMPARE(r.mismatches.first().at(0), sha256Hex("something else"));
        QCOMPARE(r.mismatches.first().at(1), sha256Hex("tampered installer"));
        QCOMPARE(r.finished, 0);
        QVERIFY(handOver.opened.isEmpty());
        QFile kept(target);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("previous installer"));
        // Only the earlier file remains, so the download left no temporary or partial file in the
        // folder.
        QCOMPARE(filesIn(folder.path()), QStringList{"ZRPlayer-3.4.5.exe"});
        QVERIFY(log.contains(QStringLiteral("[WARN] Auto Update :: package digest mismatch :: expected ")));
    }

    void downloadFails_data()
    {
        QTest::addColumn<QString>("packagePath"); // "" : URL given as is in "url"
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("digest");      // "ok": the right one
        QTest::addColumn<QString>("reply");       // 404, stall, slow, redirect-file, none
        QTest::addColumn<QString>("save");        // ok, cancel, bad-folder
        QTest::addColumn<QString>("error");       // expected downloadFailed text ("*": any)
        QTest::addColumn<bool>("fetched");        // the package was requested
        // The 404 and time-out wording comes from the network layer, so those rows accept any text
        // ("*").
        QTest::newRow("404") << "/pkg/a.exe" << "" << "ok" << "404" << "ok" << "*" << true;
        QTest::newRow("stalled server, time-out") << "/pkg/a.exe" << "" << "ok" << "stall" << "ok" << "*" << true;
        // The dialog's own button is clicked 150 ms into a transfer that would take about ten
        // seconds.
        QTest::newRow("cancelled in the progress dialog")
            << "/pkg/a.exe" << "" << "ok" << "slow-cancel" << "ok" << QString::fromUtf8("Téléchargement annulé.") << true;
        // The package is never requested when the save path is refused or cannot be opened.
        QTest::newRow("save dialog cancelled")
            << "/pkg/a.exe" << "" << "ok" << "none" << "cancel" << QString::fromUtf8("Opération annulée par l’utilisateur.")
            << false;
        QTest::newRow("target folder missing")
            << "/pkg/a.exe" << "" << "ok" << "none" << "bad-folder"
            << QString::fromUtf8("Impossible d’ouvrir le fichier destination.") << false;
        // An empty digest column omits sha256 from the index. Over plain http this is refused
        // before any request is made.
        QTest::newRow("plain http without digest") << "/pkg/a.exe" << "" << "" << "none" << "ok"
                                                   << QString::fromUtf8("Paquet sans empreinte SHA-256 sur une connexion non chiffrée.")
                                                   << false;
        // Package addresses that are not http(s), or are relative, are refused without contacting
        // anything.
        QTest::newRow("file address") << "" << "file:///etc/hostname" << "ok" << "none" << "ok" << "*" << false;
        QTest::newRow("data address") << "" << "data:application/octet-stream;base64,TVqQ" << "ok" << "none" << "ok"
                                      << "*" << false;
        QTest::newRow("relative address") << "" << "pkg/a.exe" << "ok" << "none" << "ok" << "*" << false;
        // The package request reaches the server, but the redirect to a file URL is not followed.
        QTest::newRow("redirect to a file address")
            << "/pkg/a.exe" << "" << "ok" << "redirect-file" << "ok" << "*" << true;
    }
    void downloadFails()
    {
        QFETCH(QString, packagePath);
        QFETCH(QString, url);
        QFETCH(QString, digest);
        QFETCH(QString, reply);
        QFETCH(QString, save);
        QFETCH(QString, error);
        QFETCH(bool, fetched);
        const QByteArray body = packageBytes(200000);
        HttpServer server;
        // An empty packagePath means the url column is used verbatim, and no package route is set.
        const QString packageUrl = packagePath.isEmpty() ? url : server.url(packagePath);
        // "ok" stands for the digest of the real body. Any other value, including empty, is passed
        // through as written.
        serveRelease(server, oneAssetIndex("ZRPlayer-3.4.5.exe", packageUrl, digest == "ok" ? sha256Hex(body) : digest));
        HttpReply package;
        // Builds the package reply. "stall" sends nothing; "slow-cancel" sends 200000 bytes in
        // 1000-byte chunks every 50 ms, so about 200 chunks over 10 s; every other value serves
        // the body at once.
        if (reply == QLatin1String("404")) {
            package = HttpReply::text("no such package", 404);
        } else if (reply == QLatin1String("stall")) {
            package.stall = true;
        } else if (reply == QLatin1String("slow-cancel")) {
            package.body = body;
            package.chunkSize = 1000;
            package.chunkIntervalMs = 50;
        } else if (reply == QLatin1String("redirect-file")) {
            package = HttpReply::redirect("file:///etc/hostname");
        } else {
            package.body = body;
        }
        if (!packagePath.isEmpty())
            server.route(packagePath.toUtf8(), package);

        QTemporaryDir folder;
        ScriptedAnswers answers;
        answers.answer = QMessageBox::Yes;
        // "cancel" leaves savePath empty. "bad-folder" points into a subfolder that does not
        // exist, so the target file cannot be created.
        if (save == QLatin1String("ok"))
            answers.savePath = folder.filePath(QStringLiteral("a.exe"));
        else if (save == QLatin1String("bad-folder"))
            answers.savePath = folder.filePath(QStringLiteral("missing/a.exe"));
        if (reply == QLatin1String("slow-cancel"))
            answers.cancelProgressAfterMs = 150;
        auto updater = makeUpdater(server, answers);
        // The second time-out is cut to 400 ms so the stalled reply fails quickly; the slow
        // reply's 50 ms gaps stay well inside it.
        updater->set_timeouts(5000, 400);
        const Run r = run(*updater);

        // Every failure lets start-up go on, after the offer was made exactly once.
        QVERIFY(r.result);
        QCOMPARE(r.available, 1);
        QCOMPARE(r.finished, 0);
        QVERIFY(!r.downloadFailed.isEmpty());
        if (error != QLatin1String("*"))
            QCOMPARE(r.downloadFailed.first(), error);
        // Ties the "fetched" column to whether any /pkg/ request arrived.
        QCOMPARE(requestsFor(server, "/pkg/") > 0, fetched);
        QVERIFY(filesIn(folder.path()).isEmpty()); // nothing written, no temporary left
        QVERIFY(handOver.opened.isEmpty());
        // Even on failure, the progress dialog is gone by the end, whether it was shown and
        // deleted or never shown.
        QVERIFY(zrtest::waitUntil([&] { return answers.progress.isNull(); }));
    }

    void proposedName_data()
    {
        // The package's URL path, plus the file name and filter expected in the save dialog.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::newRow("plain") << "/pkg/ZRPlayer-3.4.5.exe" << "ZRPlayer-3.4.5.exe" << "Fichier (*.exe)";
        // With no last segment, the proposal falls back to update.bin.
        QTest::newRow("no file name") << "/pkg/" << "update.bin" << "Fichier (*.bin)";
        // Percent-encoded backslashes do not carry the name out of the downloads folder; only the
        // part after the last separator is kept.
        QTest::newRow("encoded backslashes") << "/pkg/..%5C..%5CWindows%5Cevil.exe" << "evil.exe" << "Fichier (*.exe)";
        // A name that decodes to ".." is replaced by update.bin.
        QTest::newRow("encoded dots") << "/pkg/%2E%2E" << "update.bin" << "Fichier (*.bin)";
        // The encoded drive colon and slash are stripped down to the part after the last
        // separator.
        QTest::newRow("encoded slash and drive") << "/pkg/C%3A..%2Fevil.zip" << "evil.zip" << "Fichier (*.zip)";
    }
    void proposedName()
    {
        QFETCH(QString, path);
        HttpServer server;
        // The path is appended to the base URL as written, so the percent escapes reach the
        // updater still encoded.
        serveRelease(server, oneAssetIndex("ZRPlayer-3.4.5.exe", server.baseUrl() + path, "aa"));
        ScriptedAnswers answers;
        answers.answer = QMessageBox::Yes; // the save dialog is then cancelled
        auto updater = makeUpdater(server, answers);
        const Run r = run(*updater);
        QVERIFY(r.result);
        QCOMPARE(answers.saveAsks, 1);
        const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QTEST(QFileInfo(answers.proposed).fileName(), "name");
        // The proposal always sits directly in the writable downloads location, whatever the URL
        // path held.
        QCOMPARE(QFileInfo(answers.proposed).absolutePath(), QDir(downloads).absolutePath());
        QTEST(answers.filter, "filter");
    }

    void progressLine_data()
    {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("size known") << true;
        QTest::newRow("size unknown") << false;
    }
    void progressLine()
    {
        QFETCH(bool, withLength);
        // 24 KiB go out in six 4096-byte chunks, 150 ms apart, so the transfer spans about 750 ms
        // and the label is sampled several times.
        const QByteArray body = packageBytes(24 * 1024);
        HttpServer server;
        serveRelease(server, oneAssetIndex("ZRPlayer-3.4.5.exe", server.url("/pkg/ZRPlayer-3.4.5.exe"), sha256Hex(body)));
        HttpReply package;
        package.body = body;
        package.sendContentLength = withLength;
        package.chunkSize = 4096;
        package.chunkIntervalMs = 150;
        server.route("/pkg/ZRPlayer-3.4.5.exe", package);
        ScriptedAnswers answers;
        answers.answer = QMessageBox::Yes;
        answers.savePath = savePath(withLength ? QStringLiteral("p1.exe") : QStringLiteral("p2.exe"));
        auto updater = makeUpdater(server, answers);
        QStringList labels;
        QList<int> maxima;
        // Records the dialog's label and maximum on each report that has bytes received, as long
        // as the dialog still exists.
        connect(updater.get(), &DownloadBinary::downloadProgress, this, [&](qlonglong received, qlonglong) {
            if (answers.progress && received > 0) {
                labels << answers.progress->labelText();
                maxima << answers.progress->maximum();
            }
        });
        const Run r = run(*updater);
        // The package is handed over, so the result is false.
        QVERIFY(!r.result);

        QVERIFY(!labels.isEmpty());
        // Without a size the bar is a busy indicator until the end tells the size.
        if (withLength)
            QCOMPARE(maxima.count(100), maxima.size());
        else
            QCOMPARE(maxima.first(), 0);
        // The form expected when the size is known: received and total in Ko (24576 bytes = 24.0
        // Ko), the rate in octets or Ko per second, and a remaining time under ten seconds written
        // m:ss. The fields are separated by two blanks, a middle dot and two blanks.
        const QRegularExpression full(QString::fromUtf8(
            "^Téléchargement du paquet\nReçu : [0-9.]+ Ko / 24.0 Ko  ·  Débit : [0-9.]+ (octets|Ko)/s  ·  Restant : 0:0[0-9]$"));
        // Without a total, only the received bytes and the rate are shown.
        const QRegularExpression partial(QString::fromUtf8(
            "^Téléchargement du paquet\nReçu : [0-9.]+ Ko  ·  Débit : [0-9.]+ (octets|Ko)/s$"));
        int sampled = 0;
        for (int i = 0; i < labels.size(); ++i) {
            // Between samples only the bar moves; the first lines still name the file.
            if (labels.at(i).startsWith(QString::fromUtf8("Téléchargement du paquet\nFichier : ZRPlayer-3.4.5.exe")))
                continue;
            const bool isFull = full.match(labels.at(i)).hasMatch();
            QVERIFY2(isFull || (!withLength && partial.match(labels.at(i)).hasMatch()), qPrintable(labels.at(i)));
            // Counts labels of the form the row calls for: the full form with a length, the
            // partial form without one.
            sampled += withLength == isFull ? 1 : 0;
        }
        // At least two such labels show the text is refreshed during the transfer, not only at its
        // end.
        QVERIFY(sampled >= 2);
    }

    // A package that nobody can open must not end the program without a window.
    void handOverFails()
    {
        const QByteArray body = packageBytes(1000);
        HttpServer server;
        serveRelease(server, oneAssetIndex("ZRPlayer-3.4.5.exe", server.url("/pkg/ZRPlayer-3.4.5.exe"), sha256Hex(body)));
        server.route("/pkg/ZRPlayer-3.4.5.exe", HttpReply::text(body, 200, "application/octet-stream"));
        ScriptedAnswers answers;
        answers.answer = QMessageBox::Yes;
        answers.savePath = savePath(QStringLiteral("not-opened.exe"));
        auto updater = makeUpdater(server, answers);
        zrtest::LogCatcher log;
        // A handler without the slot makes QDesktopServices::openUrl fail.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &handOver, "noSuchSlot");
        // The bad handler is in place only for this run and is restored right after, before any
        // QVERIFY can return early and leave it set.
        const Run r = run(*updater);
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &handOver, "open");

        QVERIFY(r.result);
        QCOMPARE(r.finished, 1);
        // Finished but not launched: the download succeeded and only the opening failed, so the
        // result stays true.
        QCOMPARE(r.launchFailed, 1);
        QCOMPARE(r.launched, 0);
        QVERIFY(QFile::exists(answers.savePath)); // verified package stays for the operator
        QVERIFY(log.contains(QString::fromUtf8("[WARN] Auto Update :: installer not opened :: Impossible d’ouvrir le fichier téléchargé.")));
    }

    // Without the question, and with the application quitting 100 ms after the hand-over.
    void quitsAfterHandOver()
    {
        const QByteArray body = packageBytes(4000);
        HttpServer server;
        serveRelease(server, oneAssetIndex("ZRPlayer-3.4.5.exe", server.url("/pkg/ZRPlayer-3.4.5.exe"), sha256Hex(body)));
        server.route("/pkg/ZRPlayer-3.4.5.exe", HttpReply::text(body, 200, "application/octet-stream"));
        // answer stays No, but with ask false no question is put. The package is fetched anyway,
        // and only the save path is asked for.
        ScriptedAnswers answers;
        answers.savePath = savePath(QStringLiteral("quit.exe"));
        auto updater = makeUpdater(server, answers);
        updater->set_quit_after_install(true);

        bool result = true;
        bool checked = false;
        QElapsedTimer sinceHandOver;
        // Timing starts at the hand-over signal and is read after the event loop returns.
        connect(updater.get(), &DownloadBinary::installerLaunched, this, [&] { sinceHandOver.start(); });
        // check_update is started from inside the event loop, so the quit it schedules ends the
        // exec below instead of firing with no loop running.
        QTimer::singleShot(0, this, [&] {
            result = updater->check_update(false);
            checked = true;
        });
        // Exits with 2 after 10 s, so a quit that never comes fails the test instead of hanging
        // it.
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, this, [] { QCoreApplication::exit(2); });
        guard.start(10000);
        const int code = QCoreApplication::exec(); // ended by the updater's quit
        guard.stop();

        // A code of 0 means the loop ended through the updater's quit, not through the guard.
        QCOMPARE(code, 0);
        QVERIFY(checked);
        QVERIFY(!result);
        QCOMPARE(answers.questions, 0);
        QCOMPARE(answers.saveAsks, 1);
        QVERIFY(sinceHandOver.isValid());
        // At least 90 ms passed between the hand-over and the quit, allowing a 10 ms margin under
        // the 100 ms delay.
        QVERIFY(sinceHandOver.elapsed() >= 90);
        QCOMPARE(handOver.opened, QList<QUrl>{QUrl::fromLocalFile(answers.savePath)});
    }

    // ------------------------------------------------------------ limits

    // However slowly a server trickles its bytes (each one well inside the transfer
    // time-out), the check ends at its deadline and start-up goes on.
    void trickleEndsAtDeadline_data()
    {
        QTest::addColumn<QString>("slow");
        QTest::newRow("listing") << "listing";
        QTest::newRow("index") << "index";
        QTest::newRow("release notes") << "notes";
    }
    void trickleEndsAtDeadline()
    {
        QFETCH(QString, slow);
        HttpServer server;
        // The index offers notes and a package with a digest, so without the trickle the check
        // would reach the question.
        const QByteArray index = json("[{'name':'CHANGELOG.md','url':'@/notes'},"
                                      "{'name':'ZRPlayer-3.4.5-setup.exe','url':'@/pkg/p.exe','arch':'%ARCH%','sha256':'aa'}]")
                                     .replace('@', server.baseUrl().toUtf8());
        serveRelease(server, index);
        server.route("/notes", HttpReply::text("Nouveautés"));
        // One byte every 20 ms: the whole body would take 20 s.
        HttpReply trickle;
        // Each 20 ms gap is far inside the 3 s time-outs set below, so only the overall deadline
        // can end the read.
        trickle.chunkSize = 1;
        trickle.chunkIntervalMs = 20;
        if (slow == QLatin1String("listing")) {
            // Trailing blanks keep the listing and the index parseable once complete, so only
            // their slowness matters.
            trickle.body = "<a href=\"3.4/\">3.4/</a>" + QByteArray(1000, ' ');
            server.route(rootPath(), trickle);
        } else if (slow == QLatin1String("index")) {
            trickle.body = index + QByteArray(1000, ' ');
            server.route(rootPath() + "3.4/STABLE/index.json", trickle);
        } else {
            trickle.body = QByteArray(1000, 'n');
            server.route("/notes", trickle);
        }
        ScriptedAnswers answers; // declines
        auto updater = makeUpdater(server, answers);
        updater->set_timeouts(3000, 3000);
        // The whole-check deadline is 1500 ms, shorter than either time-out.
        updater->set_check_deadline(1500);
        zrtest::LogCatcher log;
        QElapsedTimer clock;
        clock.start();
        const Run r = run(*updater);
        const qint64 took = clock.elapsed();

        QVERIFY(r.result);
        // At least 1400 ms shows the check waited close to its deadline, with a 100 ms margin.
        // Under 10 s shows it did not wait for the whole body.
        QVERIFY2(took >= 1400 && took < 10000, qPrintable(QString::number(took)));
        if (slow == QLatin1String("notes")) {
            // The question still comes, without the notes that did not arrive in time.
            QCOMPARE(r.available, 1);
            QCOMPARE(answers.questions, 1);
            // The details hold only the digest line, because the notes never completed.
            QCOMPARE(answers.details, QStringLiteral("SHA-256 : aa"));
        } else {
            QCOMPARE(r.checkFailed,
                     QStringList{QString::fromUtf8("Délai dépassé : vérification des mises à jour interrompue.")});
            QCOMPARE(answers.questions, 0);
            QVERIFY(log.contains(QStringLiteral("[WARN] Auto Update :: failed to get update")));
            QVERIFY(!Http_singleton::instance()->update_check_ok_value());
        }
    }

    // Listing, index and notes are read up to a cap, whether the size is declared or not.
    void oversizedBodies_data()
    {
        QTest::addColumn<QString>("big");
        QTest::addColumn<bool>("declared");
        // Six rows: each of the three bodies, with and without Content-Length.
        for (const char* big : {"listing", "index", "notes"}) {
            QTest::addRow("%s, size declared", big) << QString::fromLatin1(big) << true;
            QTest::addRow("%s, size not declared", big) << QString::fromLatin1(big) << false;
        }
    }
    void oversizedBodies()
    {
        QFETCH(QString, big);
        QFETCH(bool, declared);
        HttpServer server;
        const QByteArray index = json("[{'name':'CHANGELOG.md','url':'@/notes'},"
                                      "{'name':'ZRPlayer-3.4.5-setup.exe','url':'@/pkg/p.exe','arch':'%ARCH%','sha256':'aa'}]")
                                     .replace('@', server.baseUrl().toUtf8());
        serveRelease(server, index);
        server.route("/notes", HttpReply::text("Nouveautés"));
        // Still well-formed: only the size is wrong.
        const QByteArray padding(DownloadBinary::kBodyLimit + 1, ' ');
        HttpReply huge;
        huge.sendContentLength = declared;
        if (big == QLatin1String("listing")) {
            huge.body = "<a href=\"3.4/\">3.4/</a>" + padding;
            server.route(rootPath(), huge);
        } else if (big == QLatin1String("index")) {
            huge.body = index + padding;
            server.route(rootPath() + "3.4/STABLE/index.json", huge);
        } else {
            huge.body = "Nouveautés" + padding;
            server.route("/notes", huge);
        }
        ScriptedAnswers answers; // declines
        auto updater = makeUpdater(server, answers);
        const Run r = run(*updater);

        QVERIFY(r.result);
        // Fixes the formatted limit, so the expected error text below stays in step with
        // kBodyLimit.
        QCOMPARE(DownloadBinary::formatSize(DownloadBinary::kBodyLimit), QStringLiteral("4.00 Mo"));
        if (big == QLatin1String("notes")) {
            // Oversized notes are dropped rather than fatal: the question still comes, with only
            // the digest in its details.
            QCOMPARE(answers.questions, 1);
            QCOMPARE(answers.details, QStringLiteral("SHA-256 : aa"));
        } else {
            // An oversized listing or index ends the check with this single error.
            QCOMPARE(r.checkFailed, QStringList{QString::fromUtf8("Réponse trop volumineuse (plus de 4.00 Mo).")});
            QCOMPARE(answers.questions, 0);
        }
    }

    // ------------------------------------------------------------ TLS

    void untrustedCertificate_data()
    {
        QTest::addColumn<bool>("packageOnly");
        QTest::newRow("release server") << false;
        QTest::newRow("package server") << true;
    }
    void untrustedCertificate()
    {
        QFETCH(bool, packageOnly);
        QString problem;
        // A fresh identity that, unlike trusted, is not in the CA list. Without one, the test is
        // skipped.
        const zrtest::TlsIdentity stranger = zrtest::TlsIdentity::generateSelfSigned(&problem);
        if (stranger.isNull())
            QSKIP(qPrintable(problem));
        const QByteArray body = packageBytes(5000);
        // Served over TLS with the untrusted identity. A port of 0 would mean the server never
        // started listening.
        HttpServer secure(HttpServer::Handler(), stranger);
        QVERIFY(secure.port() != 0);
        HttpServer plain;
        // Either the whole release tree is on the untrusted server, or only the package is, with
        // the listing and index on plain http.
        HttpServer& release = packageOnly ? plain : secure;
        serveRelease(release, oneAssetIndex("ZRPlayer-3.4.5.exe", secure.url("/pkg/ZRPlayer-3.4.5.exe"), sha256Hex(body)));
        secure.route("/pkg/ZRPlayer-3.4.5.exe", HttpReply::text(body, 200, "application/octet-stream"));

        QTemporaryDir folder;
        ScriptedAnswers answers;
        answers.answer = QMessageBox::Yes;
        answers.savePath = folder.filePath(QStringLiteral("p.exe"));
        auto updater = makeUpdater(release, answers);
        const Run r = run(*updater);

        QVERIFY(r.result);
        QCOMPARE(r.finished, 0);
        // The offer comes only when the index could be read, which is when the release server is
        // the plain one.
        QCOMPARE(r.available, packageOnly ? 1 : 0);
        const QStringList reported = packageOnly ? r.downloadFailed : r.checkFailed;
        // The failure text must contain "Erreur SSL: ", whichever signal carried it. The joined
        // list is printed if it does not.
        QVERIFY2(!reported.filter(QStringLiteral("Erreur SSL: ")).isEmpty(), qPrintable(reported.join(" | ")));
        // No HTTP request reached the secure server, so the handshake failed before anything was
        // sent.
        QCOMPARE(requestsFor(secure, "/"), 0); // nothing was sent over the untrusted link
        QVERIFY(filesIn(folder.path()).isEmpty());
        QVERIFY(handOver.opened.isEmpty());
    }

    // https may redirect to https, never down to plain http.
    void redirectDowngrade_data()
    {
        QTest::addColumn<bool>("toPlain");
        QTest::newRow("https to http refused") << true;
        QTest::newRow("https to https followed") << false;
    }
    void redirectDowngrade()
    {
        QFETCH(bool, toPlain);
        // Needs the identity from initTestCase, the one added to the trusted CAs.
        if (trusted.isNull())
            QSKIP(qPrintable(tlsProblem));
        const QByteArray body = packageBytes(5000);
        HttpServer secure(HttpServer::Handler(), trusted);
        QVERIFY(secure.port() != 0);
        HttpServer plain;
        serveRelease(secure, oneAssetIndex("ZRPlayer-3.4.5.exe", secure.url("/pkg/ZRPlayer-3.4.5.exe"), sha256Hex(body)));
        // The redirect target is the same path on either the plain or the secure server. Both
        // serve the same body, so only the scheme differs.
        const QString target = toPlain ? plain.url("/pkg/final.exe") : secure.url("/pkg/final.exe");
        secure.route("/pkg/ZRPlayer-3.4.5.exe", HttpReply::redirect(target.toUtf8()));
        secure.route("/pkg/final.exe", HttpReply::text(body, 200, "application/octet-stream"));
        plain.route("/pkg/final.exe", HttpReply::text(body, 200, "application/octet-stream"));

        QTemporaryDir folder;
        ScriptedAnswers answers;
        answers.answer = QMessageBox::Yes;
        answers.savePath = folder.filePath(QStringLiteral("p.exe"));
        auto updater = makeUpdater(secure, answers);
        const Run r = run(*updater);
        QCOMPARE(r.available, 1); // the release check itself ran over TLS
        // Under load Qt's client now and then sends a GET that is answered by a redirect a
        // second time on the same connection before following it: count that it was asked.
        QVERIFY(requestsFor(secure, "/pkg/ZRPlayer-3.4.5.exe") >= 1);
        // A refused downgrade lets start-up go on (true); a followed redirect ends in a hand-over
        // (false).
        QCOMPARE(r.result, toPlain);
        if (toPlain) {
            QCOMPARE(r.downloadFailed.size(), 1);
            // The plain server got no request at all, so the downgraded redirect was not followed
            // even partly.
            QCOMPARE(plain.requestCount(), 0);
            QVERIFY(filesIn(folder.path()).isEmpty());
            QVERIFY(handOver.opened.isEmpty());
        } else {
            // The followed redirect fetched the final path exactly once.
            QCOMPARE(requestsFor(secure, "/pkg/final.exe"), 1);
            QCOMPARE(handOver.opened, QList<QUrl>{QUrl::fromLocalFile(answers.savePath)});
        }
    }
};

ZR_TEST_MAIN_GUI(TestUpdateCheck)
#include "tst_update_check.moc"
