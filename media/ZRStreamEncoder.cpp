/*
 * Turns decoded camera pictures into an encoded video. open_codec picks a row of the codec table,
 * allocates the container from the path's extension (falling back to the row's format name) and
 * opens the encoder, and create_output then opens the file, writes the header and prepares the
 * frames and converters. Each picture goes through take_picture, which passes it by reference,
 * converts it, or copies it and burns the band into it, and then through send_picture, which
 * stamps a counting pts and drains packets into the container or, in raw mode, into a data file
 * and seek lines. end_encoding flushes the encoder, writes the trailer and closes the file, while
 * abandon_output deletes a file whose initialisation failed. Converters are cached per source size
 * and format, so a camera that changes resolution reuses them.
 */
#include "media/ZRStreamEncoder.h"

#include "app/Log.h"
#include "media/ZRSeekTable.h"

#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace {

// Prefix of every log line this file writes, placed after the level tag.
const QString kLog = QStringLiteral("ZRStream Encoder :: ");

// One row per encoder name open_codec accepts: the codec id, the pixel format the encoder is
// given, whether crf is set, and whether the quantiser limits are set.
struct CodecRow
{
    const char* name;
    AVCodecID id;
    AVPixelFormat pix_fmt;
    bool crf;
    bool quantisers;
    const char* format_name; // container tried when the path's extension names none
    const char* seek_text;   // codec text of the raw mode's seek lines
};

// Searched in order by exact name. The "raw" row has no container fallback, so its output format
// must come from the path's extension, and its seek text is empty.
const CodecRow kCodecs[] = {
    {"libx264", AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, true, false, "h264", "frame/h264"},
    {"hevc", AV_CODEC_ID_HEVC, AV_PIX_FMT_YUV420P, true, false, "hevc", "frame/h265"},
    {"av1", AV_CODEC_ID_AV1, AV_PIX_FMT_YUV420P, false, false, "av1", "frame/av1"},
    {"vp9", AV_CODEC_ID_VP9, AV_PIX_FMT_YUV420P, true, true, "vp9", "frame/vp9"},
    {"mjpeg", AV_CODEC_ID_MJPEG, AV_PIX_FMT_YUVJ420P, false, true, "mjpeg", "frame/jpeg"},
    {"mpeg4", AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, false, true, "m4v", "frame/mpeg4"},
    {"raw", AV_CODEC_ID_RAWVIDEO, AV_PIX_FMT_YUV420P, false, true, nullptr, ""},
};

// Exact, case-sensitive match against the table. Null for any unlisted name, which open_codec
// reports as a failure and raw_codec_text turns into an empty text.
const CodecRow* row_for(const QString& name)
{
    for (const CodecRow& r : kCodecs)
        if (name == QLatin1String(r.name))
            return &r;
    return nullptr;
}

quint64 converter_key(int w, int h, int fmt)
{
    // Packs three ints into one cache key by shifts and XOR, with fmt + 1 so that format 0 still
    // adds a bit. Example: w=640, h=480, fmt=0 gives (640<<40) ^ (480<<16) ^ 1. strip_converter
    // passes rows, fmt and dst_fmt in these three places.
    return (quint64(quint32(w)) << 40) ^ (quint64(quint32(h)) << 16) ^ quint64(quint32(fmt + 1));
}

// "yyyyMMddHHmmsszzz" as "yyyy-MM-dd HH:mm:ss:zzz", read as a wall-clock text (no time zone:
// a stamp inside a daylight-saving gap is written as it stands).
QString band_time(const QString& s)
{
    // Only a stamp that parses fully is reformatted; anything else yields empty, and paint_band
    // then shows the text as it came.
    if (!ZRSeekTable::parse_stamp(s))
        return QString();
    // Fixed slices: 4 digits, five pairs, then the last 3 digits, with a colon (not a dot) before
    // the milliseconds.
    return s.mid(0, 4) + QLatin1Char('-') + s.mid(4, 2) + QLatin1Char('-') + s.mid(6, 2) + QLatin1Char(' ') + s.mid(8, 2)
         + QLatin1Char(':') + s.mid(10, 2) + QLatin1Char(':') + s.mid(12, 2) + QLatin1Char(':') + s.mid(14, 3);
}

} // namespace

