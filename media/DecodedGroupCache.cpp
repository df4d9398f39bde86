#include "media/DecodedGroupCache.h"

#include "app/Log.h"
#include "media/DecodingCores.h"
#include "media/FrameBytes.h"
#include "media/FrameOrder.h"
#include "media/GroupDecoder.h"
#include "media/PictureBuffers.h"
#include "media/VideoDecoder.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// Shared by every lane. A one-second 4K group takes 313 MB (299 MiB) in the pictures' layout at
// 25 fps, 376 MB at 30 fps: this holds three at 25 fps, the group on screen and two whole ones, or
// the part-decoded groups of four lanes (started about a group's play time apart, each holds part
// of its group); lanes beyond what it holds wait for room rather than take more. The process holds
// about 250 MiB beside it (its own, the conversion, the pictures the lanes have in hand), so with
// the bound full it stays within twice what mpv holds playing the same 4K stream backward (about
// 590 MiB).
constexpr qint64 kDefaultBudget = qint64(900) << 20;
// How long a group waits for room that play gives back: play paused longer than this, the group
// goes on keeping the pictures nearest its end, as one larger than the bound does.
constexpr int kRoomWaitMs = 20000;
// How often a wait for idle lanes looks again whether a lane's group waits for room.
constexpr int kIdleLookMs = 5;
// How long memory is made ready for a group's pictures waits for the group's first picture.
constexpr int kMemoryReadyWaitMs = 2000;

qint64 bytes_of(const AVFrame* f)
{
    qint64 n = 0;
    for (AVBufferRef* b : f->buf)
        if (b)
            n += qint64(b->size);
    return n;
}

} // namespace

struct DecodedGroupCache::Worker
{
    std::mutex mutex;
    // A group is decoded with the codec's threads (HEVC's in slices only): the first picture of
    // backward play waits for a whole group. The one-thread decoder, the one play itself uses,
    // takes over a group whose pictures the threads could not be shown to give exactly as it
    // would.
    GroupDecoder threaded;
    int threads = 1;
    std::unique_ptr<VideoDecoder> decoder;
    // Shared by the workers' decoders: every group comes out of one pool, so the pictures play
    // has passed in one group serve the next group of either worker and of either decoder, and
    // the memory held is what all groups hold at once rather than each decoder's own highest.
    std::shared_ptr<PictureBuffers> buffers;
    // Kept open from one group to the next: going backward, they mostly come from one file.
    FrameBytes bytes;
    std::atomic<int> pending{0}; // groups given to this lane and not decoded yet
    std::atomic<bool> busy{false}; // decoding a group now
    // Its group waits for room, as the bound stood after that many changes, plus one; 0: it does
    // not wait.
    std::atomic<quint64> waiting_since{0};
    std::atomic<int> with_threads{0};
    std::atomic<int> with_one_thread{0};
    // Pictures play is done with, freed here rather than in play's thread: handing a picture
    // back to its pool takes the pool's lock, which the decoding threads take too while they
    // allocate, so play's thread never waits for them.
    std::mutex graveyard_mutex;
    std::vector<ff::FramePtr> graveyard;

    void drop(ff::FramePtr picture)
    {
        const std::lock_guard<std::mutex> lock(graveyard_mutex);
        graveyard.push_back(std::move(picture));
    }

    void bury()
    {
        std::vector<ff::FramePtr> dead;
        const std::lock_guard<std::mutex> lock(graveyard_mutex);
        dead.swap(graveyard);
    }
};

// The memory bound all groups share, whichever worker decodes them. Room is checked and taken in
// one step, so that two workers never both take the last of it. A group leaves alone the room that
// groups asked for before it still expect to fill: play needs those first.
struct DecodedGroupCache::Bound
{
    std::mutex mutex;
    qint64 limit = kDefaultBudget;
    qint64 held = 0;
    std::atomic<qint64> held_now{0};
    std::atomic<qint64> peak{0};
    std::atomic<qint64> picture_bytes{0}; // of the last picture kept: what the next groups expect
    // The shortest time a group took to decode since the last clear, whole and for each picture,
    // decoded as the stream's groups are (a stream in wavefronts: in one thread); -1 before the
    // first. Until then, for a stream in wavefronts, what one thread would have taken for the
    // groups decoded in slice threads.
    std::atomic<int> fastest_ms{-1};
    std::atomic<int> fastest_picture_us{-1};
    std::atomic<int> guessed_ms{-1};
    std::atomic<int> guessed_picture_us{-1};

