#include "export/ArchiveExtractor.h"
#include "export/CompressedStream.h"
#include "export/ZipHeaderCheck.h"
#include "platform/Utf8ThreadLocale.h"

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

// libarchive sets no message for some damage (a 7-Zip archive cut short).
QString readerError(struct archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("archive tronquée ou endommagée");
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

// Why an entry is not extracted.
enum class Refusal { Outside, Blocked, Unsupported };

// Where an entry of this name physically lands below root (a real path without links),
// judged against what is on disk now; empty when it would leave root (why: Outside), go
// through a file or put a file in a folder's place (Blocked), or has no name (Unsupported).
// Parts that do not exist yet will be created as real folders. root itself is "." here.
QString physicalTarget(const QString& root, const QString& name, bool isFolder, Refusal* why = nullptr)
{
    Refusal ignored;
    Refusal& reason = why ? *why : ignored;
    reason = Refusal::Outside;
    if (name.isEmpty()) {
        reason = Refusal::Unsupported;
        return QString();
    }
    if (isAbsoluteName(name) || hasParentStep(name))
        return QString();
    QStringList parts = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    parts.removeAll(QStringLiteral("."));
    if (parts.isEmpty()) {
        // The destination itself: a folder is there already.
        reason = Refusal::Blocked;
        return QStringLiteral(".");
    }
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
            if (real.isEmpty() || !isInside(root, real))
                return QString();
            if (!QFileInfo(real).isDir()) {
                reason = Refusal::Blocked;
                return QString();
            }
            at = real;
            break;
        }
        case Kind::Other:
            reason = Refusal::Blocked;
            return QString();
        }
    }
    const QString target = at + QLatin1Char('/') + parts.last();
    // A file never takes the place of a folder (nor of what an earlier link was judged by).
    if (!isFolder && kindOf(target) == Kind::Folder) {
        reason = Refusal::Blocked;
        return QString();
    }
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

