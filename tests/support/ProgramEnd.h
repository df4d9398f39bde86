#pragma once

#include "app/RunningJobs.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QTest>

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

// The same, and the threads named so are back to `before`.
inline void checkProgramEnd(const QList<QByteArray>& threads, int before, int boundMs)
{
    QVERIFY2(endsWithin(boundMs), "the end did not come back within its bound with nothing dropped or running");
    // Waited for already: only their system threads' own exit may still be under way.
    QVERIFY(waitUntil([&] { return processThreadsNamed(threads) == before; }, 5000));
}

} // namespace zrtest
