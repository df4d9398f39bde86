#include "export/ArchiveExtractor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace {

struct ReaderFree
{
    void operator()(struct archive* a) const
    {
        archive_read_close(a);
        archive_read_free(a);
    }
};
struct WriterFree
{
    void operator()(struct archive* a) const
    {
        archive_write_close(a);
        archive_write_free(a);
    }
};
using Reader = std::unique_ptr<struct archive, ReaderFree>;
using Writer = std::unique_ptr<struct archive, WriterFree>;

QString archiveError(struct archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("Erreur inconnue.");
}

QString entryName(struct archive_entry* entry)
{
    if (const char* utf8 = archive_entry_pathname_utf8(entry))
        return QString::fromUtf8(utf8);
    if (const char* raw = archive_entry_pathname(entry))
        return QString::fromLocal8Bit(raw);
    return QString();
}

bool isAbsoluteName(const QString& name)
{
    return name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\'))
        || (name.size() >= 2 && name.at(1) == QLatin1Char(':'));
}

bool hasParentStep(const QString& name)
{
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QStringList parts = n.split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

bool isInside(const QString& root, const QString& path)
{
    return path == root || path.startsWith(root + QLatin1Char('/')) || root == QLatin1String("/");
}

QString parentOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QStringLiteral("/");
}

enum class Kind { Missing, Folder, Link, Other };

// What is at path now, links not followed.
Kind kindOf(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink())
        return Kind::Link;
    if (info.isDir())
        return Kind::Folder;
    return info.exists() ? Kind::Other : Kind::Missing;
}

// Where an entry of this name physically lands below root (a real path without links),
// judged against what is on disk now; empty when it would leave root or go through a file.
// Parts that do not exist yet will be created as real folders. root itself is "." here.
QString physicalTarget(const QString& root, const QString& name, bool isFolder)
{
    if (name.isEmpty() || isAbsoluteName(name) || hasParentStep(name))
        return QString();
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (parts.isEmpty())
        return QStringLiteral(".");
    QString at = root;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        const QString next = at + QLatin1Char('/') + parts.at(i);
        switch (kindOf(next)) {
        case Kind::Missing:
            return next + QLatin1Char('/') + parts.mid(i + 1).join(QLatin1Char('/'));
        case Kind::Folder:
            at = next;
            break;
        case Kind::Link: {
            const QString real = QFileInfo(next).canonicalFilePath();
            if (real.isEmpty() || !isInside(root, real) || !QFileInfo(real).isDir())
                return QString();
            at = real;
            break;
        }
        case Kind::Other:
            return QString();
        }
    }
    const QString target = at + QLatin1Char('/') + parts.last();
    // A file never takes the place of a folder (nor of what an earlier link was judged by).
    if (!isFolder && kindOf(target) == Kind::Folder)
        return QString();
    return target;
}

// Whether a link written in the real folder linkFolder with this text points inside root.
// ".." is followed only out of a real folder: after a link or a part that does not exist
// yet, a later entry could change what it climbs out of.
bool linkStaysInside(const QString& root, const QString& linkFolder, const QString& text)
{
    if (text.isEmpty())
        return false;
    QString at = text.startsWith(QLatin1Char('/')) ? QString() : linkFolder;
    bool real = true;
    for (const QString& part : text.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (!real)
                return false;
            at = parentOf(at);
            if (!isInside(root, at))
                return false;
            continue;
        }
        const QString next = at + QLatin1Char('/') + part;
        if (!real) {
            at = next;
            continue;
        }
        switch (kindOf(next)) {
        case Kind::Folder:
            at = next;
            break;
        case Kind::Link:
            at = QFileInfo(next).canonicalFilePath();
            if (at.isEmpty())
                return false;
            real = false;
            break;
        case Kind::Missing:
        case Kind::Other:
            at = next;
            real = false;
            break;
        }
    }
    return isInside(root, at.isEmpty() ? QStringLiteral("/") : at);
}

// A long name cut in its middle, so that a report stays readable.
QString shortName(const QString& name)
{
    constexpr int kKeep = 80;
    return name.size() <= 2 * kKeep + 1 ? name : name.left(kKeep) + QStringLiteral("…") + name.right(kKeep);
}

// Names collected for a report: the first few and how many in all.
struct NameList
{
    static constexpr int kShown = 5;
    QStringList first;
    int count = 0;

    void add(const QString& name)
    {
        if (first.size() < kShown)
            first.append(shortName(name));
        ++count;
    }
    bool isEmpty() const { return count == 0; }
    QString text() const
    {
        QString t = QStringLiteral("(%1) : %2").arg(count).arg(first.join(QStringLiteral(", ")));
        if (count > first.size())
            t += QStringLiteral(", …");
        return t;
    }
};

QString writeFailure(struct archive* writer, const QString& name)
{
    const int code = archive_errno(writer);
    const QString cause = code > 0 ? qt_error_string(code) : archiveError(writer);
    return QStringLiteral("Erreur à l'enregistrement : %1 : %2").arg(shortName(name), cause);
}

} // namespace

ArchiveExtractor::ArchiveExtractor(QObject* parent)
    : QObject(parent)
{
}