    static void lower(std::atomic<int>& fastest, int value)
    {
        int now = fastest.load();
        while ((now < 0 || value < now) && !fastest.compare_exchange_weak(now, value)) {
        }
    }

    void timed(bool guessed, qint64 ms, int pictures)
    {
        lower(guessed ? guessed_ms : fastest_ms, int(std::min<qint64>(ms, INT_MAX)));
        if (pictures > 0)
            lower(guessed ? guessed_picture_us : fastest_picture_us, int(std::min<qint64>(ms * 1000 / pictures, INT_MAX)));
    }

    int group_ms() const
    {
        const int ms = fastest_ms.load();
        return ms >= 0 ? ms : guessed_ms.load();
    }

    int picture_us() const
    {
        const int us = fastest_picture_us.load();
        return us >= 0 ? us : guessed_picture_us.load();
    }

    void forget_times()
    {
        fastest_ms = -1;
        fastest_picture_us = -1;
        guessed_ms = -1;
        guessed_picture_us = -1;
    }
    // Bytes each group being decoded still expects to keep, and bytes each group holds, by the order
    // it was asked for in.
    std::map<quint64, qint64> expected;
    std::map<quint64, qint64> held_by;
    // Room given back or taken, an expectation changed, or a group may wait no longer.
    std::condition_variable changed;
    std::atomic<quint64> changes{0}; // counted under the lock

    enum class Room { taken, short_of_room, changed };

    // Takes room for a picture of group `order`, which expects `after` bytes more once it has it.
    // Short of room, waits (until give_up) while may_wait() says so for the room that the groups
    // play needs first hold and expect: play gives it back as it goes past them, all but the
    // picture on screen, which goes once play shows a picture of the next group. Not when the group
    // would be short of room without them too (then it keeps the pictures nearest its end).
    // Room::changed: the bound changed while it waited; the caller frees what it can and asks again.
    Room take(quint64 order, qint64 bytes, qint64 after, const std::function<bool()>& may_wait,
              std::chrono::steady_clock::time_point give_up, std::atomic<quint64>* waiting_since)
    {
        std::unique_lock<std::mutex> lock(mutex);
        qint64 before = 0, held_before = 0;
        for (const auto& [o, b] : expected) {
            if (o >= order)
                break;
            before += b;
        }
        for (const auto& [o, b] : held_by) {
            if (o >= order)
                break;
            held_before += b;
        }
        if (held + bytes + before <= limit) {
            held += bytes;
            held_by[order] += bytes;
            held_now = held;
            ++changes;
            if (held > peak.load())
                peak = held;
            set_expected(order, after);
            lock.unlock();
            changed.notify_all();
            return Room::taken;
        }
        if (before + held_before == 0 || held - held_before + 2 * bytes > limit || !may_wait())
            return Room::short_of_room;
        *waiting_since = changes.load() + 1;
        const bool timed_out = changed.wait_until(lock, give_up) == std::cv_status::timeout;
        *waiting_since = 0;
        return timed_out ? Room::short_of_room : Room::changed;
    }

    // Whether a group that waits for room as the bound stood after waiting_since - 1 changes waits
    // still: nothing changed since it looked.
    bool waits_still(quint64 waiting_since) const { return waiting_since != 0 && waiting_since == changes.load() + 1; }

    void give_back(quint64 order, qint64 bytes)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            held -= bytes;
            held_now = held;
            const auto it = held_by.find(order);
            if (it != held_by.end() && (it->second -= bytes) <= 0)
                held_by.erase(it);
            ++changes;
        }
        changed.notify_all();
    }

    void expect(quint64 order, qint64 bytes)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            set_expected(order, bytes);
            ++changes;
        }
        changed.notify_all();
    }

    // Has the groups waiting for room look again whether they may wait.
    void wake()
    {
        {
            // Under the lock: a group between its look at may_wait() and its wait still hears it.
            const std::lock_guard<std::mutex> lock(mutex);
            ++changes;
        }
        changed.notify_all();
    }

private:
    void set_expected(quint64 order, qint64 bytes)
    {
        if (bytes > 0)
            expected[order] = bytes;
        else
            expected.erase(order);
    }
};

