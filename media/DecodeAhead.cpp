#include "media/DecodeAhead.h"

#include "app/Log.h"
#include "media/DecodingCores.h"
#include "media/FrameBytes.h"
#include "media/FrameOrder.h"
#include "media/FrameSource.h"
#include "media/GroupDecoder.h"
#include "media/SideBySideGroups.h"
#include "media/ThreadStarts.h"
#include "media/VideoDecoder.h"
#include "media/ZRScaler.h"
#include "media/ZRSeekTable.h"

#include <QFile>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

// What the groups decoded side by side hold at most: the pictures play has not taken and each
// lane's working set (about ten pictures' worth for H.265). At 4K three to four lanes under way at
// once with their pictures (a 4K group takes one thread about two seconds): four cores decode
// about as fast as mpv does, and the whole player stays within three times mpv's memory (768 MiB
// passed it, 384 MiB left four cores at three quarters of mpv's pace); more lanes at smaller sizes.
constexpr qint64 kSideBySideBudget = qint64(640) << 20;
// How long the worker waits for the groups' next picture before it looks at play again.
constexpr int kGroupWaitMs = 20;
// The times between the way's latest pictures its pace is told from.
constexpr size_t kPaceGaps = 7;

bool is_codec(const ZRFrame& f, int id)
{
    return VideoDecoder::codec_id_for(f.get_codec().toStdString()) == id;
}

} // namespace

// The worker's own: what decodes the way in hand, and the conversion of its pictures.
struct DecodeAhead::Work
{
    unsigned generation = ~0u;
    bool rechoose = true; // the next frame is of another codec than the mode was chosen for
    Mode mode = Mode::OneByOne;
    int threads = 1;
    QString codec;
    // The first frame handed over after a start or a drain is decoded from its key frame.
    bool fresh = true;

    // One by one: a frame source of its own, as the reader's.
    std::unique_ptr<FrameSource> source;

    // Frame threads: every frame handed over, in order, until it is ready. Each stands for its
    // place on the way, which shows the picture of the frame FrameOrder puts there: the packet fed
    // when a place is handed over is its own frame's, whose picture may be shown at another place.
    // Places are ranked along the way; a packet's picture goes to its rank.
    struct Fed
    {
        bool attempted = false;
        bool read = false;    // the bytes of the frame shown here were read and fed
        bool fed = false;
        bool decided = false; // its picture came out, or it is known to give none
        ff::FramePtr picture; // the codec's
    };
    GroupDecoder decoder;
    FrameBytes bytes;
    std::deque<Fed> fed;
    int64_t next_tag = 0;
    int64_t next_rank = 0; // of the next place handed over
    // The rank of each packet in the codec; what is told of places not handed over yet.
    std::map<int64_t, int64_t> tag_rank;
    std::map<int64_t, Fed> not_handed;

    // Side by side: the frames handed over, whether each needs the lanes, and how many frames of
    // each group handed over are not out yet.
    std::unique_ptr<SideBySideGroups> lanes;
    bool lanes_started = false; // lanes has been given a group since it was made
    std::deque<char> from_lanes;
    std::deque<int> group_left;
    bool actual_wait = false; // play's wait for a key frame, as the pictures come out

    // Groups in hand, the one handed out from included: as many as a lane takes to decode one
    // while play shows one (and one more), so that none is late and no more are held than that.
    // Until a group has been timed, two groups, more only when the way's pictures came so slowly
    // (way_us) that two lanes fall behind: at a start more lanes at once take the cores from the
    // lane of the first group, the one play waits for.
    int groups_wanted(const QList<ZRFrame>& frames, int at, int way_us) const
    {
        const int most = threads + 1;
        const int timed = lanes ? lanes->picture_decode_us() : -1;
        const int us = timed >= 0 ? timed : way_us;
        if (us < 0)
            return std::min(2, most);
        qint64 first = 0, second = 0;
        if (at + 1 >= frames.size() || !ZRSeekTable::parse_stamp(frames[at].get_timestamp(), &first)
            || !ZRSeekTable::parse_stamp(frames[at + 1].get_timestamp(), &second) || second <= first)
            return most;
        // A quarter more than the last group took: the lanes share the cores with play. The way's
        // pace has that share in it already.
        const qint64 each = timed >= 0 ? qint64(us) * 5 / 4 : us;
        const qint64 needed = (each + (second - first) * 1000 - 1) / ((second - first) * 1000);
        // Before that, a third group only where two lanes would fall behind play for good: each of
        // two has two groups' play time for its group, and a third lane at a start slows the first.
        if (timed < 0 && needed <= 2)
            return std::min(2, most);
        return int(std::clamp<qint64>(needed + 1, 2, most));
    }

