#pragma once

#include "media/FFmpegHolders.h"
#include "media/SideBySideGroups.h"
#include "media/ZRFrame.h"

#include <QList>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class FrameSource;

// Decodes and converts to BGRA, on a thread of its own, the next few pictures play will show, so
// that a play tick only takes a finished picture and never waits for the decoder. The pictures
// are read in the order play reads them: every frame from where play stands (rate 1), or the key
// frames in play's direction (rates 2 to 8, forward and back), so each is the picture the
// reader's own source gives for that frame. Every frame on the way uses the machine's cores:
// H.264 (and MPEG-4) in the codec's frame threads, each picture matched to its own frame by a tag
// and the codec drained where the way ends or the codec changes; H.265 (one thread per
// decoder: libavcodec 59 faults in its threads on damaged streams) a group of pictures on each
// core, side by side. The conversion to BGRA runs in slices on
// threads of its own. Key frames alone, and a machine of one core, are decoded one by one; so is
// H.265 where no lane's thread can be made. Where the worker's own thread cannot be made, nothing
// is decoded ahead: every way stays elsewhere and play decodes its pictures itself.
// Aimed and taken from one thread (the reader's); the decoding runs on the worker.
class DecodeAhead
{
public:
    enum class Walk {
        Frames,       // every frame, forward
        KeysForward,  // the frames that start a key frame, forward
        KeysBackward, // the same, backward
    };

    // What the worker made of one frame, as the reader's read of it would have.
    struct Picture
    {
        bool attempted = false; // the frame was read at all (play waiting for a key frame skips others)
        bool read = false;      // the read succeeded (as FrameSource::read)
        ff::FramePtr picture;  // BGRA; null when the codec gave none, or the frame was not read
        int width = -1;
        int height = -1;
        bool key = false;
        bool waiting_after = false; // play at rate 1 still waits for a key frame after this one
    };

    // How the worker decodes a way.
    enum class Mode {
        OneByOne,     // one packet in, its picture out (one thread)
        FrameThreads, // the codec's frame threads, pictures matched to their frames by tags
        SideBySide,   // groups of pictures decoded side by side, one thread each
    };

    enum class Take {
        Ready,     // the picture of the frame asked for is in *out
        Pending,   // being decoded, or (every frame needed) still to come: ask again
        Late,      // a key frame not started yet: passed over, the worker goes on with the next
        Elsewhere, // not on the worker's way: aim it first
    };

    DecodeAhead();
    ~DecodeAhead();

    DecodeAhead(const DecodeAhead&) = delete;
    DecodeAhead& operator=(const DecodeAhead&) = delete;

    // Has the worker go over frames from frames[start] on, as walk says. waiting: play at rate 1
    // waits for a key frame (the frames before it are not read); rate_one: a key frame read ends
    // that wait (play at rate 1). Nothing changes when the worker is on that way already.
    void aim(const QList<ZRFrame>& frames, int start, Walk walk, const QString& sid, bool waiting, bool rate_one);
    // Where the way goes after the end of its list: the next recording's frames going forward,
    // the previous one's going backward.
    void follow_with(const QList<ZRFrame>& next);
    // The picture of frames[i]; what is before it on the way is dropped. Going over key frames, one
    // the worker has not started is passed over: it goes on with the key frame after. waiting: play
    // at rate 1 waits for a key frame at frames[i]; a worker that did not (or did) is elsewhere.
    Take take(const QList<ZRFrame>& frames, int i, const QString& sid, bool waiting, Picture* out);
    // Play at rate 1 about to take frames[i], then a picture every interval_ns: the earliest time
    // (steady clock, now_ns) it may start at for the pictures of that group still to come to be
    // there in time, at the pace this way's pictures have come at so far and, side by side, at
    // the pace the lanes decode the group, counting those they hold; -1 while too few have come
    // to tell. No later than now when frames[i] is not on the way.
    qint64 pace_start_ns(const QList<ZRFrame>& frames, int i, qint64 interval_ns);
    static qint64 now_ns();
    // Forgets the way and what was decoded, and has the worker close its decoder.
    void drop();
    // The program ends: the worker is told to end once its decode in hand is over. Does not wait.
    void end_worker();
    // Whether the worker's thread (and with it its lanes) is still there; one that has ended
    // is joined here, which only waits for its return.
    bool worker_left();