struct DecodedGroupCache::Group
{
    QList<ZRFrame> frames; // the key frame first
    QString sid;
    std::vector<ff::FramePtr> pictures;
    std::vector<qint64> sizes;
    std::vector<char> failed; // tried and gave no picture
    // The frames in the order their pictures are shown (the listed order without reordering), and
    // each frame's place in it.
    std::vector<int> by_rank;
    std::vector<int> rank_of;
    std::atomic<bool> cancel{false};
    std::atomic<bool> wanted{false};   // play waits for it: it waits for no room
    std::atomic<bool> finished{false}; // decoded, or given up
    bool side_by_side = false; // decoded beside another group, in one thread
    // How long after it was asked for play needs it (0: play waits for it; negative: unknown).
    int needed_in_ms = -1;
    QElapsedTimer since_asked;
    quint64 order = 0;         // when it was asked for: play needs the groups asked before it first
    qint64 waited_ms = 0;      // for room: no part of its decoding time
    std::shared_ptr<Bound> bound;
    std::shared_ptr<Worker> worker;
    QFuture<void> done;

    // Keeps picture i, waiting for the room the groups play needs first give back where it may
    // (see Bound::take); else unless the bound has no room for it even once every picture shown
    // before it is freed: over the bound, the pictures shown nearest the group's end are the ones
    // worth keeping, since play going backward needs them first. *oldest counts those freed.
    void keep(ff::FramePtr copy, size_t i, size_t* oldest)
    {
        const qint64 bytes = bytes_of(copy.get());
        bound->picture_bytes = bytes;
        const qint64 after = cancel ? 0 : qint64(pictures.size() - i - 1) * bytes;
        const auto may_wait = [this]() { return !cancel && !wanted; };
        QElapsedTimer waited;
        waited.start();
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRoomWaitMs);
        Bound::Room room;
        // What play has gone past meanwhile may be this lane's to free: the room it counts as given
        // back is memory again only then.
        while ((room = bound->take(order, bytes, after, may_wait, give_up, &worker->waiting_since))
               == Bound::Room::changed)
            worker->bury();
        waited_ms += waited.elapsed();
        const auto no_wait = [] { return false; };
        while (room != Bound::Room::taken && *oldest < size_t(rank_of[i])) {
            release(size_t(by_rank[(*oldest)++]));
            room = bound->take(order, bytes, after, no_wait, give_up, &worker->waiting_since);
        }
        if (room != Bound::Room::taken)
            return;
        pictures[i] = std::move(copy);
        sizes[i] = bytes;
    }

    void release(size_t i)
    {
        if (!pictures[i])
            return;
        worker->drop(std::move(pictures[i]));
        bound->give_back(order, sizes[i]);
        sizes[i] = 0;
    }

    // Decoded, or given up: it expects no more room.
    void settle() { bound->expect(order, 0); }

    ~Group()
    {
        settle();
        for (size_t i = 0; i < pictures.size(); ++i)
            release(i);
    }

    // Where frame f lies in the group; -1 when not in it.
    int position(const ZRFrame& f, int guess) const { return position_in(frames, f, guess); }
    // Where the picture shown at position target of list lies in the group; -1 when not in it.
    int shown_at(const QList<ZRFrame>& list, int k, int target) const
    {
        const int shown = FrameOrder::shown_at(list, target);
        return position(list[shown], shown - k);
    }

    // The order the pictures are shown in: the frames' own order unless the codec reorders them.
    void set_order()
    {
        const int n = int(frames.size());
        int first = 0, end = 0;
        std::vector<int> shown;
        FrameOrder::group_order(frames, 0, &first, &end, &shown);
        by_rank.assign(shown.begin(), shown.end());
        for (int i = end; i < n; ++i)
            by_rank.push_back(i);
        rank_of.assign(size_t(n), 0);
        for (int r = 0; r < n; ++r)
            rank_of[size_t(by_rank[size_t(r)])] = r;
    }
};

DecodedGroupCache::DecodedGroupCache()
    : bound(std::make_shared<Bound>())
{
    shared_buffers = std::make_shared<PictureBuffers>();
    set_lanes(DecodingCores::count());
}

DecodedGroupCache::~DecodedGroupCache()
{
    set_held(false);
    clear();
    for (const std::unique_ptr<QThreadPool>& p : pools)
        p->waitForDone();
}