    std::unique_ptr<ZRScaler> converter;

    // Everything decoded for another way goes.
    void begin()
    {
        fed.clear();
        tag_rank.clear();
        not_handed.clear();
        from_lanes.clear();
        group_left.clear();
        lanes.reset();
        if (decoder.is_open())
            decoder.restart();
        fresh = true;
    }

    void close()
    {
        begin();
        source.reset();
        decoder.close();
        bytes.close();
        converter.reset();
    }

    int convert_threads() const { return DecodingCores::cap(threads); }

    // BGRA at its own size, converted as the reader's decoder converts, so the pixels are the same.
    void convert(const AVFrame* yuv, Picture* p)
    {
        if (!yuv)
            return;
        if (!converter)
            converter = std::make_unique<ZRScaler>();
        // Made again only when the threads change (not at every picture of a full-range stream,
        // which converts in one thread).
        converter->set_threads(convert_threads());
        if (!converter->is_ready() || converter->get_output_width() != yuv->width
            || converter->get_output_height() != yuv->height || converter->get_src_pix_fmt() != yuv->format) {
            converter->set_video_quality(ZRScaler::kDefaultQuality);
            converter->setup_scaler(yuv->width, yuv->height, yuv->width, yuv->height, false, yuv->format,
                                    AV_PIX_FMT_BGRA);
        }
        const AVFrame* out = converter->scale(yuv);
        if (!out || out->width != yuv->width || out->height != yuv->height)
            return;
        // A reference: the converter writes the next picture into other memory.
        p->picture.reset(av_frame_clone(out));
        if (!p->picture)
            return;
        p->width = yuv->width;
        p->height = yuv->height;
        p->key = ff::is_key_frame(yuv);
    }

    int64_t first_rank() const { return next_rank - int64_t(fed.size()); }

    // The place of that rank: handed over (in fed), or not yet; null when play has passed it.
    Fed* place(int64_t rank)
    {
        if (rank < first_rank())
            return nullptr;
        if (rank < next_rank)
            return &fed[size_t(rank - first_rank())];
        return &not_handed[rank];
    }

    // The packet of a frame shown at that rank was read (or could not be) and, read, is fed to the
    // codec under the tag returned (-1 when not read).
    int64_t sent(int64_t rank, bool read)
    {
        Fed* e = place(rank);
        if (read) {
            tag_rank[next_tag] = rank;
            if (e && !e->decided) {
                e->read = true;
                e->fed = true;
            }
            return next_tag++;
        }
        if (e && !e->decided) {
            e->read = false;
            e->decided = true;
        }
        return -1;
    }

    // The codec's picture tagged `tag` came out: it goes to the place its frame is shown at, and
    // the places shown before it whose frames were fed and are still without a picture gave none.
    void came_out(ff::FramePtr picture, int64_t tag)
    {
        const auto it = tag_rank.find(tag);
        if (it == tag_rank.end())
            return;
        const int64_t rank = it->second;
        tag_rank.erase(it);
        const auto none_before = [rank](int64_t r, Fed& e) {
            if (r < rank && e.fed && !e.decided)
                e.decided = true;
        };
        for (size_t i = 0; i < fed.size(); ++i)
            none_before(first_rank() + int64_t(i), fed[i]);
        for (auto& [r, e] : not_handed)
            none_before(r, e);
        if (Fed* e = place(rank); e && !e->decided) {
            e->decided = true;
            e->picture = std::move(picture);
        }
    }

    // The codec gave out all it held: every place whose frame was fed is decided; with the way's
    // end (all), every place.
    void drained(bool all)
    {
        for (Fed& e : fed)
            if (e.fed || all)
                e.decided = true;
        for (auto& [r, e] : not_handed)
            if (e.fed || all)
                e.decided = true;
        tag_rank.clear();
    }

    bool undecided() const
    {
        for (const Fed& e : fed)
            if (!e.decided)
                return true;
        return false;
    }

    // The oldest place handed over waits for a frame not fed yet (listed later on the way).
    bool waits_for_later_frame() const { return !fed.empty() && !fed.front().decided && !fed.front().fed; }
};

DecodeAhead::DecodeAhead() = default;

DecodeAhead::~DecodeAhead()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable())
        worker.join();
}

