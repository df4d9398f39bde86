/*
 * Gives tests a folder where writes run out of space, in one of two ways chosen by Kind. One is a
 * process-wide file-size limit over an ordinary temporary folder. The other, on Linux only, is a
 * tmpfs of the given size mounted inside a mount namespace of the process's own. folder() and
 * errorText() follow the chosen kind, so a test writes under folder() and expects errorText() when
 * a write is refused. Every setup failure ends up in the problem text, and the object is still
 * built.
 */
#include "tests/support/FullDisk.h"

#include "tests/support/FileSizeLimit.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>

#if defined(Q_OS_LINUX)
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace zrtest {

namespace {

QString systemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

#if defined(Q_OS_LINUX)
// Moves the calling thread into a mount namespace of its own, once, with every mount private
// so that nothing mounted there reaches the rest of the system.
QString privateMounts()
{
    // The static lambda runs once, so later calls return the same cached result without trying
    // again.
    static const QString problem = []() -> QString {
        if (::geteuid() != 0)
            return QStringLiteral("mounting a small filesystem needs the superuser");
        if (::unshare(CLONE_NEWNS) != 0)
            return QStringLiteral("no mount namespace of our own: ") + systemText(errno);
        // Makes every mount recursively private, so the tmpfs mounted later does not propagate
        // outside the new namespace.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return QStringLiteral("mounts cannot be made private: ") + systemText(errno);
        return QString();
    }();
    return problem;
}
#endif

} // namespace

FullDisk::FullDisk(Kind kind, qint64 bytes)
    : m_kind(kind)
{
    if (!m_dir.isValid()) {
        m_problem = QStringLiteral("no temporary folder: ") + m_dir.errorString();
        return;
    }
    if (kind == SizeLimit) {
        m_limit = std::make_unique<FileSizeLimit>(bytes);
        m_problem = m_limit->unavailable();
        return;
    }
#if defined(Q_OS_LINUX)
    m_problem = privateMounts();
    if (!m_problem.isEmpty())
        return;
    const QString target = m_dir.filePath(QStringLiteral("disk"));
    if (!QDir().mkpath(target)) {
        m_problem = QStringLiteral("cannot create ") + target;
        return;
    }
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    // The size option caps the filesystem at the requested number of bytes, and mode 0777 lets any
    // user write there.
    if (::mount("tmpfs", QFile::encodeName(target).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) != 0) {
        m_problem = QStringLiteral("cannot mount a small filesystem: ") + systemText(errno);
        return;
    }
    m_mount = target;
#else
    Q_UNUSED(bytes);
    m_problem = QStringLiteral("no small filesystem on this system");
#endif
}

FullDisk::~FullDisk()
{
#if defined(Q_OS_LINUX)
    if (!m_mount.isEmpty())
        ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
#endif
}

QString FullDisk::folder() const
{
    return m_kind == SmallFilesystem ? m_mount : m_dir.path();
}

QString FullDisk::errorText() const
{
    return m_kind == SmallFilesystem ? systemText(ENOSPC) : FileSizeLimit::errorText();
}

} // namespace zrtest
