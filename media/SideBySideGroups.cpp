#include "media/SideBySideGroups.h"

#include "app/Log.h"
#include "media/DecodingCores.h"
#include "media/FrameBytes.h"
#include "media/FrameOrder.h"
#include "media/PictureBuffers.h"
#include "media/ThreadStarts.h"
#include "media/VideoDecoder.h"
#include "media/ZRSeekTable.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <array>
#include <climits>
#include <chrono>
#include <system_error>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

// A waiting lane looks at the stop flag at least this often, whatever wakes it.
constexpr std::chrono::milliseconds kWaitSlice(100);
// The times the pace of a group's places is told from: the latest eight, seven gaps.
constexpr size_t kPaceTimes = 8;

// What a one-thread decoder of the codec holds while it decodes, in pictures' worth: its decoded
// picture buffer, the picture it decodes included, with the motion data it keeps beside each
// picture, and its own tables. HEVC's buffer holds six pictures at a level's largest picture size
// (what 1080p and 4K cameras code at) with half a picture of motion data each (4x4 blocks), and
// its tables about a picture: ten (one thread decoding a 4K camera stream with two references
// holds about nine). H.264: five references at 4K and the picture decoded, with less motion data:
// eight (about five for one reference). MPEG-4 two references; MJPEG none.
int working_pictures(const ZRFrame& f)
{
    switch (VideoDecoder::codec_id_for(f.get_codec().toStdString())) {
    case AV_CODEC_ID_HEVC:
        return 10;
    case AV_CODEC_ID_H264:
        return 8;
    case AV_CODEC_ID_MPEG4:
        return 4;
    default:
        return 2;
    }
}

// The bytes of a decoded picture of frame f, from its size in the seek table ("WxH", in 4:2:0 as
// cameras send it), at least what the codecs' alignment of its lines and rows makes of it; 0 when
// the table does not say.
qint64 table_picture_bytes(const ZRFrame& f)
{
    const QStringList size = f.get_resolution().split(QLatin1Char('x'));
    const qint64 w = size.size() == 2 ? size[0].toLongLong() : 0;
    const qint64 h = size.size() == 2 ? size[1].toLongLong() : 0;
    if (w <= 0 || h <= 0 || w > 65536 || h > 65536)
        return 0;
    const auto up = [](qint64 v, qint64 to) { return (v + to - 1) / to * to; };
    return (up(w, 64) + 64) * (up(h, 32) + 32) * 3 / 2;
}

} // namespace

struct SideBySideGroups::Group
{
    // The frames decoded only (from the key frame) first, then those handed out, then those
    // decoded only whose pictures go at a place handed out.
    QList<ZRFrame> frames;
    int lead = 0;          // frames decoded only, before those handed out
    // For each place handed out, the index in frames of the frame whose picture goes there.
    std::vector<int> shown;
    QString sid;
    quint64 order = 0;
    qint64 first_item = 0; // the number of frames[lead] in append order
    // Under the mutex:
    int expected = 0; // frames of the stream not decoded yet: the room reserved for them
    qint64 held = 0;  // bytes of its pictures not handed out
    int held_count = 0;
    bool started = false; // its lane holds its working set
    qint64 working = 0;   // that working set
    std::deque<qint64> decoded_ns; // when its latest places were decoded
};

struct SideBySideGroups::Item
{
    ZRFrame frame;
    ZRFrame shown;
    std::shared_ptr<Group> group;
    bool done = false;
    bool read = false;
    ff::FramePtr picture;
    qint64 bytes = 0;
};

// What a lane keeps from one group to the next: its data file, and its decoder while it goes on
// without waiting.
struct SideBySideGroups::Lane
{
    std::unique_ptr<VideoDecoder> decoder;
    bool clean = true; // the decoder holds nothing of an earlier group
    FrameBytes bytes;

    // A decoder for f's codec holding nothing of another group; null when none opens.
    VideoDecoder* decoder_for(const ZRFrame& f, const std::shared_ptr<PictureBuffers>& buffers)
    {
        const std::string codec = f.get_codec().toStdString();
        if (!decoder || decoder->get_codec_name() != codec) {
            decoder = std::make_unique<VideoDecoder>();
            decoder->share_picture_buffers(buffers);
            // Retried once, as every owner of a decoder does.
            if (codec.empty() || !(decoder->open_decoder(codec) || decoder->open_decoder(codec))) {
                decoder.reset();
                return nullptr;
            }
            clean = true;
        }
        if (!clean)
            decoder->flush();
        clean = true;
        return decoder.get();
    }
};