void DecodeAhead::set_depth(int n)
{
    const std::lock_guard<std::mutex> lock(mutex);
    depth = size_t(std::max(n, 1));
    wake.notify_all();
}

void DecodeAhead::set_held(bool on)
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        held = on;
    }
    wake.notify_all();
}

void DecodeAhead::set_hand_delay(int ms)
{
    const std::lock_guard<std::mutex> lock(mutex);
    hand_delay_ms = std::max(ms, 0);
}

void DecodeAhead::set_threads(int n)
{
    const std::lock_guard<std::mutex> lock(mutex);
    threads = std::max(n, 0);
}

DecodeAhead::Mode DecodeAhead::mode_for(const QList<ZRFrame>& frames, int start, Walk walk, int n)
{
    if (n <= 1 || walk != Walk::Frames || start < 0 || start >= frames.size())
        return Mode::OneByOne;
    const ZRFrame& f = frames[start];
    if (is_codec(f, AV_CODEC_ID_H264) || is_codec(f, AV_CODEC_ID_MPEG4))
        return Mode::FrameThreads;
    // HEVC decodes in one thread per decoder (see VideoDecoder::set_decoder_threads), wavefronts
    // or not: its groups side by side.
    if (is_codec(f, AV_CODEC_ID_HEVC))
        return Mode::SideBySide;
    return Mode::OneByOne;
}

void DecodeAhead::new_generation()
{
    ++generation;
    ready.clear();
    flights.clear();
    way_gaps.clear();
    way_last_ns = -1;
    way_stalled = false;
    lanes_board.reset();
}

qint64 DecodeAhead::now_ns()
{
    // The lanes' clock: their pictures' times are compared with it.
    return SideBySideGroups::now_ns();
}

qint64 DecodeAhead::way_pace_ns() const
{
    if (way_gaps.empty())
        return -1;
    // The lower middle: one frame held up by the machine says little of the pace.
    std::vector<qint64> gaps(way_gaps.begin(), way_gaps.end());
    std::nth_element(gaps.begin(), gaps.begin() + std::ptrdiff_t((gaps.size() - 1) / 2), gaps.end());
    return gaps[(gaps.size() - 1) / 2];
}

qint64 DecodeAhead::pace_start_ns(const QList<ZRFrame>& frames, int i, qint64 interval_ns)
{
    if (i < 0 || i >= frames.size())
        return 0;
    const ZRFrame& f = frames[i];
    // The frames of its group play still needs, frames[i] included.
    int group = 1;
    while (i + group < frames.size() && !frames[i + group].is_keyframe())
        ++group;
    const std::lock_guard<std::mutex> lock(mutex);
    if (!aimed || walk != Walk::Frames)
        return 0;
    int made = 0; // of them, made already
    for (size_t k = 0; k < ready.size(); ++k) {
        if (same_frame(ready[k].frame, f)) {
            made = int(ready.size() - k);
            break;
        }
    }
    bool waited = false;
    int l = -1, p = -1;
    const bool flying = made == 0 && in_flight(f, &waited);
    if (made == 0 && !flying && !on_way(f, &l, &p))
        return 0;
    if (made >= group)
        return 0;
    // The pictures to come after the have-th, one each pace after it (an eighth more: the pace of
    // the first few is what tells it); the k-th picture play takes (from 0) is shown k intervals
    // after it starts. A pace slower than play's makes the last one the latest against its time,
    // a faster one the first.
    const auto start_for = [&](int have, qint64 last_ns, qint64 pace) -> qint64 {
        if (have >= group)
            return 0;
        pace = pace * 9 / 8;
        const int j = pace > interval_ns ? group - have : 1;
        return last_ns + j * pace - qint64(have - 1 + j) * interval_ns;
    };
    // Two bounds, the later holds: the lanes, with what they have decoded of the group and hold for
    // the worker (which may be waiting for play with its pictures), at their own pace, unless the
    // worker is held (nothing of theirs comes then); and the worker's handing on, at the pace the
    // way's pictures came at, unless it waits for play (its pace then is of before it stopped).
    qint64 at = LLONG_MIN;
    int gaps = 0;
    const SideBySideGroups::Progress lp = lanes_board && !held ? lanes_board->get() : SideBySideGroups::Progress{};
    if (lp.gaps > 0 && (made > 0 || flying)) {
        at = start_for(std::min(group, made + lp.done), lp.last_ns, lp.pace_ns);
        gaps = lp.gaps;
    }
    if (!way_gaps.empty() && (!way_stalled || at == LLONG_MIN)) {
        at = std::max(at, start_for(made, way_last_ns, way_pace_ns()));
        gaps = std::max(gaps, int(way_gaps.size()));
    }
    // Too few to tell, unless the worker waits for play: waiting longer would tell nothing more.
    const qint64 unknown = ready.size() >= depth ? 0 : -1;
    // One gap alone is too little to hold play on.
    if (at == LLONG_MIN || (gaps < 2 && at > now_ns()))
        return unknown;
    return std::max<qint64>(at, 0);
}