// No parent object: the owner deletes it.
ZRStreamEncoder::ZRStreamEncoder()
    : QObject(nullptr)
{
}

ZRStreamEncoder::~ZRStreamEncoder()
{
    // The file is closed before its context goes with the other holders.
    close_output();
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("destruct"));
}

void ZRStreamEncoder::close_output()
{
    // Nothing to close unless create_output opened the file. A second call is a no-op, which the
    // destructor relies on after end_encoding.
    if (!format_context || !output_open)
        return;
    // Formats flagged AVFMT_NOFILE have no pb of their own to close.
    if (!(format_context->oformat->flags & AVFMT_NOFILE)) {
        // A failed close can lose buffered bytes, so it marks the file as incomplete for
        // end_encoding's result.
        if (avio_closep(&format_context->pb) < 0)
            write_error = true;
    }
    output_open = false;
}

bool ZRStreamEncoder::init_encoder(QString path, QString codec, int rate, int fps_in, int w, int h, bool with_overlay,
                                   QString overlay_size, int src_pix_fmt)
{
    // Short-circuit: create_output runs only when the codec opened, so a failed open never creates
    // a file.
    return open_codec(std::move(path), std::move(codec), rate, fps_in, w, h, with_overlay, std::move(overlay_size),
                      src_pix_fmt)
        && create_output();
}

