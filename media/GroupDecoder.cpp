#include "media/GroupDecoder.h"

#include "media/VideoDecoder.h"

#include <algorithm>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Errors in a row past which the codec is taken to have nothing more to give.
constexpr int kMostErrorsInARow = 64;

} // namespace

bool GroupDecoder::open(const std::string& codec_name, int threads, std::shared_ptr<PictureBuffers> shared)
{
    close();
    const AVCodec* decoder = avcodec_find_decoder(AVCodecID(VideoDecoder::codec_id_for(codec_name)));
    if (!decoder)
        return false;
    ff::CodecContextPtr c(avcodec_alloc_context3(decoder));
    frame = ff::make_frame();
    packet = ff::make_packet();
    if (!c || !frame || !packet)
        return false;
    buffers = shared ? std::move(shared) : std::make_shared<PictureBuffers>();
    if (VideoDecoder::open_context(c, decoder, threads, *buffers) < 0)
        return false;
    context = std::move(c);
    codec = codec_name;
    draining = false;
    return true;
}

void GroupDecoder::close()
{
    context.reset();
    buffers.reset();
    codec.clear();
    draining = false;
}

void GroupDecoder::restart()
{
    if (context)
        avcodec_flush_buffers(context.get());
    draining = false;
}

bool GroupDecoder::send(const uint8_t* data, int size, int64_t tag, const Output& out)
{
    if (!context || draining || !data || size <= 0)
        return false;
    av_packet_unref(packet.get());
    packet->data = const_cast<uint8_t*>(data);
    packet->size = size;
    packet->pts = tag;
    packet->dts = tag;
    int rc = avcodec_send_packet(context.get(), packet.get());
    // The codec's queue is full: take what is ready, then it takes the packet.
    if (rc == AVERROR(EAGAIN)) {
        receive(out);
        rc = avcodec_send_packet(context.get(), packet.get());
    }
    packet->data = nullptr;
    packet->size = 0;
    receive(out);
    return rc >= 0;
}

void GroupDecoder::drain(const Output& out)
{
    if (!context || draining)
        return;
    draining = true;
    // An error of an earlier packet may come back from this send: the end is taken all the same.
    avcodec_send_packet(context.get(), nullptr);
    receive(out);
}

int GroupDecoder::thread_type() const
{
    return context ? context->active_thread_type : 0;
}

int GroupDecoder::thread_count() const
{
    if (!context)
        return 0;
    return context->active_thread_type ? std::max(context->thread_count, 1) : 1;
}

bool GroupDecoder::may_reorder() const
{
    return context && context->has_b_frames > 0;
}

void GroupDecoder::receive(const Output& out)
{
    // A packet that did not decode is told once, as an error; the pictures after it still come.
    for (int errors = 0; errors < kMostErrorsInARow;) {
        const int rc = avcodec_receive_frame(context.get(), frame.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF)
            break;
        if (rc < 0) {
            ++errors;
            continue;
        }
        errors = 0;
        ff::FramePtr picture(av_frame_alloc());
        if (picture) {
            av_frame_move_ref(picture.get(), frame.get());
            const int64_t tag = picture->pts != AV_NOPTS_VALUE ? picture->pts : picture->best_effort_timestamp;
            // The one-thread decoder gives nothing for a picture of another size than the stream's.
            if (picture->width == context->width && picture->height == context->height)
                out(std::move(picture), tag);
            else
                out(nullptr, tag);
        }
        av_frame_unref(frame.get());
    }
}