SideBySideGroups::SideBySideGroups(int lane_count, qint64 bytes)
    : budget(bytes)
    , buffers(std::make_shared<PictureBuffers>())
{
    const int asked = DecodingCores::cap(lane_count);
    // Room first: a thread made must never be dropped unjoined.
    lanes.reserve(size_t(asked));
    for (int i = 0; i < asked; ++i) {
        try {
            lanes.push_back(ThreadStarts::make([this]() { run_lane(); }));
        } catch (const std::system_error& e) {
            // One lane fewer: the others take its groups.
            write_log(QStringLiteral("[WARN] Side by side groups :: lane %1 of %2 could not start: %3")
                          .arg(i + 1)
                          .arg(asked)
                          .arg(QString::fromLocal8Bit(e.what())));
        }
    }
}

SideBySideGroups::~SideBySideGroups()
{
    {
        const std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    work.notify_all();
    room.notify_all();
    ready.notify_all();
    for (std::thread& t : lanes)
        t.join();
    board->set(Progress{});
}

qint64 SideBySideGroups::now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int SideBySideGroups::lanes_for_machine()
{
    return DecodingCores::count();
}

qint64 SideBySideGroups::working_set(const ZRFrame& f, qint64 picture_bytes)
{
    return qint64(working_pictures(f)) * std::max(picture_bytes, table_picture_bytes(f));
}

qint64 SideBySideGroups::picture_estimate(const ZRFrame& f) const
{
    return std::max(picture_bytes, table_picture_bytes(f));
}

void SideBySideGroups::append(const QList<ZRFrame>& frames, int first, int last, const QString& sid)
{
    first = std::max(first, 0);
    last = std::min(last, int(frames.size()) - 1);
    if (first > last)
        return;
    const auto starts_group = [&](int i) { return frames[i].get_stream_id() == sid && frames[i].is_keyframe(); };
    int from = first;
    for (int k = first; k >= 0; --k)
        if (starts_group(k)) {
            from = k;
            break;
        }
    {
        const std::lock_guard<std::mutex> lock(mutex);
        int start = first; // the first frame of the group handed out
        for (int i = first + 1; i <= last + 1; ++i) {
            if (i <= last && !starts_group(i))
                continue;
            // The frame whose picture goes at each place, from the frame order of the whole list:
            // it may be listed before start or after i. Another stream's frames keep their places.
            std::vector<int> shown;
            int end = i;
            int group_first = 0, group_end = 0;
            std::vector<int> order;
            for (int p = start; p < i; ++p) {
                if (frames[p].get_stream_id() != sid) {
                    shown.push_back(p);
                    continue;
                }
                if (p < group_first || p >= group_end)
                    FrameOrder::group_order(frames, p, &group_first, &group_end, &order);
                const int j = order.empty() ? p : order[size_t(p - group_first)];
                shown.push_back(j);
                from = std::min(from, j);
                end = std::max(end, j + 1);
            }
            auto g = std::make_shared<Group>();
            g->frames = frames.mid(from, end - from);
            g->lead = start - from;
            for (int& j : shown)
                j -= from;
            g->shown = std::move(shown);
            g->sid = sid;
            g->order = ++groups_made;
            g->first_item = appended;
            for (int j = start; j < i; ++j) {
                Item item;
                item.frame = frames[j];
                item.shown = g->frames[g->shown[size_t(j - start)]];
                item.group = g;
                items.push_back(std::move(item));
                g->expected += frames[j].get_stream_id() == sid;
            }
            appended += i - start;
            waiting.push_back(std::move(g));
            from = start = i;
        }
    }
    work.notify_all();
}

bool SideBySideGroups::next(Out* out, int timeout_ms)
{
    ff::FramePtr picture;
    {
        std::unique_lock<std::mutex> lock(mutex);
        const auto here = [&]() { return stopping || items.empty() || items.front().done; };
        if (timeout_ms > 0)
            ready.wait_for(lock, std::chrono::milliseconds(timeout_ms), here);
        if (items.empty() || !items.front().done)
            return false;
        Item& item = items.front();
        out->frame = std::move(item.frame);
        out->shown = std::move(item.shown);
        out->read = item.read;
        picture = std::move(item.picture);
        held -= item.bytes;
        item.group->held -= item.bytes;
        item.group->held_count -= picture ? 1 : 0;
        items.pop_front();
        ++handed;
        post_progress();
    }
    out->picture = std::move(picture);
    room.notify_all();
    return true;
}

int SideBySideGroups::left() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return int(items.size());
}

