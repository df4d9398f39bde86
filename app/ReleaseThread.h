#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QThread;

// Lets go of an object on a thread of its own: the destructor of an access manager waits for
// its network thread, which a server flooding the header of its answer may hold, and must hold
// nobody else. The release starts later, out of any signal the object (or a child of it) may be
// sending now. From the moment it is asked for until the object and its thread are gone it is a
// job the program's end waits for (RunningJobs); asked for once the program's end is past (no
// event loop runs any more), the object goes at once, on the calling thread.
// GUI thread only.
class ReleaseThread : public QObject
{
    Q_OBJECT

public:
    // Takes the object, which belongs to the calling thread (from its parent, when it has
    // one); `name` names the thread that deletes it.
    static void release(QObject* object, const QString& name);
    // Lets go of a thread object of the calling thread: at once when it is not running, else
    // once it has ended.
    static void delete_when_ended(QThread* thread);

private:
    ReleaseThread(QObject* object, QString name);
    void begin();
    void end();

    QPointer<QObject> object;
    QString name;
    QThread* thread = nullptr;
    bool done = false;
};
