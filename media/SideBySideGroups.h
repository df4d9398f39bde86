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

// Play forward and exports of streams the codec cannot spread over threads (H.265 without
// wavefronts; HEVC never runs in frame threads): successive groups of pictures (a key frame and
// the frames up to the next one; camera streams are closed groups) are decoded side by side, each
// in one thread on a lane of its own, with the player's one-thread decoder, so the pictures are
// the ones play itself would decode. They are handed out strictly in the order they were
// appended. The decoded pictures not handed out yet stay under a memory bound: a group waits for
// room rather than dropping pictures and leaves the room the groups before it still expect, but
// for the group handed out from, whose pictures go as they come: that one may always hold a couple
// of pictures, so it is never held up by later groups' pictures.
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

    // lanes: groups decoded at once, each in one thread (at least 1); a lane whose thread cannot
    // be made is left out, and with none nothing is decoded (lanes_running() says so: the owner
    // decodes one by one). budget: the most bytes of decoded pictures held at once (decoded, not
    // handed out yet).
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
    static int lanes_for_machine();
    // The lanes that started (fewer than asked where threads could not be made).
    int lanes_running() const { return int(lanes.size()); }

    qint64 peak_bytes_held() const { return peak.load(); }
    // The most groups that were being decoded at the same time.
    int most_groups_at_once() const { return most.load(); }
    // How long a lane took to decode one picture of the last group it finished (waits for room
    // left out), in microseconds; -1 before the first group.
    int picture_decode_us() const { return picture_us.load(); }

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
    qint64 picture_bytes = 0; // of the largest picture kept: what each frame not decoded yet expects
    std::atomic<qint64> peak{0};
    std::atomic<int> most{0};
    std::atomic<int> picture_us{-1};
    // Every lane's decoder takes its pictures from here: one lane's pictures handed out serve the next.
    std::shared_ptr<PictureBuffers> buffers;
    std::vector<std::thread> lanes;
};
