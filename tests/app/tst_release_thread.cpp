//! labels: unit
// Letting go of an object on a thread of its own: asked for inside a signal the object is
// sending, it goes only once that signal is over; it goes on a thread named as asked, not the
// caller's; the program's end waits until the object and that thread are gone; asked for once
// the end is past, it goes at once. The cases run in that order: the end is once per process.
#include "app/ReleaseThread.h"
#include "app/RunningJobs.h"
#include "tests/support/ProcessThreads.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QPointer>
#include <QThread>
#include <QtTest>

#include <atomic>

using zrtest::waitUntil;

namespace {

// Tells which thread deleted it; its destructor takes a while, as an access manager's does
// while it waits for its network thread.
class Slow : public QObject
{
    Q_OBJECT
public:
    explicit Slow(int ms, QObject* parent = nullptr) : QObject(parent), ms(ms) {}
    ~Slow() override
    {
        QThread::msleep(ms);
        deletedOn = QThread::currentThread()->objectName();
        deletedOnCaller = QThread::currentThread() == QCoreApplication::instance()->thread();
        ++deleted;
    }
    void send() { emit sending(); value = 1; } // touches itself after the signal
    int ms;
    int value = 0;
    static inline QString deletedOn;
    static inline bool deletedOnCaller = false;
    static inline std::atomic<int> deleted{0};
signals:
    void sending();
};

} // namespace

class TestReleaseThread : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        Slow::deletedOn.clear();
        Slow::deletedOnCaller = false;
        Slow::deleted = 0;
    }

    // Inside its own signal the object stays until the signal is over (the sanitizer sees a
    // use after free otherwise), then goes on the named thread.
    void releasedInsideItsSignal()
    {
        auto* slow = new Slow(0);
        connect(slow, &Slow::sending, slow, [slow] { ReleaseThread::release(slow, QStringLiteral("zr-test-rel")); });
        QPointer<Slow> watch = slow;
        slow->send();
        QCOMPARE(Slow::deleted.load(), 0);
        QVERIFY(waitUntil([&] { return watch.isNull() && Slow::deleted == 1; }));
        QCOMPARE(Slow::deletedOn, QStringLiteral("zr-test-rel"));
        QVERIFY(!Slow::deletedOnCaller);
        QVERIFY(zrtest::processThreadsGone({"zr-test-rel"}));
    }

    // A child taken from its parent goes alone; the parent stays.
    void childTakenFromItsParent()
    {
        QObject parent;
        QPointer<Slow> child = new Slow(0, &parent);
        ReleaseThread::release(child, QStringLiteral("zr-test-rel"));
        QVERIFY(parent.children().isEmpty());
        QVERIFY(waitUntil([&] { return child.isNull(); }));
        QCOMPARE(Slow::deletedOn, QStringLiteral("zr-test-rel"));
    }

    // Released as the program's event loop ends: the end waits for the object and its thread,
    // though it makes no file and has nothing to stop.
    void theEndWaitsForIt()
    {
        QPointer<Slow> slow = new Slow(400);
        ReleaseThread::release(slow, QStringLiteral("zr-test-rel"));
        QCOMPARE(RunningJobs::instance()->running_count(), 1);
        QCOMPARE(RunningJobs::instance()->finish(60000), 0);
        QCOMPARE(Slow::deleted.load(), 1);
        QVERIFY(slow.isNull());
        QCOMPARE(Slow::deletedOn, QStringLiteral("zr-test-rel"));
        QCOMPARE(RunningJobs::instance()->running_count(), 0);
        QVERIFY(zrtest::processThreadsGone({"zr-test-rel"}));
    }

    // Once the end is past no event loop runs: it goes at once, here.
    void afterTheEndAtOnce()
    {
        QVERIFY(RunningJobs::instance()->ended());
        auto* slow = new Slow(0);
        ReleaseThread::release(slow, QStringLiteral("zr-test-rel"));
        QCOMPARE(Slow::deleted.load(), 1);
        QVERIFY(Slow::deletedOnCaller);
    }
};

ZR_TEST_MAIN_CORE(TestReleaseThread)
#include "tst_release_thread.moc"
