#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QThread;

// The jobs that make files while the program runs (exports, downloads), and whatever else holds
// a thread of its own (an access manager and the thread that lets go of it). The program does
// not leave while one of them runs: once its event loop has ended, finish() tells each job
// still running to stop as its own stop does and lets the events run until every one has
// ended, for a bounded time. A job still running then is dropped: what it made that is not whole goes.
// The drop decides that with the job's own state (a job that finished its file meanwhile keeps
// it), as the list of running jobs may be out of date by the time it lands.
// GUI thread only; a job is forgotten when it is destroyed.
class RunningJobs : public QObject
{
    Q_OBJECT

public:
    using Action = std::function<void()>;

    // How long the program waits for its jobs before it drops them.
    static constexpr int kEndBoundMs = 30000;

    static RunningJobs* instance();

    // A job on a thread of its own: it runs while its thread runs.
    void watch(QThread* job, Action stop, Action drop);
    // A job of the GUI thread: it runs while `running` says so.
    void watch(QObject* job, std::function<bool()> running, Action stop, Action drop);
    // The jobs that run now.
    int running_count() const;
    // True from the start of finish() on: the program is ending.
    bool ending() const { return is_ending; }
    // True once finish() has returned: no event loop runs any more.
    bool ended() const { return is_ended; }

    // The program's end, once its event loop has ended: every running job is told to stop, and
    // the events run until none runs or boundMs have passed; the jobs still running then are
    // dropped. The number dropped.
    int finish(int boundMs = kEndBoundMs);

signals:
    // A watched thread has finished.
    void job_ended();

private:
    struct Job
    {
        QPointer<QObject> object;
        std::function<bool()> running;
        Action stop;
        Action drop;
    };
    QList<Job> running_jobs() const;

    QList<Job> jobs;
    bool is_ending = false;
    bool is_ended = false;
};
