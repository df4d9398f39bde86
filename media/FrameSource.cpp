#include "media/FrameSource.h"

#include "app/Log.h"
#include "media/FFmpegHolders.h"
#include "media/FrameOrder.h"
#include "media/VideoDecoder.h"

#include <algorithm>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

FrameSource::FrameSource() = default;

FrameSource::~FrameSource() = default;

void FrameSource::close_data_file()
{
    if (data_file.isOpen())
        data_file.close();
    data_file_name.clear();
    failures.settle();
}

bool FrameSource::init_decoder_for_codec(const QString& codec)
{
    write_log(QStringLiteral("[INFO] ZRStream read & control :: init decoder for codec ") + codec);
    decoder = std::make_unique<VideoDecoder>();
    decoder->set_slice_threads(slice_threads);
    decoder->set_convert_threads(convert_threads);
    fed_offset = -1;
    fed_file.clear();
    forget_sent();
    decoder_open = false;
    if (codec.isEmpty())
        return false;
    return open_afresh(codec.toStdString());
}

void FrameSource::set_threads(int slice, int convert)
{
    const bool reopen = slice != slice_threads && decoder && decoder_open;
    slice_threads = std::max(slice, 1);
    convert_threads = std::max(convert, 1);
    if (!decoder)
        return;
    decoder->set_slice_threads(slice_threads);
    decoder->set_convert_threads(convert_threads);
    // The codec's threads are set as it opens.
    if (reopen)
        open_afresh(decoder->get_codec_name());
}

int FrameSource::decoder_thread_type() const
{
    return decoder && decoder_open ? decoder->get_thread_type() : 0;
}

bool FrameSource::open_afresh(const std::string& name)
{
    // Tried twice on purpose: every owner of a decoder retries a failed open once, and the log
    // of a codec that cannot be opened shows both attempts.
    decoder_open = decoder->open_decoder(name) || decoder->open_decoder(name);
    // Whatever the decoder held is gone: the next picture is decoded from its key frame.
    fed_offset = -1;
    fed_file.clear();
    forget_sent();
    return decoder_open;
}