bool DecodedGroupCache::threads_left()
{
    bool left = false;
    for (const std::unique_ptr<QThreadPool>& p : pools)
        if (p->activeThreadCount() > 0 || !p->waitForDone(0))
            left = true;
    return left;
}

void DecodedGroupCache::set_lanes(int n)
{
    clear();
    lanes = std::clamp(n, 1, kMaxLanes);
    const int threads = std::min(DecodingCores::count(), 4);
    while (int(workers.size()) < lanes) {
        auto w = std::make_shared<Worker>();
        w->buffers = shared_buffers;
        w->threads = threads;
        workers.push_back(std::move(w));
        pools.push_back(std::make_unique<QThreadPool>());
        pools.back()->setMaxThreadCount(1);
    }
}

int DecodedGroupCache::get_lanes() const
{
    return lanes;
}

int DecodedGroupCache::groups_decoding_now() const
{
    int n = 0;
    for (const std::shared_ptr<Worker>& w : workers)
        n += w->busy.load() ? 1 : 0;
    return n;
}

std::shared_ptr<DecodedGroupCache::Group> DecodedGroupCache::find(const ZRFrame& key, const QString& sid) const
{
    for (const std::shared_ptr<Group>& g : groups)
        if (g->sid == sid && same_frame(g->frames.first(), key))
            return g;
    return nullptr;
}

bool DecodedGroupCache::has_group(const QList<ZRFrame>& frames, int k, const QString& sid) const
{
    return k >= 0 && k < frames.size() && find(frames[k], sid) != nullptr;
}

void DecodedGroupCache::evict_except(size_t latest)
{
    const size_t first_kept = groups.size() - std::min(latest, groups.size());
    size_t at = 0;
    groups.erase(std::remove_if(groups.begin(), groups.end(),
                                [&](const std::shared_ptr<Group>& g) {
                                    // Those asked for before the one on screen play has gone past.
                                    const bool latest = at++ >= first_kept;
                                    const bool passed = current && g->order < current->order;
                                    if (g == current || (latest && !passed))
                                        return false;
                                    g->cancel = true;
                                    g->settle();
                                    return true;
                                }),
                 groups.end());
}

void DecodedGroupCache::prepare(const QList<ZRFrame>& frames, int k, int last, const QString& sid, bool behind_last,
                                int needed_in_ms)
{
    if (k < 0 || last < k || last >= frames.size() || find(frames[k], sid))
        return;
    // Where the codec reorders pictures, a picture shown up to last may be of a frame listed after
    // it: the group goes on to the last of those.
    {
        int first = 0, end = 0;
        std::vector<int> shown;
        FrameOrder::group_order(frames, k, &first, &end, &shown);
        const int asked_last = last;
        for (int p = k; p <= asked_last && p < end; ++p)
            last = std::max(last, shown[size_t(p - first)]);
    }
    auto g = std::make_shared<Group>();
    g->frames = frames.mid(k, last - k + 1);
    g->set_order();
    g->sid = sid;
    g->pictures.resize(size_t(g->frames.size()));
    g->sizes.assign(size_t(g->frames.size()), 0);
    g->failed.assign(size_t(g->frames.size()), 0);
    g->order = ++asked;
    g->bound = bound;
    // Until its first picture, it expects as much as the last group's pictures took.
    bound->expect(g->order, qint64(g->frames.size()) * bound->picture_bytes.load());
    // Groups decoded side by side go to the lane with less to do; the others one after the other.
    int lane = 0;
    // HEVC on more than one lane: side by side, one thread each (see VideoDecoder::set_decoder_threads).
    const bool hevc_lanes = lanes > 1 && is_hevc(frames[k]);
    g->side_by_side = hevc_lanes;
    g->needed_in_ms = needed_in_ms;
    g->wanted = needed_in_ms == 0;
    g->since_asked.start();
    if (g->side_by_side)
        for (int i = 1; i < lanes; ++i)
            if (workers[i]->pending.load() < workers[lane]->pending.load())
                lane = i;
    g->worker = workers[lane];
    ++g->worker->pending;
    // Behind the last: play waits for those asked for before, as many as are decoded side by side.
    evict_except(behind_last ? size_t(groups_at_once(frames, k)) : 0);
    groups.push_back(g);
    const bool fresh = !worker_used;
    worker_used = true;
    g->done = QtConcurrent::run(pools[size_t(lane)].get(), [g]() {
        decode(*g);
        --g->worker->pending;
    });
    // The first group play waits for takes its pictures from fresh memory: an idle lane faults
    // it in meanwhile, the pictures the group will hold at most.
    if (fresh && needed_in_ms == 0 && lanes > 1)
        make_memory_ready(g, lane == 0 ? 1 : 0);
}

