#include "media/SideBySideGroups.h"

#include "app/Log.h"
#include "media/FrameBytes.h"
#include "media/FrameOrder.h"
#include "media/PictureBuffers.h"
#include "media/ThreadStarts.h"
#include "media/VideoDecoder.h"
#include "media/ZRSeekTable.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <algorithm>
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

// What a lane keeps from one group to the next: its decoder and its data file.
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
    const int asked = std::max(lane_count, 1);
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
}

int SideBySideGroups::lanes_for_machine()
{
    return std::max(QThread::idealThreadCount(), 1);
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
    for (;;) {
        std::shared_ptr<Group> g;
        {
            std::unique_lock<std::mutex> lock(mutex);
            while (!stopping && waiting.empty())
                work.wait_for(lock, kWaitSlice);
            if (stopping)
                return;
            g = std::move(waiting.front());
            waiting.pop_front();
            decoding.push_back(g);
            most = std::max(most.load(), int(decoding.size()));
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

bool SideBySideGroups::has_room(const Group& g, qint64 bytes) const
{
    // The group handed out from waits only for its own pictures, and keeps a couple whatever
    // their size: they go as soon as they are taken.
    if (!items.empty() && items.front().group.get() == &g)
        return g.held_count < 2 || held + bytes <= budget;
    // Room for what the groups before it still expect, at the largest picture size so far; but
    // for the group handed out from, whose pictures go as they come (play takes them faster than
    // one thread decodes them) and which is never held up by the others: reserving its whole
    // group would leave no room for a third group under way at once.
    const qint64 each = std::max(picture_bytes, bytes);
    const Group* front = items.empty() ? nullptr : items.front().group.get();
    qint64 reserved = 0;
    for (const std::shared_ptr<Group>& d : decoding)
        if (d->order < g.order && d.get() != front)
            reserved += qint64(d->expected) * each;
    return held + bytes + reserved <= budget;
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
            while (!stopping && !has_room(g, bytes))
                room.wait_for(lock, kWaitSlice);
            if (stopping)
                return false;
            held += bytes;
            g.held += bytes;
            ++g.held_count;
            picture_bytes = std::max(picture_bytes, bytes);
            peak = std::max(peak.load(), held);
        }
        Item& item = items[size_t(seq - handed)];
        item.done = true;
        item.read = read;
        item.picture = std::move(picture);
        item.bytes = bytes;
        g.expected -= counted ? 1 : 0;
    }
    ready.notify_all();
    if (!bytes)
        room.notify_all();
    return true;
}
