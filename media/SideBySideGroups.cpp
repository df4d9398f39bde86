#include "media/SideBySideGroups.h"

#include "media/PictureBuffers.h"
#include "media/VideoDecoder.h"

#include <QByteArray>
#include <QFile>
#include <QThread>

#include <algorithm>
#include <chrono>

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
    QList<ZRFrame> frames; // the frames decoded only (from the key frame) first, then those handed out
    int lead = 0;          // frames decoded only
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
    QFile data;
    QByteArray buffer;

    // The bytes of f into buffer, padded for the codec; false when they cannot be read.
    bool read(const ZRFrame& f)
    {
        const qint64 size = f.get_size();
        if (size <= 0 || f.get_offset() < 0)
            return false;
        if (!data.isOpen() || data.fileName() != f.get_data_file()) {
            data.close();
            data.setFileName(f.get_data_file());
            if (!data.open(QIODevice::ReadOnly))
                return false;
        }
        if (data.size() - f.get_offset() < size || !data.seek(f.get_offset()))
            return false;
        buffer.resize(size + AV_INPUT_BUFFER_PADDING_SIZE);
        if (data.read(buffer.data(), size) != size)
            return false;
        std::fill(buffer.begin() + size, buffer.end(), '\0');
        return true;
    }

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
    for (int i = 0; i < std::max(lane_count, 1); ++i)
        lanes.emplace_back([this]() { run_lane(); });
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
            auto g = std::make_shared<Group>();
            g->frames = frames.mid(from, i - from);
            g->lead = start - from;
            g->sid = sid;
            g->order = ++groups_made;
            g->first_item = appended;
            for (int j = start; j < i; ++j) {
                Item item;
                item.frame = frames[j];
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
    for (int j = 0; j < g.frames.size(); ++j) {
        if (stopping)
            return;
        const ZRFrame& f = g.frames[j];
        const bool handed_out = j >= g.lead;
        const qint64 seq = g.first_item + j - g.lead;
        // What a read of the frame would refuse.
        if (f.get_stream_id() != g.sid) {
            if (handed_out && !publish(g, seq, false, false, nullptr))
                return;
            continue;
        }
        VideoDecoder* decoder = lane.read(f) ? lane.decoder_for(f, buffers) : nullptr;
        if (!decoder) {
            if (handed_out && !publish(g, seq, false, true, nullptr))
                return;
            continue;
        }
        const AVFrame* picture = decoder->decode_frame(reinterpret_cast<uint8_t*>(lane.buffer.data()),
                                                       int(lane.buffer.size()) - AV_INPUT_BUFFER_PADDING_SIZE, false);
        if (handed_out && !publish(g, seq, true, true, ff::FramePtr(picture ? av_frame_clone(picture) : nullptr)))
            return;
    }
}

bool SideBySideGroups::has_room(const Group& g, qint64 bytes) const
{
    // The group handed out from waits only for its own pictures, and keeps a couple whatever
    // their size: they go as soon as they are taken.
    if (!items.empty() && items.front().group.get() == &g)
        return g.held_count < 2 || g.held + bytes <= budget;
    // Room for what the groups before it still expect, at the size of their pictures so far.
    const qint64 each = std::max(picture_bytes, bytes);
    qint64 reserved = 0;
    for (const std::shared_ptr<Group>& d : decoding)
        if (d->order < g.order)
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
            picture_bytes = bytes;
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