void ArchiveExtractor::startExtraction()
{
    errorText.clear();
    if (!extract()) {
        emit extractionFinished(false);
        return;
    }
    if (deleteArchive && !QFile::remove(archivePath)) {
        errorText = QStringLiteral("Extraction réussie, mais suppression de l’archive échouée.");
        emit extractionFinished(false);
        return;
    }
    if (hashFiles && !hashExtractedFiles()) {
        emit extractionFinished(false);
        return;
    }
    emit extractionFinished(true);
}

bool ArchiveExtractor::extract()
{
    Reader reader(archive_read_new());
    Writer writer(archive_write_disk_new());
    if (!reader || !writer) {
        errorText = QStringLiteral("Erreur inconnue.");
        return false;
    }
    archive_read_support_format_all(reader.get());
    archive_read_support_filter_all(reader.get());
    // Never write through a link that an earlier entry planted, never follow "..". The writer
    // is given the absolute physical paths judged below (a relative one would be resolved
    // against the working folder, which every thread of the program shares), so its refusal of
    // absolute names stays off: an absolute name from the archive is refused before it.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT);

    if (archive_read_open_filename(reader.get(), archivePath.toUtf8().constData(), 10240) != ARCHIVE_OK) {
        errorText = archiveError(reader.get());
        return false;
    }

    if (!QDir().mkpath(destinationFolder)) {
        errorText = QStringLiteral("Erreur à l'ouverture du fichier : %1").arg(destinationFolder);
        return false;
    }
    // Everything is judged by where it physically lands, links resolved.
    const QString root = QFileInfo(destinationFolder).canonicalFilePath();
    if (root.isEmpty()) {
        errorText = QStringLiteral("Erreur à l'ouverture du fichier : %1").arg(destinationFolder);
        return false;
    }
    NameList refused;

    for (;;) {
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN) {
            // A damaged or truncated archive is not a complete extraction.
            errorText = archiveError(reader.get());
            return false;
        }

        const QString name = entryName(entry);
        const mode_t type = archive_entry_filetype(entry);
        const char* hard = archive_entry_hardlink_utf8(entry);
        if (!hard)
            hard = archive_entry_hardlink(entry);
        const bool isFolder = type == AE_IFDIR && !hard;
        const QString target = physicalTarget(root, name, isFolder);
        bool safe = !target.isEmpty();
        // The destination's own entry ("./"): it is there already.
        if (target == QLatin1String(".")) {
            safe = false;
            if (isFolder) {
                if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) {
                    errorText = archiveError(reader.get());
                    return false;
                }
                continue;
            }
        }
        QString hardTarget;
        if (safe && hard) {
            // Only a regular file inside may get a second name: a hard link to a link would be
            // a link that was never judged.
            hardTarget = physicalTarget(root, QString::fromUtf8(hard), false);
            const QFileInfo linked(hardTarget);
            safe = !hardTarget.isEmpty() && hardTarget != QLatin1String(".") && !linked.isSymLink() && linked.isFile();
        } else if (safe && type == AE_IFLNK) {
            const char* link = archive_entry_symlink_utf8(entry);
            if (!link)
                link = archive_entry_symlink(entry);
            safe = link && linkStaysInside(root, parentOf(target), QString::fromUtf8(link));
        } else if (safe && type != AE_IFREG && type != AE_IFDIR) {
            // Device nodes, pipes and sockets reach beyond the folder or block a reader.
            safe = false;
        }
        if (!safe) {
            refused.add(name);
            if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) {
                errorText = archiveError(reader.get());
                return false;
            }
            continue;
        }

        QDir().mkpath(parentOf(target));
        archive_entry_update_pathname_utf8(entry, target.toUtf8().constData());
        if (!hardTarget.isEmpty())
            archive_entry_update_hardlink_utf8(entry, hardTarget.toUtf8().constData());

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            errorText = writeFailure(writer.get(), name);
            return false;
        }
        const bool ownFile = type == AE_IFREG && hardTarget.isEmpty();
        // A file cut short is no file: it goes, the cause is reported.
        const auto dropPartial = [&] {
            archive_write_finish_entry(writer.get());
            if (ownFile)
                QFile::remove(target);
        };
        for (;;) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int d = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (d == ARCHIVE_EOF)
                break;
            if (d < ARCHIVE_WARN) {
                errorText = archiveError(reader.get());
                dropPartial();
                return false;
            }
            // libarchive reports a failed write (a full disk) as a warning.
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                errorText = writeFailure(writer.get(), name);
                dropPartial();
                return false;
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            errorText = writeFailure(writer.get(), name);
            if (ownFile)
                QFile::remove(target);
            return false;
        }
    }

    if (!refused.isEmpty()) {
        errorText = QStringLiteral("Entrées hors du dossier de destination refusées ") + refused.text();
        return false;
    }
    return true;
}

bool ArchiveExtractor::hashExtractedFiles()
{
    NameList unhashed;
    QDirIterator it(destinationFolder, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QStringLiteral(".zrtar")))
            continue;
        const QFileInfo info = it.fileInfo();
        if (info.isDir()) {
            // A folder that cannot be listed (too deep a path, no permission) hides its files.
            if (!QFileInfo(path).isReadable())
                unhashed.add(path);
            continue;
        }
        QFile file(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
            unhashed.add(path);
            continue;
        }
        emit fileHashed(path, QString::fromLatin1(hash.result().toHex()));
    }
    if (unhashed.isEmpty())
        return true;
    errorText = QStringLiteral("Extraction réussie, mais empreinte SHA-256 impossible ") + unhashed.text();
    return false;
}
