//! labels: unit net
// The live stream client against a real multipart stream server on 127.0.0.1, with real
// H.264 frames: what reaches the consumer's queue in each mode, reconnects and their replay
// marker, error replies, hostile streams, back-pressure, stop, pause and destruction.
#include "stream/client/ZRStreamParser.h"
#include "media/DecodedFrame.h"
#include "media/DecodedFrameQueue.h"
#include "tests/media/EncodedClip.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/StreamServer.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QtTest>

extern "C" {
#include <libavutil/frame.h>
}

using namespace zrtest;

namespace {

// Encodes count H.264 pictures of 160x120 at 25 per second and stamps each one 40 ms after the one
// before it, in the stream's compact "yyyyMMddHHmmsszzz" form; the key flag comes from the
// encoder. For example, packet 3 gets the start time plus 120 ms.
QList<StreamFrame> clip_frames(int count = 50)
{
    QList<StreamFrame> frames;
    const QList<EncodedPacket> packets = encodeClip("libx264", 160, 120, count, 25);
    const QDateTime start(QDate(2024, 5, 2), QTime(10, 15, 0));
    for (int i = 0; i < packets.size(); ++i)
        frames.append({packets[i].data, start.addMSecs(40 * i).toString("yyyyMMddHHmmsszzz").toLatin1(), "h264", packets[i].key});
    return frames;
}

struct Client
{
    DecodedFrameQueue queue;
    std::unique_ptr<ZRStreamParser> parser;

    Client(quint16 port, const QString& path = "/live?cam=1", bool reconnect = false)
        : parser(std::make_unique<ZRStreamParser>("http", "127.0.0.1", QString::number(port), "", path, false, "h264",
                                                  reconnect, nullptr))
    {
        parser->set_name("test");
        parser->set_frame_queue(&queue);
    }
    // Stops a parser that is still running and waits up to 10 s, so that its thread has finished
    // with the queue before the queue is destroyed.
    ~Client()
    {
        if (parser->isRunning()) {
            parser->threadStop(false);
            parser->wait(10000);
        }
    }
    // Drains the queue until take() returns null. The caller owns every returned frame and must
    // delete it.
    QList<DecodedFrame*> take_all()
    {
        QList<DecodedFrame*> out;
        while (DecodedFrame* f = queue.take())
            out.append(f);
        return out;
    }
};

} // namespace

class TestStreamParser : public QObject
{
    Q_OBJECT

private slots:
    // Buffered display: checks the request the client sends, the first and last status messages,
    // and the numbering, time and picture of every frame that is queued.
    void bufferedStreamQueuesDecodedPictures()
    {
        StreamServer server(StreamServer::loop(clip_frames(), false), {StreamServer::Options().head, 5, -1});
        Client c(server.port());
        c.parser->set_token("secret-token");
        c.parser->set_buffered_display(true);
        QSignalSpy status(c.parser.get(), &ZRStreamParser::send_status_message);
        c.parser->start();
        // Waits up to 20 s for at least 30 queued pictures, which is more than half of the
        // 50-frame clip.
        QVERIFY(waitUntil([&] { return c.queue.size() >= 30; }, 20000));
        // The first status message the client emits must be "connected".
        QCOMPARE(status.value(0).value(0).toString(), QString("connected"));
        const QByteArray request = server.lastRequest();
        QVERIFY2(request.startsWith("GET /live?cam=1 HTTP/1.0\r\n"), request.constData());
        QVERIFY(request.contains("x-auth-token: secret-token\r\n"));

        const QList<DecodedFrame*> frames = c.take_all();
        for (int i = 0; i < frames.size(); ++i) {
            DecodedFrame* f = frames[i];
            // Frame ids count up from 1 across the server's loops and do not restart with the
            // clip, so frame i=52 has id 53.
            QCOMPARE(f->get_frameid(), i + 1);
            // The stamp is re-expressed as "yyyy-MM-dd HH:mm:ss.zzz" and repeats with the clip.
            // For example, i=52 maps to clip frame 2, so the stamp is the start time plus 80 ms.
            QCOMPARE(QByteArray(f->get_timestamp()),
                     QDateTime(QDate(2024, 5, 2), QTime(10, 15, 0)).addMSecs(40 * (i % 50)).toString("yyyy-MM-dd HH:mm:ss.zzz").toLatin1());
            QCOMPARE(f->get_fps(), 25.0);
            QVERIFY(f->filled);
            QVERIFY(f->get_frame());
            QCOMPARE(f->get_width(), 160);
            QCOMPARE(f->get_pix_fmt(), int(AV_PIX_FMT_YUV420P));
            // The test expects a key picture at clip frames 0 and 25 of each loop.
            QCOMPARE(f->get_is_keyframe(), i % 25 == 0);
            delete f;
        }
        c.parser->threadStop(false);
        QVERIFY(c.parser->wait(5000));
        // After a stop, the last status message must be "disconnected".
        QCOMPARE(status.last().value(0).toString(), QString("disconnected"));
    }

