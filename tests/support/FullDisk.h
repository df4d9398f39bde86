#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace zrtest {

class FileSizeLimit;

// A disk that fills up after a number of bytes, for the length of a scope, as one of two
// faults. A small filesystem of its own: a tmpfs mounted on a fresh folder, where a write past
// its size fails with "No space left on device" while a file may still grow by a resize (a
// hole costs nothing). A file-size limit on the process: every growth of any file fails with
// "File too large", a resize included. Files meant to meet the fault go in folder().
//
// The small filesystem needs the superuser. It is mounted in a mount namespace of the calling
// thread's own, made private, so nothing outside the process sees it and it goes with the
// process even when the test does not end cleanly; threads started before the first one
// (a server's, a pool's) do not see it, threads started after do.
class FullDisk
{
public:
    enum Kind { SmallFilesystem, SizeLimit };

    FullDisk(Kind kind, qint64 bytes);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Empty when the fault holds; otherwise why it could not be set up here.
    QString unavailable() const { return m_problem; }
    QString folder() const;
    // The system's text for a write the fault refused.
    QString errorText() const;

private:
    Kind m_kind;
    QString m_problem;
    QTemporaryDir m_dir;
    QString m_mount;
    std::unique_ptr<FileSizeLimit> m_limit;
};

} // namespace zrtest
