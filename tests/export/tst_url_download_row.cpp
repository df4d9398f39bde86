//! labels: net gui
// The URL download row against a local HTTP server: a file arriving in pieces with its
// progress line, a 404, a connection dropped mid-body, an error page, an error object, a stop
// and a retry. The data go to "<name>.part" and take the file's name only when complete: a
// file already there survives every failure. The free download path in the download folder.
#include "export/DownloadItem_Presentation.h"
#include "export/Download_presentation.h"
#include "export/SqueezeLabel.h"
#include "tests/support/FullDisk.h"
#include "tests/support/HttpServer.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include <memory>

using namespace zrtest;

namespace {

QByteArray body(int size)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i)
        b[i] = char((i * 7 + i / 251) & 0xff);
    return b;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The start of a gzip stream: its header and data, up to a block boundary, without an end.
QByteArray gzipStart(const QByteArray& data)
{
    z_stream z{};
    if (deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    QByteArray out(int(deflateBound(&z, uLong(data.size())) + 64), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    const int result = deflate(&z, Z_SYNC_FLUSH);
    out.resize(result == Z_OK && z.avail_in == 0 ? int(out.size() - z.avail_out) : 0);
    deflateEnd(&z);
    return out;
}

// Threads of this process that carry network transfers or let go of their access managers.
int networkThreads()
{
    return processThreadsNamed({"QNetworkAccessM", "zr-download-"});
}

HttpReply file(const QByteArray& data)
{
    HttpReply r;
    r.headers << qMakePair(QByteArray("Content-Type"), QByteArray("application/octet-stream"));
    r.body = data;
    return r;
}

} // namespace

class TestUrlDownloadRow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    HttpServer server;
    QNetworkAccessManager manager;
    const QByteArray payload = body(300000);
    const QByteArray old = "the file that was there before";

    // A row for path that downloads urlPath; the old file is put in place first.
    std::unique_ptr<DownloadItem_Presentation> row(const QString& name, const QString& urlPath, const QString& folder = QString())
    {
        const QString path = (folder.isEmpty() ? dir.path() : folder) + "/" + name;
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(old);
        auto r = std::make_unique<DownloadItem_Presentation>(nullptr, path);
        r->set_url(server.url(urlPath));
        r->set_manager(&manager);
        return r;
    }
    static bool ended(DownloadItem_Presentation* r) { return r->isFinished() && !r->isStarted(); }
    int limitsBefore = 0;

private slots:
    // An abort on top of an error the reply has reported already would be a second error.
    void init()
    {
        QTest::failOnWarning(QRegularExpression(QStringLiteral("must only be called once")));
        limitsBefore = server.endlessLimitsReached();
    }
    // An endless reply of one test never counts in the next, and none may have been taken to
    // the server's limit: a client that reads on without bound fails here, within that memory.
    void cleanup()
    {
        server.dropEndless();
        if (!QTest::currentTestFailed())
            QCOMPARE(server.endlessLimitsReached(), limitsBefore);
    }

    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QVERIFY(server.port() > 0);
        HttpReply slow = file(payload);
        slow.chunkSize = 30000;
        slow.chunkIntervalMs = 20;
        server.route("/files/slow.bin", slow);
        HttpReply dropped = file(payload);
        dropped.dropAfterBytes = 100000;
        server.route("/files/dropped.bin", dropped);
        HttpReply stalled = file(payload);
        stalled.stallAfterBytes = 50000;
        server.route("/files/stalled.bin", stalled);
        server.route("/files/missing.bin", HttpReply::text("not here", 404));
        server.route("/files/page.bin", HttpReply::text("<html>Accès refusé</html>", 200, "text/html; charset=utf-8"));
        server.route("/files/object.bin", HttpReply::json("{\"ZRRETURN_CODE\":\"ZR_DENIED\"}"));
        server.route("/files/bare.bin", HttpReply::json("{\"other\":1}"));
    }

    // The whole file arrives in pieces: the bar follows, the line shows sizes, rate and time
    // left, and the complete file replaces the old one; no ".part" stays.
    void success()
    {
        auto r = row("slow.bin", "/files/slow.bin");
        // What the window reads at each announcement: started, then finished.
        QList<bool> finishedAtStatus;
        connect(r.get(), &Presentation_Interface::statusChanged, [&] { finishedAtStatus << r->isFinished(); });
        QList<int> values;
        connect(r->progressBar, &QProgressBar::valueChanged, [&](int v) { values << v; });
        QStringList lines;
        connect(r->progressBar, &QProgressBar::valueChanged, [&] { lines << r->downloadInfoLabel->text(); });
        r->start_downloading_item();
        QVERIFY(r->isStarted());
        QVERIFY(r->stopButton->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(ended(r.get()), 30000);
        QVERIFY(!r->isInError());
        QVERIFY(r->downloadedSuccessfully());
        QCOMPARE(readAll(r->fileName()), payload);
        QVERIFY(!QFileInfo::exists(r->fileName() + ".part"));
        QCOMPARE(r->progressBar->maximum(), payload.size());
        QVERIFY(values.size() >= 2);
        QCOMPARE(values.last(), payload.size());
        bool sawRate = false;
        for (const QString& l : lines)
            sawRate = sawRate || (l.contains(" of 292 kB (") && l.contains("/sec)"));
        QVERIFY2(sawRate, qPrintable(lines.join(" | ")));
        QCOMPARE(r->downloadInfoLabel->text(), QStringLiteral("292 kB"));
        QVERIFY(!r->openButton->isHidden() && r->openButton->isEnabled());
        QVERIFY(!r->openRepButton->isHidden() && r->openRepButton->isEnabled());
        QVERIFY(r->stopButton->isHidden() && r->tryAgainButton->isHidden() && r->progressBar->isHidden());
        QVERIFY2(finishedAtStatus.size() >= 2 && !finishedAtStatus.first() && finishedAtStatus.last(),
                 qPrintable(QString::number(finishedAtStatus.size())));
    }

    // Failures: the old file is kept as it was, no ".part" is left, the row is in error with
    // "Relancer" on offer and the reason in its line; the end is reported once.
    void failures_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::newRow("404") << "/files/missing.bin" << "Erreur réseau : ";
        QTest::newRow("dropped mid-body") << "/files/dropped.bin" << "Erreur réseau : ";
        QTest::newRow("error page") << "/files/page.bin" << "Download Error - <html>Accès refusé</html>";
        QTest::newRow("error object") << "/files/object.bin" << "Download Error - ZR_DENIED";
        QTest::newRow("object without code") << "/files/bare.bin" << "Download Error - ";
    }
    void failures()
    {
        QFETCH(QString, path);
        QFETCH(QString, line);
        auto r = row("kept.bin", path);
        int endReports = 0;
        connect(r.get(), &Presentation_Interface::statusChanged, [&] { endReports += r->isFinished() ? 1 : 0; });
        r->start_downloading_item();
        QTRY_VERIFY_WITH_TIMEOUT(ended(r.get()), 30000);
        QTest::qWait(100);
        QVERIFY(r->isInError());
        QVERIFY(!r->downloadedSuccessfully());
        QVERIFY(!r->tryAgainButton->isHidden() && r->tryAgainButton->isEnabled());
        QVERIFY2(line.endsWith(' ') ? r->downloadInfoLabel->text().startsWith(line)
                                    : r->downloadInfoLabel->text() == line,
                 qPrintable(r->downloadInfoLabel->text()));
        QCOMPARE(readAll(dir.path() + "/kept.bin"), old);
        QVERIFY(!QFileInfo::exists(dir.path() + "/kept.bin.part"));
        QCOMPARE(endReports, 1);
    }

    // Stop mid-body: the row is stopped (not in error), the old file stays; "Relancer" fetches
    // again from the start and this time the file arrives whole.
    void stopAndRetry()
    {
        auto r = row("stopped.bin", "/files/stalled.bin");
        r->start_downloading_item();
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(r->partPath()).size() >= 50000, 30000);
        QVERIFY(r->partPath().endsWith("stopped.bin.part"));
        QTest::mouseClick(r->stopButton, Qt::LeftButton);
        QTRY_VERIFY(ended(r.get()));
        QVERIFY(!r->isInError());
        QVERIFY(!r->downloadedSuccessfully());
        QCOMPARE(readAll(r->fileName()), old);
        QVERIFY(!QFileInfo::exists(r->fileName() + ".part"));
        // The server now sends the whole file.
        server.route("/files/stalled.bin", file(payload));
        const int before = server.requestCount();
        QTest::mouseClick(r->tryAgainButton, Qt::LeftButton);
        QVERIFY(server.waitForRequests(before + 1));
        QTRY_VERIFY_WITH_TIMEOUT(r->downloadedSuccessfully(), 30000);
        QCOMPARE(readAll(r->fileName()), payload);
        // Retry while "Relancer" is not on offer only logs.
        const int after = server.requestCount();
        QMetaObject::invokeMethod(r.get(), "tryAgain");
        QTest::qWait(100);
        QCOMPARE(server.requestCount(), after);
    }

    // A 404, then the file is put on the server and "Relancer" brings it.
    void retryAfterError()
    {
        server.route("/files/later.bin", HttpReply::text("not yet", 404));
        auto r = row("later.bin", "/files/later.bin");
        r->start_downloading_item();
        QTRY_VERIFY_WITH_TIMEOUT(ended(r.get()) && r->isInError(), 30000);
        server.route("/files/later.bin", file(payload));
        QTest::mouseClick(r->tryAgainButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(r->downloadedSuccessfully(), 30000);
        QVERIFY(!r->isInError());
        QCOMPARE(readAll(r->fileName()), payload);
    }

    // Without a path the file goes to the download folder under a free name.
    void downloadPath()
    {
        const QString folder = dir.path() + "/downloads";
        QVERIFY(QDir().mkpath(folder));
        QSettings settings;
        settings.setValue("downloadmanager/downloadDirectory", folder);
        settings.sync();
        for (const char* name : {"report.pdf", "report-1.pdf"}) {
            QFile f(folder + "/" + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        server.route("/files/report.pdf", file(payload));
        DownloadItem_Presentation r(nullptr, QString());
        r.set_url(server.url("/files/report.pdf"));
        r.set_manager(&manager);
        r.start_downloading_item();
        QTRY_VERIFY_WITH_TIMEOUT(r.downloadedSuccessfully(), 30000);
        QCOMPARE(r.fileName(), folder + "/report-2.pdf");
        QCOMPARE(readAll(folder + "/report-2.pdf"), payload);
        QCOMPARE(r.fileNameLabel->text(), QStringLiteral("report-2.pdf"));
        DownloadItem_Presentation root(nullptr, QString());
        root.set_url(server.url("/"));
        root.start_downloading_item(); // no manager: nothing is fetched
        QCOMPARE(root.getFileName(), folder + "/unnamed_download.");
    }

    // Stopped while its header never ends. Sent at a pace the network layer keeps up with,
    // the connection is closed at once (the server sees it go). Sent faster than that layer
    // reads a header (a byte at a time, in a loop that gives its thread back only when the
    // socket runs dry), nothing reaches that thread while the flood lasts: the row ends all
    // the same and the next download, through an access manager of its own, arrives whole.
    // Once the rows are gone and the flood is over, no network thread is left.
    void stopDuringEndlessHeaderLeavesTheNextWorking_data()
    {
        QTest::addColumn<int>("intervalMs");
        QTest::addColumn<bool>("closedByStop");
        QTest::newRow("flooding") << 0 << false;
        QTest::newRow("a line every millisecond") << 1 << true;
    }
    void stopDuringEndlessHeaderLeavesTheNextWorking()
    {
        QFETCH(int, intervalMs);
        QFETCH(bool, closedByStop);
        HttpReply endless;
        endless.endlessHeader = true;
        endless.chunkIntervalMs = intervalMs;
        server.route("/files/endless-header.bin", endless);
        auto first = row("header.bin", "/files/endless-header.bin");
        const qint64 sent = server.endlessBytesSent();
        first->start_downloading_item();
        QVERIFY(waitUntil([&] { return server.endlessBytesSent() > sent + 20000; }));
        QCOMPARE(server.endlessConnections(), 1);
        // The check at the end can see the threads it waits for.
        QVERIFY(networkThreads() >= 1);
        QTest::mouseClick(first->stopButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ended(first.get()), 10000);
        QVERIFY(!first->isInError());
        QCOMPARE(readAll(first->fileName()), old);
        if (closedByStop)
            QVERIFY2(waitUntil([&] { return server.endlessConnections() == 0; }, 10000),
                     qPrintable(QString::number(server.endlessBytesSent() - sent)));

        auto second = row("after-header.bin", "/files/slow.bin");
        const int before = server.requestCount();
        second->start_downloading_item();
        QVERIFY(server.waitForRequests(before + 1));
        QTRY_VERIFY_WITH_TIMEOUT(second->downloadedSuccessfully(), 30000);
        QCOMPARE(readAll(second->fileName()), payload);

        first.reset();
        second.reset();
        server.dropEndless();
        QVERIFY2(waitUntil([] { return networkThreads() == 0; }, 30000), qPrintable(QString::number(networkThreads())));
    }

    // A transfer that brings no byte for the stall limit ends by itself in error: the old file
    // stays, nothing is left, "Relancer" is on offer.
    void stalledTransferEnds_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::newRow("no answer at all") << QByteArray("/files/silent.bin");
        QTest::newRow("silent mid-body") << QByteArray("/files/silent-mid-body.bin");
        QTest::newRow("header that never ends") << QByteArray("/files/slow-header.bin");
    }
    void stalledTransferEnds()
    {
        QFETCH(QByteArray, path);
        HttpReply silent = file(payload);
        silent.stall = true;
        server.route("/files/silent.bin", silent);
        HttpReply silentMidBody = file(payload);
        silentMidBody.stallAfterBytes = 50000;
        server.route("/files/silent-mid-body.bin", silentMidBody);
        HttpReply slowHeader;
        slowHeader.endlessHeader = true;
        slowHeader.chunkIntervalMs = 20;
        server.route("/files/slow-header.bin", slowHeader);

        auto r = row("quiet.bin", QString::fromLatin1(path));
        r->set_stall_seconds(2);
        r->start_downloading_item();
        QTRY_VERIFY_WITH_TIMEOUT(ended(r.get()), 30000);
        QVERIFY(r->isInError());
        QCOMPARE(r->downloadInfoLabel->text(), QStringLiteral("Erreur réseau : Aucune donnée reçue depuis 2 secondes"));
        QVERIFY(!r->tryAgainButton->isHidden() && r->tryAgainButton->isEnabled());
        QCOMPARE(readAll(r->fileName()), old);
        QVERIFY(!QFileInfo::exists(r->fileName() + ".part"));
    }

    // A body that never ends is written as it arrives, through a bounded buffer: while the
    // window is busy the player takes no more than a few megabytes off the connection, after
    // which the server can hand over nothing more.
    void endlessBodyGoesThroughABoundedBuffer()
    {
        HttpReply endless = file({});
        endless.endlessBody = true;
        endless.sendContentLength = false;
        server.route("/files/endless.bin", endless);
        auto r = row("endless.bin", "/files/endless.bin");
        r->start_downloading_item();
        QTRY_VERIFY_WITH_TIMEOUT(r->partPath().endsWith(".part") && QFileInfo(r->partPath()).size() > 8 * 1024 * 1024, 30000);
        // The window is busy: nothing reads the reply meanwhile. The server goes on until the
        // connection is full (nothing handed over for a second) or the bound is passed.
        constexpr qint64 kBound = 64 * 1024 * 1024;
        const qint64 sent = server.endlessBytesSent();
        qint64 last = sent;
        QElapsedTimer still;
        still.start();
        QElapsedTimer busy;
        busy.start();
        while (server.endlessBytesSent() - sent < kBound && still.elapsed() < 1000 && busy.elapsed() < 120000
               && server.endlessLimitsReached() == limitsBefore) {
            QThread::msleep(10);
            if (server.endlessBytesSent() != last) {
                last = server.endlessBytesSent();
                still.restart();
            }
        }
        const qint64 taken = server.endlessBytesSent() - sent;
        QCOMPARE(server.endlessLimitsReached(), limitsBefore);
        QVERIFY2(still.elapsed() >= 1000 || taken >= kBound,
                 qPrintable(QStringLiteral("still sending after %1 s").arg(busy.elapsed() / 1000)));
        QVERIFY2(taken < kBound, qPrintable(QString::number(taken)));
        QTest::mouseClick(r->stopButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(ended(r.get()), 10000);
        QCOMPARE(readAll(r->fileName()), old);
        QVERIFY(!QFileInfo::exists(r->fileName() + ".part"));
    }

    // An HTTP error whose body never ends: the error ends the transfer, the row shows it with
    // "Relancer" and no open buttons, and nothing is written.
    void errorStopsTheTransfer()
    {
        HttpReply endless = file({});
        endless.status = 500;
        endless.endlessBody = true;
        endless.sendContentLength = false;
        server.route("/files/failing.bin", endless);
        auto r = row("failing.bin", "/files/failing.bin");
        r->start_downloading_item();
        // A client that reads the error's body on meets the server's limit within a second or two.
        QTRY_VERIFY_WITH_TIMEOUT(ended(r.get()) || server.endlessLimitsReached() > limitsBefore, 10000);
        QCOMPARE(server.endlessLimitsReached(), limitsBefore);
        QVERIFY(r->isInError());
        QVERIFY2(r->downloadInfoLabel->text().startsWith("Erreur réseau : "), qPrintable(r->downloadInfoLabel->text()));
        QVERIFY(r->openButton->isHidden() && r->openRepButton->isHidden());
        QVERIFY(!r->tryAgainButton->isHidden());
        QCOMPARE(readAll(r->fileName()), old);
        QVERIFY(!QFileInfo::exists(r->fileName() + ".part"));
    }

    // The complete file cannot take its name (the rename fails): the old file stays as it was,
    // byte for byte, and the row says the file could not be saved.
    void failedRenameKeepsTheOldFile()
    {
        HttpReply slow = file(payload);
        slow.chunkSize = 100000;
        slow.chunkIntervalMs = 1000;
        server.route("/files/renamed.bin", slow);
        auto r = row("renamed.bin", "/files/renamed.bin");
        r->start_downloading_item();
        const QString part = dir.path() + "/renamed.bin.part";
        QTRY_VERIFY_WITH_TIMEOUT(r->partPath() == part && QFileInfo(part).size() > 0, 30000);
        // A folder takes the partial file's name: it cannot be renamed over a file.
        QVERIFY(QFile::remove(part));
        QVERIFY(QDir().mkdir(part));
        QTRY_VERIFY_WITH_TIMEOUT(ended(r.get()), 30000);
        QVERIFY(r->isInError());
        QVERIFY2(r->downloadInfoLabel->text().startsWith("Erreur à l'enregistrement : "), qPrintable(r->downloadInfoLabel->text()));
        QCOMPARE(readAll(dir.path() + "/renamed.bin"), old);
        QDir(part).removeRecursively();
    }

    // The disk fills up mid-download: the row says why, the old file stays, nothing is left.
    void fullDiskSaysWhy_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("small filesystem") << int(FullDisk::SmallFilesystem);
        QTest::newRow("file-size limit") << int(FullDisk::SizeLimit);
    }
    void fullDiskSaysWhy()
    {
        QFETCH(int, kind);
        server.route("/files/big.bin", file(QByteArray(8 * 1024 * 1024, 'f')));
        // Not a multiple of any buffer: the write that meets the limit is a short one.
        const FullDisk full(FullDisk::Kind(kind), 5 * 1024 * 1024 + 1000);
        if (!full.unavailable().isEmpty())
            QSKIP(qPrintable(full.unavailable()));
        auto r = row("big.bin", "/files/big.bin", full.folder());
        r->start_downloading_item();
        QTRY_VERIFY_WITH_TIMEOUT(ended(r.get()), 30000);
        QVERIFY(r->isInError());
        QCOMPARE(r->downloadInfoLabel->text(), QStringLiteral("Erreur à l'enregistrement : ") + full.errorText());
        QCOMPARE(readAll(r->fileName()), old);
        QVERIFY(!QFileInfo::exists(r->fileName() + ".part"));
    }

    // A transport error in the middle of the body while the server goes on sending (a
    // compressed body that turns out damaged after good data): the row ends in error at once
    // and closes the connection; the good data were written as they came and nothing after
    // the error; the partial file goes, the old file stays.
    void transportErrorMidBodyEndsTheRow()
    {
        const QByteArray good = body(512 * 1024);
        HttpReply damaged = file(gzipStart(good));
        QVERIFY(!damaged.body.isEmpty());
        damaged.headers << qMakePair(QByteArray("Content-Encoding"), QByteArray("gzip"));
        damaged.sendContentLength = false;
        damaged.endlessBody = true;
        // Blocks of the reserved type, over and over, from a second on: no inflater takes them.
        damaged.endlessPiece = QByteArray(4096, char(0xff));
        damaged.chunkIntervalMs = 1000;
        server.route("/files/damaged.bin", damaged);
        auto r = row("damaged.bin", "/files/damaged.bin");
        const QString part = r->fileName() + ".part";
        qint64 largest = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] { largest = qMax(largest, QFileInfo(part).size()); });
        watch.start(10);
        r->start_downloading_item();
        QTRY_VERIFY_WITH_TIMEOUT(ended(r.get()), 30000);
        QVERIFY(r->isInError());
        QVERIFY2(r->downloadInfoLabel->text().startsWith("Erreur réseau : "), qPrintable(r->downloadInfoLabel->text()));
        QVERIFY2(waitUntil([&] { return server.endlessConnections() == 0; }, 10000), "the connection stays open");
        watch.stop();
        QCOMPARE(largest, qint64(good.size()));
        QCOMPARE(readAll(r->fileName()), old);
        QVERIFY(!QFileInfo::exists(part));
    }

    // A progress report the transfer queued before its attempt ended, coming after the end,
    // leaves the row's line as the end left it: a failure or a stop is never shown as progress.
    void lateProgressLeavesTheLine_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("line");
        QTest::newRow("stalled") << "stall" << "Erreur réseau : Aucune donnée reçue depuis 2 secondes";
        QTest::newRow("HTTP 404") << "404" << "Erreur réseau : ";
        QTest::newRow("write error") << "write" << "Erreur à l'enregistrement : ";
        QTest::newRow("stopped by the operator") << "stop" << "";
    }
    void lateProgressLeavesTheLine()
    {
        QFETCH(QString, ending);
        QFETCH(QString, line);
        HttpReply stalled = file(payload);
        stalled.stallAfterBytes = 50000;
        server.route("/files/late-stall.bin", stalled);
        server.route("/files/late-big.bin", file(QByteArray(8 * 1024 * 1024, 'f')));
        std::unique_ptr<FullDisk> full;
        QString folder;
        if (ending == "write") {
            full = std::make_unique<FullDisk>(FullDisk::SizeLimit, 1024 * 1024 + 1000);
            if (!full->unavailable().isEmpty())
                QSKIP(qPrintable(full->unavailable()));
            folder = full->folder();
        }
        const QString path = ending == "404" ? "/files/missing.bin"
                             : ending == "write" ? "/files/late-big.bin"
                                                 : "/files/late-stall.bin";
        auto r = row("late.bin", path, folder);
        r->set_stall_seconds(ending == "stall" ? 2 : 60);
        r->start_downloading_item();
        if (ending == "stop") {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(r->partPath()).size() >= 50000, 30000);
            QTest::mouseClick(r->stopButton, Qt::LeftButton);
        }
        QTRY_VERIFY_WITH_TIMEOUT(ended(r.get()), 30000);
        QCOMPARE(r->isInError(), ending != "stop");
        const QString text = r->downloadInfoLabel->text();
        QVERIFY2(line.isEmpty() || text.startsWith(line), qPrintable(text));
        const int value = r->progressBar->value();
        const int maximum = r->progressBar->maximum();
        // As Qt would deliver it, queued before the end and arriving after it.
        r->downloadProgress(payload.size() / 2, payload.size());
        r->downloadProgress(payload.size() / 2, -1);
        QCOMPARE(r->downloadInfoLabel->text(), text);
        QCOMPARE(r->progressBar->value(), value);
        QCOMPARE(r->progressBar->maximum(), maximum);
        QCOMPARE(readAll(r->fileName()), old);
        QVERIFY(!QFileInfo::exists(r->fileName() + ".part"));
    }

    // In the window: a download row is filed under "Réussis" once its file is complete.
    void inTheWindow()
    {
        Download_presentation window;
        auto r = row("windowed.bin", "/files/slow.bin");
        Presentation_Interface* added = r.release();
        window.add_item(added);
        QTRY_COMPARE_WITH_TIMEOUT(window.get_successes().size(), 1, 30000);
        QCOMPARE(window.get_successes().first()->fileName(), dir.path() + "/windowed.bin");
        QCOMPARE(readAll(dir.path() + "/windowed.bin"), payload);
    }
};

ZR_TEST_MAIN_GUI(TestUrlDownloadRow)
#include "tst_url_download_row.moc"
