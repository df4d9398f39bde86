/*
 * Works out how many cores decoding may use, from the pretended count when positive or else the
 * machine's, always clamped between 1 and kMost.
 */
#include "media/DecodingCores.h"

#include <QThread>

#include <algorithm>
#include <atomic>

namespace {

std::atomic<int> pretended{0};

} // namespace

int DecodingCores::count()
{
    const int n = pretended.load();
    return cap(n > 0 ? n : QThread::idealThreadCount());
}

int DecodingCores::cap(int n)
{
    return std::clamp(n, 1, kMost);
}

void DecodingCores::pretend(int n)
{
    pretended = std::max(n, 0);
}