bool ZRStreamEncoder::open_codec(QString path, QString codec, int /*rate*/, int fps_in, int w, int h, bool with_overlay,
                                 QString overlay_size, int src_pix_fmt)
{
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("init encoder :: video codec ") + codec);
    // Kept in local 8-bit encoding for the FFmpeg calls, the error logs and the removal in
    // abandon_output.
    output_path = path.toLocal8Bit();
    codec_name = codec;
    overlay = with_overlay;

    const CodecRow* row = row_for(codec);
    if (!row) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("init encoder :: Failed to set video codec ") + codec);
        return false;
    }
    // An unknown size text leaves font_size at -1, and the band then uses the default font's size.
    if (overlay_size == QLatin1String("small"))
        font_size = 12;
    else if (overlay_size == QLatin1String("normal"))
        font_size = 16;
    else if (overlay_size == QLatin1String("large"))
        font_size = 20;
    else if (overlay_size == QLatin1String("extralarge"))
        font_size = 26;
    width = w;
    height = h;
    fps = fps_in;
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("init encoder :: fps ") + QString::number(fps));
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("init encoder :: codec size ") + QString::number(width)
              + QStringLiteral("x") + QString::number(height));
    // Checked before any allocation, so a bad size or rate leaves no context behind.
    if (fps <= 0 || width <= 0 || height <= 0) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("init encoder :: invalid size or frame rate"));
        return false;
    }

    AVFormatContext* allocated = nullptr;
    // First guess comes from the path's extension. The row's format name is tried only when that
    // fails; for the raw row there is none, so the allocation fails.
    avformat_alloc_output_context2(&allocated, nullptr, nullptr, output_path.constData());
    if (!allocated && row->format_name)
        avformat_alloc_output_context2(&allocated, nullptr, row->format_name, output_path.constData());
    // The holder takes ownership here, so every early return below frees the context.
    format_context.reset(allocated);
    if (!format_context) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("init encoder :: Output format allocation error"));
        emit error(-8);
        return false;
    }

    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("init encoder :: Add video stream"));
    encoder = avcodec_find_encoder(row->id);
    if (!encoder) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("init encoder :: Could not find encoder"));
        emit error(-6);
        return false;
    }
    stream = avformat_new_stream(format_context.get(), nullptr);
    if (!stream) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("add video stream :: Could not allocate stream"));
        return false;
    }
    // The single stream gets id 0, equal to its index.
    stream->id = int(format_context->nb_streams) - 1;
    codec_context.reset(avcodec_alloc_context3(encoder));
    if (!codec_context) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("add video stream :: Could not alloc an encoding context"));
        return false;
    }

    // A time base of 1/fps makes one pts tick one picture. gop_size = fps asks for a key frame per
    // second of output, e.g. every 25th picture at 25 fps.
    codec_context->time_base = AVRational{1, fps};
    codec_context->framerate = AVRational{fps, 1};
    codec_context->gop_size = fps;
    codec_context->codec_type = AVMEDIA_TYPE_VIDEO;
    codec_context->width = width;
    codec_context->height = height;
    codec_context->codec_id = row->id;
    codec_context->pix_fmt = row->pix_fmt;
    // An export is a wait for the operator: let the encoder use the machine's cores.
    codec_context->thread_count = 0;
    // Quantiser range 2 to 31 and no rate limits, only for the rows marked for it.
    if (row->quantisers) {
        codec_context->qmin = 2;
        codec_context->qmax = 31;
        codec_context->max_qdiff = 1;
        codec_context->rc_max_rate = 0;
        codec_context->rc_min_rate = 0;
    }
    // crf goes through the encoder's private options, so it is set only when the encoder has them.
    if (row->crf && codec_context->priv_data)
        av_opt_set(codec_context->priv_data, "crf", "10", 0);
    if (row->id == AV_CODEC_ID_H264 || row->id == AV_CODEC_ID_HEVC || row->id == AV_CODEC_ID_AV1)
        write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("init encoder :: init codec context for ") + codec);
    // MP4 and Matroska keep the parameter sets in the container, not in the stream.
    if (format_context->oformat->flags & AVFMT_GLOBALHEADER)
        codec_context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;

    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("init encoder :: Find for encoder ") + codec);
    // Opening is the step that can take seconds for a large picture. It comes before the
    // parameters are copied, so extradata made for a global header reaches the stream.
    if (avcodec_open2(codec_context.get(), encoder, nullptr) < 0) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("init encoder :: Could not open encoder "));
        emit error(-6);
        return false;
    }
    if (avcodec_parameters_from_context(stream->codecpar, codec_context.get()) < 0) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("init encoder :: fail to copy parameters "));
        return false;
    }
    // The muxer may change the stream's time base when it writes the header; write_packet rescales
    // to whatever it ends up as.
    stream->time_base = codec_context->time_base;
    stream->avg_frame_rate = AVRational{fps, 1};

    write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("init encoder :: dump format "));
    av_dump_format(format_context.get(), 0, output_path.constData(), 1);
    // Kept for create_output, which sets up the conversion only once the file exists.
    source_pix_fmt = src_pix_fmt;
    codec_ready = true;
    return true;
}

bool ZRStreamEncoder::create_output()
{
    // Runs once per encoder, after a successful open_codec. Any later call, or a call after
    // abandon_output or end_encoding, is refused.
    if (!codec_ready || output_open || header_written || ended)
        return false;
    const QString path = QString::fromLocal8Bit(output_path);
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("init encoder :: IO Open"));
    if (!(format_context->oformat->flags & AVFMT_NOFILE)) {
        if (avio_open(&format_context->pb, output_path.constData(), AVIO_FLAG_WRITE) < 0) {
            write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("Could not open ") + path);
            emit error(-9);
            return false;
        }
    }
    // Set before the header is written so that abandon_output closes the handle it opened.
    output_open = true;
    // Both the return code and pb's error are checked: a buffered write failure may show only in
    // pb->error.
    if (avformat_write_header(format_context.get(), nullptr) < 0 || (format_context->pb && format_context->pb->error < 0)) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("init encoder :: Could not write header ") + path);
        write_error = true;
        abandon_output();
        emit error(-9);
        return false;
    }
    header_written = true;
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("init encoder :: Initialisation DONE"));
    // Frames and the source converter are set up only after the header, so a conversion failure
    // costs the file made so far.
    if (setup_frames(source_pix_fmt))
        return true;
    // The header is out but no picture can be converted: a file with a header and nothing
    // else is no video, and goes.
    write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("init encoder :: cannot convert the pictures :: ") + path);
    abandon_output();
    return false;
}

