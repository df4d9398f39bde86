//! labels: gui net
// A live display against the loopback multipart stream server, on the edges of what a camera
// server sends: objects-only parts, pauses, frame tags, error replies, parts cut short or too
// long, and a display that goes away while the stream hangs.
#include "display/Canvas.h"
#include "display/new_display_thread.h"
#include "tests/display/LiveStreamFixture.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>

Q_DECLARE_METATYPE(zrtest::StreamServer::PartSource)

using namespace zrtest;
using namespace livefixture;

namespace {

// A part without a picture: one byte of body and a tag.
QByteArray taggedPart(int connection, int index, const QByteArray& tag)
{
    StreamFrame f{QByteArray(1, '\0'), stamp(connection, index), "h264", false};
    return StreamServer::part(f, " 25.00", "Frametag: " + tag + "\n");
}

// The display of these tests: a one-second buffer unless said.
struct LiveDisplay : LiveCanvas
{
    LiveDisplay(quint16 port, int bufferMs, const QString& path = "/live?id=cam7&fps=25")
        : LiveCanvas(port, bufferMs, "h264", path)
    {
    }
};

// A display-and-buffer thread made by a host and given a display of its own, rather than one
// the display starts: the thread opens the stream, the display paints and reports its paints.
struct GivenDisplay
{
    Canvas canvas;
    new_display_thread* thread = nullptr;

    GivenDisplay(quint16 port, const QString& path, bool reconnect)
    {
        // Fed from outside: the display opens no stream of its own.
        canvas.set_stream_start(false);
        canvas.set_external_feed();
        canvas.set_stream_start(true);
        canvas.set_buffer_ms(1000);
        canvas.set_overlay_enabled(true);
        canvas.resize(320, 240);
        canvas.show();
        thread = new new_display_thread(&canvas);
        thread->set_display_id("given");
        thread->set_buffer_ms(1000);
        thread->set_decoding_disabled(false);
        thread->init_stream_parser("http", "127.0.0.1", QString::number(port), "", path, false, "h264", reconnect, "",
                                   "", false, "");
        thread->start();
    }
    ~GivenDisplay() { delete thread; }
    GivenDisplay(const GivenDisplay&) = delete;
    GivenDisplay& operator=(const GivenDisplay&) = delete;
};

} // namespace