    // Direct mode hands BGRA pictures on (the display shows them); raw download keeps the bytes.
    void directAndRawModes()
    {
        const QList<StreamFrame> frames = clip_frames(10);
        StreamServer server(StreamServer::loop(frames, false), {StreamServer::Options().head, 5, -1});
        {
            // No buffered-display call is made here, so this client runs in direct mode.
            Client c(server.port());
            c.parser->start();
            QVERIFY(waitUntil([&] { return c.queue.size() >= 5; }, 20000));
            for (DecodedFrame* f : c.take_all()) {
                QCOMPARE(f->get_pix_fmt(), int(AV_PIX_FMT_BGRA));
                QVERIFY(f->get_frame());
                // Flat grey pictures: the BGRA pixel's green is the luma in full range, within coding noise.
                const int luma = clipLuma((f->get_frameid() - 1) % 10);
                // Expands limited-range luma to full range and rounds it. For example, luma 126
                // gives 110*255/219 = 128.08, then 128.58 after adding 0.5, which truncates to
                // 128. Byte 1 of a BGRA pixel is its green.
                const int green = qBound(0, int((luma - 16) * 255.0 / 219.0 + 0.5), 255);
                QVERIFY2(qAbs(int(f->get_frame()->data[0][1]) - green) < 12,
                         qPrintable(QString("%1 vs %2").arg(f->get_frame()->data[0][1]).arg(green)));
                delete f;
            }
        }
        {
            Client c(server.port());
            c.parser->set_download_mode(true);
            c.parser->set_raw_mode(true);
            c.parser->start();
            QVERIFY(waitUntil([&] { return c.queue.size() >= 5; }, 20000));
            for (DecodedFrame* f : c.take_all()) {
                const QByteArray bytes(reinterpret_cast<const char*>(f->get_frame_data()), f->get_frame_length());
                // A raw download hands on the part's bytes with a leading newline kept. The frame
                // id minus one, modulo 10, picks the clip frame, so id 13 compares against frame
                // 2.
                QCOMPARE(bytes, "\n" + frames[(f->get_frameid() - 1) % 10].data);
                // In raw mode no decoded picture is attached.
                QVERIFY(!f->get_frame());
                delete f;
            }
        }
    }

    // A client without an owner has nobody to hand a picture or its size to, and says so: in
    // direct mode for every picture, in queue mode for a first picture stamped all zeros.
    void unownedClientSaysWhatItCannotHandOver_data()
    {
        QTest::addColumn<bool>("buffered");
        QTest::addColumn<bool>("zeroStamp");
        QTest::addColumn<bool>("sendFailure");
        QTest::addColumn<bool>("sizeFailure");
        QTest::newRow("direct") << false << false << true << true;
        QTest::newRow("queued") << true << false << false << false;
        QTest::newRow("queued, first stamp all zeros") << true << true << false << true;
    }
    void unownedClientSaysWhatItCannotHandOver()
    {
        QFETCH(bool, buffered);
        QFETCH(bool, zeroStamp);
        QFETCH(bool, sendFailure);
        QFETCH(bool, sizeFailure);
        // Each row says whether the client queues its pictures and whether the first stamp is all
        // zeros, and then which of the two error lines must appear.
        QList<StreamFrame> frames = clip_frames(10);
        if (zeroStamp)
            frames[0].timestamp = "00000000000000000";
        StreamServer server(StreamServer::loop(frames, true), {StreamServer::Options().head, 5, -1});
        LogCatcher log;
        Client c(server.port());
        c.parser->set_buffered_display(buffered);
        c.parser->start();
        QVERIFY(waitUntil([&] { return c.queue.size() >= 5; }, 20000));
        // Each error line must be present exactly when the row expects it. In queued mode with
        // normal stamps, neither line is logged.
        QCOMPARE(log.contains("[ERROR] Stream parser [test] :: failed to send decoded frame"), sendFailure);
        QCOMPARE(log.contains("[ERROR] Stream parser [test] :: failed to setup codec size"), sizeFailure);
        qDeleteAll(c.take_all());
    }

