/*
 * Lowers the process's soft file-size limit while the object lives, and ignores SIGXFSZ, so that a
 * write past the limit fails with EFBIG instead of ending the process. Any setup failure is kept
 * as text. The destructor restores the old soft limit and signal handler only if both were
 * actually changed.
 */
#include "tests/support/FileSizeLimit.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/resource.h>

namespace zrtest {

FileSizeLimit::FileSizeLimit(qint64 bytes)
{
    struct rlimit limit {};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) {
        m_problem = QStringLiteral("getrlimit: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // The soft limit cannot be raised above the hard limit.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < rlim_t(bytes)) {
        m_problem = QStringLiteral("the hard file-size limit is below %1 bytes").arg(bytes);
        return;
    }
    // The signal is ignored before the limit is lowered, so no write can hit the limit while
    // SIGXFSZ would still end the process.
    m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    m_oldSoft = limit.rlim_cur;
    limit.rlim_cur = rlim_t(bytes);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        m_problem = QStringLiteral("setrlimit: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        std::signal(SIGXFSZ, m_oldHandler);
        return;
    }
    m_set = true;
}

FileSizeLimit::~FileSizeLimit()
{
    if (!m_set)
        return;
    struct rlimit limit {};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = rlim_t(m_oldSoft);
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, m_oldHandler);
}

QString FileSizeLimit::errorText()
{
    return QString::fromLocal8Bit(std::strerror(EFBIG));
}

} // namespace zrtest
