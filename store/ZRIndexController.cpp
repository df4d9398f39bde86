#include "store/ZRIndexController.h"

#include "app/Log.h"
#include "app/RunningJobs.h"
#include "store/StoreLayout.h"
#include "store/ZRIndexManager.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

ZRIndexController::ZRIndexController(QObject* parent)
    : QObject(parent)
{
    // A worker still running as the application goes would deliver its manager's deferred
    // delete into a dying application. There is nothing to drop: an index is replaced whole.
    RunningJobs::instance()->watch(
        this, [this] { return busy(); }, [this] { stopForEnd(); }, RunningJobs::Action());
}

ZRIndexController::~ZRIndexController()
{
    write_log("[INFO] ZRIndex Controller:: destroy");
    // The days still queued were asked for: they are indexed before we go, as many at a time as
    // a run allows, rather than left without an index. The workers' reports to us are lost.
    const int limit = workerLimit();
    while (!m_queue.isEmpty()) {
        if (m_active >= limit) {
            m_dayEnded.acquire();
            --m_active;
            continue;
        }
        launch(m_queue.takeFirst());
    }
    // Worker threads are our children: let each finish its day before they are deleted.
    const QList<QThread*> threads = findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly);
    for (QThread* thread : threads) {
        thread->quit();
        thread->wait();
    }
}

QThread* ZRIndexController::createWorkerThread(const QString& dayName)
{
    Q_UNUSED(dayName);
    return new QThread(this);
}

bool ZRIndexController::busy() const
{
    if (!m_queue.isEmpty())
        return true;
    // A worker is deleted once it has finished: until then its thread may still be on its way out.
    return !findChildren<QThread*>(QString(), Qt::FindDirectChildrenOnly).isEmpty();
}

void ZRIndexController::stopForEnd()
{
    if (!m_queue.isEmpty())
        write_log(QStringLiteral("[INFO] ZRIndex Controller :: the program ends :: days not indexed :: ")
                  + QString::number(m_queue.size()));
    m_total -= int(m_queue.size());
    m_queue.clear();
    m_stopForEnd.store(true);
}

void ZRIndexController::start(const QString& path)
{
    if (RunningJobs::instance()->ending()) {
        write_log("[WARNING] ZRIndex Controller :: the program ends: no indexing starts");
        return;
    }
    if (m_running) {
        write_log("[WARNING] ZRIndex Controller :: Une indexation est déjà en cours. Ignoré.");
        return;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        write_log(QStringLiteral("[ERROR] ZRIndex Controller :: Le chemin n'existe pas : ") + path);
        return;
    }

    // A day folder given with a trailing "/" is still that day.
    QStringList days;
    if (info.isDir()) {
        const QString folder = normalizePath(info.absoluteFilePath());
        if (isValidDayName(folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1))) {
            days.append(folder);
        } else {
            for (const QFileInfo& sub : sortedEntries(folder, QDir::Dirs))
                if (isValidDayName(sub.fileName()))
                    days.append(normalizePath(sub.absoluteFilePath()));
        }
    }

    m_total = int(days.size());
    m_finished = 0;
    m_active = 0;
    m_running = true;
    m_queue = days;
    if (m_total == 0) {
        m_running = false;
        emit allFinished();
        return;
    }
    launchQueued();
}

int ZRIndexController::workerLimit() const
{
    return m_workerLimit > 0 ? m_workerLimit : qMax(1, QThread::idealThreadCount());
}

void ZRIndexController::launchQueued()
{
    // A day that ended as the program ends starts no other.
    if (RunningJobs::instance()->ending())
        stopForEnd();
    const int limit = workerLimit();
    while (m_active < limit && !m_queue.isEmpty())
        launch(m_queue.takeFirst());
}

void ZRIndexController::launch(const QString& dayPath)
{
    write_log(QStringLiteral("[INFO] ZRIndex Controller :: background generation :: day :: ") + dayPath);
    const QString dayName = dayPath.mid(dayPath.lastIndexOf(QLatin1Char('/')) + 1);

    QThread* thread = createWorkerThread(dayName);
    thread->setObjectName(QStringLiteral("ZRIndexWorker_") + dayName);
    auto* manager = new ZRIndexManager();
    manager->setStopFlag(&m_stopForEnd);
    manager->moveToThread(thread);
    ++m_active;

    connect(thread, &QThread::started, manager, [manager, dayPath]() { manager->background_generation(dayPath); });
    // First, so the day counts as ended before its queued report can reach us.
    connect(manager, &ZRIndexManager::finished, manager, [this]() { m_dayEnded.release(); }, Qt::DirectConnection);
    connect(manager, &ZRIndexManager::errorOccurred, this, &ZRIndexController::errorOccurred, Qt::QueuedConnection);
    connect(manager, &ZRIndexManager::finished, this, &ZRIndexController::onManagerFinished, Qt::QueuedConnection);
    connect(manager, &ZRIndexManager::finished, thread, &QThread::quit);
    connect(manager, &ZRIndexManager::finished, manager, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // Looked at once the worker is gone, not from inside its destructor.
    connect(thread, &QObject::destroyed, RunningJobs::instance(), &RunningJobs::job_ended, Qt::QueuedConnection);

    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        // The thread could not be created: the day counts as finished so the run can end.
        write_log(QStringLiteral("[ERROR] ZRIndex Controller :: cannot start worker for :: ") + dayPath);
        delete manager;
        delete thread;
        m_dayEnded.release();
        QMetaObject::invokeMethod(this, &ZRIndexController::onManagerFinished, Qt::QueuedConnection);
    }
}

void ZRIndexController::onManagerFinished()
{
    m_dayEnded.tryAcquire();
    ++m_finished;
    --m_active;
    write_log(QStringLiteral("[INFO] ZRIndex Controller :: manager finished :: ") + QString::number(m_finished)
              + QStringLiteral(" / ") + QString::number(m_total));
    if (m_finished >= m_total) {
        m_running = false;
        // Whoever listens would start more work as the program ends.
        if (!RunningJobs::instance()->ending())
            emit allFinished();
        return;
    }
    launchQueued();
}