void DecodedGroupCache::make_memory_ready(const std::shared_ptr<Group>& g, int lane)
{
    const std::shared_ptr<Worker> other = workers[size_t(lane)];
    const std::shared_ptr<PictureBuffers> buffers = shared_buffers;
    const std::weak_ptr<Group> group = g;
    // A few beyond the group's own: the codec holds its reference pictures too.
    const int count = int(g->frames.size()) + 2;
    const qint64 room = get_budget();
    pools[size_t(lane)]->start([other, buffers, group, count, room]() {
        // Stops as soon as this lane has a group of its own to decode, or the group is decoded or
        // dropped.
        const auto stop = [&]() {
            const std::shared_ptr<Group> g = group.lock();
            return !g || g->cancel || g->finished || other->pending.load() > 0;
        };
        buffers->make_ready(count, kMemoryReadyWaitMs, room, stop);
    });
}

const AVFrame* DecodedGroupCache::picture(const QList<ZRFrame>& frames, int k, int target, const QString& sid)
{
    if (k < 0 || target < k || target >= frames.size())
        return nullptr;
    const std::shared_ptr<Group> g = find(frames[k], sid);
    if (!g)
        return nullptr;
    want(*g);
    g->done.waitForFinished();
    const int at = g->shown_at(frames, k, target);
    return at < 0 ? nullptr : g->pictures[size_t(at)].get();
}

bool DecodedGroupCache::unreadable(const QList<ZRFrame>& frames, int k, int target, const QString& sid) const
{
    if (k < 0 || target < k || target >= frames.size())
        return false;
    const std::shared_ptr<Group> g = find(frames[k], sid);
    if (!g || !g->done.isFinished() || g->cancel)
        return false;
    const int at = g->shown_at(frames, k, target);
    return at >= 0 && g->failed[size_t(at)] && !g->pictures[size_t(at)];
}

bool DecodedGroupCache::decoding(const QList<ZRFrame>& frames, int k, const QString& sid)
{
    if (k < 0 || k >= frames.size())
        return false;
    const std::shared_ptr<Group> g = find(frames[k], sid);
    if (!g || g->done.isFinished())
        return false;
    want(*g);
    return true;
}

void DecodedGroupCache::want(Group& g)
{
    if (!g.wanted.exchange(true))
        bound->wake();
}

void DecodedGroupCache::wait_idle()
{
    for (size_t i = 0; i < pools.size(); ++i)
        while (!pools[i]->waitForDone(kIdleLookMs) && !bound->waits_still(workers[i]->waiting_since.load())) {
        }
}

int DecodedGroupCache::groups_at_once(const QList<ZRFrame>& frames, int k) const
{
    // HEVC decodes in one thread per decoder (see VideoDecoder::set_decoder_threads): its groups are
    // spread over the lanes, asked for as many ahead as there are lanes.
    if (k < 0 || k >= frames.size() || lanes < 2 || !is_hevc(frames[k]))
        return 1;
    return lanes;
}

bool DecodedGroupCache::is_hevc(const ZRFrame& key)
{
    return VideoDecoder::codec_id_for(key.get_codec().toStdString()) == AV_CODEC_ID_HEVC;
}

void DecodedGroupCache::set_budget(qint64 bytes)
{
    {
        const std::lock_guard<std::mutex> lock(bound->mutex);
        bound->limit = bytes;
    }
    bound->wake();
}

qint64 DecodedGroupCache::get_budget() const
{
    const std::lock_guard<std::mutex> lock(bound->mutex);
    return bound->limit;
}

qint64 DecodedGroupCache::bytes_held() const
{
    return bound->held_now.load();
}

qint64 DecodedGroupCache::peak_bytes_held() const
{
    return bound->peak.load();
}

struct DecodedGroupCache::Hold
{
    std::mutex mutex;
    std::condition_variable released;
    bool held = true;
};

