/*
 * Compares a zip file's central directory with the local header (and, for streamed entries, the
 * data descriptor) of each entry, stopping at the first disagreement. check finds the end record
 * in the file's last 22 + 65535 bytes. When a locator precedes that record, it switches to the
 * zip64 record's counts and offsets, then works out how many bytes sit in front of the archive. It
 * reads the directory in order and hands each entry to compareLocal, which seeks to that entry's
 * local header. An empty Fault means every entry matched.
 */
#include "export/ZipHeaderCheck.h"

#include <QByteArray>
#include <QFile>

#include <initializer_list>

namespace {

// A 32-bit size or offset with every bit set means its real value is stored in 64 bits in the
// zip64 extra field.
constexpr quint32 kSaturated = 0xffffffffu;
constexpr quint16 kStreamed = 0x0008; // sizes and CRC follow the data, in a data descriptor

// Little-endian value of `bytes` bytes starting at `at`, built from the last byte down: bytes 0x34
// 0x12 give 0x1234.
quint64 le(const QByteArray& b, int at, int bytes)
{
    quint64 v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | quint8(b.at(at + i));
    return v;
}

// False when fewer than four bytes remain at `at`, so a short read never matches a signature.
bool startsWith(const QByteArray& b, int at, const char* signature)
{
    return b.size() >= at + 4 && b.mid(at, 4) == QByteArray(signature, 4);
}

// Bytes at a place of the file; fewer when the file ends first.
QByteArray readAt(QFile& file, qint64 at, qint64 length)
{
    // A negative place or a failed seek yields an empty array, which each caller treats as too
    // short to hold its record.
    if (at < 0 || !file.seek(at))
        return QByteArray();
    return file.read(length);
}

// Puts in place of each saturated 32-bit value (in the order given, which is the format's:
// size, compressed size, offset) the 64-bit one of the zip64 extra field, which holds only
// those; false when the field is missing or short.
bool widen(const QByteArray& extra, std::initializer_list<quint64*> values)
{
    int at = 0;
    bool any = false;
    for (quint64* v : values)
        any = any || *v == kSaturated;
    if (!any)
        return true;
    // Each block of the extra field is a 2-byte id and a 2-byte length, followed by that many
    // bytes; a block running past the field's end fails.
    while (at + 4 <= extra.size()) {
        const int id = int(le(extra, at, 2));
        const int length = int(le(extra, at + 2, 2));
        if (at + 4 + length > extra.size())
            return false;
        // Id 0x0001 is the zip64 block. It holds 8 bytes only for each saturated field, in the
        // list's order. With size and offset saturated, the first 8 bytes become the size and the
        // next 8 the offset.
        if (id == 0x0001) {
            int p = at + 4;
            for (quint64* v : values) {
                if (*v != kSaturated)
                    continue;
                if (p + 8 > at + 4 + length)
                    return false;
                *v = le(extra, p, 8);
                p += 8;
            }
            return true;
        }
        at += 4 + length;
    }
    return false;
}

// An entry as the central directory gives it.
struct Listed
{
    QByteArray name;
    quint16 method = 0;
    quint64 crc = 0;
    quint64 compressed = 0;
    quint64 size = 0;
    quint64 offset = 0;
};

QString cut(const QString& what)
{
    return QStringLiteral("archive tronquée ou endommagée (%1)").arg(what);
}

QString disagree(const QString& what)
{
    return QStringLiteral("en-tête local et répertoire central en désaccord (%1)").arg(what);
}

QString descriptorDisagrees(const QString& what)
{
    return QStringLiteral("descripteur de données et répertoire central en désaccord (%1)").arg(what);
}

// The local header (and data descriptor) of one listed entry against the listing; empty when
// they agree. shift: bytes in front of the archive (a self-extracting program).
QString compareLocal(QFile& file, const Listed& e, qint64 shift, qint64 directoryStart)
{
    // An offset that is not before the directory is sent to directoryStart, where the 30-byte test
    // below fails and the header is reported missing.
    const qint64 at = e.offset < quint64(directoryStart) ? qint64(e.offset) + shift : directoryStart;
    const QByteArray head = at + 30 <= directoryStart ? readAt(file, at, 30) : QByteArray();
    if (head.size() < 30 || !startsWith(head, 0, "PK\x03\x04"))
        return QStringLiteral("en-tête local introuvable");
    const quint16 flags = quint16(le(head, 6, 2));
    const int nameLength = int(le(head, 26, 2));
    const int extraLength = int(le(head, 28, 2));
    const QByteArray name = file.read(nameLength);
    const QByteArray extra = file.read(extraLength);
    if (name.size() != nameLength || extra.size() != extraLength)
        return QStringLiteral("en-tête local introuvable");
    if (name != e.name)
        return disagree(QStringLiteral("nom"));
    if (le(head, 8, 2) != e.method)
        return disagree(QStringLiteral("méthode de compression"));
    const quint64 crc = le(head, 14, 4);
    quint64 compressed = le(head, 18, 4);
    quint64 size = le(head, 22, 4);
    const qint64 dataStart = at + 30 + nameLength + extraLength;
    // The listed compressed size must fit between the data's start and the directory; testing it
    // against the difference keeps a huge size from overflowing dataEnd.
    if (dataStart > directoryStart || e.compressed > quint64(directoryStart - dataStart))
        return cut(QStringLiteral("données au-delà de leur place"));
    qint64 dataEnd = dataStart + qint64(e.compressed);
    if (!(flags & kStreamed)) {
        // A local zip64 block holds the uncompressed size before the compressed one, hence this
        // order.
        if (!widen(extra, {&size, &compressed}))
            return disagree(QStringLiteral("taille"));
        if (crc != e.crc)
            return disagree(QStringLiteral("CRC"));
        if (compressed != e.compressed || size != e.size)
            return disagree(QStringLiteral("taille"));
    } else {
        // Streamed: the local header holds zeros (some writers put the values they knew), the
        // descriptor after the data holds the values, with or without its signature, its sizes
        // in 4 or 8 bytes.
        const auto agrees = [](quint64 local, quint64 listed) { return local == 0 || local == kSaturated || local == listed; };
        if (crc != 0 && crc != e.crc)
            return disagree(QStringLiteral("CRC"));
        if (!agrees(compressed, e.compressed) || !agrees(size, e.size))
            return disagree(QStringLiteral("taille"));
        // 24 bytes cover the longest descriptor: signature, CRC and two 8-byte sizes.
        const QByteArray d = readAt(file, dataEnd, 24);
        // The signature is optional and its four bytes could be a CRC, so it is skipped only when
        // the CRC after it matches the listing. For example, signature plus CRC plus two 4-byte
        // sizes is 16 bytes, with skip 4.
        const int skip = startsWith(d, 0, "PK\x07\x08") && d.size() >= 16 && le(d, 4, 4) == e.crc ? 4 : 0;
        if (d.size() < skip + 12 || le(d, skip, 4) != e.crc)
            return descriptorDisagrees(QStringLiteral("CRC"));
        // Tries 4-byte sizes first, then 8-byte ones, and moves dataEnd past whichever form
        // matched, so the descriptor too must end before the directory.
        if (le(d, skip + 4, 4) == e.compressed && le(d, skip + 8, 4) == e.size)
            dataEnd += skip + 12;
        else if (d.size() >= skip + 20 && le(d, skip + 4, 8) == e.compressed && le(d, skip + 12, 8) == e.size)
            dataEnd += skip + 20;
        else
            return descriptorDisagrees(QStringLiteral("taille"));
    }
    if (dataEnd > directoryStart)
        return cut(QStringLiteral("données au-delà de leur place"));
    // The CRC-32 of no bytes is zero, so a nonzero listed CRC with size zero cannot be right.
    if (e.size == 0 && e.crc != 0)
        return QStringLiteral("répertoire central endommagé (CRC d'un fichier vide)");
    return QString();
}

} // namespace

