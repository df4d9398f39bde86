#include "export/RawExport.h"

#include "app/Log.h"
#include "app/RunningJobs.h"
#include "store/StoreLayout.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMutexLocker>
#include <QTemporaryFile>

namespace {

const QString kLog = QStringLiteral("ZRPlayer Raw Exporter :: ");

} // namespace

RawExport::RawExport()
    : QThread(nullptr)
{
    RunningJobs::instance()->watch(this, [this] { set_stop(); }, [this] { drop_partial(); });
}

RawExport::~RawExport()
{
    if (isRunning()) {
        set_stop();
        wait();
    }
}

void RawExport::set_destination(QFileInfo d)
{
    destination = std::move(d);
}

void RawExport::set_files(QFileInfoList f)
{
    files = std::move(f);
}

void RawExport::set_stop()
{
    stop_requested = true;
}

void RawExport::drop_partial()
{
    set_stop();
    QMutexLocker lock(&partial_mutex);
    if (!partial.isEmpty() && QFile::remove(partial))
        write_log(QStringLiteral("[WARN] ") + kLog + QStringLiteral("unfinished copy removed :: ") + partial);
}

QString RawExport::target_path(const QString& dest, const QString& source)
{
    const QString clean = normalizePath(source);
    const QString root = exportFolderOf(clean);
    if (root.isEmpty())
        return QString();
    const int p = root.lastIndexOf(QLatin1Char('/'));
    return normalizePath(dest) + clean.mid(p);
}

bool RawExport::copy_file(QString source, QString target)
{
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("copy File ") + source + QStringLiteral(" to ") + target);
    if (!QFileInfo::exists(source)) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("copy File :: ") + source + QStringLiteral(" missing."));
        return false;
    }
    const QString folder = QFileInfo(target).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("copy File :: create dir ") + folder);
        if (!QDir().mkpath(folder)) {
            write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("copy File :: failed to create ") + folder);
            return false;
        }
    }
    if (copy_bytes(QFileInfo(source).absoluteFilePath(), QFileInfo(target).absoluteFilePath()))
        return true;
    if (stop_requested) {
        write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("copy File :: stopped :: ") + source);
        return false;
    }
    write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("copy File :: failed to copy ") + source
              + QStringLiteral(" to ") + target);
    return false;
}

bool RawExport::copy_bytes(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    // Written beside the target under a name of its own, and given the target's name only
    // when whole: a stop or a failure leaves nothing half-written behind.
    QTemporaryFile out(QFileInfo(target).absolutePath() + QStringLiteral("/.zrcopy-XXXXXX"));
    if (!out.open())
        return false;
    {
        QMutexLocker lock(&partial_mutex);
        partial = out.fileName();
    }
    // Whatever the end, the name is the copy's own no more.
    struct Forget
    {
        RawExport* self;
        ~Forget()
        {
            QMutexLocker lock(&self->partial_mutex);
            self->partial.clear();
        }
    } forget{this};
    // Read a block at a time so that a stop is heard within one block, however large the file.
    QByteArray block(kCopyBlock, Qt::Uninitialized);
    for (;;) {
        if (stop_requested)
            return false;
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(block.constData(), n) != n)
            return false;
    }
    if (!out.flush())
        return false;
    out.setPermissions(in.permissions());
    // Never over a file already there: that makes the copy fail.
    if (!out.rename(target))
        return false;
    out.setAutoRemove(false); // it is the copy now
    return true;
}

void RawExport::copy_into(const QString& dest, const QString& source)
{
    const QString target = target_path(dest, source);
    if (target.isEmpty()) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("copy File :: not in an export folder :: ") + source);
        ++failed;
        return;
    }
    // A file left off by a stop is not a failed copy.
    if (!copy_file(source, target) && !stop_requested)
        ++failed;
}

void RawExport::run()
{
    const QString dest = destination.path();
    write_log(QStringLiteral("[INFO] ") + kLog + QStringLiteral("export path ") + dest);
    failed = 0;
    const int n = int(files.size());
    for (int k = 1; k <= n && !stop_requested; ++k) {
        const QString src = files.at(k - 1).absoluteFilePath();
        copy_into(dest, src);
        if (stop_requested)
            break;
        emit valueChanged((200 * k - 100) / (2 * n));
        copy_into(dest, seekTablePathFor(src));
        if (stop_requested)
            break;
        emit valueChanged((200 * k) / (2 * n));
    }

    // Camera-information files of the whole export folder, found under its path as written
    // on disk. An export folder inside it holds copies (a destination chosen inside the
    // export): those are left out, so the export never copies its own copies.
    const QString root = n > 0 ? exportFolderOf(files.first().absoluteFilePath()) : QString();
    if (!root.isEmpty() && !stop_requested) {
        QStringList found;
        QDirIterator it(root, {QStringLiteral("*.zrnfo")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = normalizePath(it.next());
            const QStringList folders = path.mid(root.size() + 1).split(QLatin1Char('/'));
            bool copy = false;
            for (int i = 0; i + 1 < folders.size() && !copy; ++i)
                copy = isExportFolderName(folders.at(i));
            if (!copy)
                found << path;
        }
        found.sort();
        for (const QString& path : std::as_const(found)) {
            if (stop_requested)
                break;
            copy_into(dest, path);
        }
    } else if (n > 0 && root.isEmpty()) {
        write_log(QStringLiteral("[ERROR] ") + kLog + QStringLiteral("no export folder above ")
                  + files.first().absoluteFilePath());
    }
    if (failed > 0)
        write_log(QStringLiteral("[WARN] ") + kLog + QStringLiteral("files not copied :: ") + QString::number(failed));
    emit copy_failures(failed);
    emit endingsignal();
}
