//! labels: unit net
#include "platform/ProcessFigures.h"
#include "support/AnalyseTools.h"
#include "support/DebugFile.h"
#include "support/HtmlParser.h"
#include "support/ProcessUsage.h"
#include "support/TestBandwidth.h"
#include "tests/support/HttpServer.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"
#include "tests/support/TlsIdentity.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads the whole file as UTF-8 and splits it on newlines, dropping the empty piece left by a
// final newline: "a\nb\n" gives ["a", "b"]. A file that cannot be opened, missing ones included,
// gives an empty list, so callers can count lines without checking for the file first.
QStringList fileLines(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// A line of the output file, its date and time stripped; empty when the frame is wrong.
QString textOf(const QString& line)
{
    // Static, so the pattern is compiled once. A line must start with a bracketed time of the form
    // dd/dd/dddd dd:dd:dd.ddd, then " { analyse } "; everything after that is captured as the
    // text.
    static const QRegularExpression frame(
        QStringLiteral("^\\[\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] \\{ analyse \\} (.*)$"));
    const QRegularExpressionMatch m = frame.match(line);
    return m.hasMatch() ? m.captured(1) : QString();
}

// Adds kernel and user time into a single total, so the busy loops below can compare one figure.
// Both start at zero so the sum is defined even if either is left untouched.
qint64 cpuTime()
{
    qint64 kernel = 0;
    qint64 user = 0;
    zrplatform::process_times(&kernel, &user);
    return kernel + user;
}

// The body of the probe's file, sent in timed pieces.
zrtest::HttpReply throttledBody(int bytes, int pieces, int intervalMs)
{
    zrtest::HttpReply reply;
    reply.body = QByteArray(bytes, 'b');
    // Integer division: 256 KiB in 8 pieces gives 32768-byte chunks, and 64 KiB in 4 gives 16384.
    reply.chunkSize = bytes / pieces;
    reply.chunkIntervalMs = intervalMs;
    return reply;
}

// Everything written to the standard error stream while it lives goes into a file of its own;
// the stream is given back at the end, whatever happened in between.
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        // If the temporary file cannot be opened, saved stays -1, so isValid() reports false and
        // restore() does nothing.
        if (!file.open())
            return;
        // Flushed first so text already buffered for the real stream is not sent into the capture
        // file.
        std::fflush(stderr);
        // A copy of the original descriptor, kept so restore() can put it back.
        saved = ::dup(STDERR_FILENO);
        // If the redirect fails, the copy is closed and the capture is marked invalid, so
        // restore() will not run dup2 with it.
        if (saved >= 0 && ::dup2(file.handle(), STDERR_FILENO) < 0) {
            ::close(saved);
            saved = -1;
        }
    }
    ~StandardErrorCapture() { restore(); }
    bool isValid() const { return saved >= 0; }
    // What was written so far.
    QString text()
    {
        // Buffered output must reach the file before it is read. A second QFile opened by name
        // reads it, leaving the handle that standard error now writes to untouched.
        std::fflush(stderr);
        QFile read(file.fileName());
        return read.open(QIODevice::ReadOnly) ? QString::fromUtf8(read.readAll()) : QString();
    }
    // Safe to call twice. The tests call it before their checks, so failure messages reach the
    // real stream; the later call from the destructor then returns at once.
    void restore()
    {
        if (saved < 0)
            return;
        // Flushed before the old descriptor comes back, so text still pending lands in the capture
        // file.
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
        saved = -1;
    }

private:
    QTemporaryFile file;
    int saved = -1;
};

// The working folder is set back when the scope ends, a failed check included.
class WorkingFolder
{
public:
    // The previous folder is recorded before the change. The destructor sets it back even when the
    // change failed.
    explicit WorkingFolder(const QString& path) : before(QDir::currentPath()) { changed = QDir::setCurrent(path); }
    ~WorkingFolder() { QDir::setCurrent(before); }
    bool isValid() const { return changed; }

private:
    QString before;
    bool changed = false;
};

} // namespace

