/*
 * Counts the failed frames of one data file: the first failure's line is written at once, and one
 * count line when another file comes, settle() is called or the object goes.
 */
#include "media/ReadFailureLog.h"

#include "app/Log.h"

ReadFailureLog::~ReadFailureLog()
{
    settle();
}

void ReadFailureLog::failed(const QString& data_file, const QString& line)
{
    if (data_file != file)
        settle();
    file = data_file;
    // Post-increment: only a file's first failure writes its line; three in a row give one line
    // now and "3 frames" at settle.
    if (count++ == 0)
        write_log(line);
}

void ReadFailureLog::succeeded(const QString& data_file)
{
    if (count > 0 && data_file != file)
        settle();
}

void ReadFailureLog::settle()
{
    if (count > 1)
        write_log(QStringLiteral("[WARN] ") + prefix
                  + QStringLiteral("read frame :: %1 frames of %2 could not be read or decoded").arg(count).arg(file));
    count = 0;
    file.clear();
}
