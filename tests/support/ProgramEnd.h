#pragma once

#include "app/RunningJobs.h"

#include <QElapsedTimer>

namespace zrtest {

// The program's end as the program leaves (RunningJobs::finish), once per process: true when
// it came back within boundMs with no job dropped and none running.
inline bool endsWithin(int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    const int dropped = RunningJobs::instance()->finish(boundMs);
    return dropped == 0 && clock.elapsed() < boundMs && RunningJobs::instance()->running_count() == 0;
}

} // namespace zrtest