class TestLiveStreamEdges : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(clip().size() == kClipFrames); }

    // An objects-only stream: a minute of stream time of "noobjects" parts, none with a
    // picture. The display says "NO ACTIVITY" and the client is never restarted for it.
    void objectsOnlyStreamKeepsGoing_data()
    {
        QTest::addColumn<int>("picturesFirst");
        QTest::newRow("objects only from the start") << 0;
        QTest::newRow("pictures, then objects only") << 60;
    }
    void objectsOnlyStreamKeepsGoing()
    {
        QFETCH(int, picturesFirst);
        constexpr int kParts = 1500; // 60 s of stream time at 25 parts a second
        StreamServer server(
            [picturesFirst](int connection, int index) -> QByteArray {
                if (index < picturesFirst)
                    return clipPart(connection, index);
                return taggedPart(connection, index, "noobjects");
            },
            {StreamServer::Options().head, 2, -1});
        LogCatcher log;
        LiveDisplay d(server.port(), 1000);
        QVERIFY(waitUntil([&] { return d.canvas->get_error_text() == "NO ACTIVITY"; }, 30000));
        QVERIFY(waitUntil([&] { return server.partsSent() >= picturesFirst + kParts; }, 60000));
        QCOMPARE(server.connections(), 1);
        QVERIFY(!log.contains("send frame ERROR"));
        QVERIFY(!log.contains("set stop and restart parser"));
        QCOMPARE(d.canvas->get_error_text(), QString("NO ACTIVITY"));
    }

    // What a camera server sends besides pictures, and how it breaks a part: the display
    // keeps (or, after a closed connection, resumes) playing, and says what it must.
    void streamEdges_data()
    {
        QTest::addColumn<StreamServer::PartSource>("source");
        QTest::addColumn<int>("intervalMs");  // between parts
        QTest::addColumn<int>("connections"); // at least this many before the check
        QTest::addColumn<int>("beyondId");    // a frame id the display shows after the edge
        QTest::addColumn<bool>("noErrors");   // no send error and no restart of the client

        // Parts 40..289 are pauses (one byte, "Framesize: null"): ten seconds of them at the
        // stream's pace, so that the playout meets far more of them in a row than the 50
        // unsent frames that restart the client. Playout waits, then resumes.
        QTest::newRow("PAUSE parts") << StreamServer::PartSource([](int c, int i) -> QByteArray {
            if (i >= 40 && i < 290)
                return "--myboundary\nContent-Type: frame/h264\nContent-Length: 1\nTimestamp: " + stamp(c, i)
                    + "\nFramesize: null\nFps: 25.00\n\n0\r\n";
            return clipPart(c, i);
        }) << 40 << 1 << 300 << true;
        // Eleven and more repeats of a time stamp: not shown twice, and playout goes on.
        QTest::newRow("repeated time stamps") << StreamServer::PartSource([](int c, int i) -> QByteArray {
            StreamFrame f = clip()[i % kClipFrames];
            f.timestamp = stamp(c, i >= 30 && i < 45 ? 30 : i);
            return StreamServer::part(f, " 25.00");
        }) << 10 << 1 << 60 << true;
        // The server closes in the middle of part 40: the client reconnects and plays on (the
        // first connection's frames have ids 1..40).
        QTest::newRow("closed mid-part") << StreamServer::PartSource([](int c, int i) -> QByteArray {
            if (c == 0 && i == 40)
                return clipPart(c, i).left(120);
            if (c == 0 && i > 40)
                return QByteArray();
            return clipPart(c, i);
        }) << 10 << 2 << 60 << false;
        // Part 30's body is longer than its Content-Length: the rest is skipped up to the next
        // boundary, and the stream plays on on the same connection.
        QTest::newRow("part longer than announced") << StreamServer::PartSource([](int c, int i) -> QByteArray {
            QByteArray p = clipPart(c, i);
            if (i == 30)
                p.insert(p.size() - 2, QByteArray(500, '\x42'));
            return p;
        }) << 10 << 1 << 60 << false;
        // A body that holds the boundary text: its length keeps it a body.
        QTest::newRow("boundary inside a body") << StreamServer::PartSource([](int c, int i) -> QByteArray {
            StreamFrame f = clip()[i % kClipFrames];
            f.timestamp = stamp(c, i);
            f.data += "\n--myboundary\nContent-Length: 5\n\n";
            return StreamServer::part(f, " 25.00");
        }) << 10 << 1 << 60 << true;
    }
    void streamEdges()
    {
        QFETCH(StreamServer::PartSource, source);
        QFETCH(int, intervalMs);
        QFETCH(int, connections);
        QFETCH(int, beyondId);
        QFETCH(bool, noErrors);
        StreamServer server(source, {StreamServer::Options().head, intervalMs, -1});
        LogCatcher log;
        LiveDisplay d(server.port(), 1000);
        QVERIFY(waitUntil([&] { return server.connections() >= connections; }));
        QVERIFY2(d.framesFlow(beyondId, 60000), qPrintable(QString::number(d.canvas->get_last_frame_id())));
        if (noErrors) {
            QCOMPARE(server.connections(), 1);
            QVERIFY(!log.contains("send frame ERROR"));
            QVERIFY(!log.contains("set stop and restart parser"));
        }
    }

    // The server says its answer is an error (text/plain) and still sends frames: none is
    // shown, and the client asks again after three seconds.
    void errorReplyHoldsFrames()
    {
        StreamServer server([](int c, int i) { return clipPart(c, i); },
                            {"HTTP/1.0 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n", 10, -1});
        LogCatcher log;
        LiveDisplay d(server.port(), 1000);
        QVERIFY(waitUntil([&] { return server.partsSent() >= 100; }));
        QVERIFY2(d.canvas->get_last_frame_id() < 1, qPrintable(QString::number(d.canvas->get_last_frame_id())));
    }

    // A hidden "playbacksync" display keeps its stream: frames flow through the playout and
    // none is painted, no restart for the missing paints; shown again, it paints on.
    void hiddenPlaybackSyncKeepsFlowing()
    {
        StreamServer server([](int c, int i) { return clipPart(c, i); }, {StreamServer::Options().head, 10, -1});
        LogCatcher log;
        LiveDisplay d(server.port(), 1000, "/zrstream?playbacksync=1&id=cam7");
        QVERIFY(d.framesFlow(5));
        d.canvas->hide();
        QVERIFY(waitUntil([&] { return log.contains("hide event :: emit display hidden"); }));
        const int sentBefore = int(d.canvas->get_display_thread()->get_frames_sent());
        const int parts = server.partsSent();
        // Well past the 10 s a paint may take, in frames served.
        QVERIFY(waitUntil([&] { return server.partsSent() >= parts + 300; }, 60000));
        QCOMPARE(int(d.canvas->get_display_thread()->get_frames_sent()), sentBefore);
        QVERIFY(!log.contains("Display is hidden :: pause"));
        QCOMPARE(server.connections(), 1);
        QVERIFY(!log.contains("set stop and restart parser"));
        const int shown = d.canvas->get_last_frame_id();
        d.canvas->show();
        QVERIFY(d.framesFlow(shown + 10));
    }

    // A stream whose parts carry frame tags, with a short run of untagged parts: the tags
    // are shown as the status text, and the untagged frames are held back (never shown) since
    // the client meets tags when the playout reaches them; the tagged frames after them play.
    // A two-second buffer keeps the client about twenty-five parts ahead of the playout, well
    // past the ten untagged ones, however the machine is loaded.
    void frameTagsHoldUntaggedFrames()
    {
        StreamServer server(
            [](int c, int i) -> QByteArray {
                if (i >= 60 && i < 70) // frame ids 61..70
                    return clipPart(c, i);
                return clipPart(c, i, "Frametag: ALARM " + QByteArray::number(i) + "\n");
            },
            {StreamServer::Options().head, 40, -1}); // at the stream's pace: every frame would play
        LiveDisplay d(server.port(), 2000);
        QVERIFY(waitUntil([&] { return d.canvas->get_display_thread() != nullptr; }));
        QList<int> shown;
        connect(d.canvas->get_display_thread(), &new_display_thread::set_display_frame, d.canvas,
                [&shown](uint8_t*, int, int, int, QString, QString, bool, int id, double, bool) { shown << id; });
        QVERIFY(d.framesFlow(110, 30000));
        QVERIFY(waitUntil([&] { return !shown.isEmpty() && shown.last() > 110; }));
        QVERIFY2(shown.first() < 61, qPrintable(QString::number(shown.first())));
        for (int id = 61; id <= 70; ++id)
            QVERIFY2(!shown.contains(id), qPrintable(QString::number(id)));
        QVERIFY(d.canvas->get_error_text().startsWith("ALARM "));
    }

    // A thread given a display gets the display's paint reports: the playout goes on at the
    // stream's pace, never waiting out the paint limit nor restarting the client.
    void givenDisplayReportsItsPaints()
    {
        StreamServer server([](int c, int i) { return clipPart(c, i); }, {StreamServer::Options().head, 40, -1});
        LogCatcher log;
        GivenDisplay d(server.port(), "/live?id=given", true);
        QVERIFY(waitUntil([&] { return d.canvas.get_last_frame_id() > 0; }));
        const quint64 sent = d.thread->get_frames_sent();
        // Forty frames handed over and painted: without the reports each one would wait out
        // the 10 s limit, and the wait below would end long before.
        QVERIFY2(waitUntil([&] { return d.thread->get_frames_sent() - sent >= 40; }),
                 qPrintable(QString::number(d.thread->get_frames_sent() - sent)));
        QVERIFY(!log.contains("WAIT too long"));
        QVERIFY(!log.contains("set stop and restart parser"));
        QCOMPARE(server.connections(), 1);
    }

    // A playback stream that ends is asked for again from the last key frame shown: the
    // request the server receives carries that frame's time as "starttime=".
    void playbackRestartAsksFromTheLastKeyFrame()
    {
        // Key frames at parts 0 and 50 (10:15:02); after the first hundred parts the clip's
        // other frames again, so that the key frame at part 149 (10:15:05) is far ahead.
        static const QList<EncodedPacket> packets = encodeClip("libx264", 160, 120, 100, 50);
        QCOMPARE(std::count_if(packets.begin(), packets.end(), [](const EncodedPacket& p) { return p.key; }), 2);
        QVERIFY(packets.at(0).key && packets.at(50).key);
        std::atomic<bool> cut{false};
        StreamServer server(
            [&cut](int c, int i) -> QByteArray {
                if (c == 0 && cut.load())
                    return QByteArray(); // the first connection ends here
                const EncodedPacket& p = packets[i == 0 ? 0 : 1 + (i - 1) % 99];
                return StreamServer::part({p.data, stamp(c, i), "h264", p.key}, " 25.00");
            },
            {StreamServer::Options().head, 40, -1});
        LogCatcher log;
        GivenDisplay d(server.port(), "/zrstream?playback=1&starttime=20240101000000&id=7", false);
        QStringList shownTimes;
        connect(d.thread, &new_display_thread::set_display_frame, &d.canvas,
                [&shownTimes](uint8_t*, int, int, int, QString time, QString, bool, int, double, bool) {
                    shownTimes << time;
                });
        // Past 10:15:03 (part 75, frame id 76), so the last frame shown is a second after the
        // last key frame (part 50), and well before the next one (part 149).
        QVERIFY(waitUntil([&] { return d.canvas.get_last_frame_id() > 76; }));
        QVERIFY(server.lastRequest().startsWith("GET /zrstream?playback=1&starttime=20240101000000&id=7 "));
        cut = true;
        QVERIFY(waitUntil([&] { return server.connections() >= 2; }));
        QVERIFY(waitUntil([&] { return !server.lastRequest().contains("starttime=20240101000000"); }));
        // The last key frame's time, 2024-05-02 10:15:02.000, to the second: not the first
        // frame's, nor the last one shown.
        QVERIFY2(server.lastRequest().startsWith("GET /zrstream?playback=1&starttime=20240502101502&id=7 "),
                 server.lastRequest().constData());
        // The second connection's frames (ten minutes on) play.
        QVERIFY2(waitUntil([&] { return !shownTimes.filter(QStringLiteral("10:25:")).isEmpty(); }),
                 qPrintable(shownTimes.value(shownTimes.size() - 1)));
    }

    // The display goes away while its stream hangs: mid-body (a part announced longer than
    // what comes), or before the first part. Its destruction returns within a few seconds.
    void destroyWhileStreamHangs_data()
    {
        QTest::addColumn<int>("goodParts");
        QTest::newRow("mid-body") << 30;
        QTest::newRow("before the first part") << 0;
    }
    void destroyWhileStreamHangs()
    {
        QFETCH(int, goodParts);
        StreamServer server(
            [goodParts](int connection, int index) -> QByteArray {
                if (index < goodParts)
                    return clipPart(connection, index);
                // The header announces far more than the 1000 bytes that follow.
                return "--myboundary\nContent-Type: frame/h264\nContent-Length: 200000\nTimestamp: "
                    + stamp(connection, index) + "\nFps: 25.00\n\n" + QByteArray(1000, '\x11');
            },
            {StreamServer::Options().head, 10, goodParts + 1});
        LogCatcher log;
        auto* d = new LiveDisplay(server.port(), 1000);
        QVERIFY(waitUntil([&] { return server.partsSent() >= goodParts + 1; }));
        if (goodParts > 0)
            QVERIFY(d->framesFlow(5));
        QVERIFY(waitUntil([&] { return log.contains("get stream :: get data"); }));
        QElapsedTimer t;
        t.start();
        delete d;
        QVERIFY2(t.elapsed() < 4000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(log.contains("Destroy done"));
        QVERIFY(!log.contains("terminated"));
    }
};

ZR_TEST_MAIN_GUI(TestLiveStreamEdges)
#include "tst_live_stream_edges.moc"
