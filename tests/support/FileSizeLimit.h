#pragma once

#include <QString>

namespace zrtest {

// A full disk for the length of a scope: no file of this process may grow past the limit
// (RLIMIT_FSIZE, every thread). A write beyond it fails with "File too large" as a write to a
// full disk fails with "No space left on device"; the signal the system sends for it is
// ignored meanwhile. Files already larger keep their size; the limit goes with the object.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Empty when the limit holds; otherwise why it could not be set.
    QString unavailable() const { return m_problem; }
    // The system's text for a write the limit refused.
    static QString errorText();

private:
    QString m_problem;
    bool m_set = false;
    unsigned long long m_oldSoft = 0;
    void (*m_oldHandler)(int) = nullptr;
};

} // namespace zrtest
