#pragma once

#include <QString>

#include <utility>

// The frames of one data file that could not be read or decoded, told once: the first failure's
// own line, then, when reading moves on to another file (or settle() is called), one line with
// how many failed in all. A damaged recording played at 25 frames a second, or a group tried
// again going backward, must not write a line for every frame. Used by one thread.
class ReadFailureLog
{
public:
    // log_prefix stands after "[WARN] " in the count line, as in the failure lines of its user.
    explicit ReadFailureLog(QString log_prefix = QString()) : prefix(std::move(log_prefix)) {}
    ~ReadFailureLog();
    ReadFailureLog(const ReadFailureLog&) = delete;
    ReadFailureLog& operator=(const ReadFailureLog&) = delete;

    // A frame of data_file failed; line is written when it is the file's first failure.
    void failed(const QString& data_file, const QString& line);
    // A frame of data_file was read and decoded: failures of another file are told now.
    void succeeded(const QString& data_file);
    // Writes the count line of the file in hand (when more than one frame failed) and forgets it.
    void settle();

private:
    QString prefix;
    QString file;
    int count = 0;
};
