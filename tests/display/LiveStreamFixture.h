#pragma once

#include "display/Canvas.h"
#include "tests/media/EncodedClip.h"
#include "tests/support/StreamServer.h"
#include "tests/support/Wait.h"

#include <QDateTime>
#include <QSignalSpy>

// A live display against the loopback stream server, and the clip its parts carry: 50 small
// H.264 frames, served in a loop with times of their own.
namespace livefixture {

constexpr int kClipFrames = 50;

inline const QList<zrtest::StreamFrame>& clip()
{
    static const QList<zrtest::StreamFrame> frames = [] {
        QList<zrtest::StreamFrame> out;
        const QList<zrtest::EncodedPacket> packets = zrtest::encodeClip("libx264", 160, 120, kClipFrames, 25);
        for (const zrtest::EncodedPacket& p : packets)
            out.append({p.data, QByteArray(), "h264", p.key});
        return out;
    }();
    return frames;
}

// Time of part `index` of a connection; each connection starts ten minutes after the one before.
inline QByteArray stamp(int connection, int index)
{
    return QDateTime(QDate(2024, 5, 2), QTime(10, 15, 0))
        .addSecs(600 * connection)
        .addMSecs(40 * index)
        .toString("yyyyMMddHHmmsszzz")
        .toLatin1();
}

// Clip frame index % 50 as part `index` of the connection, with its own time.
inline QByteArray clipPart(int connection, int index, const QByteArray& extra = QByteArray())
{
    zrtest::StreamFrame f = clip()[index % kClipFrames];
    f.timestamp = stamp(connection, index);
    return zrtest::StreamServer::part(f, " 25.00", extra);
}

// A shown display with a stream path of its own.
struct LiveCanvas
{
    Canvas* canvas = new Canvas;
    QSignalSpy status{canvas, &Canvas::send_status_message}; // from before the stream starts

    LiveCanvas(quint16 port, int bufferMs, const QString& codec = "h264", const QString& path = "/live?id=cam7&fps=25")
    {
        canvas->set_stream("http", "127.0.0.1", QString::number(port), "", path, codec, "");
        canvas->set_buffer_ms(bufferMs);
        canvas->set_overlay_enabled(true);
        canvas->resize(320, 240);
        canvas->show();
    }
    ~LiveCanvas() { delete canvas; }
    LiveCanvas(const LiveCanvas&) = delete;
    LiveCanvas& operator=(const LiveCanvas&) = delete;

    bool framesFlow(int beyondId, int timeoutMs = 20000) const
    {
        return zrtest::waitUntil([&] { return canvas->get_last_frame_id() > beyondId; }, timeoutMs);
    }
};

} // namespace livefixture