ZipHeaderCheck::Fault ZipHeaderCheck::check(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return {QString(), file.errorString()};
    const qint64 fileSize = file.size();

    // The end record: the last one that fits, its comment included, after up to 64 KB of comment.
    const qint64 tailLength = qMin<qint64>(fileSize, 22 + 0xffff);
    const QByteArray tail = readAt(file, fileSize - tailLength, tailLength);
    qint64 end = -1;
    // Scans backwards so that the record nearest the end is found first. A match is rejected if
    // its comment length, at offset 20, would run past the file's end.
    for (int p = tail.size() - 22; p >= 0; --p) {
        if (startsWith(tail, p, "PK\x05\x06") && p + 22 + int(le(tail, p + 20, 2)) <= tail.size()) {
            end = fileSize - tailLength + p;
            break;
        }
    }
    // Only this return sets endMissing.
    if (end < 0)
        return {QString(), cut(QStringLiteral("fin du répertoire central introuvable")), true};
    const QByteArray record = readAt(file, end, 22);
    // Nonzero disk numbers at offsets 4 and 6 mark a split archive.
    if (record.size() < 22 || le(record, 4, 2) != 0 || le(record, 6, 2) != 0)
        return {QString(), QStringLiteral("archive en plusieurs parties, non prise en charge")};
    quint64 entries = le(record, 10, 2);
    quint64 entriesHere = le(record, 8, 2);
    quint64 directorySize = le(record, 12, 4);
    quint64 directoryOffset = le(record, 16, 4);
    qint64 directoryEnd = end;
    bool zip64 = false;
    // A zip64 locator sits in the 20 bytes just before the end record and holds, at offset 8, the
    // 64-bit position of the zip64 end record.
    const QByteArray locator = end >= 20 ? readAt(file, end - 20, 20) : QByteArray();
    if (locator.size() == 20 && startsWith(locator, 0, "PK\x06\x07")) {
        const qint64 at = qint64(le(locator, 8, 8));
        const QByteArray big = at >= 0 && at < end ? readAt(file, at, 56) : QByteArray();
        if (big.size() < 56 || !startsWith(big, 0, "PK\x06\x06"))
            return {QString(), cut(QStringLiteral("fin du répertoire central introuvable"))};
        entriesHere = le(big, 24, 8);
        entries = le(big, 32, 8);
        directorySize = le(big, 40, 8);
        directoryOffset = le(big, 48, 8);
        directoryEnd = at;
        zip64 = true;
    }
    if (entriesHere != entries)
        return {QString(), QStringLiteral("répertoire central endommagé (nombre d'entrées)")};
    // Bytes in front of the archive (a self-extracting program) shift every offset.
    if (directorySize > quint64(directoryEnd) || directoryOffset > quint64(directoryEnd) - directorySize)
        return {QString(), cut(QStringLiteral("répertoire central incomplet"))};
    // For example, a 1000-byte program in front and a 200-byte directory stated at offset 5000
    // that ends at 6200 give shift 1000 and directoryStart 6000.
    const qint64 shift = directoryEnd - qint64(directorySize) - qint64(directoryOffset);
    const qint64 directoryStart = qint64(directoryOffset) + shift;

    // A second handle reads the directory in order while compareLocal moves the first one to each
    // local header, so neither loses its place.
    QFile listing(path);
    if (!listing.open(QIODevice::ReadOnly) || !listing.seek(directoryStart))
        return {QString(), listing.errorString()};
    qint64 left = qint64(directorySize);
    quint64 count = 0;
    while (left > 0) {
        // Each central header has a 46-byte fixed part, followed by the name, extra field and
        // comment, whose lengths are at offsets 28, 30 and 32.
        const QByteArray head = left >= 46 ? listing.read(46) : QByteArray();
        if (head.size() < 46)
            return {QString(), cut(QStringLiteral("répertoire central incomplet"))};
        if (!startsWith(head, 0, "PK\x01\x02"))
            return {QString(), QStringLiteral("répertoire central endommagé")};
        const int nameLength = int(le(head, 28, 2));
        const int extraLength = int(le(head, 30, 2));
        const int commentLength = int(le(head, 32, 2));
        const qint64 length = 46 + nameLength + extraLength + commentLength;
        if (length > left)
            return {QString(), cut(QStringLiteral("répertoire central incomplet"))};
        Listed e;
        e.name = listing.read(nameLength);
        const QByteArray extra = listing.read(extraLength);
        listing.read(commentLength);
        left -= length;
        ++count;
        const QString name = QString::fromUtf8(e.name);
        e.method = quint16(le(head, 10, 2));
        e.crc = le(head, 16, 4);
        e.compressed = le(head, 20, 4);
        e.size = le(head, 24, 4);
        e.offset = le(head, 42, 4);
        const bool widened = widen(extra, {&e.size, &e.compressed, &e.offset});
        if (!widened)
            return {name, QStringLiteral("répertoire central endommagé (taille)")};
        // The first entry whose local header disagrees ends the check, reported under its name
        // decoded as UTF-8.
        const QString fault = compareLocal(file, e, shift, directoryStart);
        if (!fault.isEmpty())
            return {name, fault};
    }
    // More than 65535 entries without a zip64 record: some writers keep the count's low bits.
    if (zip64 ? count != entries : (count & 0xffff) != entries)
        return {QString(), QStringLiteral("répertoire central endommagé (nombre d'entrées)")};
    return {};
}
