#pragma once

#include "media/FFmpegHolders.h"
#include "media/PictureBuffers.h"

#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>

// Converts decoded pictures (normally the codec's YUV format) to another pixel format and
// size with libswscale. The context and the destination frame are kept and rebuilt only
// when the source size or format changes. Settings may be changed from another thread than
// the one that converts: everything but `ready` is guarded by the mutex.
class ZRScaler : public QObject
{
    Q_OBJECT

public:
    explicit ZRScaler(QObject* parent = nullptr);
    ~ZRScaler() override;

    ZRScaler(const ZRScaler&) = delete;
    ZRScaler& operator=(const ZRScaler&) = delete;

    // (Re)builds the context and the destination frame. dst_width/dst_height of 0 or less
    // mean the source size; keep_aspect fits the source into the requested size (never
    // enlarging it).
    void setup_scaler(int src_width, int src_height, int dst_width, int dst_height, bool keep_aspect,
                      int src_pix_fmt, int dst_pix_fmt);

    // Converts one picture. The returned frame belongs to the scaler and is overwritten by the
    // next scale or set-up; a holder that needs it longer takes its own reference
    // (av_frame_ref): the next scale then writes into other buffers instead (the scaler's own,
    // given back by earlier holders).
    AVFrame* scale(const AVFrame* src);

    // The swscale flags a scaler is made with unless told otherwise (SWS_SPLINE).
    static constexpr int kDefaultQuality = 1024;

    void set_name(const QString& name);
    void set_video_quality(int flags);
    // Threads of the conversion, from the next set-up on (1: the calling thread only). Each
    // thread converts its own rows, so the pixels are those of one thread. Full-range pictures
    // are converted in one thread all the same.
    void set_threads(int n);
    int get_threads() const;
    bool is_ready() const;

    // Size and formats the context was last made for (for callers and tests).
    int get_output_width() const;
    int get_output_height() const;
    int get_src_pix_fmt() const;
    int get_dst_pix_fmt() const;
    // The swscale flags the context was made with; -1 without a context.
    int get_context_quality() const;

    // 1 for the full-range ("JPEG") YUV formats, 0 for every other format.
    static int range_of_format(int pix_fmt);

private:
    void reset();
    bool new_destination();
    void apply_color_ranges(int src_range, int dst_range);

    mutable QMutex mutex;
    ff::SwsContextPtr context;
    ff::FramePtr destination;
    // The destination's memory: blocks given back by the holders of earlier pictures are used
    // again as they are, instead of faulting fresh ones in on the converting thread.
    PictureBuffers destination_buffers;
    QString name;
    int video_quality = kDefaultQuality;
    int threads = 1;
    int context_threads = 1; // what the context was made with
    // Full-range pictures convert in one thread: libswscale 6's slice threads do not all take
    // the range given to the context.
    bool full_range_seen = false;
    bool threads_failed = false; // a threaded context could not be made: one thread since
    int context_quality = -1;
    int src_pix_fmt = 0;
    int dst_pix_fmt = 28; // AV_PIX_FMT_BGRA
    int src_width = 0;
    int src_height = 0;
    int out_width = 0;
    int out_height = 0;
    int applied_src_range = -1;
    int applied_dst_range = -1;
    int requested_width = 0;
    int requested_height = 0;
    bool keep_aspect = true;
    bool alive = true;
    std::atomic<bool> ready{false};
};