    // Each pass of the server carries 5 frames. The test expects ids to continue across
    // reconnects, with one marker after each pass.
    void reconnectPushesOneReplayMarker()
    {
        StreamServer server(StreamServer::loop(clip_frames(5), true), {StreamServer::Options().head, 5, -1});
        Client c(server.port(), "/live", true);
        c.parser->set_buffered_display(true);
        c.parser->start();
        QList<int> ids;
        bool markersWellFormed = true;
        // The client waits for the marker to be shown before it reconnects.
        QVERIFY(waitUntil([&] {
            while (DecodedFrame* f = c.queue.take()) {
                ids << f->get_frameid();
                if (f->get_frameid() == -99) {
                    // A marker has id -99, the stamp "REPLAY", a rate of -1 and no picture.
                    markersWellFormed = markersWellFormed && QByteArray(f->get_timestamp()) == "REPLAY" &&
                                        f->get_fps() == -1.0 && !f->filled;
                    // Acknowledging the marker is what lets the client go on to reconnect.
                    c.parser->replay_frame_displayed();
                }
                delete f;
            }
            // The wait ends once two markers have arrived.
            return ids.count(-99) >= 2;
        }, 30000));
        QVERIFY(markersWellFormed);
        QVERIFY(server.connections() >= 2);
        // The ids must read 1 to 5, then a marker, then 6 to 10, then another marker. Numbering
        // continues and does not restart after a reconnect.
        QCOMPARE(ids.mid(0, 6), (QList<int>{1, 2, 3, 4, 5, -99}));
        QCOMPARE(ids.mid(6, 6), (QList<int>{6, 7, 8, 9, 10, -99}));
    }

    // The server answers with a 404 header and a text body, and sends no parts. The client must
    // flag an error reply, queue nothing and ask for a restart.
    void errorReplyRestartsLater()
    {
        StreamServer::Options o;
        o.head = "HTTP/1.0 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nError : no such camera\n";
        StreamServer server([](int, int) { return QByteArray(); }, o);
        Client c(server.port());
        QSignalSpy restart(c.parser.get(), &ZRStreamParser::set_restart);
        QElapsedTimer t;
        t.start();
        c.parser->start();
        QVERIFY(waitForSignals(restart, 1, 20000));
        QVERIFY(c.parser->is_error_reply());
        // The restart must come no sooner than about 3 s after start. The 2900 ms bound leaves 100
        // ms of slack for the timer.
        QVERIFY(t.elapsed() >= 2900);
        QCOMPARE(c.queue.size(), size_t(0));
    }

    // Garbage, impossible lengths and absurd rates never stop the frames that follow.
    void hostileStreamKeepsFlowing()
    {
        const QList<StreamFrame> frames = clip_frames(25);
        StreamServer server(
            [frames](int, int i) -> QByteArray {
                const StreamFrame& f = frames[i % frames.size()];
                switch (i % 5) {
                case 1: return QByteArray(3000, '\xff') + StreamServer::part(f, " nan");
                case 2: return "--myboundary\nContent-Length: 99999999999\n\n" + StreamServer::part(f, " 1e9");
                case 3: return "--myboundary\nZrDrawoverlay: " + QByteArray(70000, 'x') + "\n" + StreamServer::part(f, " -3");
                default: return StreamServer::part(f, i == 0 ? QByteArray(" 25.00") : QByteArray());
                }
            },
            {StreamServer::Options().head, 2, -1});
        Client c(server.port());
        c.parser->set_buffered_display(true);
        c.parser->start();
        QVERIFY(waitUntil([&] { return c.queue.size() >= 20; }, 20000));
        // At least two damaged parts must be counted as dropped, while the good frames keep
        // arriving.
        QVERIFY(c.parser->dropped_parts() >= 2);
        for (DecodedFrame* f : c.take_all()) {
            // Because every frame must report 25, the nan, 1e9 and -3 rates are expected to be
            // ignored.
            QCOMPARE(f->get_fps(), 25.0); // the last good rate
            delete f;
        }
    }

    void unknownCodecStopsTheClient()
    {
        QList<StreamFrame> frames = clip_frames(3);
        for (StreamFrame& f : frames)
            f.codec = "nonsense";
        StreamServer server(StreamServer::loop(frames, false), {StreamServer::Options().head, 5, -1});
        Client c(server.port(), "/live", false);
        // Resetting destroys the first parser, which never ran. The replacement passes an empty
        // codec, so the codec can only come from the stream. It has no name, and it needs the
        // queue set again.
        c.parser.reset(new ZRStreamParser("http", "127.0.0.1", QString::number(server.port()), "", "/live", false, "", false, nullptr));
        c.parser->set_frame_queue(&c.queue);
        c.parser->start();
        // With no usable decoder, the thread is expected to end on its own, without any stop call.
        QVERIFY(c.parser->wait(20000));
        QVERIFY(c.parser->is_stopped());
        QCOMPARE(c.parser->get_text_overlay(), QString("failed to open decoder"));
    }

