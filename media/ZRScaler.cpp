/*
 * Converts decoded pictures to a chosen size and pixel format with libswscale, keeping one context
 * and one destination frame behind the mutex. setup_scaler works out the output size, picks one or
 * several conversion threads and builds both. scale rebuilds them through setup_scaler whenever a
 * picture's size or format differs from the last one, then sets the colour ranges and converts
 * through sws_scale_frame (several threads) or sws_scale (one). After a full-range picture has
 * been seen, or a threaded context could not be made, every later context is made with one thread.
 */
#include "media/ZRScaler.h"

#include "app/Log.h"
#include "media/DecodingCores.h"
#include "media/PictureBuffers.h"
#include "media/ThreadStarts.h"

#include <QMutexLocker>

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

ZRScaler::ZRScaler(QObject* parent)
    : QObject(parent)
{
}

ZRScaler::~ZRScaler()
{
    // Cleared before taking the mutex, so a scale waiting on the lock returns null once it gets
    // it, instead of using the context reset below.
    alive = false;
    QMutexLocker lock(&mutex);
    reset();
    ready = false;
}

int ZRScaler::range_of_format(int pix_fmt)
{
    switch (pix_fmt) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
        return 1;
    default:
        return 0;
    }
}

namespace {

// A context whose conversions run in slices on threads of its own (sws_scale_frame only).
SwsContext* threaded_context(int sw, int sh, int sf, int dw, int dh, int df, int flags, int threads)
{
    // A refusal is treated like any other failure: the caller falls back to a one-thread context.
    if (ThreadStarts::refused())
        return nullptr;
    SwsContext* c = sws_alloc_context();
    if (!c)
        return nullptr;
    // The thread count can only be given as an AVOption, so every setting goes that way; the first
    // failing option ends the chain and the context is freed below.
    const bool set = av_opt_set_int(c, "srcw", sw, 0) >= 0 && av_opt_set_int(c, "srch", sh, 0) >= 0
        && av_opt_set_int(c, "src_format", sf, 0) >= 0 && av_opt_set_int(c, "dstw", dw, 0) >= 0
        && av_opt_set_int(c, "dsth", dh, 0) >= 0 && av_opt_set_int(c, "dst_format", df, 0) >= 0
        && av_opt_set_int(c, "sws_flags", flags, 0) >= 0 && av_opt_set_int(c, "threads", threads, 0) >= 0;
    if (!set || sws_init_context(c, nullptr, nullptr) < 0) {
        sws_freeContext(c);
        return nullptr;
    }
    return c;
}

} // namespace

void ZRScaler::reset()
{
    destination.reset();
    context.reset();
    // The -1 and zero values make the next setup_scaler's unchanged check fail, and the -1 ranges
    // make apply_color_ranges set the ranges again on the next context.
    context_quality = -1;
    src_width = src_height = 0;
    out_width = out_height = 0;
    applied_src_range = applied_dst_range = -1;
}

