#include "media/PictureBuffers.h"

#include "platform/LargePages.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/buffer.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

namespace {

// What FFmpeg adds after each plane: room for the decoders' and converters' over-reads.
constexpr std::size_t kPlanePadding = 16 + 64 - 1;
// Planes start on the widest vector alignment.
constexpr std::size_t kPlaneAlignment = 64;

void release_block(void* opaque, uint8_t* data)
{
    zrplatform::large_pages_release(data, reinterpret_cast<std::uintptr_t>(opaque));
}

AVBufferRef* wrap_block(void* block, size_t size)
{
    AVBufferRef* buffer = av_buffer_create(static_cast<uint8_t*>(block), size, release_block,
                                           reinterpret_cast<void*>(std::uintptr_t(size)), 0);
    if (!buffer)
        zrplatform::large_pages_release(block, size);
    return buffer;
}

AVBufferRef* allocate_block(void*, size_t size)
{
    void* block = zrplatform::large_pages_allocate(size);
    return block ? wrap_block(block, size) : nullptr;
}

// Writes every small page of a fresh block, so that the system backs it now.
void fault_in(void* block, size_t size)
{
    auto* bytes = static_cast<volatile unsigned char*>(block);
    for (size_t at = 0; at < size; at += 4096)
        bytes[at] = 0;
    if (size > 0)
        bytes[size - 1] = 0;
}

bool plain_format(int format)
{
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(format));
    return desc && !(desc->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM));
}

// Line sizes as a codec's buffers have them: the width widened until every line size meets its
// plane's alignment. Lines are never padded one by one: some code relies on the chroma line
// being half the luma line.
bool codec_lines(int lines[4], int format, int w, const int* alignment)
{
    for (;;) {
        if (av_image_fill_linesizes(lines, AVPixelFormat(format), w) < 0)
            return false;
        bool aligned = true;
        for (int i = 0; i < 4; ++i)
            aligned = aligned && (alignment[i] <= 0 || lines[i] % alignment[i] == 0);
        if (aligned)
            return true;
        if (w > INT_MAX / 2)
            return false;
        w += w & ~(w - 1);
    }
}

// Line sizes as av_frame_get_buffer gives them: the width widened until the luma line meets the
// alignment, then every line padded to it.
bool frame_lines(int lines[4], int format, int w, int align)
{
    for (int step = 1; step <= align; step += step) {
        if (w > INT_MAX - step || av_image_fill_linesizes(lines, AVPixelFormat(format), FFALIGN(w, step)) < 0)
            return false;
        if (lines[0] % align == 0)
            break;
    }
    for (int i = 0; i < 4; ++i) {
        if (lines[i] > INT_MAX - align)
            return false;
        lines[i] = FFALIGN(lines[i], align);
    }
    return true;
}

// The planes one after the other in one block, each padded and aligned.
bool plan(PictureBuffers::Layout* out, int format, int h, const int lines[4])
{
    ptrdiff_t strides[4];
    for (int i = 0; i < 4; ++i)
        strides[i] = lines[i];
    size_t sizes[4]{};
    if (h <= 0 || av_image_fill_plane_sizes(sizes, AVPixelFormat(format), h, strides) < 0)
        return false;
    PictureBuffers::Layout layout;
    for (int i = 0; i < 4 && sizes[i] > 0; ++i) {
        layout.linesizes[i] = lines[i];
        layout.offsets[i] = layout.size;
        layout.size += (sizes[i] + kPlanePadding + kPlaneAlignment - 1) / kPlaneAlignment * kPlaneAlignment;
        layout.planes = i + 1;
    }
    if (layout.planes == 0 || layout.size > std::size_t(INT_MAX))
        return false;
    *out = layout;
    return true;
}