bool DecodeAhead::in_flight(const ZRFrame& f, bool* waiting_before) const
{
    for (const Flight& fl : flights) {
        if (same_frame(fl.frame, f)) {
            *waiting_before = fl.waiting_before;
            return true;
        }
    }
    return false;
}

bool DecodeAhead::next_on_way(int* list, int* at) const
{
    const QList<ZRFrame>& l = list_of(*list);
    switch (walk) {
    case Walk::Frames:
        if (*at + 1 < l.size()) {
            ++*at;
            return true;
        }
        if (*list == 0 && !follower.isEmpty()) {
            *list = 1;
            *at = 0;
            return true;
        }
        return false;
    case Walk::KeysForward:
        for (int p = *at + 1; p < l.size(); ++p) {
            if (l[p].starts_keyframe()) {
                *at = p;
                return true;
            }
        }
        if (*list == 0) {
            for (int p = 0; p < follower.size(); ++p) {
                if (follower[p].starts_keyframe()) {
                    *list = 1;
                    *at = p;
                    return true;
                }
            }
        }
        return false;
    case Walk::KeysBackward:
        for (int p = std::min(*at, int(l.size())) - 1; p >= 0; --p) {
            if (l[p].starts_keyframe()) {
                *at = p;
                return true;
            }
        }
        // Into the previous recording, as play enters it: from before its last frame.
        if (*list == 0) {
            for (int p = int(follower.size()) - 2; p >= 0; --p) {
                if (follower[p].starts_keyframe()) {
                    *list = 1;
                    *at = p;
                    return true;
                }
            }
        }
        return false;
    }
    return false;
}

bool DecodeAhead::on_way(const ZRFrame& f, int* list, int* at) const
{
    if (!aimed || next_list < 0)
        return false;
    for (int l = 0; l < 2; ++l) {
        const int p = position_in(list_of(l), f, -1);
        if (p < 0)
            continue;
        if (walk != Walk::Frames && !list_of(l)[p].starts_keyframe())
            return false;
        const bool ahead = l > next_list || (l == next_list && (walk == Walk::KeysBackward ? p <= next_at : p >= next_at));
        if (!ahead)
            return false;
        *list = l;
        *at = p;
        return true;
    }
    return false;
}

void DecodeAhead::aim(const QList<ZRFrame>& frames, int start, Walk w, const QString& s, bool wait, bool one)
{
    if (start < 0 || start >= frames.size())
        return;
    const ZRFrame& f = frames[start];
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (aimed && walk == w && sid == s && rate_one == one) {
            // Where the worker is on the way to f, and whether it waited for a key frame there.
            bool decoded = false;
            bool waited = waiting;
            for (const Entry& e : ready) {
                if (same_frame(e.frame, f)) {
                    decoded = true;
                    waited = e.waiting_before;
                }
            }
            int l = -1, p = -1;
            bool flight_waited = false;
            const bool inflight = !decoded && in_flight(f, &flight_waited);
            if (inflight)
                waited = flight_waited;
            // Play waiting for a key frame (or not) where the worker did not: its way is not play's.
            const bool same_wait = w != Walk::Frames || waited == wait;
            if (same_wait && (decoded || inflight || on_way(f, &l, &p))) {
                while (decoded && !same_frame(ready.front().frame, f))
                    ready.pop_front();
                // Play has moved into the follower: it becomes the way.
                if (!follower.isEmpty() && position_in(follower, f, start) >= 0) {
                    way = follower;
                    follower.clear();
                    if (next_list == 1) {
                        next_list = 0;
                    } else if (next_list == 0) {
                        // The worker is still in the list play has left: it goes on in this one.
                        next_at = walk == Walk::KeysBackward ? int(way.size()) - 1 : -1;
                        if (!next_on_way(&next_list, &next_at))
                            next_list = -1;
                    }
                }
                wake.notify_all();
                return;
            }
        }
        if (!worker.joinable()) {
            if (no_worker)
                return;
            try {
                worker_ended = false;
                worker = ThreadStarts::make([this]() {
                    run();
                    worker_ended = true;
                });
            } catch (const std::system_error& e) {
                // Play decodes each picture itself, as it did before decoding ahead.
                no_worker = true;
                write_log(QStringLiteral("[WARN] Decode ahead :: worker could not start, play decodes on its own: ")
                          + QString::fromLocal8Bit(e.what()));
                return;
            }
        }
        new_generation();
        ++ways;
        way = frames;
        follower.clear();
        walk = w;
        sid = s;
        waiting = wait;
        rate_one = one;
        next_list = 0;
        next_at = start;
        aimed = true;
    }
    wake.notify_all();
}