bool FrameSource::read(const QList<ZRFrame>& frames, int i, const QString& sid, bool convert, AVFrame** picture,
                       bool alone)
{
    *picture = nullptr;
    if (i < 0) {
        write_log("[WARN] read frame :: invalid index");
        return false;
    }
    if (frames.isEmpty()) {
        write_log("[WARN] read frame :: framelist empty");
        return false;
    }
    if (i >= frames.size()) {
        write_log("[WARN] read frame :: index out of bounds");
        return false;
    }
    const ZRFrame& frame = frames[i];
    if (frame.get_stream_id() != sid) {
        write_log(QStringLiteral("[WARN] read frame :: frame stream mismatch. want=") + sid + QStringLiteral(" got=")
                  + frame.get_stream_id());
        return false;
    }

    // The group around i, in the order its pictures are shown, and the frame shown at i.
    int first = 0, end = 0;
    std::vector<int> order;
    FrameOrder::group_order(frames, i, &first, &end, &order);
    const int w = order[size_t(i - first)];
    const ZRFrame& shown = frames[w];
    std::vector<int> rank(order.size(), 0);
    bool listed_order = true;
    for (size_t r = 0; r < order.size(); ++r) {
        rank[size_t(order[r] - first)] = int(r);
        listed_order = listed_order && order[r] == first + int(r);
    }
    // Pictures of the places before this one are of no more use.
    floor_rank = i - first;
    for (auto it = early.begin(); it != early.end();) {
        const Sent* e = sent_of_picture(it->file, it->offset);
        it = !e || e->rank < floor_rank ? early.erase(it) : std::next(it);
    }

    // Out already, while the frames before its place were decoded.
    if (ff::FramePtr out = take_early(shown)) {
        last_read_index = i;
        return give(std::move(out), shown, convert, picture);
    }

    bool opened = false;
    const bool got = read_packet(frames, w, &opened);
    if (opened)
        last_read_index = i;
    if (!got)
        return false;
    int in_buffer = w;

    if (!decoder || decoder->get_codec_name() != shown.get_codec().toStdString()) {
        write_log(QStringLiteral("[INFO] read frame :: decoder change/open to ") + shown.get_codec());
        init_decoder_for_codec(shown.get_codec());
    }
    if (!decoder_open) {
        write_log("[WARN] read frame :: decoder not open");
        return false;
    }

    // Where feeding starts: after the last frame fed when the decoder is on its way to this
    // picture, else from the group's key frame. A picture other than a key frame is only right on
    // top of the frames before it: when the decoder holds something else (a step moved away, the
    // same picture again, a frame left out), the group is decoded from its key frame first, as a
    // straight decode would have.
    const auto fed_at = [&](int from, int to) {
        for (int j = to - 1; j >= std::max(from, 0); --j)
            if (frames[j].get_offset() == fed_offset && frames[j].get_data_file() == fed_file)
                return j;
        return -1;
    };
    const int k = shown.is_keyframe() ? w : key_frame_at_or_before(frames, w - 1);
    const bool reordering = !listed_order || decoder->reorders();
    wanted_file = shown.get_data_file();
    wanted_offset = shown.get_offset();
    const Sent* known = sent_of(shown);
    int from = w;
    bool restart = false;
    if (known && known->state == Sent::State::None) {
        from = end; // it gave no picture: nothing more to feed
    } else if (known && known->state == Sent::State::Waiting) {
        const int last = fed_offset < 0 ? -1 : fed_at(w, end);
        restart = last < 0;
        from = last + 1;
    } else if (known) {
        restart = true; // given out already
    } else if (k >= 0 && k != w) {
        const int last = fed_offset < 0 ? -1 : fed_at(k, w);
        restart = !(last == w - 1 || (last >= 0 && reordering));
        from = last + 1;
    }
    if (restart) {
        // The codec may still hold pictures of what it was fed: they would come out among these.
        if (reordering) {
            decoder->flush();
            fed_offset = -1;
            fed_file.clear();
        }
        forget_sent();
        from = k >= 0 ? k : w;
    }

    for (int j = from;; ++j) {
        const Sent* now = sent_of(shown);
        if (now && now->state != Sent::State::Waiting)
            break;
        if (j >= end || (alone && j > w)) {
            // The group's end (or a key frame alone) and the picture still held back: the codec
            // gives out all it holds, and starts afresh.
            decoder->drain(came_out);
            for (Sent& e : sent)
                if (e.state == Sent::State::Waiting)
                    decide_none(e);
            fed_offset = -1;
            fed_file.clear();
            break;
        }
        const ZRFrame& f = frames[j];
        // What a read from the key frame would not give the decoder either.
        if (f.get_stream_id() != sid)
            continue;
        if (j != in_buffer && !read_packet(frames, j)) {
            if (j == w)
                return false;
            continue;
        }
        in_buffer = -1;
        if (f.is_keyframe())
            forget_sent(); // a group begins
        feed(f, int(f.get_size()), rank[size_t(j - first)]);
        // One packet in, its picture out: without reordering a frame that gave none gives none.
        if (!reordering)
            if (Sent* e = sent_of(f); e && e->state == Sent::State::Waiting)
                decide_none(*e);
    }

    if (ff::FramePtr out = take_early(shown))
        return give(std::move(out), shown, convert, picture);
    failures.failed(shown.get_data_file(), QStringLiteral("[WARN] read frame :: no picture decoded from ") + shown.get_data_file());
    return true;
}

FrameSource::Sent* FrameSource::sent_of(const ZRFrame& f)
{
    return sent_of_picture(f.get_data_file(), f.get_offset());
}

FrameSource::Sent* FrameSource::sent_of_picture(const QString& file, qint64 offset)
{
    for (Sent& e : sent)
        if (e.offset == offset && e.file == file)
            return &e;
    return nullptr;
}

void FrameSource::decide_none(Sent& e)
{
    e.state = Sent::State::None;
    // The picture read for is told by the read itself, as every other frame decoded on the way.
    if (e.offset != wanted_offset || e.file != wanted_file)
        failures.failed(e.file, QStringLiteral("[WARN] read frame :: no picture decoded from ") + e.file);
}

ff::FramePtr FrameSource::take_early(const ZRFrame& f)
{
    for (auto it = early.begin(); it != early.end(); ++it) {
        if (it->offset == f.get_offset() && it->file == f.get_data_file()) {
            ff::FramePtr out = std::move(it->picture);
            early.erase(it);
            return out;
        }
    }
    return nullptr;
}

void FrameSource::forget_sent()
{
    sent.clear();
    early.clear();
}

void FrameSource::feed(const ZRFrame& f, int size, int rank)
{
    fed_file = f.get_data_file();
    fed_offset = f.get_offset();
    const int64_t tag = next_tag++;
    sent.push_back(Sent{f.get_data_file(), f.get_offset(), tag, rank, Sent::State::Waiting});
    // A packet the codec refuses gives no picture.
    if (!decoder->send_packet(reinterpret_cast<const uint8_t*>(read_buffer.constData()), size, tag, came_out))
        if (Sent* e = sent_of(f); e && e->state == Sent::State::Waiting)
            decide_none(*e);
}

