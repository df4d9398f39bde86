/*
 * Lists this process's threads from Linux's /proc/self/task, where each thread id is a folder
 * whose comm file holds the thread's name. It also counts the threads whose names start with given
 * prefixes, or waits until none are left.
 */
#include "tests/support/ProcessThreads.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace zrtest {

QList<ProcessThread> processThreads()
{
    QList<ProcessThread> out;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // Gone since the listing.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        // comm ends with a newline, hence the trim; the folder name is the thread id.
        out.append({task.toLong(), comm.readAll().trimmed()});
    }
    return out;
}

int processThreadsNamed(const QList<QByteArray>& prefixes)
{
    int count = 0;
    for (const ProcessThread& t : processThreads())
        for (const QByteArray& prefix : prefixes)
            if (t.name.startsWith(prefix)) {
                ++count;
                // A thread matching several prefixes counts once.
                break;
            }
    return count;
}

bool processThreadsGone(const QList<QByteArray>& prefixes, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Polls every 5 ms by sleeping, running no events, until no name matches or the deadline
    // passes.
    while (processThreadsNamed(prefixes) > 0) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace zrtest