void ZRStreamEncoder::abandon_output()
{
    // The file is closed before removal, and ended makes every later take_picture, send_picture
    // and end_encoding refuse.
    close_output();
    header_written = false;
    ended = true;
    const QFileInfo out(QString::fromLocal8Bit(output_path));
    // Only a regular file or a link is removed, never a directory that happens to sit at the path.
    if (out.isFile() || out.isSymLink())
        QFile::remove(out.filePath());
}

bool ZRStreamEncoder::setup_frames(int src_pix_fmt)
{
    // encoder_frame owns a buffer at the output size in the encoder's format; passed_frame only
    // ever holds references.
    encoder_frame = ff::make_frame();
    passed_frame = ff::make_frame();
    if (!encoder_frame || !passed_frame)
        return false;
    encoder_frame->format = codec_context->pix_fmt;
    encoder_frame->width = width;
    encoder_frame->height = height;
    if (av_frame_get_buffer(encoder_frame.get(), 0) < 0)
        return false;
    // Pictures in the encoder's own format need no converter; others must have one now.
    if (src_pix_fmt < 0 || src_pix_fmt == codec_context->pix_fmt)
        return true;
    // The converter is created and cached now, so an unconvertible format fails before any picture
    // is taken.
    return converter_for(converters, width, height, src_pix_fmt, codec_context->pix_fmt) != nullptr;
}

bool ZRStreamEncoder::setup_bgra()
{
    // Only pictures of another size, or an encoder format the band cannot be drawn in, take
    // this way: the whole-picture BGRA frame is made the first time one comes.
    if (bgra_frame)
        return true;
    ff::FramePtr f = ff::make_frame();
    if (!f)
        return false;
    f->format = AV_PIX_FMT_BGRA;
    f->width = width;
    f->height = height;
    if (av_frame_get_buffer(f.get(), 0) < 0)
        return false;
    // Same size on both sides: the BGRA frame always has the output size, and only its format
    // changes.
    from_bgra.reset(sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AVPixelFormat(codec_context->pix_fmt),
                                   SWS_SPLINE, nullptr, nullptr, nullptr));
    if (!from_bgra)
        return false;
    // bgra_frame is stored only after the converter exists, so a failed setup is attempted again
    // on the next picture.
    bgra_frame = std::move(f);
    return true;
}