    // Every wait ends on stop: a stalled server, a full download queue, an unacknowledged marker.
    void stopEndsEveryWait_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("stalled server") << "stall";
        QTest::newRow("full download queue") << "backpressure";
        QTest::newRow("replay marker not acknowledged") << "replay";
    }
    void stopEndsEveryWait()
    {
        // Each row leaves the client blocked in a different wait. Then a stop must end the thread
        // within 1.5 s.
        QFETCH(QString, situation);
        StreamServer::Options o;
        o.intervalMs = 5;
        if (situation == "stall")
            o.stallAfterParts = 3;
        StreamServer server(StreamServer::loop(clip_frames(10), situation == "replay"), o);
        Client c(server.port(), "/live", situation == "replay");
        if (situation == "backpressure") {
            c.parser->set_download_mode(true);
            c.parser->set_max_queue_size(4);
        } else {
            c.parser->set_buffered_display(true);
        }
        c.parser->start();
        // Each row waits for a different queue count. The replay row waits for 11: 10 frames plus
        // one marker that is never acknowledged. The stall row waits for the 3 parts sent before
        // the server stalls. The back-pressure row waits for 4, the maximum queue size.
        const int expected = situation == "replay" ? 11 : situation == "stall" ? 3 : 4;
        QVERIFY(waitUntil([&] { return c.queue.size() >= size_t(expected); }, 20000));
        if (situation == "backpressure") {
            // The queue stays at its limit while the consumer takes nothing.
            QVERIFY(!waitUntil([&] { return c.queue.size() > 4; }, 500));
        }
        QElapsedTimer t;
        t.start();
        c.parser->threadStop(false);
        QVERIFY(c.parser->wait(5000));
        // Measures only the time from the stop call until the thread has ended.
        QVERIFY2(t.elapsed() < 1500, qPrintable(QString::number(t.elapsed())));
        qDeleteAll(c.take_all());
    }

    // A pause must end the thread and report "disconnected". Starting again must begin at id 1
    // rather than continuing the numbering, even though reconnect is on.
    void pauseGoesIdleAndStartsOver()
    {
        StreamServer server(StreamServer::loop(clip_frames(10), false), {StreamServer::Options().head, 5, -1});
        Client c(server.port(), "/live", true);
        c.parser->set_buffered_display(true);
        QSignalSpy status(c.parser.get(), &ZRStreamParser::send_status_message);
        c.parser->start();
        QVERIFY(waitUntil([&] { return c.queue.size() >= 5; }, 20000));
        c.parser->threadPause();
        QVERIFY(c.parser->wait(5000));
        QCOMPARE(status.last().value(0).toString(), QString("disconnected"));
        qDeleteAll(c.take_all());
        c.parser->start();
        QVERIFY(waitUntil([&] { return c.queue.size() >= 1; }, 20000));
        DecodedFrame* first = c.queue.take();
        QCOMPARE(first->get_frameid(), 1);
        delete first;
    }

    // destroy() on a running client must emit can_delete within 5 s, and the thread must then end.
    // Only after both may the object be deleted.
    void destroyWhileFramesFlow()
    {
        StreamServer server(StreamServer::loop(clip_frames(), false), {StreamServer::Options().head, 1, -1});
        DecodedFrameQueue queue;
        auto* parser = new ZRStreamParser("http", "127.0.0.1", QString::number(server.port()), "", "/live", false, "h264", true, nullptr);
        parser->set_frame_queue(&queue);
        parser->set_buffered_display(true);
        QSignalSpy canDelete(parser, &ZRStreamParser::can_delete);
        parser->start();
        QVERIFY(waitUntil([&] { return queue.size() >= 3; }, 20000));
        parser->destroy();
        QVERIFY(waitForSignals(canDelete, 1, 5000));
        QVERIFY(parser->wait(5000));
        delete parser;
        // The queue is cleared only after the parser is gone, so nothing can add to it afterwards.
        queue.clear();

        // A client that never ran can be deleted at once.
        ZRStreamParser idle("http", "127.0.0.1", "1", "", "/live", false, "h264", false, nullptr);
        QSignalSpy idleDelete(&idle, &ZRStreamParser::can_delete);
        idle.destroy();
        // For a client that never started, can_delete must already have been emitted when
        // destroy() returns.
        QCOMPARE(idleDelete.count(), 1);
    }
};

ZR_TEST_MAIN_CORE(TestStreamParser)
#include "tst_stream_parser.moc"
