#pragma once

#include <QByteArray>
#include <QList>

namespace zrtest {

// One thread of this process, as the system names it (15 characters at most).
struct ProcessThread
{
    long id = 0;
    QByteArray name;
};

// The threads of this process now, the main thread included.
QList<ProcessThread> processThreads();

// How many threads of this process have a name that starts with one of the prefixes.
int processThreadsNamed(const QList<QByteArray>& prefixes);

// Whether, within timeoutMs, no thread of this process has such a name any more. A QThread
// waited for has finished, yet the system lists it a moment longer. Runs no events: after the
// program's end none run.
bool processThreadsGone(const QList<QByteArray>& prefixes, int timeoutMs = 2000);

} // namespace zrtest