void SideBySideGroups::run_lane()
{
    Lane lane;
    // A lane that waits holds no decoder: its pictures and tables would lie beside the bound.
    const auto let_go = [&lane](std::unique_lock<std::mutex>& lock) {
        if (!lane.decoder)
            return;
        lock.unlock();
        lane.decoder.reset();
        lock.lock();
    };
    for (;;) {
        std::shared_ptr<Group> g;
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (waiting.empty())
                let_go(lock);
            while (!stopping && waiting.empty())
                work.wait_for(lock, kWaitSlice);
            if (stopping)
                return;
            g = std::move(waiting.front());
            waiting.pop_front();
            decoding.push_back(g);
            most = std::max(most.load(), int(decoding.size()));
            // Room for what its decoder will hold, first.
            if (!may_start(*g))
                let_go(lock);
            while (!stopping && !may_start(*g))
                room.wait_for(lock, kWaitSlice);
            if (stopping)
                return;
            g->started = true;
            g->working = working_set(g->frames.first(), picture_estimate(g->frames.first()));
            working += g->working;
            peak = std::max(peak.load(), held + working);
        }
        lane.clean = false;
        decode(lane, *g);
        // The pictures the decoder keeps for reference go back to the pool for the other lanes.
        if (lane.decoder) {
            lane.decoder->flush();
            lane.clean = true;
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            working -= g->working;
            g->working = 0;
            decoding.erase(std::find(decoding.begin(), decoding.end(), g));
        }
        // What it reserved is free for the groups after it.
        room.notify_all();
    }
}

void SideBySideGroups::decode(Lane& lane, Group& g)
{
    QElapsedTimer took;
    qint64 decoding_ns = 0;
    int decoded = 0;
    const int n = int(g.frames.size());
    const int places = int(g.shown.size());
    std::vector<int> place_of(size_t(n), -1); // where each frame's picture goes; -1: decoded only
    for (int q = 0; q < places; ++q)
        place_of[size_t(g.shown[size_t(q)])] = q;
    std::vector<char> sent(size_t(n), 0);
    std::vector<char> read(size_t(n), 0);
    // The frame's picture came, or it gives none: its place can go out once its own frame is
    // gone through.
    std::vector<char> settled(size_t(n), 0);
    std::vector<ff::FramePtr> kept(static_cast<size_t>(n)); // pictures come, their places not handed on yet
    int next_place = 0;
    int gone_through = 0; // frames of the list sent to the decoder or passed over

    const VideoDecoder::Output take = [&](ff::FramePtr picture, int64_t tag) {
        // A picture whose place was given up as empty is not put at another.
        if (tag < 0 || tag >= n || settled[size_t(tag)])
            return;
        settled[size_t(tag)] = 1;
        const int q = place_of[size_t(tag)];
        if (q < 0)
            return;
        kept[size_t(tag)] = std::move(picture);
        // The codec gives its pictures in the order they are shown: a frame shown before this
        // one that it was given and has not given out gives none.
        for (int b = next_place; b < q; ++b)
            if (sent[size_t(g.shown[size_t(b)])])
                settled[size_t(g.shown[size_t(b)])] = 1;
    };
    // Hands on the places whose pictures are settled, in order.
    const auto hand_on = [&]() {
        while (next_place < places) {
            const int own = g.lead + next_place;
            const int j = g.shown[size_t(next_place)];
            if (own >= gone_through || !settled[size_t(j)])
                return true;
            if (!publish(g, g.first_item + next_place, read[size_t(own)], g.frames[own].get_stream_id() == g.sid,
                         std::move(kept[size_t(j)])))
                return false;
            ++next_place;
        }
        return true;
    };

    for (int j = 0; j < n; ++j) {
        if (stopping)
            return;
        const ZRFrame& f = g.frames[j];
        // What a read of the frame would refuse gives no picture. (A decoder opened for another
        // codec in mid-group takes the pictures the one before held with it.)
        VideoDecoder* d = f.get_stream_id() == g.sid && lane.bytes.read(f) ? lane.decoder_for(f, buffers) : nullptr;
        if (d) {
            read[size_t(j)] = 1;
            sent[size_t(j)] = 1;
            took.start();
            if (!d->send_packet(lane.bytes.data(), lane.bytes.size(), j, take))
                settled[size_t(j)] = 1;
            decoding_ns += took.nsecsElapsed();
            ++decoded;
        } else {
            settled[size_t(j)] = 1;
        }
        gone_through = j + 1;
        if (!hand_on())
            return;
    }
    // The group ends: the pictures the codec still holds come out, and what it never gave is none.
    if (lane.decoder && decoded > 0) {
        took.start();
        lane.decoder->drain(take);
        decoding_ns += took.nsecsElapsed();
    }
    std::fill(settled.begin(), settled.end(), 1);
    if (!hand_on())
        return;
    if (decoded > 0)
        picture_us = int(std::min<qint64>(decoding_ns / 1000 / decoded, INT_MAX));
}

