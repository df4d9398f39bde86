/*
 * Captures Qt log messages through one process-wide handler, with catchers stacked: `current`
 * holds the newest, and each catcher links to the one it replaced. Every message is added to each
 * catcher in the stack, then passed on to the handler that was installed before the outermost
 * catcher. A catcher can also arm a hold, which keeps a thread other than the main one that logs a
 * matching text blocked in the handler until the test releases it.
 */
#include "tests/support/LogCatcher.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace zrtest {

namespace {
// The innermost live catcher; the handler reads it from any thread.
std::atomic<LogCatcher*> current{nullptr};
}

struct LogCatcher::Hold
{
    std::atomic<int> begun{0};
    QSemaphore release;
};

LogCatcher::LogCatcher()
    : hold(std::make_shared<Hold>())
{
    // Each catcher restores the handler and the link it saw, so catchers must be destroyed in
    // reverse order of creation.
    outer = current.exchange(this);
    previous = qInstallMessageHandler(&LogCatcher::handler);
}

LogCatcher::~LogCatcher()
{
    qInstallMessageHandler(previous);
    current.store(outer);
    // A thread still held goes on.
    hold->release.release(1000);
}

void LogCatcher::handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    LogCatcher* self = current.load();
    if (!self)
        return;
    self->add(message);
    for (LogCatcher* o = self->outer; o; o = o->outer)
        o->add(message);
    std::shared_ptr<Hold> held;
    // The innermost catcher whose armed fragment matches takes the hold, so a message holds its
    // thread at most once.
    for (LogCatcher* c = self; c && !held; c = c->outer)
        held = c->armed_hold(message);
    // Only the outermost catcher's previous handler is outside the chain: an inner one's is
    // this very handler.
    LogCatcher* first = self;
    while (first->outer)
        first = first->outer;
    if (first->previous)
        first->previous(type, context, message);
    else
        std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    // Last, so that nothing of a catcher is used once the held thread goes on.
    if (held) {
        ++held->begun;
        // Waits up to two minutes. The shared Hold keeps the semaphore alive even if the catcher
        // is destroyed meanwhile, and the destructor's 1000 releases free any thread still
        // waiting.
        held->release.tryAcquire(1, 120000);
    }
}

void LogCatcher::add(const QString& message)
{
    QMutexLocker locker(&mutex);
    caught.append(message);
}

QStringList LogCatcher::lines() const
{
    QMutexLocker locker(&mutex);
    return caught;
}

QStringList LogCatcher::texts() const
{
    QStringList out;
    for (const QString& line : lines())
        out.append(unquoteLogMessage(line));
    return out;
}

bool LogCatcher::contains(const QString& fragment) const
{
    return indexOf(fragment) >= 0;
}

int LogCatcher::count(const QString& fragment) const
{
    int n = 0;
    for (const QString& text : texts())
        if (text.contains(fragment))
            ++n;
    return n;
}

int LogCatcher::indexOf(const QString& fragment, int from) const
{
    const QStringList all = texts();
    for (int i = qMax(0, from); i < all.size(); ++i)
        if (all.at(i).contains(fragment))
            return i;
    return -1;
}

bool LogCatcher::waitFor(const QString& fragment, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return contains(fragment); }, timeoutMs);
}

void LogCatcher::holdAt(const QString& fragment)
{
    QMutexLocker locker(&mutex);
    holdFragment = fragment;
}

std::shared_ptr<LogCatcher::Hold> LogCatcher::armed_hold(const QString& message)
{
    const QCoreApplication* app = QCoreApplication::instance();
    // The main thread is never held, since the test's event loop there must keep running to call
    // release.
    if (app && QThread::currentThread() == app->thread())
        return nullptr;
    QMutexLocker locker(&mutex);
    // Matching uses the unquoted text, and a match disarms the fragment, so holdAt holds at most
    // one thread.
    if (holdFragment.isEmpty() || !unquoteLogMessage(message).contains(holdFragment))
        return nullptr;
    holdFragment.clear();
    return hold;
}

int LogCatcher::holdsBegun() const
{
    return hold->begun.load();
}

bool LogCatcher::waitForHold(int count, int timeoutMs) const
{
    return QTest::qWaitFor([&] { return holdsBegun() >= count; }, timeoutMs);
}

void LogCatcher::release()
{
    hold->release.release();
}

void LogCatcher::clear()
{
    QMutexLocker locker(&mutex);
    caught.clear();
}

void LogCatcher::dump() const
{
    for (const QString& text : texts())
        std::fprintf(stderr, "  log| %s\n", text.toLocal8Bit().constData());
}

// Unquotes only when the message both starts and ends with a double quote, otherwise returns it
// unchanged; a quoted text holding a backslash followed by n comes out with a real newline.
QString unquoteLogMessage(const QString& message)
{
    if (message.size() < 2 || !message.startsWith(QLatin1Char('"')) || !message.endsWith(QLatin1Char('"')))
        return message;
    QString out;
    out.reserve(message.size());
    for (int i = 1; i < message.size() - 1; ++i) {
        const QChar c = message.at(i);
        // A backslash right before the closing quote is kept as it is.
        if (c == QLatin1Char('\\') && i + 1 < message.size() - 1) {
            const QChar n = message.at(++i);
            switch (n.unicode()) {
            case 'n': out += QLatin1Char('\n'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 't': out += QLatin1Char('\t'); break;
            case '"': out += QLatin1Char('"'); break;
            case '\\': out += QLatin1Char('\\'); break;
            case 'u': {
                bool ok = false;
                const ushort code = message.mid(i + 1, 4).toUShort(&ok, 16);
                if (ok) {
                    out += QChar(code);
                    i += 4;
                } else {
                    out += n;
                }
                break;
            }
            // An unknown escape keeps both the backslash and its character.
            default: out += QLatin1Char('\\'); out += n; break;
            }
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace zrtest
