#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

struct AVBufferPool;
struct AVCodecContext;
struct AVFrame;

// Pictures in large-page memory, in the plane layout FFmpeg's own buffers have.
// FFmpeg's buffers are zeroed small pages: a fresh 4K decoder spent most of a second faulting
// them in (allocated under its pool lock, so a picture released meanwhile on another thread
// waited too), and the first conversion into a fresh 4K BGRA picture took a tick of 100 ms.
//
// As an object, it gives a video decoder its pictures from a pool: install it on a codec context
// before opening it. The object must outlive the context; pictures it handed out may outlive both.
class PictureBuffers
{
public:
    PictureBuffers() = default;
    ~PictureBuffers();
    PictureBuffers(const PictureBuffers&) = delete;
    PictureBuffers& operator=(const PictureBuffers&) = delete;

    void install(AVCodecContext* context);

    // What av_frame_get_buffer does for a picture (format, width and height set; lines aligned
    // to line_alignment bytes, a power of two), in large-page memory. False when it has no memory or the
    // picture's format or size cannot be laid out.
    static bool allocate(AVFrame* picture, int line_alignment);
    // As allocate, with the block from this object's pool (for an object that serves no codec):
    // a picture that was released gives its memory, already faulted in, to the next one.
    bool take(AVFrame* picture, int line_alignment);

    // Faults the memory of up to count pictures in, on the calling thread, for the codec's next
    // pictures to take: fresh memory is zeroed by the system as it is first written, which on a
    // virtual machine costs a 4K decoder as much as the decoding. Waits for the codec's first
    // picture (its size) for at most wait_ms; makes no more than max_bytes ready, and stops early
    // once stop() says so or the pictures change size. Returns how many it made ready.
    int make_ready(int count, int wait_ms, long long max_bytes, const std::function<bool()>& stop);
    // Pictures made ready and not taken yet.
    int ready_count();
    // Has a make_ready waiting for the codec's first picture look at its stop() again.
    void wake();

    // Where each plane of a picture starts in its block.
    struct Layout
    {
        int planes = 0;
        int linesizes[4]{};
        std::size_t offsets[4]{};
        std::size_t size = 0;
    };

private:
    static int get_buffer(AVCodecContext* context, AVFrame* picture, int flags);
    // The pool's allocator: a block made ready first, else a fresh one.
    static struct AVBufferRef* next_block(void* self, std::size_t size);
    void make_pool(std::size_t size);
    bool fill(AVCodecContext* context, AVFrame* picture);
    bool set_layout(AVCodecContext* context, const AVFrame* picture);
    void drop_pool();

    std::mutex lock;
    int format = -1;
    int width = 0;
    int height = 0;
    // What the pool is laid out for: the largest width, height and line alignment the codecs
    // it served asked for at this size (H.264 asks for more rows than HEVC). 0 for pictures taken.
    int laid_width = 0;
    int laid_height = 0;
    int laid_alignment[4]{};
    // The codecs (AVCodecID) already found to fit that layout: what a codec asks depends only on
    // the codec, the format and the size, so a picture of theirs needs no new look.
    std::vector<int> fitted_codecs;
    // Each picture is one block: a 4K chroma plane alone would be just short of a large page.
    Layout layout;
    AVBufferPool* pool = nullptr;
    std::condition_variable pool_made;
    // Blocks of the pool's size faulted in ahead.
    std::vector<void*> ready;
};