void DecodeAhead::follow_with(const QList<ZRFrame>& next)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (!aimed || next.isEmpty() || !follower.isEmpty())
        return;
    if (!way.isEmpty() && same_frame(way.first(), next.first()))
        return;
    follower = next;
    if (next_list < 0) {
        // The worker had reached the end of the way: it goes on in the follower.
        // A position past either end of the way leads into the follower.
        int l = 0, p = walk == Walk::KeysBackward ? 0 : int(way.size()) - (walk == Walk::Frames ? 1 : 0);
        if (next_on_way(&l, &p)) {
            next_list = l;
            next_at = p;
        }
    }
    wake.notify_all();
}

DecodeAhead::Take DecodeAhead::take(const QList<ZRFrame>& frames, int i, const QString& s, bool wait, Picture* out)
{
    if (i < 0 || i >= frames.size())
        return Take::Elsewhere;
    const ZRFrame& f = frames[i];
    const std::lock_guard<std::mutex> lock(mutex);
    if (!aimed || sid != s)
        return Take::Elsewhere;
    for (size_t k = 0; k < ready.size(); ++k) {
        if (!same_frame(ready[k].frame, f))
            continue;
        if (walk == Walk::Frames && ready[k].waiting_before != wait)
            return Take::Elsewhere;
        *out = std::move(ready[k].picture);
        ready.erase(ready.begin(), ready.begin() + std::ptrdiff_t(k) + 1);
        ++taken_count;
        wake.notify_all();
        return Take::Ready;
    }
    int l = -1, p = -1;
    bool flight_waited = false;
    const bool inflight = in_flight(f, &flight_waited);
    if (!inflight && !on_way(f, &l, &p))
        return Take::Elsewhere;
    if (walk == Walk::Frames && (inflight ? flight_waited : waiting) != wait)
        return Take::Elsewhere;
    // What is decoded lies before it on the way.
    ready.clear();
    ++late_count;
    wake.notify_all();
    // A picture of every frame is needed for the next, and one being decoded comes soon: the
    // next tick asks again.
    if (walk == Walk::Frames || inflight)
        return Take::Pending;
    // Key frames need nothing before them: the worker goes on with the one after, and the
    // picture it has in hand is of a frame play has passed.
    // What is in hand lies before it: of no use.
    if (!flights.empty())
        new_generation();
    if (next_on_way(&l, &p)) {
        next_list = l;
        next_at = p;
    } else {
        next_list = -1;
    }
    return Take::Late;
}

void DecodeAhead::drop()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!aimed && ready.empty() && !worker.joinable())
            return;
        aimed = false;
        new_generation();
        way.clear();
        follower.clear();
        next_list = -1;
        release_decoder = true;
    }
    wake.notify_all();
}

void DecodeAhead::end_worker()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    wake.notify_all();
}

bool DecodeAhead::worker_left()
{
    if (!worker.joinable())
        return false;
    if (!worker_ended)
        return true;
    worker.join();
    return false;
}

void DecodeAhead::wait_idle()
{
    std::unique_lock<std::mutex> lock(mutex);
    idle.wait(lock, [this]() {
        return !busy && (held || !aimed || (next_list < 0 && flights.empty()) || ready.size() >= depth);
    });
}

bool DecodeAhead::hand_over(ZRFrame* f, bool* waiting_before, bool* attempt)
{
    if (next_list < 0)
        return false;
    *f = list_of(next_list)[next_at];
    *waiting_before = waiting;
    // As play at rate 1 does: while it waits for a key frame, the frames before it are not read.
    *attempt = !(walk == Walk::Frames && waiting && !f->is_keyframe());
    flights.push_back(Flight{*f, waiting});
    if (!next_on_way(&next_list, &next_at))
        next_list = -1;
    return true;
}