// Points the picture's planes into its block.
void place(AVFrame* picture, AVBufferRef* block, const PictureBuffers::Layout& layout)
{
    picture->extended_data = picture->data;
    for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
        picture->data[i] = nullptr;
        picture->linesize[i] = 0;
        picture->buf[i] = nullptr;
    }
    picture->buf[0] = block;
    for (int i = 0; i < layout.planes; ++i) {
        picture->data[i] = block->data + layout.offsets[i];
        picture->linesize[i] = layout.linesizes[i];
    }
}

} // namespace

PictureBuffers::~PictureBuffers()
{
    drop_pool();
}

void PictureBuffers::install(AVCodecContext* context)
{
    if (!context)
        return;
    context->opaque = this;
    context->get_buffer2 = &PictureBuffers::get_buffer;
#if FF_API_THREAD_SAFE_CALLBACKS
    // Older FFmpeg asks callers to say so; the callback takes its own lock.
    AV_NOWARN_DEPRECATED(context->thread_safe_callbacks = 1;)
#endif
}

namespace {

// The layout av_frame_get_buffer would give the picture.
bool frame_layout(const AVFrame* picture, int line_alignment, PictureBuffers::Layout* layout)
{
    if (!picture || picture->buf[0])
        return false;
    // Rows padded as FFmpeg pads them, for converters that read a little past the last one.
    const int rows = picture->height > 0 && picture->height <= INT_MAX - 32 ? FFALIGN(picture->height, 32) : 0;
    int lines[4]{};
    return line_alignment > 0 && !(line_alignment & (line_alignment - 1)) && picture->width > 0
        && plain_format(picture->format) && frame_lines(lines, picture->format, picture->width, line_alignment)
        && plan(layout, picture->format, rows, lines);
}

} // namespace

bool PictureBuffers::allocate(AVFrame* picture, int line_alignment)
{
    Layout layout;
    if (!frame_layout(picture, line_alignment, &layout))
        return false;
    AVBufferRef* block = allocate_block(nullptr, layout.size);
    if (!block)
        return false;
    place(picture, block, layout);
    return true;
}

bool PictureBuffers::take(AVFrame* picture, int line_alignment)
{
    Layout wanted;
    if (!frame_layout(picture, line_alignment, &wanted))
        return false;
    std::lock_guard<std::mutex> guard(lock);
    if (!pool || picture->format != format || picture->width != width || picture->height != height
        || wanted.size != layout.size) {
        drop_pool();
        make_pool(wanted.size);
        if (!pool)
            return false;
        layout = wanted;
        format = picture->format;
        width = picture->width;
        height = picture->height;
        laid_width = laid_height = 0;
        fitted_codecs.clear();
    }
    AVBufferRef* block = av_buffer_pool_get(pool);
    if (!block)
        return false;
    place(picture, block, layout);
    return true;
}

void PictureBuffers::drop_pool()
{
    // A pool goes once the last of its pictures comes back.
    av_buffer_pool_uninit(&pool);
    format = -1;
    for (void* block : ready)
        zrplatform::large_pages_release(block, layout.size);
    ready.clear();
}

void PictureBuffers::make_pool(std::size_t size)
{
    pool = av_buffer_pool_init2(size, this, &PictureBuffers::next_block, nullptr);
    if (pool)
        pool_made.notify_all();
}

AVBufferRef* PictureBuffers::next_block(void* opaque, std::size_t size)
{
    // Called by the pool under the object's lock (fill and take hold it around the pool).
    auto* self = static_cast<PictureBuffers*>(opaque);
    if (self->ready.empty() || size != self->layout.size)
        return allocate_block(nullptr, size);
    void* block = self->ready.back();
    self->ready.pop_back();
    return wrap_block(block, size);
}

