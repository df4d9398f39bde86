//! labels: unit net
// The bandwidth probe's edges: it only speaks http and https, and a server that accepts the
// connection and never answers does not hold its caller beyond the probe's bounds.
#include "support/AnalyseTools.h"
#include "support/TestBandwidth.h"
#include "tests/support/HttpServer.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>

class TestBandwidthProbe : public QObject
{
    Q_OBJECT

private slots:
    // A base that names a local folder holding the probe's file: nothing is read, no line.
    void localFileBaseIsRefused()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("lib")));
        QFile body(dir.filePath(QStringLiteral("lib/256k.bytes")));
        QVERIFY(body.open(QIODevice::WriteOnly));
        body.write(QByteArray(256 * 1024, 'b'));
        body.close();
        const QString output = dir.filePath(QStringLiteral("analyse.txt"));
        AnalyseTools tools;
        tools.set_output_path(output);
        tools.get_test_bandwidth()->set_url(QStringLiteral("file://") + dir.path());
        tools.bandwidth_timer_finished();
        QVERIFY(!tools.get_test_bandwidth()->is_busy());
        QVERIFY(!QFile::exists(output));
    }

    // A server that accepts and stays silent: the probe gives up within its bounds.
    void silentServerEndsWithinTheBound()
    {
        zrtest::HttpServer server;
        zrtest::HttpReply silent;
        silent.stall = true;
        server.route("/lib/256k.bytes", silent);
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("analyse.txt"));
        auto* tools = new AnalyseTools;
        tools->set_output_path(output);
        TestBandwidth* probe = tools->get_test_bandwidth();
        probe->set_url(server.baseUrl());
        std::atomic<bool> done{false};
        QElapsedTimer clock;
        clock.start();
        std::thread run([probe, &done] {
            probe->measure_bandwidth();
            done = true;
        });
        const int bound = int(TestBandwidth::low_speed_time_s * 1000 + TestBandwidth::connect_timeout_ms);
        const bool ended = zrtest::waitUntil([&] { return done.load(); }, bound + 10000);
        if (!ended) {
            run.detach(); // the probe still blocks: leave it, the failure is reported
            QFAIL(qPrintable(QString("probe still running after %1 ms").arg(clock.elapsed())));
        }
        run.join();
        QVERIFY(server.requestCount() >= 1);
        QVERIFY(!QFile::exists(output));
        delete tools;
    }
};

ZR_TEST_MAIN_CORE(TestBandwidthProbe)
#include "tst_bandwidth_probe.moc"
