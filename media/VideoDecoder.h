#pragma once

#include "media/FFmpegHolders.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class PictureBuffers;
class ZRScaler;
struct AVCodec;
struct AVCodecContext;
struct AVDictionary;

// Software decoder of one encoded video frame at a time (H.264, HEVC, MPEG-4, MJPEG), with an
// optional conversion of the picture to BGRA at its own size through its own ZRScaler.
// Used by one thread at a time.
class VideoDecoder
{
public:
    VideoDecoder();
    ~VideoDecoder();

    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    // Names: "libx264", "h264", "h.264", "hevc", "h265", "h.265", "mpeg4", "jpeg", "mjpeg"
    // (matched exactly). Releases what an earlier open left.
    bool open_decoder(std::string codec_name);

    // One packet in, at most one picture out. Without scale the picture is in the codec's own
    // format (owned by the decoder), with scale it is BGRA at the same size (owned by the
    // scaler). Valid until the next decode_frame, open_decoder or the destruction; null when no
    // picture came out (held back by the codec, corrupt data, ...).
    AVFrame* decode_frame(uint8_t* data, int size, bool scale);

    // Whether the codec may give a picture out after packets that follow it (see send_packet).
    bool reorders() const;
    // A picture from send_packet or drain, as decode_frame gives it out: itself without scale,
    // BGRA at its own size with it (owned by the scaler, valid until the next conversion); null
    // when it cannot.
    AVFrame* picture_out(AVFrame* picture, bool scale);
    // Drops the pictures and references the codec holds (its parameter sets stay): the next group
    // decodes from its key frame as in a decoder just opened.
    void flush();

    // Every picture of a group, where the codec reorders pictures (B-frames come out after the
    // frame shown after them): each packet carries a tag, and each picture the codec gives goes
    // to `out` with its packet's tag, in the codec's own format (a reference of its own), or null
    // where decode_frame would give none for it (another size than the stream's). False when the
    // codec refused the packet.
    using Output = std::function<void(ff::FramePtr picture, int64_t tag)>;
    bool send_packet(const uint8_t* data, int size, int64_t tag, const Output& out);
    // The group ends: gives the pictures the codec still holds to `out`, then flushes, so that the
    // next packet starts a group.
    void drain(const Output& out);

    // The codec behind one of those names (AV_CODEC_ID_NONE for any other), and the options
    // every decoder of the player is opened with, so that all of them give the same pixels.
    static int codec_id_for(const std::string& codec_name);
    static void set_decoder_options(AVDictionary** options);
    // The threads every decoder context of the player is opened with, before avcodec_open2: up
    // to `threads`, in frames; HEVC in one thread, whatever is asked (libavcodec 59's HEVC decoder
    // faults on damaged streams in its frame threads and in its slice threads).
    static void set_decoder_threads(AVCodecContext* context, int threads);
    // Sets context up as every decoder of the player (options, threads up to `threads`, pictures
    // from buffers) and opens it. Where the codec's threads cannot be made, it is opened again in
    // one thread (in a fresh context, which replaces it). The avcodec_open2 result.
    static int open_context(ff::CodecContextPtr& context, const AVCodec* decoder, int threads, PictureBuffers& buffers);

    std::string get_codec_name() const;
    int get_width() const;
    int get_height() const;
    int get_pix_fmt() const; // -1 while no codec is open
    bool get_is_keyframe() const;
    // The threading the open codec runs with (FF_THREAD_FRAME, FF_THREAD_SLICE, 0 for one thread).
    int get_thread_type() const;
    void set_video_quality(int flags); // swscale flags for the next scaler set-up; -1 keeps them
    // Threads asked for at the next open of an HEVC decoder: set_decoder_threads gives it one
    // all the same; every other codec stays in one thread (frame threads hold pictures back).
    void set_slice_threads(int n) { slice_threads = std::max(n, 1); }
    // Threads of the conversion to BGRA (same pixels as one thread).
    void set_convert_threads(int n);

    ZRScaler* get_scaler() const { return scaler.get(); }
    // Pictures from these buffers (at the next open) rather than from buffers of its own: decoders
    // that hold pictures of the same stream by turns then reuse the memory the other gave back.
    void share_picture_buffers(std::shared_ptr<PictureBuffers> shared) { shared_buffers = std::move(shared); }

private:
    void setup_scaler(int width, int height, int src_pix_fmt);
    void receive(const Output& out);
    void release();

    // Never set, on purpose: the scaler's name and the "Could not open" line carry it empty, as the
    // operators' logs always have; the codec is in codec_name.
    std::string name;
    bool closed = false;
    bool key_frame = false;
    int decoded = 0;
    int width = -1;
    int height = -1;
    // Outlives the codec context that asks it for pictures.
    std::shared_ptr<PictureBuffers> shared_buffers;
    std::shared_ptr<PictureBuffers> buffers;
    ff::CodecContextPtr codec_context;
    ff::FramePtr frame;
    std::unique_ptr<ZRScaler> scaler;
    std::string codec_name;
    int video_quality = 1024; // SWS_SPLINE
    int slice_threads = 1;
};