int PictureBuffers::make_ready(int count, int wait_ms, long long max_bytes, const std::function<bool()>& stop)
{
    std::size_t size = 0;
    const AVBufferPool* made_for = nullptr;
    {
        std::unique_lock<std::mutex> guard(lock);
        // The size is the codec's: known once it asks for its first picture. Waited for in short
        // steps, so that a stop is seen soon.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
        while (!pool) {
            if (stop() || std::chrono::steady_clock::now() >= until)
                return 0;
            pool_made.wait_for(guard, std::chrono::milliseconds(10));
        }
        size = layout.size;
        made_for = pool;
        if (size > 0 && max_bytes >= 0)
            count = int(std::min<long long>(count, max_bytes / (long long)size));
        count -= int(ready.size());
    }
    int made = 0;
    for (; made < count && !stop(); ++made) {
        void* block = zrplatform::large_pages_allocate(size);
        if (!block)
            break;
        fault_in(block, size);
        const std::lock_guard<std::mutex> guard(lock);
        if (pool != made_for || layout.size != size) {
            zrplatform::large_pages_release(block, size);
            break;
        }
        ready.push_back(block);
    }
    return made;
}

void PictureBuffers::wake()
{
    const std::lock_guard<std::mutex> guard(lock);
    pool_made.notify_all();
}

int PictureBuffers::ready_count()
{
    const std::lock_guard<std::mutex> guard(lock);
    return int(ready.size());
}

int PictureBuffers::get_buffer(AVCodecContext* context, AVFrame* picture, int flags)
{
    auto* self = static_cast<PictureBuffers*>(context->opaque);
    if (!self || context->codec_type != AVMEDIA_TYPE_VIDEO || !(context->codec->capabilities & AV_CODEC_CAP_DR1))
        return avcodec_default_get_buffer2(context, picture, flags);
    return self->fill(context, picture) ? 0 : avcodec_default_get_buffer2(context, picture, flags);
}

bool PictureBuffers::set_layout(AVCodecContext* context, const AVFrame* picture)
{
    const bool same = pool && picture->format == format && picture->width == width && picture->height == height;
    const int codec = int(context->codec_id);
    if (same && std::find(fitted_codecs.begin(), fitted_codecs.end(), codec) != fitted_codecs.end())
        return true;
    int w = picture->width;
    int h = picture->height;
    int alignment[AV_NUM_DATA_POINTERS]{};
    avcodec_align_dimensions2(context, &w, &h, alignment);
    bool fits = same && w <= laid_width && h <= laid_height;
    for (int i = 0; i < 4 && fits; ++i)
        fits = alignment[i] <= 0 || (laid_alignment[i] > 0 && laid_alignment[i] % alignment[i] == 0);
    if (fits) {
        fitted_codecs.push_back(codec);
        return true;
    }
    // A decoder of another codec asks more of a picture of the same size: laid out for both, so
    // that either codec's pictures go on coming from one pool.
    if (same) {
        w = std::max(w, laid_width);
        h = std::max(h, laid_height);
        for (int i = 0; i < 4; ++i)
            alignment[i] = std::max(alignment[i], laid_alignment[i]);
    }
    drop_pool();
    int lines[4]{};
    if (w <= 0 || !plain_format(picture->format) || !codec_lines(lines, picture->format, w, alignment)
        || !plan(&layout, picture->format, h, lines))
        return false;
    make_pool(layout.size);
    if (!pool)
        return false;
    format = picture->format;
    width = picture->width;
    height = picture->height;
    laid_width = w;
    laid_height = h;
    std::copy(alignment, alignment + 4, laid_alignment);
    // Laid out for more at the same size: the codecs that fitted before fit still.
    if (!same)
        fitted_codecs.clear();
    fitted_codecs.push_back(codec);
    return true;
}

bool PictureBuffers::fill(AVCodecContext* context, AVFrame* picture)
{
    // Frame threads ask one at a time, but a decoder reopened on another thread may not.
    std::lock_guard<std::mutex> guard(lock);
    if (!set_layout(context, picture))
        return false;
    AVBufferRef* block = av_buffer_pool_get(pool);
    if (!block)
        return false;
    place(picture, block, layout);
    return true;
}
