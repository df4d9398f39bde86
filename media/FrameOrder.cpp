/*
 * Finds the group around a position, from its stream's key frame to the next, and, when that
 * stream's stamps step back inside it, builds the shown order by sorting those frames by stamp.
 * Each of the three look-ups rebuilds that order, then reads it directly, searches it for the
 * inverse, or compares it with the listed order.
 */
#include "media/FrameOrder.h"

#include "media/ZRSeekTable.h"

#include <algorithm>
#include <numeric>

void FrameOrder::group_order(const QList<ZRFrame>& frames, int p, int* first, int* end, std::vector<int>* shown)
{
    shown->clear();
    *first = *end = p;
    if (p < 0 || p >= frames.size())
        return;
    const QString sid = frames[p].get_stream_id();
    const auto starts = [&](int i) { return frames[i].get_stream_id() == sid && frames[i].is_keyframe(); };
    int k = p;
    // The scan stops kLongestGroup frames back, so without a key frame k is where it stopped, and
    // !starts(k) below then keeps the list order.
    while (k > 0 && !starts(k) && p - k < kLongestGroup)
        --k;
    int e = p + 1;
    while (e < frames.size() && !starts(e) && e - k < kLongestGroup)
        ++e;
    *first = k;
    *end = e;
    shown->resize(size_t(e - k));
    std::iota(shown->begin(), shown->end(), k);
    // Too long to be a group the codec reorders in: as listed.
    if (e - k >= kLongestGroup || !starts(k))
        return;

    // The stream's frames of the group, by time; another stream's frames keep their places.
    std::vector<int> places;
    std::vector<std::pair<qint64, int>> times;
    bool in_order = true;
    for (int i = k; i < e; ++i) {
        if (frames[i].get_stream_id() != sid)
            continue;
        qint64 ms = 0;
        // A stamp that cannot be read leaves the group as listed.
        if (!ZRSeekTable::parse_stamp(frames[i].get_timestamp(), &ms))
            return;
        // One backward step in the stream's stamps is enough to need the sort; stamps already
        // rising leave the group as listed.
        if (!times.empty() && ms < times.back().first)
            in_order = false;
        places.push_back(i);
        times.emplace_back(ms, i);
    }
    if (in_order)
        return;
    // stable_sort keeps equal stamps in listed order; the j-th frame by time takes the j-th place
    // the stream held, e.g. stamps 0, 80, 40 at places 5, 6, 7 give shown 5, 7, 6.
    std::stable_sort(times.begin(), times.end());
    for (size_t j = 0; j < places.size(); ++j)
        (*shown)[size_t(places[j] - k)] = times[j].second;
}

int FrameOrder::shown_at(const QList<ZRFrame>& frames, int p)
{
    int first = 0, end = 0;
    std::vector<int> shown;
    group_order(frames, p, &first, &end, &shown);
    // shown is empty only for p out of range, so p then stands for itself.
    return shown.empty() ? p : shown[size_t(p - first)];
}

int FrameOrder::position_of(const QList<ZRFrame>& frames, int i)
{
    int first = 0, end = 0;
    std::vector<int> shown;
    group_order(frames, i, &first, &end, &shown);
    for (size_t j = 0; j < shown.size(); ++j)
        if (shown[j] == i)
            return first + int(j);
    return i;
}

bool FrameOrder::reorders(const QList<ZRFrame>& frames, int p)
{
    int first = 0, end = 0;
    std::vector<int> shown;
    group_order(frames, p, &first, &end, &shown);
    for (size_t j = 0; j < shown.size(); ++j)
        if (shown[j] != first + int(j))
            return true;
    return false;
}