void DecodedGroupCache::set_held(bool on)
{
    if (on == bool(hold))
        return;
    if (on) {
        hold = std::make_shared<Hold>();
        const std::shared_ptr<Hold> h = hold;
        for (const std::unique_ptr<QThreadPool>& p : pools)
            p->start([h]() {
                std::unique_lock<std::mutex> lock(h->mutex);
                h->released.wait(lock, [&]() { return !h->held; });
            });
        return;
    }
    {
        const std::lock_guard<std::mutex> lock(hold->mutex);
        hold->held = false;
    }
    hold->released.notify_all();
    hold.reset();
}

void DecodedGroupCache::shown(const QList<ZRFrame>& frames, int k, int target, const QString& sid)
{
    if (k < 0 || target < k || target >= frames.size())
        return;
    const std::shared_ptr<Group> g = find(frames[k], sid);
    if (!g || !g->done.isFinished())
        return;
    const int at = g->shown_at(frames, k, target);
    if (at < 0)
        return;
    // The pictures shown after it.
    for (size_t r = size_t(g->rank_of[size_t(at)]) + 1; r < g->pictures.size(); ++r)
        g->release(size_t(g->by_rank[r]));
    current = g;
    evict_except(size_t(groups_at_once(frames, k)));
    bury_on_worker();
}

void DecodedGroupCache::bury_on_worker()
{
    for (size_t i = 0; i < workers.size(); ++i) {
        const std::shared_ptr<Worker> w = workers[i];
        {
            const std::lock_guard<std::mutex> lock(w->graveyard_mutex);
            if (w->graveyard.empty())
                continue;
        }
        pools[i]->start([w]() { w->bury(); });
    }
}

int DecodedGroupCache::groups_decoded_with_threads() const
{
    int n = 0;
    for (const std::shared_ptr<Worker>& w : workers)
        n += w->with_threads.load();
    return n;
}

int DecodedGroupCache::groups_decoded_with_one_thread() const
{
    int n = 0;
    for (const std::shared_ptr<Worker>& w : workers)
        n += w->with_one_thread.load();
    return n;
}

int DecodedGroupCache::decode_threads() const
{
    return workers[0]->threads;
}

int DecodedGroupCache::fastest_decode_ms() const
{
    return bound->group_ms();
}

void DecodedGroupCache::clear()
{
    for (const std::shared_ptr<Group>& g : groups) {
        g->cancel = true;
        g->settle();
    }
    groups.clear();
    current.reset();
    {
        const std::lock_guard<std::mutex> lock(bound->mutex);
        bound->peak = bound->held;
    }
    // The decoder's buffer pool keeps the memory of every picture it ever gave out at once (two
    // groups' worth) until it is closed: close it once backward play is over, on the worker, after
    // the decoding in hand.
    bound->forget_times();
    if (worker_used) {
        worker_used = false;
        // The shared buffers keep their memory until they go: fresh ones for the next groups.
        const auto fresh = std::make_shared<PictureBuffers>();
        shared_buffers = fresh;
        for (size_t i = 0; i < workers.size(); ++i) {
            const std::shared_ptr<Worker> w = workers[i];
            pools[i]->start([w, fresh]() {
                const std::lock_guard<std::mutex> lock(w->mutex);
                w->bury();
                w->decoder.reset();
                w->buffers = fresh;
                w->threaded.close();
                w->bytes.close();
            });
        }
    }
}

void DecodedGroupCache::decode(Group& g)
{
    const std::lock_guard<std::mutex> lock(g.worker->mutex);
    g.worker->busy = true;
    QElapsedTimer took;
    took.start();
    // Side by side, a group's own threads would only fight the other groups' for the cores.
    const bool threads = !g.side_by_side;
    if (threads && g.worker->threads > 1 && decode_threaded(g)) {
        ++g.worker->with_threads;
    } else {
        for (size_t i = 0; i < g.pictures.size(); ++i)
            g.release(i);
        std::fill(g.failed.begin(), g.failed.end(), 0);
        // What the threads took is given back: the group expects its whole room again.
        if (!g.cancel)
            g.bound->expect(g.order, qint64(g.frames.size()) * g.bound->picture_bytes.load());
        decode_one_thread(g);
        ++g.worker->with_one_thread;
        // A lane with nothing more to decode lets go of its reference pictures: play frees the
        // group's pictures as it goes, and those would stay out of the pool, beside the bound.
        if (g.worker->pending.load() <= 1)
            g.worker->decoder.reset();
    }
    g.worker->busy = false;
    g.settle();
    // Memory made ready for it is needed no more.
    g.finished = true;
    g.worker->buffers->wake();
    if (g.cancel)
        return;
    // Play asks for the next groups by how long one takes.
    g.bound->timed(false, took.elapsed() - g.waited_ms, int(g.frames.size()));
}

