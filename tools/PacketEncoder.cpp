/*
 * Wraps a libavcodec video encoder for H.264, H.265 or MJPEG and gathers the packets it produces
 * in memory. open must succeed first: it sets up the encoder context, passing x264 or x265
 * parameter strings, and allocates one reusable frame. After that, each encode call sends that
 * frame with a timestamp, and drain moves every packet the encoder has ready into m_packets. flush
 * ends the stream and collects what is left. The settings hold key frames to a fixed spacing,
 * repeat parameter sets at each key frame and give every encoder a single thread.
 */
#include "tools/PacketEncoder.h"

#include <algorithm>
#include <climits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

namespace {

// Turns a negative libav return code into its message text, for the error strings below.
QString avError(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return QString::fromUtf8(buf);
}

} // namespace

// Labels each codec with a "frame/..." text. The empty result after the switch is reached only for
// a value outside the three enumerators.
QString PacketEncoder::codecText(Codec codec)
{
    switch (codec) {
    case Codec::H264: return QStringLiteral("frame/h264");
    case Codec::H265: return QStringLiteral("frame/h265");
    case Codec::Mjpeg: return QStringLiteral("frame/jpeg");
    }
    return {};
}

QString PacketEncoder::codecName(Codec codec)
{
    switch (codec) {
    case Codec::H264: return QStringLiteral("h264");
    case Codec::H265: return QStringLiteral("h265");
    case Codec::Mjpeg: return QStringLiteral("mjpeg");
    }
    return {};
}

// Accepts exactly the names codecName returns, compared case-sensitively. On no match *codec is
// left unchanged and false is returned.
bool PacketEncoder::parseCodec(const QString& name, Codec* codec)
{
    for (Codec c : {Codec::H264, Codec::H265, Codec::Mjpeg})
        if (codecName(c) == name) {
            *codec = c;
            return true;
        }
    return false;
}

QStringList PacketEncoder::presets()
{
    return {QStringLiteral("ultrafast"), QStringLiteral("superfast"), QStringLiteral("veryfast"),
            QStringLiteral("faster"),    QStringLiteral("fast"),      QStringLiteral("medium"),
            QStringLiteral("slow"),      QStringLiteral("slower"),    QStringLiteral("veryslow")};
}

// The result starts with a colon because open appends it to the end of its parameter strings.
// H.265 gets open-gop=0 from its own string instead.
QString PacketEncoder::bPattern(Codec codec) const
{
    // A fixed pattern of B-frames, none of them a reference, in closed groups; nothing added
    // without B-frames, so those streams stay as they were.
    if (m_bframes <= 0)
        return {};
    return codec == Codec::H264 ? QStringLiteral(":b-adapt=0:b-pyramid=none:open-gop=0")
                                : QStringLiteral(":b-adapt=0:b-pyramid=0");
}

