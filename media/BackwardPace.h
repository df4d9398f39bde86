#pragma once

#include <QtGlobal>

// The pace of play at rate -1. Each tick goes back as many frames as whole timer intervals have
// passed since the last one, and at least one past the picture on screen: a timer tick that
// comes a little early shows the next picture rather than the same one again, and the clock
// then starts from it. The remainder of a late tick is carried, so a tick late by a whole
// interval or more catches up. After a gap longer than kRestartFrames intervals
// (first tick, pause) a tick goes back kRestartFrames frames and starts afresh: play starts from
// the first picture it shows, and while that picture's group is being decoded its clock waits.
// Once play has shown a picture, while the group of the frame a tick aims at is still being
// decoded, the frames play goes past are owed, and the first tick that can show catches up with
// them, though not past that group's key frame.
class BackwardPace
{
public:
    static constexpr int kRestartFrames = 5;

    void set_interval_ms(int ms) { interval = ms; }
    int interval_ms() const { return interval; }

    // The frame the tick at now (steady clock, ns) aims at, going back from index in a list of
    // count frames (index may stand past the last frame after forward play). Negative: before
    // the list's start.
    int aim(int index, int count, qint64 now_ns);
    // The tick aiming at frames[aimed], going back from index, found its group still decoding:
    // play waits for the group of key frame key.
    void wait(int index, int aimed, int key);
    // A picture was shown, or play went elsewhere: nothing is owed.
    void forget();
    // The picture of frame i is on screen: no tick aims at it again.
    void shown(int i)
    {
        on_screen = i;
        started = true;
    }
    int owed() const { return owed_frames; }
    // Whether play waits for a group (it may owe nothing yet: the last picture of a recording
    // just crossed into).
    bool waiting() const { return waited_key >= 0; }

    // Whether play, with `left` pictures of its group still to show out of `group` pictures,
    // asks for the group before now: once those pictures take about as long to show as the
    // fastest group took to decode (fastest_decode_ms, with room for a slower one), or half-way
    // back through the group while no group has been timed (negative). The fewer pictures of
    // this group are left when the next one is whole, the less memory two groups take.
    bool group_before_due(int left, int group, int fastest_decode_ms) const;

    // The steady clock the ticks are paced by, in nanoseconds.
    qint64 now_ns() const;

    // Tests set the clock of the last tick, and hold the clock still from one of their ticks to
    // the next (negative lets it run): what runs between (the tick a file crossing queues, a look
    // while play waits for a group) takes no time however busy the machine.
    qint64 last_tick_ns() const { return last_tick; }
    void set_last_tick_ns(qint64 ns) { last_tick = ns; }
    void hold_clock(qint64 ns) { held_now = ns; }

private:
    qint64 last_tick = 0;
    qint64 held_now = -1;
    int interval = 40;
    int owed_frames = 0;
    int waited_key = -1;
    int on_screen = -1;
    bool started = false; // a picture was shown since play last started afresh
};