void ZRScaler::setup_scaler(int src_w, int src_h, int dst_w, int dst_h, bool keep, int src_fmt, int dst_fmt)
{
    QMutexLocker lock(&mutex);
    // Stored even when the source size is rejected below, because scale later rebuilds from these
    // requested values.
    requested_width = dst_w;
    requested_height = dst_h;
    keep_aspect = keep;

    // Only ready is cleared; the context and destination are left as they were.
    if (src_w < 1 || src_h < 1) {
        write_log(QStringLiteral("[WARN] ZRScaler [") + name + QStringLiteral("] :: setup_scaler invalid src size"));
        ready = false;
        return;
    }

    const int target_w = dst_w > 0 ? dst_w : src_w;
    const int target_h = dst_h > 0 ? dst_h : src_h;
    int ow = target_w;
    int oh = target_h;
    // Fits the source into the target without enlarging it: for 1920x1080 into 1280x1024 the
    // source is wider (1.78 > 1.25), so f = 1280/1920 and the output is 1280x720; for 640x480 into
    // 1920x1080, f would be 2.25 and is capped to 1, giving 640x480. Without keep, the output is
    // exactly the target, larger or not.
    if (keep && target_w >= 1 && target_h >= 1) {
        const double sw = src_w, sh = src_h, tw = target_w, th = target_h;
        double f = (sw / sh > tw / th) ? tw / sw : th / sh;
        f = std::min(f, 1.0);
        ow = std::max(static_cast<int>(sw * f), 1);
        oh = std::max(static_cast<int>(sh * f), 1);
    }

    // One thread when a full-range picture has been seen, a threaded context has failed, or the
    // source format is itself full range; otherwise the asked count.
    const int n = full_range_seen || threads_failed || range_of_format(src_fmt) == 1 ? 1 : threads;
    // Nothing to rebuild. The swscale flags are not compared, so a new video quality takes effect
    // only when the context is rebuilt for another reason.
    if (context && destination && src_w == src_width && src_h == src_height && ow == out_width
        && oh == out_height && src_fmt == src_pix_fmt && dst_fmt == dst_pix_fmt && context_threads == n)
        return;

    reset();
    src_pix_fmt = src_fmt;
    dst_pix_fmt = dst_fmt;
    src_width = src_w;
    src_height = src_h;
    out_width = ow;
    out_height = oh;

    int made = n;
    if (n > 1) {
        context.reset(threaded_context(src_w, src_h, src_fmt, ow, oh, dst_fmt, video_quality, n));
        if (!context) {
            // Its threads could not be made: one thread from now on, the same pixels.
            write_log(QStringLiteral("[WARN] ZRScaler [%1] :: threaded context failed, converting in one thread").arg(name));
            threads_failed = true;
            made = 1;
        }
    }
    // Reached both when one thread was asked for and when the threaded context has just failed.
    if (made == 1)
        context.reset(sws_getContext(src_w, src_h, static_cast<AVPixelFormat>(src_fmt), ow, oh,
                                     static_cast<AVPixelFormat>(dst_fmt), video_quality, nullptr, nullptr, nullptr));
    // Recorded before the null check; reset leaves it as it is, and the unchanged check compares
    // it with the next n.
    context_threads = made;
    if (!context) {
        write_log(QStringLiteral("[ERROR] ZRScaler [") + name + QStringLiteral("] :: sws_getContext failed"));
        reset();
        ready = false;
        return;
    }

    context_quality = video_quality;
    // Ranges come from the formats alone for now; scale refines them from each picture's
    // color_range tag.
    apply_color_ranges(range_of_format(src_fmt), range_of_format(dst_fmt));

    destination = ff::make_frame();
    if (!destination) {
        write_log(QStringLiteral("[ERROR] ZRScaler [") + name + QStringLiteral("] :: av_frame_alloc failed"));
        reset();
        ready = false;
        return;
    }
    if (!new_destination()) {
        write_log(QStringLiteral("[ERROR] ZRScaler [%1] :: av_frame_get_buffer failed: %2").arg(name).arg(AVERROR(ENOMEM)));
        reset();
        ready = false;
        return;
    }
    write_log(QStringLiteral("[DEBUG] ZRScaler [%1] :: setup OK: dst=%2x%3 data0=%4 ls0=%5")
                  .arg(name)
                  .arg(ow)
                  .arg(oh)
                  .arg(reinterpret_cast<quintptr>(destination->data[0]))
                  .arg(destination->linesize[0]));
    ready = true;
}

bool ZRScaler::new_destination()
{
    // Drops the frame's buffers first, so the new ones match the current format and output size; a
    // holder of a reference keeps the old ones.
    av_frame_unref(destination.get());
    destination->format = dst_pix_fmt;
    destination->width = out_width;
    destination->height = out_height;
    // Large pages: the first conversion into a fresh 4K picture otherwise spends a tick faulting
    // its 33 MB in.
    return destination_buffers.take(destination.get(), 32);
}

void ZRScaler::apply_color_ranges(int src_range, int dst_range)
{
    if (!context)
        return;
    // The same ranges are already on this context: no call. A failed call leaves the applied
    // values unchanged, so the next scale tries again.
    if (src_range == applied_src_range && dst_range == applied_dst_range)
        return;
    const int* table = sws_getCoefficients(SWS_CS_DEFAULT);
    // The same default coefficient table on both sides changes only the ranges; brightness 0 and
    // contrast and saturation of 1 << 16 (1.0 in 16.16 fixed point) leave the picture otherwise
    // unchanged.
    const int rc = sws_setColorspaceDetails(context.get(), table, src_range, table, dst_range, 0, 1 << 16, 1 << 16);
    if (rc < 0) {
        write_log(QStringLiteral("[WARN] ZRScaler [%1] :: sws_setColorspaceDetails failed: %2").arg(name).arg(rc));
        return;
    }
    applied_src_range = src_range;
    applied_dst_range = dst_range;
    write_log(QStringLiteral("[DEBUG] ZRScaler [%1] :: colorspace range set: src=%2 dst=%3")
                  .arg(name, src_range ? QStringLiteral("full") : QStringLiteral("limited"),
                       dst_range ? QStringLiteral("full") : QStringLiteral("limited")));
}