void DecodeAhead::finish(std::unique_lock<std::mutex>&, Work& w, Picture p)
{
    if (w.generation != generation || flights.empty())
        return;
    const Flight f = flights.front();
    flights.pop_front();
    if (p.picture)
        ++made[int(w.mode)];
    if (p.attempted) {
        // A wait for play (or a hold) in between says nothing of the pace: counted afresh.
        const qint64 now = now_ns();
        if (way_stalled) {
            way_gaps.clear();
            way_stalled = false;
        } else if (way_last_ns >= 0) {
            way_gaps.push_back(now - way_last_ns);
            if (way_gaps.size() > kPaceGaps)
                way_gaps.pop_front();
        }
        way_last_ns = now;
    }
    ready.push_back(Entry{f.frame, std::move(p), f.waiting_before});
}

void DecodeAhead::step_one_by_one(std::unique_lock<std::mutex>& lock, Work& w)
{
    if (next_list < 0)
        return;
    const QList<ZRFrame> list = list_of(next_list);
    const int at = next_at;
    ZRFrame f;
    bool wait = false, attempt = false;
    hand_over(&f, &wait, &attempt);
    const unsigned gen = generation;
    const Walk wk = walk;
    const QString s = sid;
    const bool one = rate_one;
    busy = true;
    lock.unlock();

    Picture p;
    if (attempt) {
        if (!w.source) {
            w.source = std::make_unique<FrameSource>();
            w.source->set_group_cache_enabled(false);
        }
        w.source->set_threads(1, w.convert_threads());
        AVFrame* picture = nullptr;
        // Over key frames each is decoded by itself, as the reader's play over them does.
        p.read = w.source->read(list, at, s, true, &picture, wk != Walk::Frames);
        p.attempted = true;
        if (picture) {
            // A reference: the source's converter writes the next picture into other memory.
            p.picture.reset(av_frame_clone(picture));
            p.width = w.source->get_width();
            p.height = w.source->get_height();
            p.key = w.source->get_is_keyframe();
        }
        if (wk == Walk::Frames && wait && p.read && one)
            wait = false;
    }
    p.waiting_after = wait;

    lock.lock();
    busy = false;
    if (gen != generation)
        return;
    if (wk == Walk::Frames)
        waiting = wait;
    finish(lock, w, std::move(p));
}