bool DecodedGroupCache::decode_threaded(Group& g)
{
    Worker& w = *g.worker;
    GroupDecoder& decoder = w.threaded;
    const size_t n = size_t(g.frames.size());
    std::vector<char> fed(n, 0), got(n, 0);
    size_t oldest = 0;
    int last = -1;
    bool same = true; // every picture is the one the one-thread decoder gives for that packet
    const GroupDecoder::Output take = [&](ff::FramePtr picture, int64_t tag) {
        // In the order they are shown, one picture for each packet: as the one-thread decoder
        // gives them.
        if (!picture || tag < 0 || tag >= int64_t(n) || !fed[size_t(tag)] || g.rank_of[size_t(tag)] <= last) {
            same = false;
            return;
        }
        last = g.rank_of[size_t(tag)];
        got[size_t(tag)] = 1;
        g.keep(std::move(picture), size_t(tag), &oldest);
    };
    bool started = false;
    for (size_t i = 0; i < n && same; ++i) {
        w.bury();
        if (g.cancel) {
            decoder.restart();
            return true;
        }
        const ZRFrame& f = g.frames[int(i)];
        // What a read from the key frame would not give the decoder either.
        if (f.get_stream_id() != g.sid)
            continue;
        if (!w.bytes.read(f)) {
            g.failed[i] = 1;
            continue;
        }
        const std::string codec = f.get_codec().toStdString();
        if (!decoder.is_open() || decoder.codec_name() != codec) {
            // A codec change inside a group is the one-thread decoder's.
            if (started || codec.empty() || !decoder.open(codec, w.threads, w.buffers))
                return false;
        }
        if (!started) {
            decoder.restart();
            started = true;
        }
        fed[i] = 1;
        if (!decoder.send(w.bytes.data(), w.bytes.size(), int64_t(i), take))
            same = false;
    }
    if (!started)
        return false;
    if (same)
        decoder.drain(take);
    decoder.restart();
    if (!same)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (fed[i] && !got[i])
            return false;
    return true;
}

void DecodedGroupCache::decode_one_thread(Group& g)
{
    Worker& w = *g.worker;
    std::unique_ptr<VideoDecoder>& decoder = w.decoder;
    const size_t n = size_t(g.frames.size());
    size_t oldest = 0;
    std::vector<char> fed(n, 0), got(n, 0);
    // Each picture to its own frame: where the codec reorders pictures one comes out packets
    // after its own.
    const VideoDecoder::Output take = [&](ff::FramePtr out, int64_t tag) {
        if (tag < 0 || tag >= int64_t(n) || !fed[size_t(tag)] || got[size_t(tag)])
            return;
        got[size_t(tag)] = 1;
        if (out)
            g.keep(std::move(out), size_t(tag), &oldest);
        else
            g.failed[size_t(tag)] = 1;
    };
    // What the codec holds comes out; it starts afresh after.
    const auto drain = [&]() {
        if (decoder)
            decoder->drain(take);
    };
    for (int i = 0; i < g.frames.size(); ++i) {
        w.bury();
        if (g.cancel) {
            // Nothing of this group may come out among the next one's pictures.
            if (decoder)
                decoder->flush();
            return;
        }
        const ZRFrame& f = g.frames[i];
        // What a read from the key frame would not give the decoder either.
        if (f.get_stream_id() != g.sid)
            continue;
        if (!w.bytes.read(f)) {
            g.failed[size_t(i)] = 1;
            continue;
        }
        const std::string codec = f.get_codec().toStdString();
        if (!decoder || decoder->get_codec_name() != codec) {
            drain();
            decoder = std::make_unique<VideoDecoder>();
            decoder->share_picture_buffers(w.buffers);
            if (codec.empty() || !(decoder->open_decoder(codec) || decoder->open_decoder(codec))) {
                decoder.reset();
                continue;
            }
        }
        fed[size_t(i)] = 1;
        if (!decoder->send_packet(w.bytes.data(), w.bytes.size(), i, take) && !got[size_t(i)])
            g.failed[size_t(i)] = 1;
    }
    drain();
    for (size_t i = 0; i < n; ++i)
        if (fed[i] && !got[i])
            g.failed[i] = 1;
}
