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

} // namespace zrtest
