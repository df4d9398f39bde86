#pragma once

#include "media/FFmpegHolders.h"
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

class PictureBuffers;

// Play forward and exports of streams the codec cannot spread over threads (H.265, whose contexts
// run in one thread): successive groups of pictures (a key frame and the frames up to the next
// one; camera streams are closed groups) are decoded side by side, each in one thread on a lane of
// its own, with the player's one-thread decoder, so the pictures are the ones play itself would
// decode. They are handed out strictly in the order they were appended. What the lanes hold stays
// under a memory bound: the decoded pictures not handed out yet, and the working set of each lane
// decoding a group (its decoder's reference pictures, the picture it decodes, their motion data
// and the codec's tables, estimated from the picture size and the codec's references), which a
// lane reserves before it starts the group; a lane that waits holds no decoder. A group waits for
// room rather than dropping pictures and leaves the room the groups before it still expect, but
// for the group handed out from, whose pictures go as they come: its lane starts as soon as no
// other lane holds anything, if the bound has no room for it, and keeps a couple of pictures
// whatever their size, so it is never held up by later groups, and the others leave it that much.
// Where the codec reorders pictures (B-frames), each place of a group gets the picture the frame
// order (FrameOrder) puts there, whichever frame's packet gave it; a place whose frame gives no
// picture stays empty.
class SideBySideGroups
{
public:
    struct Out
    {
        ZRFrame frame;     // the frame of this place in append order
        ZRFrame shown;     // the frame whose picture goes at this place (frame, but where the codec reorders)
        bool read = false; // frame's bytes were read and given to the decoder
        // The picture of shown, in the codec's own format (a reference); null when the codec gave
        // none for it or it was not read.
        ff::FramePtr picture;
    };

    // lanes: groups decoded at once, each in one thread (1 to DecodingCores::kMost); a lane whose
    // thread cannot be made is left out, and with none nothing is decoded (lanes_running() says
    // so: the owner decodes one by one). budget: the most bytes held at once, the decoded pictures
    // not handed out yet and the working sets of the lanes decoding.
    SideBySideGroups(int lanes, qint64 budget);
    // Stops the lanes at their next picture and waits for them.
    ~SideBySideGroups();

    SideBySideGroups(const SideBySideGroups&) = delete;
    SideBySideGroups& operator=(const SideBySideGroups&) = delete;

    // Appends frames[first..last] of one recording's frame list after what was appended before,
    // cut into groups at the key frames of stream sid. When frames[first] is not one, its group is
    // decoded from the stream's key frame before it in frames (those pictures are not handed
    // out), or from frames[first] when there is none; where a place up to last shows the picture
    // of a frame listed after last, the group is decoded up to that frame. Frames of another
    // stream than sid are handed out unread, never fed to a decoder; so are frames whose bytes
    // cannot be read.
    void append(const QList<ZRFrame>& frames, int first, int last, const QString& sid);
    // The next frame's result, in append order: true with *out once decoded; false when it is not
    // decoded within timeout_ms (0: no wait) or nothing is left. Called from one thread.
    bool next(Out* out, int timeout_ms);
    // Frames appended and not handed out yet.
    int left() const;
    // DecodingCores::count().
    static int lanes_for_machine();
    // The steady clock the lanes time their pictures by (Progress), in nanoseconds.
    static qint64 now_ns();
    // The lanes that started (fewer than asked where threads could not be made).
    int lanes_running() const { return int(lanes.size()); }
    // What a lane decoding pictures of frame f's codec and size holds besides the pictures it gave
    // out (its decoder's reference pictures, the one it decodes, their motion data and the codec's
    // tables), counted in pictures of picture_bytes or of what the seek table's size of f makes,
    // the larger.
    static qint64 working_set(const ZRFrame& f, qint64 picture_bytes);

    // The most the pictures not handed out and the lanes' working sets took at once.
    qint64 peak_bytes_held() const { return peak.load(); }
    // The most groups the lanes had in hand at the same time (decoding, or waiting for room to
    // start).
    int most_groups_at_once() const { return most.load(); }
    // How long a lane took to decode one picture of the last group it finished (waits for room
    // left out), in microseconds; -1 before the first group.
    int picture_decode_us() const { return picture_us.load(); }

    // How far the lanes are with the group handed out from, for another thread to read while they
    // decode, and after they are gone (nothing then).
    struct Progress
    {
        int done = 0;        // its places decoded and not handed out yet, in a row from the next
        qint64 last_ns = -1; // when the latest of its places was decoded (now_ns)
        qint64 pace_ns = -1; // the lower middle of the latest times between its places
        int gaps = 0;        // how many times pace_ns is told from
    };
    class ProgressBoard
    {
    public:
        Progress get() const
        {
            const std::lock_guard<std::mutex> lock(mutex);
            return progress;
        }
        void set(const Progress& p)
        {
            const std::lock_guard<std::mutex> lock(mutex);
            progress = p;
        }

    private:
        mutable std::mutex mutex;
        Progress progress;
    };
    std::shared_ptr<const ProgressBoard> progress() const { return board; }

private:
    struct Group;
    struct Item;
    struct Lane;

    void run_lane();
    void decode(Lane& lane, Group& g);
    // Hands frame seq's result to the consumer; a picture first waits for room. False when the
    // lanes are stopping (the picture is dropped).
    bool publish(Group& g, qint64 seq, bool read, bool counted, ff::FramePtr picture);
    // Whether group g may keep a picture of that many bytes now. Under mutex.
    bool has_room(const Group& g, qint64 bytes) const;
    // Whether group g's lane may start decoding it, holding its working set. Under mutex.
    bool may_start(const Group& g) const;
    // What the groups before g still expect to keep, and the working sets of those not started
    // yet. Under mutex.
    qint64 reserved_before(const Group& g) const;
    // The bytes of a picture of frame f: of the largest picture kept so far, or from its size in
    // the seek table, the larger. Under mutex.
    qint64 picture_estimate(const ZRFrame& f) const;
    // Tells the board how far the group handed out from is. Under mutex.
    void post_progress();

    const qint64 budget;
    mutable std::mutex mutex;
    std::condition_variable work;  // a group to take, or stop
    std::condition_variable room;  // pictures handed out, a group done, or stop
    std::condition_variable ready; // a frame's result, or stop
    std::atomic<bool> stopping{false};
    std::deque<Item> items;                     // appended and not handed out, in order
    qint64 handed = 0;                          // frames handed out so far: the number of items.front()
    qint64 appended = 0;                        // frames appended so far
    std::deque<std::shared_ptr<Group>> waiting; // not taken by a lane yet, in order
    std::vector<std::shared_ptr<Group>> decoding;
    quint64 groups_made = 0;
    qint64 held = 0;
    qint64 working = 0;       // the working sets of the lanes decoding
    qint64 stalled = 0;       // of those, the lanes waiting for room for a picture
    qint64 picture_bytes = 0; // of the largest picture kept: what each frame not decoded yet expects
    std::atomic<qint64> peak{0};
    std::atomic<int> most{0};
    std::atomic<int> picture_us{-1};
    // Every lane's decoder takes its pictures from here: one lane's pictures handed out serve the next.
    std::shared_ptr<PictureBuffers> buffers;
    std::shared_ptr<ProgressBoard> board = std::make_shared<ProgressBoard>();
    std::vector<std::thread> lanes;
};