// The key leaves out dst_fmt, so each cache serves one destination format: converters for the
// encoder's, to_bgra for BGRA. The destination size is always the encoder's, so other source sizes
// are scaled.
SwsContext* ZRStreamEncoder::converter_for(ConverterCache& cache, int w, int h, int fmt, int dst_fmt)
{
    // An empty size or an unknown format yields null, and the caller fails that picture.
    if (w <= 0 || h <= 0 || fmt < 0)
        return nullptr;
    const quint64 key = converter_key(w, h, fmt);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    // Whole pictures are converted on slice threads (one per core), as the encoders work.
    ff::SwsContextPtr held(sws_alloc_context());
    SwsContext* c = held.get();
    if (!c)
        return nullptr;
    av_opt_set_int(c, "srcw", w, 0);
    av_opt_set_int(c, "srch", h, 0);
    av_opt_set_int(c, "src_format", fmt, 0);
    av_opt_set_int(c, "dstw", width, 0);
    av_opt_set_int(c, "dsth", height, 0);
    av_opt_set_int(c, "dst_format", dst_fmt, 0);
    av_opt_set_int(c, "sws_flags", SWS_SPLINE, 0);
    av_opt_set_int(c, "threads", 0, 0);
    // On failure the holder frees the context and nothing is cached, so the next picture tries
    // again.
    if (sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    cache.emplace(key, std::move(held));
    return c;
}

SwsContext* ZRStreamEncoder::strip_converter(ConverterCache& cache, int rows, int fmt, int dst_fmt)
{
    // Width is the encoder's on both sides and the rows are unchanged, so there is no scaling.
    // Both directions share one cache and are told apart by their format pair.
    const quint64 key = converter_key(rows, fmt, dst_fmt);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second.get();
    SwsContext* c = sws_getContext(width, rows, AVPixelFormat(fmt), width, rows, AVPixelFormat(dst_fmt), SWS_SPLINE,
                                   nullptr, nullptr, nullptr);
    // A failed creation is not cached and is attempted again next time.
    if (c)
        cache.emplace(key, ff::SwsContextPtr(c));
    return c;
}

int ZRStreamEncoder::band_height()
{
    // Computed once from the font's metrics. paint_band later sets band_rows by the same formula
    // from the painter's font. Example: a line height of 19 gives trunc(28.5) = 28 rows.
    if (band_rows < 0) {
        QFont font;
        if (font_size > 0)
            font.setPointSize(font_size);
        band_rows = int(1.5 * QFontMetrics(font).height());
    }
    return band_rows;
}

void ZRStreamEncoder::draw_overlay(const QString& timestamp, const QString& overlay_text)
{
    // The image wraps bgra_frame's buffer without copying, so the painting lands in the frame
    // itself.
    QImage image(bgra_frame->data[0], width, height, bgra_frame->linesize[0], QImage::Format_RGB32);
    if (image.isNull())
        return;
    paint_band(image, timestamp, overlay_text);
}

void ZRStreamEncoder::paint_band(QImage& image, const QString& timestamp, const QString& overlay_text)
{
    QPainter painter(&image);
    QFont font = painter.font();
    if (font_size > 0)
        font.setPointSize(font_size);
    painter.setFont(font);
    const int h = QFontMetrics(font).height();
    // The band is trunc(1.5 line heights) tall across the full width, and the text is offset a
    // quarter line down.
    band_rows = int(1.5 * h);
    painter.fillRect(QRect(0, 0, width, int(1.5 * h)), Qt::black);
    QString text = band_time(timestamp);
    // A stamp that does not parse is shown as it came.
    if (text.isEmpty())
        text = timestamp;
    // The overlay text, such as a camera name, comes first, joined by " | ".
    if (!overlay_text.isEmpty())
        text = overlay_text + QStringLiteral(" | ") + text;
    painter.setPen(Qt::white);
    painter.drawText(QRect(2, h / 4, width, h), Qt::AlignTop | Qt::AlignLeft, text);
    painter.end();
}

bool ZRStreamEncoder::draw_band_in_place(const QString& timestamp, const QString& overlay_text)
{
    const int fmt = codec_context->pix_fmt;
    // Only the two planar 4:2:0 formats are written directly. For any other format take_picture
    // goes through a BGRA strip.
    if (fmt != AV_PIX_FMT_YUV420P && fmt != AV_PIX_FMT_YUVJ420P)
        return false;
    const int rows = band_height();
    // The strip is reallocated only when the width or the band's height changes.
    if (band_strip.width() != width || band_strip.height() != rows)
        band_strip = QImage(width, rows, QImage::Format_RGB32);
    if (band_strip.isNull())
        return false;
    paint_band(band_strip, timestamp, overlay_text);
    // Clipped so a band taller than the picture writes no rows past its end.
    const int painted = std::min({band_rows, rows, height});
    // Grey only (white text on black): luma from the green channel, in the picture's range.
    const bool full = fmt == AV_PIX_FMT_YUVJ420P;
    // Maps green 0..255 into luma. Limited range: 0 → 16 and 255 → 16 + (55845 + 127) / 255 = 235;
    // full range is the identity.
    const int lo = full ? 0 : 16;
    const int span = full ? 255 : 219;
    uint8_t lut[256];
    for (int g = 0; g < 256; ++g)
        lut[g] = uint8_t(lo + (g * span + 127) / 255);
    for (int y = 0; y < painted; ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(band_strip.constScanLine(y));
        uint8_t* out = encoder_frame->data[0] + qsizetype(y) * encoder_frame->linesize[0];
        for (int x = 0; x < width; ++x)
            out[x] = lut[qGreen(in[x])];
    }
    // 4:2:0 chroma covers two luma rows and two columns each, rounded up: 27 painted rows need 14
    // chroma rows. 128 is neutral chroma, which leaves the band grey.
    const int chroma_rows = (painted + 1) / 2;
    const int chroma_width = (width + 1) / 2;
    for (int y = 0; y < chroma_rows; ++y) {
        std::memset(encoder_frame->data[1] + qsizetype(y) * encoder_frame->linesize[1], 128, size_t(chroma_width));
        std::memset(encoder_frame->data[2] + qsizetype(y) * encoder_frame->linesize[2], 128, size_t(chroma_width));
    }
    return true;
}

bool ZRStreamEncoder::encode_frame(AVFrame* frame, int /*w*/, int /*h*/, QString timestamp, QString overlay_text, int /*pts*/,
                                   FILE* data_file, FILE* seek_file, QDateTime* time)
{
    // w, h and pts are ignored; the size and format come from the frame itself.
    return take_picture(frame, timestamp, overlay_text) && send_picture(data_file, seek_file, time);
}

bool ZRStreamEncoder::take_picture(const AVFrame* frame, const QString& timestamp, const QString& overlay_text)
{
    // The previous preparation is cleared first, so a failure below leaves nothing for
    // send_picture to send.
    prepared = nullptr;
    av_frame_unref(passed_frame.get());
    if (!frame || !codec_context || !encoder_frame || !passed_frame || !header_written || ended)
        return false;
    // The picture's own size and format: a camera may have changed resolution.
    const int src_w = frame->width;
    const int src_h = frame->height;
    const int src_fmt = frame->format;
    // Only a picture matching the encoder's size and format exactly may go in untouched or be
    // copied without conversion.
    const bool same_picture = src_w == width && src_h == height && src_fmt == codec_context->pix_fmt;
    AVFrame* picture = encoder_frame.get();
    if (!overlay && same_picture) {
        // Already the encoder's size and format: the picture goes in as it is, by reference (the
        // encoders copy what they keep and never write into it), without its side data, which
        // some encoders would carry into the stream.
        if (av_frame_ref(passed_frame.get(), frame) < 0)
            return false;
        while (passed_frame->nb_side_data > 0)
            av_frame_remove_side_data(passed_frame.get(), passed_frame->side_data[0]->type);
        picture = passed_frame.get();
    } else if (av_frame_make_writable(encoder_frame.get()) < 0) {
        // The encoder may still hold the previous picture's buffer.
        return false;
    } else if (!overlay) {
        SwsContext* c = converter_for(converters, src_w, src_h, src_fmt, codec_context->pix_fmt);
        if (!c || sws_scale_frame(c, encoder_frame.get(), frame) < 0)
            return false;
    } else if (src_w == width && src_h == height && band_height() > 0 && band_height() + 1 < height) {
        // The band covers whole rows from the top: the picture is copied (or converted) to the
        // encoder's format and the band drawn over it there; the caller's picture is never
        // written into, as the decoder may still predict from it. For other formats than 4:2:0
        // only the band's rows (an even count, for the chroma rows) go through BGRA to be painted.
        if (same_picture) {
            if (av_frame_copy(encoder_frame.get(), frame) < 0)
                return false;
        } else {
            SwsContext* direct = converter_for(converters, src_w, src_h, src_fmt, codec_context->pix_fmt);
            if (!direct || sws_scale_frame(direct, encoder_frame.get(), frame) < 0)
                return false;
        }
        if (!draw_band_in_place(timestamp, overlay_text)) {
            if (!setup_bgra())
                return false;
            // Rounded up to an even count and capped at the height: a 27-row band converts 28
            // rows.
            const int rows = std::min(height, (band_height() + 1) & ~1);
            SwsContext* in = strip_converter(strip_converters, rows, src_fmt, AV_PIX_FMT_BGRA);
            SwsContext* out = strip_converter(strip_converters, rows, AV_PIX_FMT_BGRA, codec_context->pix_fmt);
            if (!in || !out)
                return false;
            // Only the top rows of the source go to BGRA; they are painted, then converted back
            // over the top rows of encoder_frame, which already holds the whole picture.
            sws_scale(in, frame->data, frame->linesize, 0, rows, bgra_frame->data, bgra_frame->linesize);
            draw_overlay(timestamp, overlay_text);
            sws_scale(out, bgra_frame->data, bgra_frame->linesize, 0, rows, encoder_frame->data, encoder_frame->linesize);
        }
    } else {
        // Overlay on a picture of another size: the whole picture is scaled into BGRA, painted,
        // and converted whole into the encoder's format.
        SwsContext* c = converter_for(to_bgra, src_w, src_h, src_fmt, AV_PIX_FMT_BGRA);
        if (!c || !setup_bgra() || sws_scale_frame(c, bgra_frame.get(), frame) < 0)
            return false;
        draw_overlay(timestamp, overlay_text);
        sws_scale(from_bgra.get(), bgra_frame->data, bgra_frame->linesize, 0, height, encoder_frame->data,
                  encoder_frame->linesize);
    }
    current_stamp = timestamp;
    // prepared points at passed_frame or encoder_frame, which is what picture_is_own tells the
    // caller.
    prepared = picture;
    return true;
}

bool ZRStreamEncoder::send_picture(FILE* data_file, FILE* seek_file, QDateTime* time)
{
    AVFrame* picture = prepared;
    prepared = nullptr;
    // A prepared picture is sent at most once; a second call without take_picture fails.
    if (!picture || ended)
        return false;
    // Presentation times count pictures from the first one, one tick of 1/fps each.
    picture->pts = next_pts;
    // NONE leaves the choice of frame type to the encoder rather than to any type the decoder set.
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    const int rc = avcodec_send_frame(codec_context.get(), picture);
    // The reference is dropped right after sending; the encoder keeps what it needs.
    av_frame_unref(passed_frame.get());
    // An encoder already draining counts as success but does not advance the pts.
    if (rc == AVERROR_EOF) {
        write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("send frame EOF."));
        return true;
    }
    if (rc < 0) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("Error sending a frame for encoding"));
        return false;
    }
    // The pts advances only for an accepted picture, so the output's times have no gaps.
    ++next_pts;
    return drain(data_file, seek_file, time);
}

