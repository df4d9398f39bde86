#pragma once

#include "app/RunningJobs.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QTest>

namespace zrtest {

// The program's end (once per process): it returns within its bound, drops no job, leaves none
// running, and the threads named so are back to `before`.
inline void checkProgramEnd(const QList<QByteArray>& threads, int before, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(RunningJobs::instance()->finish(boundMs), 0);
    QVERIFY2(clock.elapsed() < boundMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(RunningJobs::instance()->running_count(), 0);
    // Waited for already: only their system threads' own exit may still be under way.
    QVERIFY(waitUntil([&] { return processThreadsNamed(threads) == before; }, 5000));
}

} // namespace zrtest