void FrameSource::take_out(ff::FramePtr out, int64_t tag)
{
    Sent* s = nullptr;
    for (Sent& e : sent)
        if (e.tag == tag)
            s = &e;
    // Of a group left behind.
    if (!s || s->state != Sent::State::Waiting)
        return;
    for (Sent& e : sent)
        if (e.state == Sent::State::Waiting && e.rank < s->rank)
            decide_none(e);
    if (!out) {
        decide_none(*s);
        return;
    }
    s->state = Sent::State::Out;
    if (s->offset != wanted_offset || s->file != wanted_file)
        failures.succeeded(s->file);
    // Kept for its place when play has not passed it; beyond the bound it is dropped (a read of it
    // decodes the group again).
    if (s->rank >= floor_rank && early.size() < kMostEarly)
        early.push_back(Early{s->file, s->offset, std::move(out)});
}

bool FrameSource::give(ff::FramePtr out, const ZRFrame& f, bool convert, AVFrame** picture)
{
    AVFrame* result = decoder ? decoder->picture_out(out.get(), convert) : nullptr;
    if (!result) {
        failures.failed(f.get_data_file(), QStringLiteral("[WARN] read frame :: no picture decoded from ") + f.get_data_file());
        return true;
    }
    picture_width = out->width;
    picture_height = out->height;
    picture_key = ff::is_key_frame(out.get());
    given = std::move(out);
    failures.succeeded(f.get_data_file());
    *picture = result;
    return true;
}

int FrameSource::key_frame_at_or_before(const QList<ZRFrame>& frames, int i)
{
    for (int k = std::min(i, int(frames.size()) - 1); k >= 0; --k)
        if (frames[k].is_keyframe())
            return k;
    return -1;
}

bool FrameSource::read_from_group(const QList<ZRFrame>& frames, int k, int target, const QString& sid,
                                  AVFrame** picture)
{
    *picture = nullptr;
    if (!group_serves(frames, k, target, sid))
        return false;
    // Not held: decode the group from its key frame up to the target, once.
    if (!groups.has_group(frames, k, sid))
        groups.prepare(frames, k, target, sid, false, 0);
    const AVFrame* yuv = groups.picture(frames, k, target, sid);
    if (!yuv)
        return false;
    ZRScaler* scaler = converter_for(yuv);
    AVFrame* out = scaler->scale(yuv);
    if (!out || out->width != yuv->width || out->height != yuv->height)
        return false;
    groups.shown(frames, k, target, sid);
    ++served_from_groups;
    last_read_index = target;
    picture_width = yuv->width;
    picture_height = yuv->height;
    picture_key = ff::is_key_frame(yuv);
    *picture = out;
    return true;
}

ZRScaler* FrameSource::converter_for(const AVFrame* yuv)
{
    // The decoder's own converter when it is made for these pictures: it has converted the
    // picture on screen, so the first picture going backward does not fault a fresh 4K picture
    // in on the interface's thread, and no second one is held.
    if (ZRScaler* own = decoder ? decoder->get_scaler() : nullptr;
        own && own->is_ready() && own->get_output_width() == yuv->width && own->get_output_height() == yuv->height
        && own->get_src_pix_fmt() == yuv->format && own->get_dst_pix_fmt() == AV_PIX_FMT_BGRA
        && own->get_context_quality() == kGroupQuality)
        return own;
    // Otherwise one set up as the decoder sets up its own, so that the pixels are the same.
    if (!group_scaler.is_ready() || group_scaler.get_output_width() != yuv->width
        || group_scaler.get_output_height() != yuv->height || group_scaler.get_src_pix_fmt() != yuv->format) {
        group_scaler.set_video_quality(kGroupQuality);
        group_scaler.setup_scaler(yuv->width, yuv->height, yuv->width, yuv->height, false, yuv->format,
                                  AV_PIX_FMT_BGRA);
    }
    return &group_scaler;
}

bool FrameSource::group_serves(const QList<ZRFrame>& frames, int k, int target, const QString& sid) const
{
    return groups_enabled && k >= 0 && target >= k && target < frames.size() && frames[k].is_keyframe()
           && frames[target].get_stream_id() == sid;
}

bool FrameSource::group_still_decoding(const QList<ZRFrame>& frames, int k, int target, const QString& sid)
{
    if (!group_serves(frames, k, target, sid))
        return false;
    if (!groups.has_group(frames, k, sid))
        groups.prepare(frames, k, target, sid, false, 0);
    return groups.decoding(frames, k, sid);
}