// A long name cut in its middle, so that a report stays readable; a missing one said so.
QString shortName(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("« sans nom »");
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

QString readFailure(const QString& where, const QString& cause)
{
    return where.isEmpty() ? QStringLiteral("Erreur à la lecture de l'archive : %1").arg(cause)
                           : QStringLiteral("Erreur à la lecture de l'archive : %1 : %2").arg(where, cause);
}

// Feeds the archive reader the decoded bytes of a compressed archive.
la_ssize_t readDecoded(struct archive* a, void* stream, const void** block)
{
    auto* s = static_cast<CompressedStream*>(stream);
    const qint64 n = s->read(block);
    if (n < 0) {
        archive_set_error(a, -1, "%s", s->fault().toUtf8().constData());
        return ARCHIVE_FATAL;
    }
    return la_ssize_t(n);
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
    // libarchive converts names through the thread's character set: under UTF-8 here, every
    // name reads and is written the same whatever the process locale.
    const zrplatform::Utf8ThreadLocale utf8Names;
    // A compressed archive is decoded once, its checks included, and the reader fed from it.
    CompressedStream stream;
    const CompressedStream::Kind kind = stream.open(archivePath);
    if (kind == CompressedStream::Kind::Failed) {
        errorText = stream.errorText();
        return false;
    }
    const bool compressed = kind == CompressedStream::Kind::Compressed;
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

    const int opened = compressed ? archive_read_open(reader.get(), &stream, nullptr, readDecoded, nullptr)
                                  : archive_read_open_filename(reader.get(), archivePath.toUtf8().constData(), 10240);
    if (opened != ARCHIVE_OK) {
        errorText = stream.fault().isEmpty() ? archiveError(reader.get()) : readFailure(QString(), stream.fault());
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
    NameList outside;
    NameList blocked;
    NameList unsupported;
    const auto refuse = [&](Refusal why, const QString& name) {
        (why == Refusal::Outside ? outside : why == Refusal::Blocked ? blocked : unsupported).add(name);
    };
    // Files (and second names of files) written so far: a damaged compressed stream may have
    // fed any of them, since its check sums cover everything before them.
    QStringList written;
    QString lastName;
    // Removes them; the text that names them.
    const auto removeWritten = [&] {
        NameList removed;
        for (const QString& path : qAsConst(written)) {
            if (QFile::remove(path))
                removed.add(QDir(root).relativeFilePath(path));
        }
        return removed.isEmpty() ? QString() : QStringLiteral(" ; fichiers retirés ") + removed.text();
    };
    // A zip whose end is cut off fails whatever is read of it, after libarchive has named the
    // entry where its data ends, if it does.
    QString cutZip;
    // The archive is damaged: the entry goes; with a compressed stream or a cut zip, whatever
    // came before it.
    const auto damaged = [&](const QString& where, const QString& partial) {
        errorText = readFailure(where, stream.fault().isEmpty() ? readerError(reader.get()) : stream.fault());
        if (!partial.isEmpty())
            QFile::remove(partial);
        if (compressed || archive_filter_count(reader.get()) > 1 || !cutZip.isEmpty())
            errorText += removeWritten();
        return false;
    };

    bool first = true;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        // A zip file's two accounts of its entries are compared before anything is written.
        if (first && !compressed && (archive_format(reader.get()) & ARCHIVE_FORMAT_BASE_MASK) == ARCHIVE_FORMAT_ZIP) {
            const ZipHeaderCheck::Fault fault = ZipHeaderCheck::check(archivePath);
            const QString text = fault.cause.isEmpty() ? QString()
                                                       : readFailure(fault.entry.isEmpty() ? QString() : shortName(fault.entry), fault.cause);
            if (fault.endMissing)
                cutZip = text;
            else if (!text.isEmpty()) {
                errorText = text;
                return false;
            }
        }
        first = false;
        if (r == ARCHIVE_EOF)
            break;
        // Anything short of a clean header is a damaged or truncated archive: not a complete
        // extraction (a warning's entry is named, a failed one may hold nothing).
        if (r != ARCHIVE_OK) {
            const QString name = r == ARCHIVE_WARN ? entryName(entry) : QString();
            if (!name.isEmpty())
                return damaged(shortName(name), QString());
            return damaged(lastName.isEmpty() ? QString() : QStringLiteral("après ") + shortName(lastName), QString());
        }

        const QString name = entryName(entry);
        lastName = name;
        const mode_t type = archive_entry_filetype(entry);
        const char* hard = archive_entry_hardlink_utf8(entry);
        if (!hard)
            hard = archive_entry_hardlink(entry);
        const bool isFolder = type == AE_IFDIR && !hard;
        Refusal why = Refusal::Outside;
        const QString target = physicalTarget(root, name, isFolder, &why);
        bool safe = !target.isEmpty();
        // The destination's own entry ("./"): it is there already.
        if (target == QLatin1String(".")) {
            safe = false;
            if (isFolder) {
                if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
                    return damaged(shortName(name), QString());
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
            why = Refusal::Outside;
        } else if (safe && type == AE_IFLNK) {
            const char* link = archive_entry_symlink_utf8(entry);
            if (!link)
                link = archive_entry_symlink(entry);
            safe = link && linkStaysInside(root, parentOf(target), QString::fromUtf8(link));
            why = Refusal::Outside;
        } else if (safe && type != AE_IFREG && type != AE_IFDIR) {
            // Device nodes, pipes and sockets reach beyond the folder or block a reader.
            safe = false;
            why = Refusal::Unsupported;
        }
        if (!safe) {
            refuse(why, name);
            if (archive_read_data_skip(reader.get()) != ARCHIVE_OK)
                return damaged(shortName(name), QString());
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
        const QString mine = ownFile ? target : QString();
        // A file cut short is no file: it goes, the cause is reported.
        const auto dropPartial = [&] {
            archive_write_finish_entry(writer.get());
            if (ownFile)
                QFile::remove(target);
        };
        // An entry that holds nothing is not decoded, as bsdtar does: some writers give it a
        // stream libarchive cannot decode (an LZMA end marker alone), and nothing is in it.
        const bool holdsNothing = archive_entry_size_is_set(entry) && archive_entry_size(entry) == 0;
        while (!holdsNothing) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            const int d = archive_read_data_block(reader.get(), &block, &size, &offset);
            if (d == ARCHIVE_EOF)
                break;
            // A check sum that does not match is only a warning to libarchive, and comes with
            // the entry's last block: that block is not written, the entry goes.
            if (d != ARCHIVE_OK) {
                archive_write_finish_entry(writer.get());
                return damaged(shortName(name), mine);
            }
            // libarchive reports a failed write (a full disk) as a warning.
            if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK) {
                errorText = writeFailure(writer.get(), name);
                dropPartial();
                return false;
            }
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) {
            errorText = writeFailure(writer.get(), name);
            if (ownFile)
                QFile::remove(target);
            return false;
        }
        if (type == AE_IFREG)
            written.append(target);
    }

    // Check sums past the point where the archive's reader stopped (the compression's last
    // block, its trailer, the padding) are checked before the extraction counts as whole.
    if (compressed) {
        const QString fault = stream.finish();
        if (!fault.isEmpty()) {
            errorText = readFailure(QString(), fault) + removeWritten();
            return false;
        }
    }
    if (!cutZip.isEmpty()) {
        errorText = cutZip + removeWritten();
        return false;
    }

    QStringList reports;
    if (!outside.isEmpty())
        reports << QStringLiteral("Entrées hors du dossier de destination refusées ") + outside.text();
    if (!blocked.isEmpty())
        reports << QStringLiteral("Entrées bloquées par un fichier ou un dossier déjà en place refusées ") + blocked.text();
    if (!unsupported.isEmpty())
        reports << QStringLiteral("Entrées non prises en charge refusées ") + unsupported.text();
    if (!reports.isEmpty()) {
        errorText = reports.join(QStringLiteral(" ; "));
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