void SideBySideGroups::post_progress()
{
    Progress p;
    if (!items.empty()) {
        const Group* front = items.front().group.get();
        for (const Item& item : items) {
            if (item.group.get() != front || !item.done)
                break;
            ++p.done;
        }
        const std::deque<qint64>& t = front->decoded_ns;
        if (!t.empty())
            p.last_ns = t.back();
        // Every picture a lane hands on comes here: no allocation.
        std::array<qint64, kPaceTimes> gaps{};
        size_t n = 0;
        for (size_t k = 1; k < t.size(); ++k)
            gaps[n++] = t[k] - t[k - 1];
        if (n > 0) {
            const auto mid = gaps.begin() + std::ptrdiff_t((n - 1) / 2);
            std::nth_element(gaps.begin(), mid, gaps.begin() + std::ptrdiff_t(n));
            p.pace_ns = *mid;
            p.gaps = int(n);
        }
    }
    board->set(p);
}

qint64 SideBySideGroups::reserved_before(const Group& g) const
{
    // At the largest picture size so far. The group handed out from keeps a couple of pictures
    // whatever the bound: those are left to it. Its other pictures go as they come (play takes
    // them faster than one thread decodes them) and it is never held up by the others: reserving
    // its whole group would leave no room for a third group under way at once.
    const Group* front = items.empty() ? nullptr : items.front().group.get();
    qint64 reserved = 0;
    for (const std::shared_ptr<Group>& d : decoding) {
        if (d->order >= g.order)
            continue;
        const qint64 each = picture_estimate(d->frames.first());
        const int pictures = d.get() == front ? std::clamp(2 - d->held_count, 0, d->expected) : d->expected;
        reserved += qint64(pictures) * each;
        if (!d->started)
            reserved += working_set(d->frames.first(), each);
    }
    return reserved;
}

bool SideBySideGroups::may_start(const Group& g) const
{
    const qint64 each = picture_estimate(g.frames.first());
    const qint64 needs = working_set(g.frames.first(), each);
    // The group handed out from goes on whatever the bound once no other lane holds anything (a
    // lane that has just finished its group lets its decoder's pictures go first), or every lane
    // that does waits for room, which only this group's pictures handed out make; the others
    // left it room.
    if (items.empty() || items.front().group.get() == &g)
        return working == stalled || held + working + needs <= budget;
    // Its working set and room for one picture (a lane that could keep none would only wait).
    return held + working + reserved_before(g) + needs + each <= budget;
}

bool SideBySideGroups::has_room(const Group& g, qint64 bytes) const
{
    // The group handed out from waits only for its own pictures, and keeps a couple whatever
    // their size: they go as soon as they are taken.
    if (!items.empty() && items.front().group.get() == &g)
        return g.held_count < 2 || held + working + bytes <= budget;
    return held + working + bytes + reserved_before(g) <= budget;
}

bool SideBySideGroups::publish(Group& g, qint64 seq, bool read, bool counted, ff::FramePtr picture)
{
    qint64 bytes = 0;
    if (picture)
        for (const AVBufferRef* b : picture->buf)
            bytes += b ? qint64(b->size) : 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (picture) {
            if (!has_room(g, bytes)) {
                // The group handed out from may have to start for this one's room to come.
                stalled += g.working;
                room.notify_all();
                while (!stopping && !has_room(g, bytes))
                    room.wait_for(lock, kWaitSlice);
                stalled -= g.working;
            }
            if (stopping)
                return false;
            held += bytes;
            g.held += bytes;
            ++g.held_count;
            picture_bytes = std::max(picture_bytes, bytes);
            peak = std::max(peak.load(), held + working);
        }
        Item& item = items[size_t(seq - handed)];
        item.done = true;
        item.read = read;
        item.picture = std::move(picture);
        item.bytes = bytes;
        g.expected -= counted ? 1 : 0;
        if (counted) {
            g.decoded_ns.push_back(now_ns());
            if (g.decoded_ns.size() > kPaceTimes)
                g.decoded_ns.pop_front();
            if (items.front().group.get() == &g)
                post_progress();
        }
    }
    ready.notify_all();
    if (!bytes)
        room.notify_all();
    return true;
}
