#include "app/RunningJobs.h"

#include "app/Log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {

const QString kLog = QStringLiteral("Running Jobs :: ");
// Jobs of the GUI thread tell nobody when they end: they are looked at this often.
constexpr int kLookMs = 50;

} // namespace

RunningJobs* RunningJobs::instance()
{
    // Never deleted: threads may still report to it while the process goes. It belongs to the
    // GUI thread, whichever thread asks first.
    static RunningJobs* const jobs = [] {
        auto* j = new RunningJobs;
        if (QCoreApplication::instance())
            j->moveToThread(QCoreApplication::instance()->thread());
        return j;
    }();
    return jobs;
}

void RunningJobs::watch(QThread* job, Action stop, Action drop)
{
    QPointer<QThread> thread = job;
    watch(job, [thread] { return thread && thread->isRunning(); }, std::move(stop), std::move(drop));
    // Queued here from the job's thread: the waiting loop looks again.
    connect(job, &QThread::finished, this, &RunningJobs::job_ended);
}

void RunningJobs::watch(QObject* job, std::function<bool()> running, Action stop, Action drop)
{
    jobs.removeIf([](const Job& j) { return j.object.isNull(); });
    jobs.append({job, std::move(running), std::move(stop), std::move(drop)});
}

QList<RunningJobs::Job> RunningJobs::running_jobs() const
{
    QList<Job> out;
    for (const Job& j : jobs)
        if (j.object && j.running())
            out.append(j);
    return out;
}

int RunningJobs::running_count() const
{
    return int(running_jobs().size());
}

int RunningJobs::finish(int boundMs)
{
    is_ending = true;
    struct Ended
    {
        bool& flag;
        ~Ended() { flag = true; }
    } ended{is_ended};
    const QList<Job> live = running_jobs();
    if (live.isEmpty())
        return 0;
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("stopping ") + QString::number(live.size())
              + QStringLiteral(" jobs before the end"));
    for (const Job& j : live)
        if (j.object && j.stop)
            j.stop();

    QEventLoop loop;
    const auto look = [this, &loop] {
        if (running_count() == 0)
            loop.quit();
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, look);
    connect(this, &RunningJobs::job_ended, &loop, look);
    if (running_count() > 0) {
        deadline.start(boundMs);
        poll.start(kLookMs);
        loop.exec();
    }

    int dropped = 0;
    for (const Job& j : running_jobs()) {
        // Ended since the loop: there is nothing of it to drop.
        if (!j.object || !j.running())
            continue;
        ++dropped;
        write_log(QStringLiteral("[WARN] ") + kLog + QStringLiteral("a job did not end in time, dropped :: ")
                  + QString::fromLatin1(j.object->metaObject()->className()));
        if (j.drop)
            j.drop();
    }
    return dropped;
}
