#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <memory>

struct archive;
struct z_stream_s;

// An archive file's compression, decoded once, with every check it carries, for an archive
// reader that is fed the decoded bytes. libarchive's gzip decoding checks neither a member's
// CRC-32 nor its length (zlib's own does), and an archive reader stops at the format's end
// (a tar's end marker), before the last block's check, the trailer and the padding: finish()
// decodes what is left, so the extraction is checked without reading the file twice. A gzip
// member's CRC-32 is computed on a thread of its own, beside the extraction.
class CompressedStream
{
public:
    enum class Kind
    {
        Plain,      // no compression: the archive is read from the file itself
        Compressed, // read() gives the decoded bytes
        Failed,     // the file cannot be opened: errorText()
    };

    CompressedStream();
    ~CompressedStream();
    CompressedStream(const CompressedStream&) = delete;
    CompressedStream& operator=(const CompressedStream&) = delete;

    Kind open(const QString& path);
    // The next decoded bytes, valid until the next call: their count, 0 at the end, -1 when
    // the stream is damaged (fault()).
    qint64 read(const void** block);
    // Decodes the rest of the stream; the fault, empty when the whole stream is sound.
    QString finish();
    QString fault() const { return damage; }
    QString errorText() const { return openError; }

private:
    class CrcThread;

    qint64 readGzip(const void** block);
    qint64 readFiltered(const void** block);
    bool refill();
    QString memberFault();

    struct archive* filtered = nullptr; // every compression but an outer gzip, by libarchive
    std::unique_ptr<z_stream_s> gzip;   // an outer gzip, by zlib, its CRC-32 on crc's thread
    std::unique_ptr<CrcThread> crc;
    QFile file;
    QByteArray in;
    QByteArray lastIn; // the last bytes decoded before in: a member's trailer may begin there
    bool inMember = false;
    bool ended = false;
    QString damage;
    QString openError;
};