bool ZRStreamEncoder::drain(FILE* data_file, FILE* seek_file, QDateTime* time)
{
    const ff::PacketPtr packet = ff::make_packet();
    if (!packet) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("Error on packet alloc"));
        return false;
    }
    // Raw mode requires all three targets. They are remembered so that end_encoding flushes the
    // last packets into the same files.
    const bool raw = data_file && seek_file && time;
    if (raw) {
        raw_data_file = data_file;
        raw_seek_file = seek_file;
        raw_time = time;
    }
    // Collects every packet ready now; the loop stops when the encoder needs more input or is
    // finished.
    while (avcodec_receive_packet(codec_context.get(), packet.get()) >= 0) {
        if (raw)
            write_raw_packet(packet.get(), data_file, seek_file, time);
        else
            write_packet(packet.get());
        av_packet_unref(packet.get());
    }
    // Reports whether any write so far has failed, not only a write during this drain.
    return !write_error;
}

bool ZRStreamEncoder::write_packet(AVPacket* packet)
{
    // A packet without a duration gets one tick, i.e. one picture.
    if (packet->duration <= 0)
        packet->duration = 1;
    av_packet_rescale_ts(packet, codec_context->time_base, stream->time_base);
    packet->stream_index = stream->index;
    if (av_write_frame(format_context.get(), packet) < 0 || (format_context->pb && format_context->pb->error < 0)) {
        // Only the first failure is logged; later packets just keep the flag.
        if (!write_error)
            write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("write packet failed :: ")
                      + QString::fromLocal8Bit(output_path));
        write_error = true;
        return false;
    }
    return true;
}

