#include "export/ArchiveExtractor.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <memory>
#include <vector>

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

// libarchive's gzip reader checks neither the CRC-32 nor the length at the end of a gzip
// member: a changed byte in the data gives no sign at all. zlib's own gzip decoding checks
// both. Every member is checked; what follows the last one (padding) is left, as libarchive
// leaves it. Empty when the stream is whole.
QString gzipStreamFault(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("gzip : ") + file.errorString();
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return QStringLiteral("gzip : ") + QString::fromLatin1(zError(Z_MEM_ERROR));
    const std::unique_ptr<z_stream, int (*)(z_stream*)> end(&z, inflateEnd);
    constexpr qint64 kChunk = 256 * 1024;
    std::vector<unsigned char> out(size_t(kChunk) * 4);
    QByteArray in;
    bool inMember = true;
    for (;;) {
        if (z.avail_in == 0) {
            in = file.read(kChunk);
            if (in.isEmpty()) {
                if (file.error() != QFileDevice::NoError)
                    return QStringLiteral("gzip : ") + file.errorString();
                return inMember ? QStringLiteral("gzip : fin inattendue") : QString();
            }
            z.next_in = reinterpret_cast<Bytef*>(in.data());
            z.avail_in = uInt(in.size());
        }
        if (!inMember) {
            // Another member follows only where its signature does.
            if (z.avail_in < 2) {
                const QByteArray rest = QByteArray(reinterpret_cast<const char*>(z.next_in), int(z.avail_in)) + file.read(1);
                in = rest;
                z.next_in = reinterpret_cast<Bytef*>(in.data());
                z.avail_in = uInt(in.size());
                if (z.avail_in < 2)
                    return QString();
            }
            if (z.next_in[0] != 0x1f || z.next_in[1] != 0x8b)
                return QString();
            inflateReset(&z);
            inMember = true;
        }
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        if (r == Z_STREAM_END) {
            inMember = false;
            continue;
        }
        if (r != Z_OK && r != Z_BUF_ERROR)
            return QStringLiteral("gzip : ") + QString::fromLatin1(z.msg ? z.msg : zError(r));
    }
}

// The compressions other than gzip check their streams as libarchive decodes them (bzip2 and
// xz blocks, zstd and lz4 frames that carry a check sum), but only as far as it decodes: a tar
// is read up to its end marker, and the last block's check, the trailer and the padding after
// the marker are never reached. Decoding the whole stream once more reaches them. Empty when
// the stream is whole.
QString filteredStreamFault(const QString& path)
{
    Reader reader(archive_read_new());
    if (!reader)
        return QStringLiteral("Erreur inconnue.");
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_raw(reader.get());
    if (archive_read_open_filename(reader.get(), path.toUtf8().constData(), 10240) != ARCHIVE_OK)
        return archiveError(reader.get());
    struct archive_entry* entry = nullptr;
    int r = archive_read_next_header(reader.get(), &entry);
    if (r != ARCHIVE_OK)
        return archiveError(reader.get());
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        r = archive_read_data_block(reader.get(), &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return QString();
        if (r != ARCHIVE_OK)
            return archiveError(reader.get());
    }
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
    // The archive is damaged: the entry goes; with a compressed stream, whatever came before it.
    const auto damaged = [&](const QString& where, const QString& partial) {
        errorText = readFailure(where, archiveError(reader.get()));
        if (!partial.isEmpty())
            QFile::remove(partial);
        if (archive_filter_count(reader.get()) > 1)
            errorText += removeWritten();
        return false;
    };

    for (;;) {
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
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
        for (;;) {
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

    // Check sums that libarchive has not reached (or does not check) are checked here, on the
    // archive file once more, before the extraction counts as whole.
    const int layers = archive_filter_count(reader.get());
    if (layers > 1) {
        const QString fault = archive_filter_code(reader.get(), layers - 2) == ARCHIVE_FILTER_GZIP
            ? gzipStreamFault(archivePath)
            : filteredStreamFault(archivePath);
        if (!fault.isEmpty()) {
            errorText = readFailure(QString(), fault) + removeWritten();
            return false;
        }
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