void DecodeAhead::step_frame_threads(std::unique_lock<std::mutex>& lock, Work& w)
{
    // A frame the codec swallowed gives no picture; past this many frames in hand the codec is
    // drained, so that play is not held up behind it.
    const size_t most_in_hand = size_t(w.threads) + depth + 2;
    const bool other_codec = next_list >= 0 && list_of(next_list)[next_at].get_codec() != w.codec;
    // A place whose picture is of a frame listed later waits for it, however many are in hand.
    const bool give = next_list >= 0 && !other_codec && (flights.size() < most_in_hand || w.waits_for_later_frame());
    QList<ZRFrame> list;
    int at = -1;
    ZRFrame f;
    bool wait = false, attempt = false;
    if (give) {
        list = list_of(next_list);
        at = next_at;
        hand_over(&f, &wait, &attempt);
    }
    const bool drain = !give && w.undecided();
    const bool way_ends = next_list < 0 || other_codec;
    if (other_codec && flights.empty())
        w.rechoose = true;
    const unsigned gen = generation;
    const Walk wk = walk;
    const QString s = sid;
    const bool one = rate_one;
    busy = true;
    lock.unlock();

    const GroupDecoder::Output out = [&w](ff::FramePtr picture, int64_t tag) { w.came_out(std::move(picture), tag); };
    if (give) {
        // The place handed over, ranked along the way, with what was told of it before.
        const int64_t rank = w.next_rank++;
        Work::Fed e;
        if (const auto told = w.not_handed.find(rank); told != w.not_handed.end()) {
            e = std::move(told->second);
            w.not_handed.erase(told);
        }
        e.attempted = attempt;
        if (!attempt) {
            e.decided = true;
            e.picture.reset();
        }
        w.fed.push_back(std::move(e));
        // The rank of the place frame j of the list (in the group of at) is shown at.
        int first = 0, end = 0;
        std::vector<int> shown;
        FrameOrder::group_order(list, at, &first, &end, &shown);
        std::vector<int> place_of(shown.size(), 0);
        for (size_t r = 0; r < shown.size(); ++r)
            place_of[size_t(shown[r] - first)] = first + int(r);
        const auto rank_of = [&](int j) {
            return rank + (j >= first && j < end ? place_of[size_t(j - first)] : j) - at;
        };
        const std::string codec = f.get_codec().toStdString();
        bool read = false;
        if (attempt && f.get_stream_id() == s && w.bytes.read(f)
            && ((w.decoder.is_open() && w.decoder.codec_name() == codec) || w.decoder.open(codec, w.threads))) {
            thread_type = w.decoder.thread_type();
            read = true;
            if (w.fresh && !f.is_keyframe()) {
                // The frames from the key frame before it: some are shown from here on.
                const int k = FrameSource::key_frame_at_or_before(list, at - 1);
                FrameBytes before;
                for (int j = std::max(k, 0); k >= 0 && j < at; ++j) {
                    if (list[j].get_stream_id() != s)
                        continue;
                    const bool got = before.read(list[j]);
                    const int64_t tag = w.sent(rank_of(j), got);
                    if (got)
                        w.decoder.send(before.data(), before.size(), tag, out);
                }
            }
            w.fresh = false;
        }
        if (attempt) {
            // What the codec says of an earlier packet may come back from this one's send: the
            // packet is taken all the same. A packet that gives no picture is told by a picture
            // shown after it coming out, or by the drain.
            const int64_t tag = w.sent(rank_of(at), read);
            if (read)
                w.decoder.send(w.bytes.data(), w.bytes.size(), tag, out);
        }
        if (wk == Walk::Frames && wait && read && one)
            wait = false;
    } else if (drain) {
        // The way ends here (or another codec follows, or the codec holds too much): what the
        // codec holds comes out now.
        w.decoder.drain(out);
        w.decoder.restart();
        w.fresh = true;
        w.drained(way_ends);
    }
    std::vector<Picture> done;
    while (!w.fed.empty() && w.fed.front().decided) {
        Work::Fed e = std::move(w.fed.front());
        w.fed.pop_front();
        Picture p;
        p.attempted = e.attempted;
        p.read = e.read;
        w.convert(e.picture.get(), &p);
        done.push_back(std::move(p));
    }
    // Packets whose pictures play has passed (swallowed by a damaged stream) are forgotten.
    for (auto it = w.tag_rank.begin(); it != w.tag_rank.end();)
        it = it->second < w.first_rank() ? w.tag_rank.erase(it) : std::next(it);

    lock.lock();
    busy = false;
    if (gen != generation)
        return;
    if (give && wk == Walk::Frames)
        waiting = wait;
    for (Picture& p : done) {
        if (flights.empty())
            break;
        p.waiting_after = flights.size() > 1 ? flights[1].waiting_before : waiting;
        finish(lock, w, std::move(p));
    }
}

