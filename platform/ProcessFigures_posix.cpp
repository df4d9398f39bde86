/*
 * Reads processor, memory and thread figures of the running process and the machine from POSIX
 * calls and Linux /proc files, turning times into 100-ns units and sizes into bytes. Each function
 * stands alone and keeps no state between calls. A failure is reported as false or -1, and output
 * pointers are only written once every figure has been read.
 */
#include "platform/ProcessFigures.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

namespace zrplatform {

namespace {

// tv_sec × 10,000,000 plus tv_usec × 10: for example, 1 s and 250,000 µs give 12,500,000.
qint64 to100ns(const timeval& t)
{
    return qint64(t.tv_sec) * 10000000 + qint64(t.tv_usec) * 10;
}

// A "Name:   1234 kB" line of /proc/meminfo, in bytes; -1 when absent.
qint64 meminfoValue(const QByteArray& text, const QByteArray& name)
{
    // Each line must start with the name followed by a colon. For example, "MemTotal:   16384 kB"
    // is trimmed to "16384 kB", split into the value and the unit, and gives 16384 × 1024 =
    // 16,777,216. A line without the "kB" unit gives its number unchanged.
    for (const QByteArray& line : text.split('\n')) {
        if (!line.startsWith(name + ':'))
            continue;
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        bool ok = false;
        const qint64 value = parts.value(0).toLongLong(&ok);
        if (!ok)
            return -1;
        return parts.value(1) == "kB" ? value * 1024 : value;
    }
    return -1;
}

} // namespace

int processor_count()
{
    // A failed or zero answer from sysconf becomes 1, so callers can always divide by the result.
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 1;
}

qint64 system_time_100ns()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Nanoseconds are truncated to whole 100-ns units.
    return qint64(ts.tv_sec) * 10000000 + qint64(ts.tv_nsec) / 100;
}

bool process_times(qint64* kernel_100ns, qint64* user_100ns)
{
    rusage usage{};
    // RUSAGE_SELF counts every thread of the process. Either output pointer may be null, which
    // skips that figure.
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return false;
    if (kernel_100ns)
        *kernel_100ns = to100ns(usage.ru_stime);
    if (user_100ns)
        *user_100ns = to100ns(usage.ru_utime);
    return true;
}

qint64 process_working_set()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    // The second field of statm is the resident size in pages. For example, 2500 pages with
    // 4096-byte pages give 10,240,000 bytes.
    const QList<QByteArray> fields = statm.readAll().simplified().split(' ');
    bool ok = false;
    const qint64 pages = fields.value(1).toLongLong(&ok);
    if (!ok)
        return -1;
    return pages * qint64(sysconf(_SC_PAGESIZE));
}

bool physical_memory(quint64* total, quint64* available)
{
    QFile meminfo(QStringLiteral("/proc/meminfo"));
    if (!meminfo.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = meminfo.readAll();
    const qint64 t = meminfoValue(text, "MemTotal");
    const qint64 a = meminfoValue(text, "MemAvailable");
    // Both figures must be present, or nothing is written and the whole call fails.
    if (t < 0 || a < 0)
        return false;
    if (total)
        *total = quint64(t);
    if (available)
        *available = quint64(a);
    return true;
}

int process_threads_named(const QByteArray& prefix)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    if (!tasks.exists())
        return -1;
    int count = 0;
    // Each subdirectory of /proc/self/task is one thread, and its comm file holds that thread's
    // name. An empty prefix counts every thread whose name could be read.
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        // A thread that ended since the listing.
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(prefix))
            ++count;
    }
    return count;
}

} // namespace zrplatform
