#pragma once

#include "media/DecodingCores.h"
#include "media/FFmpegHolders.h"
#include "media/ZRFrame.h"

#include <QFuture>
#include <QList>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>
#include <vector>

class PictureBuffers;
class VideoDecoder;

// Decoded pictures of whole groups (a key frame and the frames after it), for play going
// backward: each group is decoded once, forward, from its key frame, on a worker thread, and its
// pictures (in the codec's own format, not converted) are handed out from the last to the first.
// A picture is freed once play has gone back past it, and the pictures held stay under a memory
// bound shared by every group: a group keeps none of the room a group asked for before it (play
// needs that one first) still expects to fill; short of room, it waits for the room the groups
// play needs first give back as play goes past them, unless play waits for it; and a group larger
// than the bound keeps only the pictures nearest its end. Pictures are identified by data file and
// offset, so a group decoded from one frame list serves another list of the same recording. Called
// from one thread; the decoding runs on the cache's own workers (lanes, one thread each, as many
// as the machine has cores). H.264 groups are decoded one after the other in the codec's frame
// threads. HEVC never runs in the codec's threads (see VideoDecoder::set_decoder_threads):
// groups are decoded side by side, one on each lane, in one thread each, wavefronts or not. The
// first group play waits for takes fresh memory, which an idle lane faults
// in meanwhile.
class DecodedGroupCache
{
public:
    DecodedGroupCache();
    ~DecodedGroupCache();

    DecodedGroupCache(const DecodedGroupCache&) = delete;
    DecodedGroupCache& operator=(const DecodedGroupCache&) = delete;

    // Starts decoding frames[k..last] (k a key frame) on the worker unless that group is held or
    // being decoded already. Frames whose stream id is not sid, and frames that cannot be read,
    // are not given to the decoder, as a read from the key frame would not have. Every group
    // but the one last shown from is dropped; with behind_last, the ones asked for last after it
    // (as many as groups_at_once) are kept too and this one is decoded after or beside them (play
    // is still waiting for them).
    // needed_in_ms: how soon play needs the group (0: play waits for it; negative: unknown).
    void prepare(const QList<ZRFrame>& frames, int k, int last, const QString& sid, bool behind_last = false,
                 int needed_in_ms = -1);

    // The picture of frames[target] decoded from key frame frames[k]: waits for the group's
    // decoding when it is under way. Null when the group does not hold it (never decoded, freed,
    // beyond the bound, or the codec gave none). Valid until the next call.
    const AVFrame* picture(const QList<ZRFrame>& frames, int k, int target, const QString& sid);

    // Play has gone back to frames[target] of the group of key frame k: frees the pictures after
    // it, the groups asked for before this one (play has gone past them) and all but the ones
    // asked for last (as many as groups_at_once).
    void shown(const QList<ZRFrame>& frames, int k, int target, const QString& sid);

    // Whether frames[target] of the group of key frame frames[k] was tried and gave no picture
    // (its bytes could not be read or the codec gave nothing): a decode from the key frame would
    // give none either, so play passes over it instead of trying again at every tick.
    bool unreadable(const QList<ZRFrame>& frames, int k, int target, const QString& sid) const;
    // How many groups ahead play asks for with the codec of key frame frames[k]: for HEVC where
    // there is more than one lane, one for each lane (decoded side by side); else one.
    int groups_at_once(const QList<ZRFrame>& frames, int k) const;
    // Whether the group of key frame frames[k] is held or being decoded.
    bool has_group(const QList<ZRFrame>& frames, int k, const QString& sid) const;
    // Whether the group of key frame frames[k] is being decoded still. Play asks when it waits for
    // the group: from then on the group waits for no room.
    bool decoding(const QList<ZRFrame>& frames, int k, const QString& sid);
    // Blocks until every lane is idle or its group waits for room (tests).
    void wait_idle();
    // Held, the worker starts no group (tests make a group late with it).
    void set_held(bool held);

    // Drops every group (a running decode stops at its next picture) and has the worker close
    // its decoder and data file.
    void clear();
    // Whether a lane still has a thread, working or idle (an idle one goes after a while of its
    // own); the idle ones are let go here, which only waits for their return.
    bool threads_left();

    void set_budget(qint64 bytes);
    qint64 get_budget() const;
    qint64 bytes_held() const;
    // The most the pictures held took at once since the cache was last cleared.
    qint64 peak_bytes_held() const;
    // Groups decoded so far with the codec's threads (frame threads, slice threads for HEVC), and
    // with one thread (the threads were not used or could not be shown to give the one-thread
    // decoder's pictures).
    int groups_decoded_with_threads() const;
    int groups_decoded_with_one_thread() const;
    int decode_threads() const;
    // Lanes: groups decoded side by side, one thread each. By default as many as the machine has
    // cores, up to kMaxLanes; one on a single core. Setting them drops every group.
    void set_lanes(int n);
    int get_lanes() const;
    // Groups being decoded at this moment (one on each lane at most), those waiting for room too.
    int groups_decoding_now() const;
    // The shortest time a group took to decode whole since the cache was last cleared, in
    // milliseconds; -1 before the first. The first groups fault their memory in and take longer.
    // For HEVC in wavefronts, the time in one thread (until a group is decoded so, what the groups
    // decoded in slice threads would have taken, counted low).
    int fastest_decode_ms() const;

private:
    struct Group;
    struct Bound;

    std::shared_ptr<Group> find(const ZRFrame& key, const QString& sid) const;
    // Has the idle worker lane fault in the memory group g's pictures will take.
    void make_memory_ready(const std::shared_ptr<Group>& g, int lane);
    // Drops every group but the latest asked for after the one last shown, and that one.
    void evict_except(size_t latest);
    // Play waits for g: it stops waiting for room.
    void want(Group& g);
    // Has the worker free the pictures dropped since it last did.
    void bury_on_worker();
    static void decode(Group& g);
    // With the codec's threads; false when the group is the one-thread decoder's after all (what
    // the threads gave is then dropped).
    static bool decode_threaded(Group& g);
    static void decode_one_thread(Group& g);
    static bool is_hevc(const ZRFrame& key);

    // Most recently asked for last.
    std::vector<std::shared_ptr<Group>> groups;
    std::shared_ptr<Group> current; // the group last shown from
    std::shared_ptr<Bound> bound;
    quint64 asked = 0; // groups asked for so far: the order play needs them in
    // The decoders the groups are decoded with, one group after the other on each. Held by the
    // running task: a wait for a task not yet started may run it in the waiting thread.
    struct Worker;
    // A lane decoding holds a picture or two beside the bound (the one it decodes, the one waiting
    // for room), and at 4K the bound feeds about four: more would mostly wait.
    static constexpr int kMaxLanes = DecodingCores::kMost;
    std::vector<std::shared_ptr<Worker>> workers; // one for each lane made so far
    int lanes = 1; // in use: one on a single core
    bool worker_used = false; // a group was asked for since the last clear
    // The pool the workers' decoders share, as last given to them.
    std::shared_ptr<PictureBuffers> shared_buffers;
    struct Hold;
    std::shared_ptr<Hold> hold;
    // One thread for each worker: its groups are decoded one after the other, in the order asked.
    std::vector<std::unique_ptr<QThreadPool>> pools;
};