void DecodeAhead::step_side_by_side(std::unique_lock<std::mutex>& lock, Work& w)
{
    // A group for each lane under way and one more, handed over from where the way stands to the
    // frame before the next key frame of its list.
    QList<ZRFrame> list;
    int first = -1, last = -1;
    bool skip = false;
    const bool wait_at_start = waiting;
    const bool other_codec = next_list >= 0 && list_of(next_list)[next_at].get_codec() != w.codec;
    const qint64 way_ns = way_pace_ns();
    const int way_us = way_ns < 0 ? -1 : int(std::min<qint64>(way_ns / 1000, INT_MAX));
    if (next_list >= 0 && !other_codec && w.group_left.size() < size_t(w.groups_wanted(list_of(next_list), next_at, way_us))) {
        list = list_of(next_list);
        first = next_at;
        const int l = next_list;
        ZRFrame f;
        bool wait = false, attempt = false;
        hand_over(&f, &wait, &attempt);
        if (!attempt) {
            skip = true; // before the first key frame while play waits: nothing to decode
        } else {
            // As play will once the key frame is read: the frames after it are handed over as play
            // will ask for them, done waiting (else play would find them elsewhere).
            if (walk == Walk::Frames && waiting && list[first].is_keyframe() && rate_one)
                waiting = false;
            last = first;
            while (next_list == l && next_at == last + 1 && !list[next_at].is_keyframe()) {
                hand_over(&f, &wait, &attempt);
                ++last;
            }
        }
    }
    if (other_codec && flights.empty())
        w.rechoose = true;
    const unsigned gen = generation;
    const bool frames_walk = walk == Walk::Frames;
    const bool one = rate_one;
    const QString s = sid;
    const int delay_ms = hand_delay_ms;
    busy = true;
    lock.unlock();

    if (!w.lanes || !w.lanes_started) {
        if (!w.lanes)
            w.lanes = std::make_unique<SideBySideGroups>(w.threads, kSideBySideBudget);
        w.lanes_started = true;
        w.actual_wait = wait_at_start;
    }
    if (skip) {
        w.from_lanes.push_back(0);
    } else if (first >= 0) {
        w.lanes->append(list, first, last, s);
        for (int i = first; i <= last; ++i)
            w.from_lanes.push_back(1);
        w.group_left.push_back(last - first + 1);
    }
    // The next picture in the way's order, when it comes soon; the worker looks at play between.
    std::vector<std::pair<Picture, bool>> done;
    if (!w.from_lanes.empty()) {
        SideBySideGroups::Out o;
        const bool lanes_out = w.from_lanes.front() != 0;
        if (!lanes_out || w.lanes->next(&o, first >= 0 || skip ? 0 : kGroupWaitMs)) {
            w.from_lanes.pop_front();
            if (lanes_out && !w.group_left.empty() && --w.group_left.front() == 0)
                w.group_left.pop_front();
            const bool key = lanes_out && o.frame.is_keyframe();
            const bool waited = w.actual_wait;
            Picture p;
            p.attempted = lanes_out && !(frames_walk && waited && !key);
            p.read = p.attempted && o.read;
            if (p.attempted)
                w.convert(o.picture.get(), &p);
            if (frames_walk && waited && p.read && key && one)
                w.actual_wait = false;
            p.waiting_after = w.actual_wait;
            done.emplace_back(std::move(p), waited);
            if (delay_ms > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        }
        groups_at_once = std::max(groups_at_once.load(), w.lanes->most_groups_at_once());
    }

    lock.lock();
    busy = false;
    if (gen != generation)
        return;
    lanes_board = w.lanes ? w.lanes->progress() : nullptr;
    for (auto& [p, waited] : done) {
        if (flights.empty())
            break;
        // As the pictures came out: a key frame that could not be read leaves play waiting.
        flights.front().waiting_before = waited;
        finish(lock, w, std::move(p));
    }
}

void DecodeAhead::run()
{
    Work w;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        if (aimed && (held || ready.size() >= depth))
            way_stalled = true;
        wake.wait(lock, [this]() {
            return stopping || release_decoder
                || (!held && aimed && ready.size() < depth && (next_list >= 0 || !flights.empty()));
        });
        if (stopping)
            break;
        if (release_decoder) {
            // Its buffers go with it: nothing is decoded ahead until play is aimed again.
            release_decoder = false;
            busy = true;
            lock.unlock();
            w.close();
            lock.lock();
            busy = false;
            w.generation = ~0u;
            idle.notify_all();
            continue;
        }
        if (w.generation != generation || w.rechoose) {
            // A new way, or another codec on it: how it is decoded.
            const unsigned gen = generation;
            const bool fresh_way = w.generation != generation;
            const QList<ZRFrame> list = next_list >= 0 ? list_of(next_list) : way;
            const int at = next_list >= 0 ? next_at : 0;
            const Walk wk = walk;
            const int n = threads > 0 ? DecodingCores::cap(threads) : DecodingCores::count();
            busy = true;
            lock.unlock();
            if (fresh_way)
                w.begin();
            w.threads = n;
            threads_used = n;
            w.mode = mode_for(list, at, wk, n);
            if (w.mode == Mode::SideBySide && !w.lanes) {
                w.lanes = std::make_unique<SideBySideGroups>(n, kSideBySideBudget);
                w.lanes_started = false;
                // No thread for any lane: one by one, as on a single core.
                if (w.lanes->lanes_running() == 0) {
                    w.lanes.reset();
                    w.mode = Mode::OneByOne;
                }
            }
            w.codec = at < list.size() ? list[at].get_codec() : QString();
            w.rechoose = false;
            if (w.mode != Mode::FrameThreads)
                w.decoder.close();
            if (w.mode != Mode::OneByOne)
                w.source.reset();
            if (w.mode != Mode::SideBySide)
                w.lanes.reset();
            lock.lock();
            busy = false;
            if (gen != generation) {
                w.generation = ~0u;
                continue;
            }
            w.generation = gen;
        }
        switch (w.mode) {
        case Mode::OneByOne:
            if (next_list >= 0 && list_of(next_list)[next_at].get_codec() != w.codec && flights.empty())
                w.rechoose = true;
            else
                step_one_by_one(lock, w);
            break;
        case Mode::FrameThreads:
            step_frame_threads(lock, w);
            break;
        case Mode::SideBySide:
            step_side_by_side(lock, w);
            break;
        }
        idle.notify_all();
    }
    lock.unlock();
}