QString ZRStreamEncoder::raw_codec_text() const
{
    const CodecRow* row = row_for(codec_name);
    // The raw row, or an unknown name, yields an empty codec text.
    return row ? QString::fromLatin1(row->seek_text) : QString();
}

void ZRStreamEncoder::write_raw_packet(AVPacket* packet, FILE* data_file, FILE* seek_file, QDateTime* time)
{
    const long long pts = packet->pts == AV_NOPTS_VALUE ? 0 : packet->pts;
    // Seconds rounded to 6 significant digits through text: pts 1 at a 1/25 base gives 0.04.
    const double t = QString::number(pts * av_q2d(codec_context->time_base), 'g', 6).toDouble();
    // Time since the previous packet, 0 for the first, added to the running time.
    const double distance = first_raw_packet ? 0.0 : t - previous_packet_time;
    first_raw_packet = false;
    previous_packet_time = t;
    if (!running_time.isValid()) {
        // The running time starts at the first picture's own time stamp.
        qint64 ms = 0;
        if (ZRSeekTable::parse_stamp(current_stamp, &ms))
            running_time = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
        else
            running_time = QDateTime::fromMSecsSinceEpoch(0, Qt::UTC);
    }
    // Truncated to the millisecond; the epsilon keeps 0.04 s from reading as 39 ms.
    const qint64 whole = qint64(std::floor(distance));
    // Example: a distance of 1.5 s gives whole = 1 and millis = 500.
    const qint64 millis = qint64(std::floor((distance - double(whole)) * 1000.0 + 1e-6));
    running_time = running_time.addSecs(whole).addMSecs(millis);
    *time = running_time;
    // A short write marks the recording incomplete, but the seek line is still written.
    if (packet->size > 0 && fwrite(packet->data, 1, size_t(packet->size), data_file) != size_t(packet->size))
        write_error = true;
    // One line per packet: stamp:video1:codec text:WxH:key flag:size, e.g.
    // "…:video1:frame/h264:640x480:1:5120".
    const QByteArray line = (running_time.toString(QStringLiteral("yyyyMMddHHmmsszzz")) + QStringLiteral(":video1:")
                             + raw_codec_text() + QLatin1Char(':') + QString::number(codec_context->width)
                             + QLatin1Char('x') + QString::number(codec_context->height) + QLatin1Char(':')
                             + ((packet->flags & AV_PKT_FLAG_KEY) ? QLatin1Char('1') : QLatin1Char('0'))
                             + QLatin1Char(':') + QString::number(packet->size) + QLatin1Char('\n'))
                                .toUtf8();
    if (fwrite(line.constData(), 1, size_t(line.size()), seek_file) != size_t(line.size()))
        write_error = true;
}

bool ZRStreamEncoder::end_encoding()
{
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("end_encoding"));
    // Repeat calls only report the earlier result.
    if (ended)
        return !write_error;
    ended = true;
    // Without a header there is nothing to flush, and the result is false even when no write
    // failed.
    if (!codec_context || !header_written) {
        close_output();
        return !write_error && header_written;
    }
    // A null frame puts the encoder into draining. The remembered raw targets are null outside raw
    // mode, so the drain then writes to the container.
    if (avcodec_send_frame(codec_context.get(), nullptr) >= 0)
        drain(raw_data_file, raw_seek_file, raw_time);
    // The trailer is written even after a packet failure; the result still reports the earlier
    // failure.
    if (av_write_trailer(format_context.get()) < 0 || (format_context->pb && format_context->pb->error < 0)) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("end_encoding :: trailer write failed"));
        write_error = true;
    }
    close_output();
    return !write_error;
}
