#include "export/CompressedStream.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

namespace {

constexpr qint64 kInChunk = 256 * 1024;
constexpr int kOutChunk = 1024 * 1024;

QString gzipFault(const QString& cause)
{
    return QStringLiteral("gzip : ") + cause;
}

QString archiveText(struct archive* a)
{
    const char* text = archive_error_string(a);
    return text ? QString::fromUtf8(text) : QStringLiteral("archive tronquée ou endommagée");
}

void release(struct archive*& a)
{
    if (!a)
        return;
    archive_read_close(a);
    archive_read_free(a);
    a = nullptr;
}

} // namespace

CompressedStream::CompressedStream() = default;

CompressedStream::~CompressedStream()
{
    release(filtered);
    if (gzip)
        inflateEnd(gzip.get());
}

CompressedStream::Kind CompressedStream::open(const QString& path)
{
    // The compressions only, every one libarchive knows, over the whole file as one entry.
    filtered = archive_read_new();
    if (!filtered) {
        openError = QStringLiteral("Erreur inconnue.");
        return Kind::Failed;
    }
    archive_read_support_filter_all(filtered);
    archive_read_support_format_raw(filtered);
    if (archive_read_open_filename(filtered, path.toUtf8().constData(), 10240) != ARCHIVE_OK) {
        const char* text = archive_error_string(filtered);
        openError = text ? QString::fromUtf8(text) : QStringLiteral("Erreur inconnue.");
        release(filtered);
        return Kind::Failed;
    }
    const int layers = archive_filter_count(filtered);
    if (layers <= 1) {
        release(filtered);
        return Kind::Plain;
    }
    // The outermost compression is gzip: zlib decodes it, and the reader decodes any inner one.
    if (archive_filter_code(filtered, layers - 2) != ARCHIVE_FILTER_GZIP) {
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(filtered, &entry);
        if (r == ARCHIVE_EOF)
            ended = true;
        else if (r != ARCHIVE_OK)
            damage = archiveText(filtered);
        return Kind::Compressed;
    }
    release(filtered);
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        openError = file.errorString();
        return Kind::Failed;
    }
    gzip = std::make_unique<z_stream>();
    if (inflateInit2(gzip.get(), 15 + 16) != Z_OK) {
        gzip.reset();
        openError = gzipFault(QString::fromLatin1(zError(Z_MEM_ERROR)));
        return Kind::Failed;
    }
    out.resize(kOutChunk);
    inMember = true;
    return Kind::Compressed;
}

qint64 CompressedStream::read(const void** block)
{
    if (!damage.isEmpty())
        return -1;
    if (ended)
        return 0;
    return gzip ? readGzip(block) : filtered ? readFiltered(block) : 0;
}

QString CompressedStream::finish()
{
    const void* block = nullptr;
    while (read(&block) > 0) {
    }
    return damage;
}

qint64 CompressedStream::readFiltered(const void** block)
{
    for (;;) {
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(filtered, block, &size, &offset);
        if (r == ARCHIVE_EOF) {
            ended = true;
            return 0;
        }
        if (r != ARCHIVE_OK) {
            damage = archiveText(filtered);
            return -1;
        }
        if (size > 0)
            return qint64(size);
    }
}

// More input; false at the end of the file (a read error is a fault).
bool CompressedStream::refill()
{
    in = file.read(kInChunk);
    if (in.isEmpty()) {
        if (file.error() != QFileDevice::NoError)
            damage = gzipFault(file.errorString());
        return false;
    }
    gzip->next_in = reinterpret_cast<Bytef*>(in.data());
    gzip->avail_in = uInt(in.size());
    return true;
}

// Every member is checked; what follows the last one (padding) is left, as libarchive leaves it.
qint64 CompressedStream::readGzip(const void** block)
{
    z_stream& z = *gzip;
    for (;;) {
        if (z.avail_in == 0 && !refill()) {
            if (damage.isEmpty() && inMember)
                damage = gzipFault(QStringLiteral("fin inattendue"));
            ended = damage.isEmpty();
            return ended ? 0 : -1;
        }
        if (!inMember) {
            // Another member follows only where its signature does.
            if (z.avail_in < 2) {
                const QByteArray rest = QByteArray(reinterpret_cast<const char*>(z.next_in), int(z.avail_in)) + file.read(1);
                in = rest;
                z.next_in = reinterpret_cast<Bytef*>(in.data());
                z.avail_in = uInt(in.size());
            }
            if (z.avail_in < 2 || z.next_in[0] != 0x1f || z.next_in[1] != 0x8b) {
                ended = true;
                return 0;
            }
            inflateReset(&z);
            inMember = true;
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const uInt before = z.avail_in;
        const int r = inflate(&z, Z_NO_FLUSH);
        const qint64 produced = out.size() - qint64(z.avail_out);
        if (r == Z_STREAM_END) {
            inMember = false;
        } else if (r != Z_OK && !(r == Z_BUF_ERROR && (z.avail_in == 0 || z.avail_in != before || produced > 0))) {
            // What was decoded before the fault is handed on first: the reader then names
            // the entry the damage is in. The next read reports it.
            damage = gzipFault(QString::fromLatin1(z.msg ? z.msg : zError(r)));
            if (produced == 0)
                return -1;
        }
        if (produced > 0) {
            *block = out.constData();
            return produced;
        }
    }
}
