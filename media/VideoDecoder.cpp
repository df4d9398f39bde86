#include "media/VideoDecoder.h"

#include "app/Log.h"
#include "media/PictureBuffers.h"
#include "media/ThreadStarts.h"
#include "media/ZRScaler.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

int VideoDecoder::codec_id_for(const std::string& name)
{
    if (name == "libx264" || name == "h264" || name == "h.264")
        return AV_CODEC_ID_H264;
    if (name == "hevc" || name == "h265" || name == "h.265")
        return AV_CODEC_ID_HEVC;
    if (name == "mpeg4")
        return AV_CODEC_ID_MPEG4;
    if (name == "jpeg" || name == "mjpeg")
        return AV_CODEC_ID_MJPEG;
    return AV_CODEC_ID_NONE;
}

void VideoDecoder::set_decoder_options(AVDictionary** options)
{
    av_dict_set(options, "discardcorrupt", "1", 0);
}

void VideoDecoder::set_decoder_threads(AVCodecContext* context, int threads)
{
    // HEVC in one thread, whatever is asked: libavcodec 59 reads a null pointer in its slice
    // threads on a damaged parameter set and corrupts memory in its frame threads on damaged
    // streams. Its cores are used by groups decoded side by side instead.
    const int n = context->codec_id == AV_CODEC_ID_HEVC ? 1 : std::max(threads, 1);
    context->thread_count = n;
    context->thread_type = n > 1 ? FF_THREAD_FRAME : 0;
}

int VideoDecoder::open_context(ff::CodecContextPtr& context, const AVCodec* decoder, int threads, PictureBuffers& buffers)
{
    for (;;) {
        if (!context)
            return AVERROR(ENOMEM);
        context->codec_type = AVMEDIA_TYPE_VIDEO;
        context->time_base = AVRational{1, 25};
        set_decoder_threads(context.get(), threads);
        buffers.install(context.get());
        AVDictionary* options = nullptr;
        set_decoder_options(&options);
        const int asked = context->thread_count;
        const int rc = asked > 1 && ThreadStarts::refused() ? AVERROR(EAGAIN) : avcodec_open2(context.get(), decoder, &options);
        av_dict_free(&options);
        if (rc >= 0 || asked <= 1)
            return rc;
        // The codec's threads could not be made (or it failed in them): one thread. A context
        // that failed to open is not opened again.
        write_log(QStringLiteral("[WARN] Video Decoder :: open with %1 threads failed (%2), opening in one thread")
                      .arg(asked)
                      .arg(rc));
        context.reset(avcodec_alloc_context3(decoder));
        threads = 1;
    }
}

VideoDecoder::VideoDecoder()
    : scaler(std::make_unique<ZRScaler>(nullptr))
{
    scaler->set_name(QString::fromStdString(name));
}

VideoDecoder::~VideoDecoder()
{
    closed = true;
    release();
    scaler.reset();
}

void VideoDecoder::release()
{
    frame.reset();
    codec_context.reset();
    buffers.reset();
}

bool VideoDecoder::open_decoder(std::string codec)
{
    codec_name = codec;
    write_log("[INFO] Video Decoder :: hardware decoder enable : 0");

    auto fail = [&]() {
        release();
        return false;
    };

    if (closed)
        return fail();
    release();

    const AVCodecID id = AVCodecID(codec_id_for(codec_name));
    const AVCodec* decoder = id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_decoder(id);
    if (!decoder) {
        write_log("[ERROR] Video Decoder :: Codec decode NULL");
        return fail();
    }
    codec_context.reset(avcodec_alloc_context3(decoder));
    if (!codec_context) {
        write_log("[ERROR] Video Decoder :: avcodec_alloc_context3 failed");
        return fail();
    }
    buffers = shared_buffers ? shared_buffers : std::make_shared<PictureBuffers>();
    // Frame threading would hold pictures back; one packet in must give its picture out.
    const int rc = open_context(codec_context, decoder, id == AV_CODEC_ID_HEVC ? slice_threads : 1, *buffers);
    if (rc < 0) {
        write_log(QStringLiteral("[ERROR] Video Decoder :: Could not open ") + QString::fromStdString(name));
        return fail();
    }
    frame = ff::make_frame();
    if (!frame) {
        write_log("[ERROR] Video Decoder :: av_frame_alloc failed");
        return fail();
    }
    decoded = 0;
    return true;
}

AVFrame* VideoDecoder::decode_frame(uint8_t* data, int size, bool scale)
{
    if (!codec_context) {
        write_log("[ERROR] Video Decoder :: decode frame :: codec context is NULL");
        return nullptr;
    }
    const ff::PacketPtr packet = ff::make_packet();
    if (!packet) {
        write_log("[ERROR] Video Decoder :: decode frame :: av_packet_alloc failed");
        return nullptr;
    }
    if (!data) {
        write_log("[ERROR] Video Decoder :: decode frame :: buffer image is NULL");
        return nullptr;
    }
    // An empty packet would put the codec into draining mode for good.
    if (size <= 0)
        return nullptr;
    packet->data = data;
    packet->size = size;
    if (closed)
        return nullptr;

    if (avcodec_send_packet(codec_context.get(), packet.get()) < 0)
        return nullptr;
    if (avcodec_receive_frame(codec_context.get(), frame.get()) < 0)
        return nullptr;
    if (closed)
        return nullptr;
    if (frame->width != codec_context->width || frame->height != codec_context->height)
        return nullptr;
    return picture_out(frame.get(), scale);
}

