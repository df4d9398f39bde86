/*
 * Sends Qt's log messages to a size-capped file: the installed handler stamps each with time and
 * level, echoes it to the debug output and appends it to a path worked out per message. One mutex
 * covers every file operation, so appends, prefix drops and emptying never interleave; close_log
 * takes it for good.
 */
#include "app/Log.h"

#include "app/DebugLevel.h"
#include "app/Http_singleton.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

namespace {

// Function-local static, so the mutex exists on first use, whichever thread logs first.
QMutex& logFileMutex()
{
    static QMutex mutex;
    return mutex;
}

QString taggedMessage(QtMsgType type, const QString& message)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("{Debug} %1").arg(message);
    case QtWarningMsg:
        return QStringLiteral("{Warning} %1").arg(message);
    case QtCriticalMsg:
        return QStringLiteral("{Critical} %1").arg(message);
    case QtFatalMsg:
        return QStringLiteral("{Fatal} %1").arg(message);
    default:
        return message;
    }
}

} // namespace

void write_log(const QString& text)
{
    if (DebugLevel::instance()->get_level() > 0)
        qDebug() << text;
}

void write_log(const char* text)
{
    write_log(QString::fromUtf8(text ? text : ""));
}

QString log_file_path()
{
    Http_singleton* identity = Http_singleton::instance();
    const QString name = identity->get_log_file_name();
    // The custom log directory is used only when custom settings are on and the directory was set
    // (not null); otherwise the file goes in ~/.<application name>/.
    if (identity->has_custom_settings() && !identity->get_log_directory().isNull())
        return identity->get_log_directory() + QLatin1Char('/') + name;
    return QDir::homePath() + QStringLiteral("/.") + identity->get_application_name() + QLatin1Char('/') + name;
}

void log_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    Q_UNUSED(context);
    const QString line = QStringLiteral("[%1] ").arg(QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy hh:mm:ss.zzz")))
        + taggedMessage(type, message);
    const QString path = log_file_path();

    // Qt's recursion guard sends this nested message straight to stderr.
    qDebug().noquote() << line;

    const QByteArray bytes = line.toUtf8() + '\n';
    // One lock over open, append, size check and close so that threads leave whole lines.
    QMutexLocker locker(&logFileMutex());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        // Warnings reach the debug output above but never the file.
        if (type != QtWarningMsg) {
            file.write(bytes);
            file.flush();
        }
        // Checked after the write: a file past the limit is emptied, the line just written
        // included.
        if (file.size() > kLogFileSizeLimit)
            file.resize(0);
        file.close();
    } else if (QFile::exists(path) && QFileInfo(path).size() > kLogFileSizeLimit) {
        QFile::resize(path, 0);
    }
}

void close_log(int boundMs)
{
    // Never given back: the process is leaving.
    [[maybe_unused]] const bool taken = logFileMutex().tryLock(boundMs);
}

void install_log_message_handler()
{
    qInstallMessageHandler(log_message_handler);
}

bool drop_log_prefix(const QString& path, const QByteArray& sent)
{
    QMutexLocker locker(&logFileMutex());
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray head = file.read(sent.size());
    if (head != sent)
        return false; // emptied and rewritten meanwhile: everything in it is newer
    const QByteArray rest = file.readAll();
    // Moves the remainder to the start and cuts the file to its length, so lines appended after
    // `sent` survive.
    file.seek(0);
    if (file.write(rest) != rest.size())
        return false;
    file.resize(rest.size());
    return true;
}

void empty_log_file(const QString& path)
{
    QMutexLocker locker(&logFileMutex());
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        file.resize(0);
}