    // Pictures handed out, and takes that found theirs not decoded yet (pending or passed over).
    int taken() const { return taken_count; }
    int late() const { return late_count; }
    // Blocks until the worker has decoded as far ahead as it goes (tests only).
    void wait_idle();
    // How many pictures the worker keeps decoded ahead.
    void set_depth(int n);
    // Held, the worker starts no decode (tests make a picture late with it).
    void set_held(bool on);
    // Each picture decoded side by side waits that long before the worker hands it on (tests: a
    // way that comes out slower than its lanes decode).
    void set_hand_delay(int ms);
    // The threads the worker decodes and converts with, from the next way on, at most
    // DecodingCores::kMost; 0 (the default): DecodingCores::count().
    void set_threads(int n);
    // Pictures made so far in each mode, the threading of the last codec opened with threads
    // (FF_THREAD_FRAME, FF_THREAD_SLICE; 0 before any) and the most groups decoded side by side
    // at once.
    int pictures_made(Mode m) const { return made[int(m)].load(); }
    // Ways aim() has started afresh (a way it was on already, or one it joins, is not counted).
    int ways_started() const { return ways.load(); }
    int last_thread_type() const { return thread_type.load(); }
    int most_groups_at_once() const { return groups_at_once.load(); }
    // The threads (frame threads, or lanes side by side) the latest way was decoded with; 0 before any.
    int way_threads() const { return threads_used.load(); }
    // What a way of `walk` starting at frames[start] is decoded with, on `threads` cores.
    static Mode mode_for(const QList<ZRFrame>& frames, int start, Walk walk, int threads);

private:
    struct Entry
    {
        ZRFrame frame;
        Picture picture;
        bool waiting_before; // play at rate 1 waited for a key frame when it came to this frame
    };
    // A frame handed to the decoding side and not ready yet.
    struct Flight
    {
        ZRFrame frame;
        bool waiting_before;
    };
    struct Work;

    void run();
    // Hands the next frame on the way over (under lock): its flight entry; false at the end.
    bool hand_over(ZRFrame* f, bool* waiting_before, bool* attempt);
    // The oldest flight is ready with picture p (takes and gives back the lock).
    void finish(std::unique_lock<std::mutex>& lock, Work& w, Picture p);
    void step_one_by_one(std::unique_lock<std::mutex>& lock, Work& w);
    void step_frame_threads(std::unique_lock<std::mutex>& lock, Work& w);
    void step_side_by_side(std::unique_lock<std::mutex>& lock, Work& w);
    bool in_flight(const ZRFrame& f, bool* waiting_before) const;
    // The time between the way's pictures (the median of the latest), in nanoseconds; -1 before
    // two. Under lock.
    qint64 way_pace_ns() const;
    void new_generation();
    // The frame after `at` on the way (list 0: frames, 1: the follower); false at its end. Under lock.
    bool next_on_way(int* list, int* at) const;
    const QList<ZRFrame>& list_of(int list) const { return list == 0 ? way : follower; }
    bool on_way(const ZRFrame& f, int* list, int* at) const;

    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::thread worker;
    // Set by the worker's thread as its last act: lanes and decoder are gone.
    std::atomic<bool> worker_ended{false};
    bool no_worker = false; // its thread could not be made: nothing is decoded ahead
    bool stopping = false;
    bool release_decoder = false;
    bool held = false;
    int hand_delay_ms = 0;
    bool busy = false; // the worker is decoding or converting, the lock let go
    unsigned generation = 0; // a way left makes whatever was decoded for it of no use
    // Handed over to the decoding side, in the order of the way, not ready yet.
    std::deque<Flight> flights;
    int threads = 0;

    // The way, under mutex.
    bool aimed = false;
    QList<ZRFrame> way;
    QList<ZRFrame> follower;
    QString sid;
    Walk walk = Walk::Frames;
    bool waiting = false;
    bool rate_one = true;
    // The next frame the worker decodes; list -1 at the end of the way.
    int next_list = -1;
    int next_at = 0;
    std::deque<Entry> ready;
    size_t depth = 3;
    // The pace of the way: the times between the latest frames tried since the worker last ran
    // freely and when the latest was done (now_ns); stalled: it has waited for play since.
    std::deque<qint64> way_gaps;
    qint64 way_last_ns = -1;
    bool way_stalled = false;
    // How far the lanes are with the group they hand out from, while the way is side by side.
    std::shared_ptr<const SideBySideGroups::ProgressBoard> lanes_board;

    int taken_count = 0;
    int late_count = 0;
    std::atomic<int> made[3] = {};
    std::atomic<int> ways{0};
    std::atomic<int> thread_type{0};
    std::atomic<int> groups_at_once{0};
    std::atomic<int> threads_used{0};
};
