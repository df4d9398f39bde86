#include "export/CompressedStream.h"

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr qint64 kInChunk = 256 * 1024;
constexpr int kOutChunk = 256 * 1024;
constexpr int kOutBlocks = 4; // decoded blocks in flight: the reader's, the CRC's, and ahead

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

// Decoded blocks, in order, go to a thread that computes each gzip member's CRC-32; a block
// is written again only once that thread is done with it. Every wait lasts at most the CRC
// of the few blocks in flight.
class CompressedStream::CrcThread
{
public:
    CrcThread()
        : blocks(makeBlocks())
        , handedAt(kOutBlocks, 0)
        , worker([this] { run(); })
    {
    }

    ~CrcThread()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }

    // The next block to decode into, once the thread is done with it.
    QByteArray& nextBlock()
    {
        current = (current + 1) % kOutBlocks;
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return finished >= handedAt[size_t(current)]; });
        return blocks[size_t(current)];
    }

    // The first size bytes of the block last returned by nextBlock(), then, when the member
    // ends there, the member's end.
    void hand(int size, bool memberEnds)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            jobs.push_back({reinterpret_cast<const Bytef*>(blocks[size_t(current)].constData()), uInt(size), memberEnds});
            handedAt[size_t(current)] = ++handed;
        }
        wake.notify_all();
    }

    // The CRC-32 of the member that ended last, once computed.
    quint32 memberCrc()
    {
        std::unique_lock<std::mutex> lock(mutex);
        done.wait(lock, [&] { return finished == handed; });
        return lastMemberCrc;
    }

private:
    static std::vector<QByteArray> makeBlocks()
    {
        std::vector<QByteArray> made;
        for (int i = 0; i < kOutBlocks; ++i)
            made.emplace_back(kOutChunk, Qt::Uninitialized);
        return made;
    }

    struct Job
    {
        const Bytef* data;
        uInt size;
        bool memberEnds;
    };

    void run()
    {
        uLong running = crc32(0, nullptr, 0);
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return stopping || !jobs.empty(); });
            if (jobs.empty())
                return;
            const Job job = jobs.front();
            jobs.pop_front();
            lock.unlock();
            running = crc32(running, job.data, job.size);
            lock.lock();
            if (job.memberEnds) {
                lastMemberCrc = quint32(running);
                running = crc32(0, nullptr, 0);
            }
            ++finished;
            done.notify_all();
        }
    }

    std::vector<QByteArray> blocks;
    std::vector<quint64> handedAt; // per block, the number of the job that reads it
    int current = -1;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::deque<Job> jobs;
    quint64 handed = 0;
    quint64 finished = 0;
    quint32 lastMemberCrc = 0;
    bool stopping = false;
    std::thread worker; // last: it starts once everything above exists
};

CompressedStream::CompressedStream() = default;

CompressedStream::~CompressedStream()
{
    release(filtered);
    crc.reset();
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
        // A file that cannot be opened has its message; without one, a compression that ends
        // short (a small file cut in its trailer) failed as its bytes were first read.
        openError = archiveText(filtered);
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
    // zlib reads the trailer but leaves its check to us: the CRC runs on its own thread.
    inflateValidate(gzip.get(), 0);
    crc = std::make_unique<CrcThread>();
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
    lastIn = (lastIn + in).right(8);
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

// The CRC-32 and length in the trailer of the member that has just ended, against what was
// decoded; empty when they agree.
QString CompressedStream::memberFault()
{
    const z_stream& z = *gzip;
    const int consumed = int(reinterpret_cast<const char*>(z.next_in) - in.constData());
    const QByteArray trailer = consumed >= 8 ? in.mid(consumed - 8, 8) : lastIn.right(8 - consumed) + in.left(consumed);
    if (trailer.size() != 8)
        return gzipFault(QStringLiteral("fin inattendue"));
    const auto le32 = [&](int at) {
        quint32 v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | quint8(trailer.at(at + i));
        return v;
    };
    if (le32(0) != crc->memberCrc())
        return gzipFault(QStringLiteral("incorrect data check"));
    if (le32(4) != quint32(z.total_out & 0xffffffffu))
        return gzipFault(QStringLiteral("incorrect length check"));
    return QString();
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
                lastIn = (lastIn + in.left(in.size() - int(z.avail_in))).right(8);
                in = QByteArray(reinterpret_cast<const char*>(z.next_in), int(z.avail_in)) + file.read(1);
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
        QByteArray& out = crc->nextBlock();
        z.next_out = reinterpret_cast<Bytef*>(out.data());
        z.avail_out = uInt(out.size());
        const uInt before = z.avail_in;
        const int r = inflate(&z, Z_NO_FLUSH);
        const int produced = out.size() - int(z.avail_out);
        crc->hand(produced, r == Z_STREAM_END);
        // What was decoded before a fault is handed on first: the reader then names the entry
        // the damage is in. The next read reports it.
        if (r == Z_STREAM_END) {
            inMember = false;
            damage = memberFault();
        } else if (r != Z_OK && !(r == Z_BUF_ERROR && (z.avail_in == 0 || z.avail_in != before || produced > 0))) {
            damage = gzipFault(QString::fromLatin1(z.msg ? z.msg : zError(r)));
        }
        if (produced > 0) {
            *block = out.constData();
            return produced;
        }
        if (!damage.isEmpty())
            return -1;
    }
}