void FrameSource::prepare_group(const QList<ZRFrame>& frames, int k, int last, const QString& sid,
                                bool behind_last, int needed_in_ms)
{
    if (groups_enabled)
        groups.prepare(frames, k, last, sid, behind_last, needed_in_ms);
}

void FrameSource::rest_decoder()
{
    if (!groups_enabled || !decoder || !decoder_open)
        return;
    open_afresh(decoder->get_codec_name());
}

void FrameSource::drop_groups()
{
    groups.clear();
}

void FrameSource::set_group_cache_enabled(bool on)
{
    groups_enabled = on;
    if (!on)
        groups.clear();
}

void FrameSource::aim_ahead(const QList<ZRFrame>& frames, int start, DecodeAhead::Walk walk, const QString& sid,
                            bool waiting, bool rate_one)
{
    if (!ahead_enabled)
        return;
    decode_ahead_worker().aim(frames, start, walk, sid, waiting, rate_one);
}

DecodeAhead& FrameSource::decode_ahead_worker()
{
    if (!ahead)
        ahead = std::make_unique<DecodeAhead>();
    return *ahead;
}

void FrameSource::follow_ahead(const QList<ZRFrame>& next)
{
    if (ahead)
        ahead->follow_with(next);
}

void FrameSource::drop_ahead()
{
    if (ahead)
        ahead->drop();
}

DecodeAhead::Take FrameSource::take_ahead(const QList<ZRFrame>& frames, int i, const QString& sid, AVFrame** picture,
                                          bool* read, bool* waiting_after, bool* attempted)
{
    *picture = nullptr;
    *read = false;
    if (attempted)
        *attempted = false;
    if (!ahead_enabled || !ahead)
        return DecodeAhead::Take::Elsewhere;
    DecodeAhead::Picture p;
    const DecodeAhead::Take t = ahead->take(frames, i, sid, *waiting_after, &p);
    if (t != DecodeAhead::Take::Ready)
        return t;
    if (p.attempted)
        last_read_index = i;
    if (attempted)
        *attempted = p.attempted;
    *read = p.read;
    *waiting_after = p.waiting_after;
    ahead_picture = std::move(p.picture);
    if (ahead_picture) {
        picture_width = p.width;
        picture_height = p.height;
        picture_key = p.key;
        *picture = ahead_picture.get();
    }
    return t;
}

void FrameSource::set_decode_ahead_enabled(bool on)
{
    ahead_enabled = on;
    if (!on)
        ahead.reset();
}

bool FrameSource::read_packet(const QList<ZRFrame>& frames, int i, bool* opened)
{
    const ZRFrame& frame = frames[i];
    if (data_file_name != frame.get_data_file() || !data_file.isOpen()) {
        if (data_file.isOpen())
            data_file.close();
        data_file.setFileName(frame.get_data_file());
        if (!data_file.open(QIODevice::ReadOnly)) {
            failures.failed(frame.get_data_file(),
                            QStringLiteral("[WARN] read frame :: cannot open data file ") + frame.get_data_file());
            data_file_name.clear();
            return false;
        }
        data_file_name = frame.get_data_file();
    }
    if (opened)
        *opened = true;

    const qint64 offset = frame.get_offset();
    const qint64 size = frame.get_size();
    // Check the frame against the file before allocating: a bad table must not make us
    // allocate or read what is not there.
    const qint64 available = std::clamp<qint64>(data_file.size() - offset, 0, size);
    if (available < size) {
        failures.failed(data_file_name, QStringLiteral("[WARN] read frame :: short read %1 / %2").arg(available).arg(size));
        return false;
    }
    if (!data_file.seek(offset)) {
        failures.failed(data_file_name, QStringLiteral("[WARN] read frame :: seek failed"));
        return false;
    }
    read_buffer.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
    const qint64 got = data_file.read(read_buffer.data(), size);
    if (got < size) {
        failures.failed(data_file_name,
                        QStringLiteral("[WARN] read frame :: short read %1 / %2").arg(std::max<qint64>(got, 0)).arg(size));
        return false;
    }
    std::fill(read_buffer.begin() + size, read_buffer.end(), '\0');
    return true;
}

bool FrameSource::decoder_follows(const QList<ZRFrame>& frames, int i) const
{
    if (i <= 0 || fed_offset < 0)
        return false;
    const ZRFrame& before = frames[i - 1];
    return before.get_offset() == fed_offset && before.get_data_file() == fed_file;
}

int FrameSource::get_width() const
{
    return picture_width;
}

int FrameSource::get_height() const
{
    return picture_height;
}

bool FrameSource::get_is_keyframe() const
{
    return picture_key;
}
