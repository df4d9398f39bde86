#include "app/ReleaseThread.h"

#include "app/Log.h"
#include "app/RunningJobs.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace {

// Between a thread's finished() and its very end there is only its own return.
constexpr int kThreadEndMs = 2000;

} // namespace

void ReleaseThread::release(QObject* object, const QString& name)
{
    if (!object)
        return;
    // Not with its parent, which may be going now.
    object->setParent(nullptr);
    RunningJobs* jobs = RunningJobs::instance();
    if (jobs->ended() || !QCoreApplication::instance()) {
        delete object;
        return;
    }
    auto* r = new ReleaseThread(object, name);
    jobs->watch(r, [r] { return !r->done; }, RunningJobs::Action(), RunningJobs::Action());
    QMetaObject::invokeMethod(r, &ReleaseThread::begin, Qt::QueuedConnection);
}

void ReleaseThread::delete_when_ended(QThread* thread)
{
    if (!thread)
        return;
    if (thread->isRunning()) {
        connect(thread, &QThread::finished, thread, &QObject::deleteLater, Qt::UniqueConnection);
        // It may have ended between the look and the connection: deleteLater twice is harmless.
        if (thread->isFinished())
            thread->deleteLater();
    } else {
        thread->deleteLater();
    }
}

ReleaseThread::ReleaseThread(QObject* o, QString n)
    : object(o)
    , name(std::move(n))
{
}

void ReleaseThread::begin()
{
    if (!object) {
        end();
        return;
    }
    thread = new QThread();
    thread->setObjectName(name);
    // The thread ends once the object is gone; the release ends with the thread.
    connect(thread, &QThread::finished, this, &ReleaseThread::end);
    thread->start();
    if (!thread->isRunning()) {
        // No thread could be made: the object goes here, as it would without this help.
        write_log(QStringLiteral("[WARN] Release Thread :: no thread for ") + name + QStringLiteral(", released here"));
        delete object.data();
        end();
        return;
    }
    object->moveToThread(thread);
    connect(object, &QObject::destroyed, thread, &QThread::quit, Qt::DirectConnection);
    object->deleteLater();
}

void ReleaseThread::end()
{
    if (done)
        return;
    if (thread) {
        thread->wait(QDeadlineTimer(kThreadEndMs));
        thread->deleteLater();
        thread = nullptr;
    }
    done = true;
    // The program's end looks again at once.
    emit RunningJobs::instance()->job_ended();
    deleteLater();
}