bool VideoDecoder::reorders() const
{
    return codec_context && codec_context->has_b_frames > 0;
}

AVFrame* VideoDecoder::picture_out(AVFrame* picture, bool scale)
{
    if (!picture || !codec_context)
        return nullptr;
    key_frame = ff::is_key_frame(picture);

    if (!scale) {
        if (decoded == 1 && width == picture->width && height == picture->height)
            return picture;
        width = picture->width;
        height = picture->height;
        if (decoded == 0)
            write_log("[INFO] Video Decoder :: decode frame :: decode success :: return first frame");
        decoded = 1;
        return picture;
    }

    if (!scaler) {
        write_log("[WARN] Video Decoder :: decode frame :: scaler is NULL");
        return nullptr;
    }
    // Unscaled decodes follow a size change without the scaler: compare with what the scaler
    // was made for, or it would keep converting to the old size.
    if (!scaler->is_ready() || decoded == 0 || width != picture->width || height != picture->height
        || scaler->get_output_width() != picture->width || scaler->get_output_height() != picture->height) {
        setup_scaler(picture->width, picture->height, picture->format);
        width = picture->width;
        height = picture->height;
    }
    AVFrame* out = scaler->scale(picture);
    if (!out) {
        write_log("[WARN] Video Decoder :: decode frame :: failed to scale frame");
        return nullptr;
    }
    // Callers read width x height BGRA pixels from it.
    if (out->width != width || out->height != height)
        return nullptr;
    if (decoded == 0) {
        write_log("[INFO] Video Decoder :: decode frame :: decode success :: return first frame after scale");
        decoded = 1;
    }
    return out;
}

void VideoDecoder::flush()
{
    if (codec_context)
        avcodec_flush_buffers(codec_context.get());
}

bool VideoDecoder::send_packet(const uint8_t* data, int size, int64_t tag, const Output& out)
{
    if (!codec_context || closed || !data || size <= 0)
        return false;
    const ff::PacketPtr packet = ff::make_packet();
    if (!packet)
        return false;
    packet->data = const_cast<uint8_t*>(data);
    packet->size = size;
    // The codec hands each picture the pts of its own packet.
    packet->pts = tag;
    int rc = avcodec_send_packet(codec_context.get(), packet.get());
    // The codec's queue is full: take what is ready, then it takes the packet.
    if (rc == AVERROR(EAGAIN)) {
        receive(out);
        rc = avcodec_send_packet(codec_context.get(), packet.get());
    }
    receive(out);
    return rc >= 0;
}

void VideoDecoder::drain(const Output& out)
{
    if (!codec_context)
        return;
    // An error of an earlier packet may come back from this send: the end is taken all the same.
    avcodec_send_packet(codec_context.get(), nullptr);
    receive(out);
    avcodec_flush_buffers(codec_context.get());
}

void VideoDecoder::receive(const Output& out)
{
    // A packet that did not decode is told as an error; the pictures after it still come. Past
    // this many errors in a row the codec is taken to have nothing more to give.
    constexpr int kMostErrorsInARow = 64;
    for (int errors = 0; errors < kMostErrorsInARow && !closed;) {
        const int rc = avcodec_receive_frame(codec_context.get(), frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            ++errors;
            continue;
        }
        errors = 0;
        ff::FramePtr picture(av_frame_alloc());
        if (!picture) {
            av_frame_unref(frame.get());
            continue;
        }
        av_frame_move_ref(picture.get(), frame.get());
        const int64_t tag = picture->pts;
        // As decode_frame: nothing for a picture of another size than the stream's.
        if (picture->width != codec_context->width || picture->height != codec_context->height)
            picture.reset();
        out(std::move(picture), tag);
    }
}

void VideoDecoder::setup_scaler(int w, int h, int src_pix_fmt)
{
    if (w <= 0 || h <= 0)
        return;
    write_log(QStringLiteral("[INFO]  Video Decoder :: setup_scaler :: %1x%2").arg(w).arg(h));
    scaler->set_name(QString::fromStdString(name));
    scaler->set_video_quality(video_quality);
    scaler->setup_scaler(w, h, w, h, false, src_pix_fmt, AV_PIX_FMT_BGRA);
}

std::string VideoDecoder::get_codec_name() const
{
    return codec_name;
}

int VideoDecoder::get_width() const
{
    return width;
}

int VideoDecoder::get_height() const
{
    return height;
}

int VideoDecoder::get_pix_fmt() const
{
    return codec_context ? codec_context->pix_fmt : -1;
}

bool VideoDecoder::get_is_keyframe() const
{
    return key_frame;
}

int VideoDecoder::get_thread_type() const
{
    return codec_context ? codec_context->active_thread_type : 0;
}

void VideoDecoder::set_convert_threads(int n)
{
    scaler->set_threads(n);
}

void VideoDecoder::set_video_quality(int flags)
{
    if (flags != -1)
        video_quality = flags;
}