// Returns false with *error set at the first step that fails: no encoder, no memory, rejected
// options or no frame buffer.
bool PacketEncoder::open(Codec codec, int width, int height, int fps, int gop, QString* error)
{
    const AVCodec* enc = nullptr;
    switch (codec) {
    case Codec::H264: enc = avcodec_find_encoder(AV_CODEC_ID_H264); break;
    case Codec::H265: enc = avcodec_find_encoder(AV_CODEC_ID_HEVC); break;
    case Codec::Mjpeg: enc = avcodec_find_encoder(AV_CODEC_ID_MJPEG); break;
    }
    if (!enc) {
        *error = QStringLiteral("no encoder for %1").arg(codecName(codec));
        return false;
    }
    m_ctx.reset(avcodec_alloc_context3(enc));
    m_frame = ff::make_frame();
    m_pkt = ff::make_packet();
    if (!m_ctx || !m_frame || !m_pkt) {
        *error = QStringLiteral("out of memory");
        return false;
    }
    // A gop of 0 or less means a key frame only at the very start, since 1000000 frames last more
    // than 11 hours at 25 fps.
    const int interval = gop > 0 ? gop : 1000000;
    m_ctx->width = width;
    m_ctx->height = height;
    m_ctx->time_base = AVRational{1, fps};
    m_ctx->framerate = AVRational{fps, 1};
    m_ctx->gop_size = interval;
    // MJPEG pictures each stand alone, so B-frames are requested only of H.264 and H.265.
    m_ctx->max_b_frames = codec == Codec::Mjpeg ? 0 : m_bframes;
    // One thread per encoder: files are encoded in parallel instead, and the output stays
    // the same from run to run.
    m_ctx->thread_count = 1;
    AVDictionary* opts = nullptr;
    if (codec == Codec::Mjpeg) {
        m_ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
        // QSCALE with global_quality FF_QP2LAMBDA * 6 holds every MJPEG picture at quantizer 6
        // instead of aiming at a bit rate. Full-range YUVJ420P with the JPEG colour range matches
        // how JPEG stores samples.
        m_ctx->flags |= AV_CODEC_FLAG_QSCALE;
        m_ctx->global_quality = FF_QP2LAMBDA * 6;
        m_ctx->color_range = AVCOL_RANGE_JPEG;
    } else if (codec == Codec::H264) {
        m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        // Equal keyint and min-keyint with scenecut=0 put key frames exactly every interval
        // frames: gop 25 gives key frames at frames 0, 25, 50 and so on. repeat-headers=1 puts the
        // parameter sets before each key frame, so each group decodes on its own.
        m_ctx->keyint_min = interval;
        av_dict_set(&opts, "preset", m_preset.toLatin1().constData(), 0);
        if (m_kbps <= 0)
            av_dict_set(&opts, "crf", "26", 0);
        const QByteArray params = QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0:bframes=%2:repeat-headers=1:"
                                                 "rc-lookahead=%2:sync-lookahead=0%3")
                                      .arg(interval)
                                      .arg(m_bframes)
                                      .arg(bPattern(codec))
                                      .toLatin1();
        av_dict_set(&opts, "x264-params", params.constData(), 0);
    } else {
        m_ctx->pix_fmt = AV_PIX_FMT_YUV420P;
        m_ctx->keyint_min = interval;
        av_dict_set(&opts, "preset", m_preset.toLatin1().constData(), 0);
        if (m_kbps <= 0)
            av_dict_set(&opts, "crf", "30", 0);
        // x265 codes wavefronts only with a thread pool; one thread keeps it to one processor.
        const QString threads = m_wpp ? QStringLiteral("pools=1:wpp=1") : QStringLiteral("pools=none");
        const QByteArray params = QStringLiteral("keyint=%1:min-keyint=%1:scenecut=0:bframes=%3:open-gop=0:repeat-headers=1:"
                                                 "%2:frame-threads=1:rc-lookahead=%4:log-level=error%5")
                                      .arg(interval)
                                      .arg(threads)
                                      .arg(m_bframes)
                                      .arg(m_bframes > 0 ? m_bframes + 1 : 0) // x265 looks past the B-frames
                                      .arg(bPattern(codec))
                                      .toLatin1();
        av_dict_set(&opts, "x265-params", params.constData(), 0);
    }
    // Example: 6000 kbit/s gives bit_rate and rc_max_rate 6000000 and a buffer of 6000000 bits,
    // one second's worth. The buffer is clamped to INT_MAX because rc_buffer_size is an int.
    if (codec != Codec::Mjpeg && m_kbps > 0) {
        // As a camera sends: the bit rate held over a one-second buffer.
        m_ctx->bit_rate = qint64(m_kbps) * 1000;
        m_ctx->rc_max_rate = m_ctx->bit_rate;
        m_ctx->rc_buffer_size = int(std::min<qint64>(m_ctx->bit_rate, INT_MAX));
    }
    const int rc = avcodec_open2(m_ctx.get(), enc, &opts);
    // avcodec_open2 leaves in opts only the options the encoder did not use; they are discarded
    // here with the dictionary.
    av_dict_free(&opts);
    if (rc < 0) {
        *error = QStringLiteral("cannot open %1 encoder: %2").arg(codecName(codec), avError(rc));
        return false;
    }
    // The frame is allocated only after opening, with the pixel format the branch above chose, so
    // its planes match what the encoder expects.
    m_frame->format = m_ctx->pix_fmt;
    m_frame->width = width;
    m_frame->height = height;
    const int fr = av_frame_get_buffer(m_frame.get(), 0);
    if (fr < 0) {
        *error = QStringLiteral("cannot allocate a frame: %1").arg(avError(fr));
        return false;
    }
    return true;
}

// Sends the shared frame with this pts, then collects whatever packets are ready. With B-frames
// the encoder holds pictures back, so a call may add no packet at all.
bool PacketEncoder::encode(long long pts, QString* error)
{
    m_frame->pts = pts;
    const int rc = avcodec_send_frame(m_ctx.get(), m_frame.get());
    if (rc < 0) {
        *error = QStringLiteral("encoding failed: %1").arg(avError(rc));
        return false;
    }
    if (!drain(error))
        return false;
    // The encoder may still hold a reference to the frame's buffers.
    const int wr = av_frame_make_writable(m_frame.get());
    if (wr < 0) {
        *error = QStringLiteral("cannot reuse the frame: %1").arg(avError(wr));
        return false;
    }
    return true;
}

bool PacketEncoder::flush(QString* error)
{
    // A null frame starts draining. AVERROR_EOF here means the encoder was already flushed, which
    // is not treated as an error, and drain then takes each remaining packet until AVERROR_EOF.
    const int rc = avcodec_send_frame(m_ctx.get(), nullptr);
    if (rc < 0 && rc != AVERROR_EOF) {
        *error = QStringLiteral("flushing failed: %1").arg(avError(rc));
        return false;
    }
    return drain(error);
}

// Loops until the encoder wants more input (EAGAIN) or has nothing left (EOF). Each packet is
// copied into m_packets in the order it comes out, which with B-frames is decode order, so pts
// values can step back.
bool PacketEncoder::drain(QString* error)
{
    for (;;) {
        const int rc = avcodec_receive_packet(m_ctx.get(), m_pkt.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            return true;
        if (rc < 0) {
            *error = QStringLiteral("encoding failed: %1").arg(avError(rc));
            return false;
        }
        Packet p;
        p.data = QByteArray(reinterpret_cast<const char*>(m_pkt->data), m_pkt->size);
        p.key = (m_pkt->flags & AV_PKT_FLAG_KEY) != 0;
        p.pts = m_pkt->pts;
        m_packets.push_back(std::move(p));
        // Releases the packet's data so m_pkt can be filled again by the next receive call.
        av_packet_unref(m_pkt.get());
    }
}
