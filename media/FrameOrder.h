#pragma once

#include "media/ZRFrame.h"

#include <QList>

#include <vector>

// Where each picture of a recording is shown. A seek table lists the frames in the order they are
// decoded, each with its own picture's time; where the codec reorders pictures (B-frames) the
// stamps step back inside a group. Play walks the list: position p of a group (a key frame and
// the frames up to the next key frame of its stream) shows the picture of the group's frame whose
// time comes in that rank among the group's frames, so the pictures go by in time order and each
// with its own time. Without reordering every frame is shown at its own position.
class FrameOrder
{
public:
    // Past this many frames a group is taken as it is listed (a table with no key frames must not
    // make every look-up sort the whole recording); no codec reorders that far.
    static constexpr int kLongestGroup = 1024;

    // The frame whose picture is shown at position p (p itself without reordering or out of range).
    static int shown_at(const QList<ZRFrame>& frames, int p);
    // The position at which frames[i]'s picture is shown (the inverse of shown_at).
    static int position_of(const QList<ZRFrame>& frames, int i);
    // The group around position p: its first position in *first and the one past its last in
    // *end; shown[j] is the frame shown at position first + j. Empty (and *first = *end = p) for
    // p out of range.
    static void group_order(const QList<ZRFrame>& frames, int p, int* first, int* end, std::vector<int>* shown);
    // Whether any picture of the group around p is shown elsewhere than at its own position.
    static bool reorders(const QList<ZRFrame>& frames, int p);
};
