#include "media/BackwardPace.h"

#include <algorithm>
#include <chrono>

qint64 BackwardPace::now_ns() const
{
    if (held_now >= 0)
        return held_now;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int BackwardPace::aim(int index, int count, qint64 now_ns)
{
    const qint64 step = qint64(std::max(interval, 1)) * 1000000;
    const qint64 elapsed = now_ns - last_tick;
    int skip;
    if (last_tick == 0 || elapsed > kRestartFrames * step || elapsed < 0) {
        skip = kRestartFrames;
        last_tick = now_ns;
        forget();
        started = false;
    } else if (!started && waited_key >= 0) {
        // Play starts from its first picture: while that one's group is decoded, the clock waits.
        skip = 0;
        last_tick = now_ns;
    } else {
        skip = int(elapsed / step);
        last_tick += skip * step;
    }
    int target = std::min(index - skip - owed_frames, count - 1);
    if (on_screen >= 0 && target == on_screen) {
        // A tick a little early (or the first after a step forward): the next picture, never
        // the same one again; the next interval counts from now.
        --target;
        if (skip == 0)
            last_tick = std::max(last_tick, now_ns);
    }
    // Play does not run ahead of the group it waits for.
    if (waited_key >= 0 && target < waited_key)
        target = waited_key;
    return target;
}

void BackwardPace::wait(int index, int aimed, int key)
{
    owed_frames = index - aimed;
    waited_key = key;
}

void BackwardPace::forget()
{
    owed_frames = 0;
    waited_key = -1;
    on_screen = -1;
}

bool BackwardPace::group_before_due(int left, int group, int fastest_decode_ms) const
{
    if (fastest_decode_ms < 0)
        return 2 * left <= group;
    const qint64 step = std::max(interval, 1);
    return qint64(left) * step <= qint64(fastest_decode_ms) * 5 / 4 + 2 * step;
}