class TestDiagnostics : public QObject
{
    Q_OBJECT

private slots:
    // The tools object lives in an inner scope, so its destructor runs before the file is read. It
    // adds a third line, the stop line, which the counts below include.
    void outputLinesAndTheirFrame()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("analyse.txt"));
        zrtest::LogCatcher log;
        StandardErrorCapture errors;
        QVERIFY(errors.isValid());
        {
            AnalyseTools tools;
            tools.set_output_path(path);
            tools.write_output(QStringLiteral("first"));
            tools.write_output(QStringLiteral("second"));
        }
        // Read while the redirect is still in place. Restoring first lets later check failures
        // print normally.
        const QString echoed = errors.text();
        errors.restore();
        const QStringList lines = fileLines(path);
        // Each line is echoed on the standard error stream as it is written.
        QCOMPARE(echoed.count(QStringLiteral("Debug: ")), 3);
        // Each file line, frame and all, must appear as a whole echoed line after "Debug: ".
        for (const QString& line : lines)
            QVERIFY2(echoed.contains(QStringLiteral("Debug: ") + line + QLatin1Char('\n')), qPrintable(echoed));
        // Three lines: the two writes and the stop line written as the tools object is destroyed.
        QCOMPARE(lines.size(), 3);
        QCOMPARE(textOf(lines.at(0)), QStringLiteral("first"));
        QCOMPARE(textOf(lines.at(1)), QStringLiteral("second"));
        QCOMPARE(textOf(lines.at(2)), QStringLiteral("[INFO] Analyse tools :: stop"));
        // The destroy message is logged once, when the tools object's bandwidth probe goes away
        // with it.
        QCOMPARE(log.count(QStringLiteral("[INFO] Test Bandwidth :: destroy ")), 1);
    }

    // Without an output path nothing is written: not where a relative or empty name would
    // land (the working folder), not at a path that was set and cleared, and nothing on the
    // standard error stream, from the slots or from the destructor.
    void emptyOutputPathWritesNothing()
    {
        // The temporary folder becomes the working folder, so any write to a relative or empty
        // name would land inside it. The empty-listing check below then catches it.
        QTemporaryDir dir;
        WorkingFolder working(dir.path());
        QVERIFY(working.isValid());
        const QString dropped = dir.filePath(QStringLiteral("dropped.txt"));
        zrtest::LogCatcher log;
        StandardErrorCapture errors;
        QVERIFY(errors.isValid());
        {
            AnalyseTools tools;
            QVERIFY(tools.get_output_path().isEmpty());
            // Setting a path and then clearing it checks that the clear wins over the earlier
            // value.
            tools.set_output_path(dropped);
            tools.set_output_path(QString());
            tools.process_timer_finished();
            tools.bandwidth_timer_finished(); // no address: no probe
            tools.write_output(QStringLiteral("lost"));
        }
        const QString echoed = errors.text();
        errors.restore();
        QVERIFY2(!echoed.contains(QStringLiteral("Debug: ")), qPrintable(echoed));
        QVERIFY2(!echoed.contains(QStringLiteral("{ analyse }")), qPrintable(echoed));
        QVERIFY(!QFileInfo::exists(dropped));
        // Hidden entries are listed too, so not even a dot-file may be created.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList());
        QCOMPARE(log.count(QStringLiteral("[INFO] Test Bandwidth :: destroy ")), 1);
        // Without an output path the destructor logs no stop line.
        QVERIFY(!log.contains(QStringLiteral("Analyse tools :: stop")));
    }

    void unwritableOutputIsLoggedAndRetried()
    {
        QTemporaryDir dir;
        // The parent folder does not exist, so the first write cannot create the file.
        const QString path = dir.filePath(QStringLiteral("missing/analyse.txt"));
        zrtest::LogCatcher log;
        AnalyseTools tools;
        tools.set_output_path(path);
        tools.write_output(QStringLiteral("lost"));
        QVERIFY(log.contains(QStringLiteral("[WARN] Analyse tools :: failed to create output file :: ") + path));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("missing"))));
        // After the folder exists, the next write succeeds. The file then holds only "kept", so
        // the failed line was not kept for later.
        tools.write_output(QStringLiteral("kept"));
        QCOMPARE(fileLines(path).size(), 1);
        QCOMPARE(textOf(fileLines(path).at(0)), QStringLiteral("kept"));
    }

    void oversizedOutputIsEmptiedWithTheNewLine()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("analyse.txt"));
        AnalyseTools tools;
        tools.set_output_path(path);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is left 10 bytes under the limit, so any framed line pushes it over.
            QVERIFY(f.resize(AnalyseTools::kOutputSizeLimit - 10));
        }
        tools.write_output(QStringLiteral("goes over"));
        // Size 0 after the write: the old content and the line that went over are both gone.
        QCOMPARE(QFileInfo(path).size(), qint64(0));
        tools.write_output(QStringLiteral("starts again"));
        // Writing resumes normally on the emptied file.
        QCOMPARE(fileLines(path).size(), 1);
    }

    void processFiguresFollowTheProcess()
    {
        QVERIFY(zrplatform::processor_count() >= 1);
        quint64 total = 0;
        quint64 available = 0;
        QVERIFY(zrplatform::physical_memory(&total, &available));
        QVERIFY(total > 0);
        QVERIFY(available > 0 && available <= total);

        // Processor time grows under a busy loop.
        const qint64 before = cpuTime();
        // Volatile keeps the compiler from removing the loop. Processor time is checked once per
        // 100000 iterations.
        volatile quint64 sink = 0;
        while (cpuTime() - before < 2000000) // 200 ms of processor time
            for (int i = 0; i < 100000; ++i)
                sink = sink + quint64(i) * 7;
        QVERIFY(cpuTime() - before >= 2000000);

        // Resident memory grows after a large allocation that is touched.
        const qint64 resident = zrplatform::process_working_set();
        QVERIFY(resident > 0);
        // 96 MiB, with one byte written every 4096 bytes so the pages are touched. The check asks
        // for 64 MiB of growth, leaving a 32 MiB margin.
        const size_t size = 96u * 1024 * 1024;
        std::unique_ptr<char[]> block(new char[size]);
        for (size_t i = 0; i < size; i += 4096)
            block[i] = char(i);
        const qint64 grown = zrplatform::process_working_set();
        QVERIFY2(grown - resident >= qint64(64) * 1024 * 1024,
                 qPrintable(QStringLiteral("%1 -> %2").arg(resident).arg(grown)));
        // Reading a written byte back keeps the writes in use.
        QVERIFY(block[4096] == char(4096));
    }

    void usageLineCarriesTheFigures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("analyse.txt"));
        AnalyseTools tools;
        tools.set_output_path(path);
        const qint64 before = cpuTime();
        volatile quint64 sink = 0;
        // Burns processor time first, so the usage line's CPU figure is above zero.
        while (cpuTime() - before < 1000000)
            for (int i = 0; i < 100000; ++i)
                sink = sink + quint64(i);
        tools.process_timer_finished();

        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 1);
        // USE has two decimals, AVAIL and TOT are whole numbers shown with ".0", and CPU has five
        // decimals.
        static const QRegularExpression usage(QStringLiteral(
            "^\\[INFO\\] Process Usage :: Physical Memory \\[ USE (\\d+\\.\\d\\d) / AVAIL (\\d+)\\.0 / TOT (\\d+)\\.0 Mb \\] --- CPU \\[ (\\d+\\.\\d{5}) % \\]$"));
        const QRegularExpressionMatch m = usage.match(textOf(lines.at(0)));
        QVERIFY2(m.hasMatch(), qPrintable(lines.at(0)));
        QVERIFY(m.captured(1).toDouble() > 1.0);
        QVERIFY(m.captured(2).toULongLong() <= m.captured(3).toULongLong());
        QVERIFY(m.captured(3).toULongLong() > 0);
        QVERIFY(m.captured(4).toDouble() > 0.0);
        QVERIFY(m.captured(4).toDouble() <= 100.0);

        // Pins the formatting with fixed inputs: 12.345 shows as "12.35", 100 as "100.0", 2000 as
        // "2000.0" and 3.5 as "3.50000".
        QCOMPARE(ProcessUsage::usage_text(12.345, 100, 2000, 3.5),
                 QStringLiteral("[INFO] Process Usage :: Physical Memory [ USE 12.35 / AVAIL 100.0 / TOT 2000.0 Mb ] --- CPU [ 3.50000 % ]"));
    }

    void bandwidthTexts_data()
    {
        QTest::addColumn<qint64>("microseconds");
        QTest::addColumn<QString>("time");
        // Microseconds shown as seconds with six decimals: 1005000 gives "1.005000 sec". Zero
        // gives an empty string.
        QTest::newRow("one second and five ms") << qint64(1005000) << QStringLiteral("1.005000 sec");
        QTest::newRow("below a second") << qint64(999) << QStringLiteral("0.000999 sec");
        QTest::newRow("whole seconds") << qint64(12000000) << QStringLiteral("12.000000 sec");
        QTest::newRow("zero") << qint64(0) << QString();
    }

    void bandwidthTexts()
    {
        QFETCH(qint64, microseconds);
        QFETCH(QString, time);
        QCOMPARE(TestBandwidth::time_text(microseconds), time);
    }

    void bandwidthLineParts()
    {
        QCOMPARE(TestBandwidth::data_text(262144), QStringLiteral("262144 bytes"));
        QCOMPARE(TestBandwidth::data_text(0), QString());
        // 2047 shows as 1 because 2047 / 1024 ≈ 1.999 and the fraction is cut, not rounded. A
        // negative value gives an empty string.
        QCOMPARE(TestBandwidth::speed_text(2047), QStringLiteral("1 kbyte/sec."));
        QCOMPARE(TestBandwidth::speed_text(-1), QString());
        // Empty parts leave their slots empty, hence the double spaces.
        QCOMPARE(TestBandwidth::bandwidth_line(QString(), QString(), QString()),
                 QStringLiteral("[INFO] Bandwidth Usage [ DATA  / TIME  / SPEED  ]"));
    }

    void bandwidthOfAThrottledServer()
    {
        // 256 KiB in 8 pieces 100 ms apart.
        const int bytes = 256 * 1024;
        zrtest::HttpServer server;
        server.route("/lib/256k.bytes", throttledBody(bytes, 8, 100));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("analyse.txt"));
        AnalyseTools tools;
        tools.set_output_path(path);
        tools.get_test_bandwidth()->set_url(server.baseUrl());

        QElapsedTimer clock;
        clock.start();
        tools.bandwidth_timer_finished();
        // Wall time of the whole synchronous call, which also includes connecting.
        const double wallSeconds = clock.nsecsElapsed() / 1e9;

        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(server.requests().at(0).target, QByteArray("/lib/256k.bytes"));
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 1);
        static const QRegularExpression line(QStringLiteral(
            "^\\[INFO\\] Bandwidth Usage \\[ DATA (\\d+) bytes / TIME (\\d+)\\.(\\d{6}) sec / SPEED (\\d+) kbyte/sec\\. \\]$"));
        const QRegularExpressionMatch m = line.match(textOf(lines.at(0)));
        QVERIFY2(m.hasMatch(), qPrintable(lines.at(0)));
        QCOMPARE(m.captured(1).toInt(), bytes);
        // Rebuilds the seconds from the whole part and the six-digit fraction.
        const double seconds = m.captured(2).toDouble() + m.captured(3).toDouble() / 1e6;
        // The probe's own timing lies within the call, so it cannot exceed the wall time.
        QVERIFY(seconds <= wallSeconds);
        // The pieces come 7 pauses apart at best; a loaded machine only slows them down.
        QVERIFY(seconds >= 0.7 * 0.8);
        // The expected speed comes from wall time, for example 256 KiB over 0.8 s gives 320 KiB/s.
        // It must match within 20 %.
        const double expectedKiB = bytes / 1024.0 / wallSeconds;
        const double speedKiB = m.captured(4).toDouble();
        QVERIFY2(qAbs(speedKiB - expectedKiB) <= 0.2 * expectedKiB,
                 qPrintable(QStringLiteral("measured %1 KiB/s, expected %2").arg(speedKiB).arg(expectedKiB)));
    }

    void bandwidthOverTlsWithASelfSignedCertificate()
    {
        QString problem;
        const zrtest::TlsIdentity identity = zrtest::TlsIdentity::generateSelfSigned(&problem);
        // Skipped, not failed, when no certificate can be made on this machine.
        if (identity.isNull())
            QSKIP(qPrintable(problem));
        zrtest::HttpServer server({}, identity);
        QVERIFY(server.port() != 0);
        server.route("/lib/256k.bytes", zrtest::HttpReply::text(QByteArray(4096, 'x'), 200, "application/octet-stream"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("analyse.txt"));
        AnalyseTools tools;
        tools.set_output_path(path);
        tools.get_test_bandwidth()->set_url(server.baseUrl());
        tools.bandwidth_timer_finished();
        const QStringList lines = fileLines(path);
        QCOMPARE(lines.size(), 1);
        // A line is expected even though the certificate is self-signed.
        QVERIFY2(textOf(lines.at(0)).startsWith(QStringLiteral("[INFO] Bandwidth Usage [ DATA 4096 bytes / TIME ")), qPrintable(lines.at(0)));
    }

    void failedProbeWritesNoLine()
    {
        QString deadUrl;
        {
            // The server is destroyed at the end of this scope, so its address is no longer served
            // when the probe runs.
            zrtest::HttpServer gone;
            deadUrl = gone.baseUrl();
        }
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("analyse.txt"));
        AnalyseTools tools;
        tools.set_output_path(path);
        tools.get_test_bandwidth()->set_url(deadUrl);
        tools.bandwidth_timer_finished();
        QVERIFY(!tools.get_test_bandwidth()->is_busy());
        QVERIFY(!QFile::exists(path));
    }

    void aSecondProbeWhileOneRunsDoesNothing()
    {
        zrtest::HttpServer server;
        // Four pieces 150 ms apart keep the first probe busy long enough for the second call.
        server.route("/lib/256k.bytes", throttledBody(64 * 1024, 4, 150));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("analyse.txt"));
        AnalyseTools tools;
        tools.set_output_path(path);
        TestBandwidth* probe = tools.get_test_bandwidth();
        probe->set_url(server.baseUrl());

        std::thread first([probe] { probe->measure_bandwidth(); });
        // Waiting for the server's first request makes sure the first probe is mid-download before
        // the second call.
        const bool started = zrtest::waitUntil([&] { return server.requestCount() == 1; });
        probe->measure_bandwidth(); // returns at once
        // Read before the join, while the first probe should still be running.
        const bool stillBusy = probe->is_busy();
        first.join();
        QVERIFY(started);
        QVERIFY(stillBusy);
        // Only one request and one line, so the second call started nothing.
        QCOMPARE(server.requestCount(), 1);
        QCOMPARE(fileLines(path).size(), 1);
        QVERIFY(!probe->is_busy());
    }

    void timersDriveTheSlots()
    {
        zrtest::HttpServer server;
        server.route("/lib/256k.bytes", zrtest::HttpReply::text(QByteArray(1024, 'x'), 200, "application/octet-stream"));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("analyse.txt"));
        AnalyseTools tools;
        tools.set_output_path(path);
        tools.get_test_bandwidth()->set_url(server.baseUrl());
        // Both timers are given 10 ms, and each slot must run at least twice on its own.
        tools.start_process_timer(10);
        tools.start_bandwidth_timer(10);
        QVERIFY(zrtest::waitUntil([&] {
            const QStringList lines = fileLines(path);
            return lines.filter(QStringLiteral("Process Usage")).size() >= 2
                && lines.filter(QStringLiteral("Bandwidth Usage")).size() >= 2;
        }));
    }

    void emptyClassesExist()
    {
        DebugFile debugFile;
        HtmlParser parser;
        // An equal method count means the class adds no signals, slots or invokable methods to
        // what QObject already has.
        QCOMPARE(debugFile.metaObject()->methodCount(), QObject::staticMetaObject.methodCount());
        QCOMPARE(parser.metaObject()->methodCount(), QObject::staticMetaObject.methodCount());
    }
};

ZR_TEST_MAIN_CORE(TestDiagnostics)
#include "tst_diagnostics.moc"
