/*
 * Reads a recording's seek table into SeekLine records and decodes one stream's packets with
 * libavcodec, converting each picture to a 32-bit QImage through libswscale. Packets are cut from
 * the data file by adding up the seek-line sizes in order, so the table must list every packet of
 * every stream in file order. Each packet's pts is set to its seek-line index, which maps decoded
 * pictures back to their lines.
 */
#pragma once

// Decodes the frames of a generated recording with libavcodec, straight from its seek table,
// for the generator's own tests.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QList>
#include <QString>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace zrtoolstest {

struct SeekLine
{
    QString stamp;
    QString stream;
    QString codec;
    QString resolution;
    bool key = false;
    qint64 size = 0;
};

// Each non-empty line is split on ':'. Six or more fields read as
// stamp:stream:codec:resolution:key:size; fewer read as stamp:stream:codec:size. Missing fields
// come out empty or 0, and an unreadable file gives an empty list.
inline QList<SeekLine> readSeek(const QString& path)
{
    QList<SeekLine> lines;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QByteArray l = raw.trimmed();
        if (l.isEmpty())
            continue;
        const QList<QByteArray> p = l.split(':');
        SeekLine s;
        s.stamp = QString::fromLatin1(p.value(0));
        s.stream = QString::fromLatin1(p.value(1));
        if (p.size() >= 6) {
            s.codec = QString::fromLatin1(p.value(2));
            s.resolution = QString::fromLatin1(p.value(3));
            s.key = p.value(4) == "1";
            s.size = p.value(5).toLongLong();
        } else {
            s.codec = QString::fromLatin1(p.value(2));
            s.size = p.value(3).toLongLong();
        }
        lines << s;
    }
    return lines;
}

// Decodes the packets of one stream in order; returns the pictures as 32-bit images, in the
// order the codec gives them, and in *fromLines (when given) the seek line each came from.
inline QList<QImage> decodeStream(const QString& dataPath, const QString& seekPath, const QString& stream,
                                  int maxFrames = 1000000, QList<int>* fromLines = nullptr)
{
    QList<QImage> images;
    QFile f(dataPath);
    if (!f.open(QIODevice::ReadOnly))
        return images;
    const QByteArray data = f.readAll();
    const QList<SeekLine> lines = readSeek(seekPath);
    if (lines.isEmpty())
        return images;
    // The codec is taken from the first line only: a name with "265" selects HEVC, one with "jpeg"
    // selects MJPEG, anything else H.264.
    AVCodecID id = AV_CODEC_ID_H264;
    if (lines.first().codec.contains(QLatin1String("265")))
        id = AV_CODEC_ID_HEVC;
    else if (lines.first().codec.contains(QLatin1String("jpeg")))
        id = AV_CODEC_ID_MJPEG;
    const AVCodec* codec = avcodec_find_decoder(id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* pkt = av_packet_alloc();
    ctx->thread_count = 1;
    avcodec_open2(ctx, codec, nullptr);
    // Takes every picture the decoder has ready, not just one.
    auto receive = [&]() {
        while (avcodec_receive_frame(ctx, frame) == 0) {
            QImage img(frame->width, frame->height, QImage::Format_RGB32);
            // A new scale context for each picture follows any change of size or pixel format
            // between pictures.
            SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), frame->width,
                                             frame->height, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            uint8_t* dst[1] = {img.bits()};
            int dstStride[1] = {int(img.bytesPerLine())};
            sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
            sws_freeContext(sws);
            images << img;
            if (fromLines)
                *fromLines << int(frame->pts);
            av_frame_unref(frame);
        }
    };
    qint64 offset = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const SeekLine& l = lines[i];
        // Checked once per seek line, so the pictures from the last packet and from the final
        // flush can take the count past maxFrames.
        if (images.size() >= maxFrames)
            break;
        // Packets of other streams, and ones that would run past the end of the data, are not
        // decoded, but the offset still advances. With sizes 100 for stream A then 50 for B, B's
        // packet starts at byte 100.
        if (l.stream == stream && offset + l.size <= data.size()) {
            av_new_packet(pkt, int(l.size));
            memcpy(pkt->data, data.constData() + offset, size_t(l.size));
            // The codec gives the picture the packet's pts: the line it came from.
            pkt->pts = i;
            if (avcodec_send_packet(ctx, pkt) == 0)
                receive();
            av_packet_unref(pkt);
        }
        offset += l.size;
    }
    // A null packet puts the decoder in draining mode, so it hands out the pictures it was still
    // holding.
    avcodec_send_packet(ctx, nullptr);
    receive();
    av_packet_free(&pkt);
    av_frame_free(&frame);
    avcodec_free_context(&ctx);
    return images;
}

} // namespace zrtoolstest
