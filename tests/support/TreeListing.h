#pragma once

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QStringList>

// Every entry below folder except those below skip, links not followed: path, kind, size,
// time and link target, sorted. Two listings compare equal only when nothing around the skipped
// folder was created, removed or changed. Header-only: the fuzz targets use it too.
inline QStringList treeListing(const QString& folder, const QString& skip)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path == skip || path.startsWith(skip + QLatin1Char('/')))
            continue;
        const QFileInfo info(path);
        out << QStringLiteral("%1 %2 %3 %4 %5")
                   .arg(path, info.isSymLink() ? QStringLiteral("link")
                                               : info.isDir() ? QStringLiteral("dir") : QStringLiteral("file"))
                   .arg(info.size())
                   .arg(info.lastModified().toMSecsSinceEpoch())
                   .arg(info.isSymLink() ? info.symLinkTarget() : QString());
    }
    out.sort();
    return out;
}
