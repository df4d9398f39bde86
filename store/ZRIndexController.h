#pragma once

#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QStringList>

#include <atomic>

class QThread;

// Rebuilds the day indexes of an export folder, or of one day folder: one worker thread with
// one ZRIndexManager per day, at most workerLimit() at a time, the rest queued.
// Lives in, and is started from, a thread with an event loop (the managers report queued).
// Destroyed mid-run, it still indexes the queued days before it goes, workerLimit() at a time.
// At the program's end a run is a job the end waits for: the queued days are dropped, the days
// being indexed stop at their next step, and nothing starts any more.
class ZRIndexController : public QObject
{
    Q_OBJECT
public:
    explicit ZRIndexController(QObject* parent = nullptr);
    ~ZRIndexController() override;

    void start(const QString& path);

    bool isRunning() const { return m_running; }

    // Most days indexed at a time; 0 (the default) means QThread::idealThreadCount().
    void setWorkerLimit(int limit) { m_workerLimit = qMax(0, limit); }
    int workerLimit() const;

signals:
    void allFinished();
    void errorOccurred(QString message);

private slots:
    void onManagerFinished();

protected:
    // The worker thread of one day; a plain QThread, child of the controller.
    virtual QThread* createWorkerThread(const QString& dayName);

private:
    void launch(const QString& dayPath);
    void launchQueued();
    // A worker thread is still there, or a day waits for one.
    bool busy() const;
    // The program ends: no day starts any more, and the running ones stop at their next step.
    // Does not wait.
    void stopForEnd();

    int m_total = 0;
    int m_finished = 0;
    bool m_running = false;
    int m_active = 0;
    int m_workerLimit = 0;
    QStringList m_queue;
    // Released once per day that ends, from its worker, so the destructor can wait for a free
    // worker without an event loop; onManagerFinished takes its share back.
    QSemaphore m_dayEnded;
    // Read by the managers on their threads; they all end before the controller goes.
    std::atomic<bool> m_stopForEnd{false};
};