AVFrame* ZRScaler::scale(const AVFrame* src)
{
    QMutexLocker lock(&mutex);
    if (!alive || !src || !src->data[0] || !context || !destination)
        return nullptr;

    // Full range is the JPEG tag, or no range tag on a J format; an explicit MPEG tag wins over
    // the format.
    const bool full = src->color_range == AVCOL_RANGE_JPEG
        || (src->color_range != AVCOL_RANGE_MPEG && range_of_format(src->format) == 1);
    // The threaded context is dropped, and the check below rebuilds it with one thread, for this
    // picture and every later one.
    if (full && context_threads > 1) {
        full_range_seen = true;
        context.reset();
    }
    if (src->width != src_width || src->height != src_height || src->format != src_pix_fmt || !context) {
        // The requested values are copied under the lock, which is then released because
        // setup_scaler takes the same non-recursive mutex itself.
        const int rw = requested_width, rh = requested_height, df = dst_pix_fmt;
        const bool keep = keep_aspect;
        lock.unlock();
        setup_scaler(src->width, src->height, rw, rh, keep, src->format, df);
        lock.relock();
        // Checked again after relocking, since setup_scaler returns without a context when it
        // fails.
        if (!context || !destination)
            return nullptr;
    }

    // A holder of a reference to the previous picture keeps it: the write goes to other buffers.
    // The conversion writes every pixel, so nothing of the old picture is copied over first.
    if (!av_frame_is_writable(destination.get()) && !new_destination()) {
        write_log(QStringLiteral("[WARN] ZRScaler [%1] :: no buffer for the picture: %2").arg(name).arg(AVERROR(ENOMEM)));
        return nullptr;
    }

    // The picture's tag decides; when there is no tag the format does, so a YUVJ420P picture
    // without a tag converts as full range.
    int src_range;
    if (src->color_range == AVCOL_RANGE_JPEG)
        src_range = 1;
    else if (src->color_range == AVCOL_RANGE_MPEG)
        src_range = 0;
    else
        src_range = range_of_format(src->format);
    apply_color_ranges(src_range, range_of_format(dst_pix_fmt));

    if (context_threads > 1) {
        // The slices are converted on the context's threads only through the frame interface.
        return sws_scale_frame(context.get(), destination.get(), src) >= 0 ? destination.get() : nullptr;
    }
    // sws_scale returns the number of rows written; 0 or a negative error counts as failure.
    const int rows = sws_scale(context.get(), src->data, src->linesize, 0, src->height, destination->data,
                               destination->linesize);
    return rows > 0 ? destination.get() : nullptr;
}

void ZRScaler::set_name(const QString& n)
{
    QMutexLocker lock(&mutex);
    name = n;
}

void ZRScaler::set_video_quality(int flags)
{
    if (!alive) {
        write_log("[WARN] ZRScaler :: set video quality called after destructor!");
        return;
    }
    QMutexLocker lock(&mutex);
    // Used from the next context built on; see the unchanged check in setup_scaler.
    video_quality = flags;
}

void ZRScaler::set_threads(int n)
{
    QMutexLocker lock(&mutex);
    // The count is bounded by DecodingCores::cap; the current context keeps its own count until
    // the next set-up.
    threads = DecodingCores::cap(n);
}

int ZRScaler::get_threads() const
{
    QMutexLocker lock(&mutex);
    // With a context, this is the count it was actually made with, which can be 1 even though more
    // were asked for.
    return context ? context_threads : threads;
}

bool ZRScaler::is_ready() const
{
    // Atomic, so it is read without the mutex.
    return ready.load();
}

int ZRScaler::get_output_width() const
{
    QMutexLocker lock(&mutex);
    return out_width;
}

int ZRScaler::get_output_height() const
{
    QMutexLocker lock(&mutex);
    return out_height;
}

int ZRScaler::get_src_pix_fmt() const
{
    QMutexLocker lock(&mutex);
    return src_pix_fmt;
}

int ZRScaler::get_context_quality() const
{
    QMutexLocker lock(&mutex);
    return context_quality;
}

int ZRScaler::get_dst_pix_fmt() const
{
    QMutexLocker lock(&mutex);
    return dst_pix_fmt;
}
