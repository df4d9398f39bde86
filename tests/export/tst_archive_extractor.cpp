//! labels: unit
#include "export/ArchiveExtractor.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TestHome.h"
#include "tests/support/TreeListing.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <archive.h>
#include <archive_entry.h>

#include <zlib.h>

#include <clocale>
#include <cstdio>
#include <locale.h>
#include <unistd.h>

namespace {

// An archive member to write: its name, its bytes when it is a file, its kind, and, for a Symlink
// or a Hardlink, the target path kept in link.
struct Entry
{
    enum Kind { File, Dir, Symlink, Hardlink, Fifo };
    QString name;
    QByteArray data;
    Kind kind = File;
    QString link;

    // Braced lists build entries: {name, "text"} a file, {name, {}, Entry::Dir} a folder.
    Entry(QString n = {}, QByteArray d = {}, Kind k = File, QString l = {})
        : name(std::move(n)), data(std::move(d)), kind(k), link(std::move(l))
    {
    }
};

// Writes each entry through libarchive, header then data. ok is only ever lowered: once a write
// fails, the && skips every later header and data write, and the caller sees false.
void addEntries(struct archive* a, const QList<Entry>& entries, bool& ok)
{
    for (const Entry& e : entries) {
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.toUtf8().constData());
        switch (e.kind) {
        case Entry::File:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // The header carries the size of the data written after it.
            archive_entry_set_size(entry, e.data.size());
            break;
        case Entry::Dir:
            archive_entry_set_filetype(entry, AE_IFDIR);
            archive_entry_set_perm(entry, 0755);
            break;
        case Entry::Symlink:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_perm(entry, 0777);
            archive_entry_set_symlink(entry, e.link.toUtf8().constData());
            break;
        case Entry::Hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_perm(entry, 0644);
            // A hard link is a regular-file header with size 0 and the target's path; its bytes
            // are the target's.
            archive_entry_set_hardlink(entry, e.link.toUtf8().constData());
            archive_entry_set_size(entry, 0);
            break;
        case Entry::Fifo:
            archive_entry_set_filetype(entry, AE_IFIFO);
            archive_entry_set_perm(entry, 0644);
            break;
        }
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK;
        // Empty files, links, folders and pipes get no data call.
        if (e.kind == Entry::File && !e.data.isEmpty())
            ok = ok && archive_write_data(a, e.data.constData(), size_t(e.data.size())) == e.data.size();
        archive_entry_free(entry);
    }
}

// Picks the compression from the name's suffix. Plain tar, zip and 7-Zip names add none and
// succeed.
bool addFilter(struct archive* a, const QString& format)
{
    if (format.endsWith(QLatin1String(".gz")))
        return archive_write_add_filter_gzip(a) == ARCHIVE_OK;
    if (format.endsWith(QLatin1String(".xz")))
        return archive_write_add_filter_xz(a) == ARCHIVE_OK;
    if (format.endsWith(QLatin1String(".bz2"))) {
        // Small blocks: a damaged block past the first one is met inside an entry.
        return archive_write_add_filter_bzip2(a) == ARCHIVE_OK
            && archive_write_set_filter_option(a, "bzip2", "compression-level", "1") == ARCHIVE_OK;
    }
    if (format.endsWith(QLatin1String(".lz4")))
        return archive_write_add_filter_lz4(a) == ARCHIVE_OK;
    return true;
}

// A repeatable pseudo-random buffer: one linear congruential step per byte, modulo 2^32 through
// unsigned overflow, keeping the top 8 bits. The same size and seed always give the same bytes, so
// a test can build its expected content again, as the deletion test rebuilds noise(3000, 2).
QByteArray noise(int size, quint32 seed)
{
    QByteArray b(size, '\0');
    for (int i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        b[i] = char(seed >> 24);
    }
    return b;
}

// libarchive converts names through the calling thread's character set: fixtures are written
// under UTF-8 whatever the process locale is.
struct Utf8Names
{
    // Switches only the calling thread's locale, with uselocale. When "C.UTF-8" cannot be made,
    // utf8 is null and nothing changes.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    locale_t before = utf8 ? uselocale(utf8) : locale_t(nullptr);
    // Puts back the thread's previous locale before freeing the UTF-8 one.
    ~Utf8Names()
    {
        if (utf8) {
            uselocale(before);
            freelocale(utf8);
        }
    }
};

// Appends value little-endian in the given byte count, low byte first: 0x0201 over 2 bytes appends
// 01 then 02. Higher bytes are dropped.
void putLe(QByteArray& b, quint64 value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b.append(char((value >> (8 * i)) & 0xff));
}

// A zip as Python's zipfile and Info-ZIP write it to a file: sizes and CRC in the local
// headers, no data descriptors. Files are stored; empty files are LZMA-compressed, as
// zipfile.ZIP_LZMA writes them (an LZMA header, then a stream that holds only its end marker).
QByteArray handMadeZip(const QList<Entry>& entries)
{
    const QByteArray emptyLzma = QByteArray::fromHex("090405005d000080000083fffbffffc0000000");
    QByteArray out;
    QByteArray central;
    for (const Entry& e : entries) {
        // A folder's name ends in '/', which marks it as a folder in zip.
        const QByteArray name = (e.kind == Entry::Dir && !e.name.endsWith(QLatin1Char('/')) ? e.name + QLatin1Char('/') : e.name).toUtf8();
        const bool lzma = e.kind == Entry::File && e.data.isEmpty();
        // The UTF-8 and Latin-1 bytes agree only when every character is ASCII; otherwise bit 11
        // (0x0800) below marks the name as UTF-8.
        const bool ascii = name == e.name.toLatin1();
        const QByteArray stored = lzma ? emptyLzma : e.data;
        // The CRC is over the uncompressed bytes: 0 for an empty file.
        const quint32 crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(e.data.constData()), uInt(e.data.size())));
        // Fields that the local header and the central record share, in the same order; the
        // central record has "made by" before them.
        const auto common = [&](QByteArray& h) {
            putLe(h, lzma ? 63 : 20, 2);  // version needed
            putLe(h, (lzma ? 0x0002 : 0) | (ascii ? 0 : 0x0800), 2); // LZMA: an end marker; UTF-8 names
            putLe(h, lzma ? 14 : 0, 2);     // method
            putLe(h, 0x5d8c8190, 4);        // time and date
            putLe(h, crc, 4);
            // The compressed size counts the stored bytes (the LZMA stream for an empty file); the
            // uncompressed size is the data's own.
            putLe(h, quint64(stored.size()), 4);
            putLe(h, quint64(e.data.size()), 4);
            putLe(h, quint64(name.size()), 2);
            putLe(h, 0, 2); // extra
        };
        QByteArray c("PK\x01\x02", 4);
        putLe(c, 0x033f, 2); // made by: Unix
        common(c);
        putLe(c, 0, 2); // comment
        putLe(c, 0, 2); // disk
        putLe(c, 0, 2); // internal attributes
        // External attributes hold the Unix mode in the high 16 bits: 040755 for a folder, 0100644
        // for a file.
        putLe(c, quint64(e.kind == Entry::Dir ? 040755 : 0100644) << 16, 4);
        // Read before this entry's local header is appended, so it is that header's offset in the
        // output.
        putLe(c, quint64(out.size()), 4);
        central += c + name;
        QByteArray l("PK\x03\x04", 4);
        common(l);
        out += l + name + stored;
    }
    // The end record: both entry counts (this disk, then total), the central directory's size, and
    // its offset, which equals the size of all local headers and data before it.
    QByteArray end("PK\x05\x06", 4);
    putLe(end, 0, 4); // disks
    putLe(end, quint64(entries.size()), 2);
    putLe(end, quint64(entries.size()), 2);
    putLe(end, quint64(central.size()), 4);
    putLe(end, quint64(out.size()), 4);
    putLe(end, 0, 2);
    // Local headers with their data, then the central directory, then the end record.
    return out + central + end;
}

// Writes an archive with libarchive's writer: "zip" (deflated), "zip-store", "7z" (stored),
// "7z-lzma", "tar", "gnutar", "tar.gz", "tar.xz", "tar.bz2" or "tar.lz4". "padded "
// before a compressed tar pads the tar to whole 10240-byte records before compressing it,
// as GNU tar does; "two-member tar.gz" compresses each half of the tar as a gzip member of
// its own, one after the other, as a gzip of concatenated files is. "hand-made zip" is
// written by handMadeZip.
bool makeArchive(const QString& path, const QString& format, const QList<Entry>& entries)
{
    // The prefix "program + " is 10 characters, so mid(10) leaves the inner format, e.g. "zip".
    if (format.startsWith(QLatin1String("program + "))) {
        // A self-extracting archive: a program in front, the archive's offsets left as they were.
        QFile f(path);
        if (!makeArchive(path, format.mid(10), entries) || !f.open(QIODevice::ReadWrite))
            return false;
        const QByteArray archive = f.readAll();
        // Rewrites the file from its start with 4096 bytes in front ("MZ" and 4094 bytes of
        // noise). The result is true only when all archive.size() + 4096 bytes go out.
        return f.seek(0) && f.write(QByteArray("MZ") + noise(4094, 8) + archive) == archive.size() + 4096;
    }
    if (format == QLatin1String("hand-made zip")) {
        QFile f(path);
        const QByteArray bytes = handMadeZip(entries);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }
    // Held to the function's end, so every libarchive write below converts names as UTF-8.
    const Utf8Names utf8;
    bool ok = true;
    // These two build the whole tar in memory first, then compress it.
    if (format.startsWith(QLatin1String("padded ")) || format == QLatin1String("two-member tar.gz")) {
        struct archive* t = archive_write_new();
        archive_write_set_format_pax_restricted(t);
        // The last block is padded to 10240 bytes, so the tar comes to whole 10240-byte records;
        // this is checked after the close.
        archive_write_set_bytes_in_last_block(t, 10240);
        // The memory writer writes into the given buffer, so it is sized up front: 64 KiB, plus
        // each entry's data and 4096 bytes for its header and padding.
        qsizetype capacity = 64 * 1024;
        for (const Entry& e : entries)
            capacity += e.data.size() + 4096;
        QByteArray tar(capacity, '\0');
        size_t used = 0;
        ok = archive_write_open_memory(t, tar.data(), size_t(tar.size()), &used) == ARCHIVE_OK;
        addEntries(t, entries, ok);
        // The close writes the last record; it runs even when ok is already false.
        ok = archive_write_close(t) == ARCHIVE_OK && ok;
        archive_write_free(t);
        // used holds the bytes the writer put in the buffer; the rest is dropped.
        tar.truncate(qsizetype(used));
        ok = ok && tar.size() % 10240 == 0;
        if (format == QLatin1String("two-member tar.gz")) {
            QByteArray gz;
            // The tar's two halves, e.g. 20480 bytes split into two 10240-byte parts, each
            // deflated as a gzip member of its own.
            for (const QByteArray& half : {tar.left(tar.size() / 2), tar.mid(tar.size() / 2)}) {
                z_stream z{};
                // deflateBound plus 64 bytes: room for one deflate call with Z_FINISH to end the
                // member.
                QByteArray member(int(deflateBound(&z, uLong(half.size()))) + 64, '\0');
                // windowBits 15 + 16 asks zlib for a gzip header and trailer instead of the zlib
                // wrapper.
                ok = ok && deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
                z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(half.constData()));
                z.avail_in = uInt(half.size());
                z.next_out = reinterpret_cast<Bytef*>(member.data());
                z.avail_out = uInt(member.size());
                // Z_STREAM_END comes only when the whole half went out in this one call.
                ok = ok && deflate(&z, Z_FINISH) == Z_STREAM_END;
                // Appended one after the other, the members together make one gzip file.
                gz += member.left(int(z.total_out));
                deflateEnd(&z);
            }
            QFile f(path);
            return ok && f.open(QIODevice::WriteOnly) && f.write(gz) == gz.size();
        }

        // The raw format writes the tar's bytes as one entry through the filter, so the compressed
        // stream holds the padded tar unchanged.
        struct archive* a = archive_write_new();
        archive_write_set_format_raw(a);
        ok = ok && addFilter(a, format) && archive_write_open_filename(a, QFile::encodeName(path).constData()) == ARCHIVE_OK;
        struct archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, "data");
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_size(entry, tar.size());
        ok = ok && archive_write_header(a, entry) == ARCHIVE_OK
            && archive_write_data(a, tar.constData(), size_t(tar.size())) == tar.size();
        archive_entry_free(entry);
        ok = archive_write_close(a) == ARCHIVE_OK && ok;
        archive_write_free(a);
        return ok;
    }

    struct archive* a = archive_write_new();
    if (format.startsWith(QLatin1String("zip"))) {
        archive_write_set_format_zip(a);
        if (format == QLatin1String("zip-store"))
            ok = archive_write_set_format_option(a, "zip", "compression", "store") == ARCHIVE_OK;
    } else if (format.startsWith(QLatin1String("7z"))) {
        archive_write_set_format_7zip(a);
        if (format == QLatin1String("7z"))
            ok = archive_write_set_format_option(a, "7zip", "compression", "store") == ARCHIVE_OK;
    } else {
        // Tar names use the GNU format for "gnutar" and restricted pax for the rest, with the
        // compression named by the suffix.
        if (format == QLatin1String("gnutar"))
            archive_write_set_format_gnutar(a);
        else
            archive_write_set_format_pax_restricted(a);
        ok = addFilter(a, format);
    }
    // A failed option or open frees the writer and returns before any entry is written.
    if (!ok || archive_write_open_filename(a, QFile::encodeName(path).constData()) != ARCHIVE_OK) {
        archive_write_free(a);
        return false;
    }
    addEntries(a, entries, ok);
    ok = archive_write_close(a) == ARCHIVE_OK && ok;
    archive_write_free(a);
    return ok;
}

// Lower-case hex SHA-256, the form compared with what fileHashed reports.
QString sha(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// Empty when the file cannot be opened.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// finishCount counts extractionFinished signals, so a test can check that the signal came exactly
// once.
struct Outcome
{
    bool finished = false;
    bool success = false;
    int finishCount = 0;
    QMap<QString, QString> hashes;
};

// The lambdas hold o by reference and have no context object. run returns o as it stands when
// startExtraction returns, so every later check reads what the extractor signalled up to then.
Outcome run(ArchiveExtractor& extractor)
{
    Outcome o;
    QObject::connect(&extractor, &ArchiveExtractor::fileHashed, [&](const QString& p, const QString& h) { o.hashes.insert(p, h); });
    QObject::connect(&extractor, &ArchiveExtractor::extractionFinished, [&](bool ok) {
        o.finished = true;
        o.success = ok;
        ++o.finishCount;
    });
    extractor.startExtraction();
    return o;
}

// Files in nested folders, one folder entry, two paths holding ".zrtar" and an empty file.
// extractsAndHashes expects every file back, with hashes for all but the ".zrtar" ones.
QList<Entry> nestedTree()
{
    return {
        {QStringLiteral("top.txt"), "top level\n"},
        {QStringLiteral("a/"), {}, Entry::Dir},
        {QStringLiteral("a/b/deep.bin"), noise(70000, 1)},
        {QStringLiteral("c/d/e/deeper.bin"), noise(3000, 2)}, // no folder entries before it
        {QStringLiteral("a/camera.zrtar"), noise(5000, 3)},
        {QStringLiteral("a/b/inside.zrtar/note.txt"), "below a .zrtar folder\n"},
        {QStringLiteral("empty.txt"), {}},
    };
}

// Links below dest that resolve to somewhere outside it.
QStringList linksLeaving(const QString& dest)
{
    // The canonical path resolves every link, so each link's target is compared with the folder's
    // real path.
    const QString root = QFileInfo(dest).canonicalFilePath();
    QStringList out;
    QDirIterator it(dest, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!QFileInfo(path).isSymLink())
            continue;
        // Empty for a link whose target does not exist; such links are passed over.
        const QString real = QFileInfo(path).canonicalFilePath();
        // The added '/' keeps a sibling such as "out2" from counting as inside "out".
        if (!real.isEmpty() && real != root && !real.startsWith(root + QLatin1Char('/')))
            out << path + QStringLiteral(" -> ") + real;
    }
    return out;
}

} // namespace

// Builds archives of many formats with libarchive, with zlib or by hand, runs ArchiveExtractor on
// them, and checks what lands on disk, the hashes it signals and its error text.
class TestArchiveExtractor : public QObject
{
    Q_OBJECT

private slots:
    // Each row is one writer path of makeArchive, holding nestedTree.
    void extractsAndHashes_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("zip") << QStringLiteral("zip");
        QTest::newRow("tar.gz") << QStringLiteral("tar.gz");
        QTest::newRow("tar.xz") << QStringLiteral("tar.xz");
        // Whole archives pass every check of their streams.
        QTest::newRow("stored zip") << QStringLiteral("zip-store");
        QTest::newRow("stored 7-Zip") << QStringLiteral("7z");
        QTest::newRow("LZMA 7-Zip") << QStringLiteral("7z-lzma");
        QTest::newRow("tar") << QStringLiteral("tar");
        QTest::newRow("padded tar.gz") << QStringLiteral("padded tar.gz");
        QTest::newRow("padded tar.bz2") << QStringLiteral("padded tar.bz2");
        QTest::newRow("padded tar.xz") << QStringLiteral("padded tar.xz");
        QTest::newRow("padded tar.lz4") << QStringLiteral("padded tar.lz4");
        // Sizes in the local headers; the empty file as Python's LZMA zips hold it.
        QTest::newRow("hand-made zip, an empty LZMA entry") << QStringLiteral("hand-made zip");
        QTest::newRow("tar.gz in two members") << QStringLiteral("two-member tar.gz");
        QTest::newRow("zip behind a program") << QStringLiteral("program + zip");
    }

    void extractsAndHashes()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        // The suffix is the format's last word: "padded tar.gz" gives files.tar.gz, and "program +
        // zip" gives files.zip.
        const QString archive = dir.filePath(QStringLiteral("files.") + format.section(QLatin1Char(' '), -1));
        const QList<Entry> tree = nestedTree();
        QVERIFY(makeArchive(archive, format, tree));
        const QString dest = dir.filePath(QStringLiteral("out"));

        ArchiveExtractor extractor;
        extractor.set_archive_path(archive);
        extractor.set_destination_folder(dest);
        extractor.set_hash_files(true);
        // After a full success, the archive must be gone.
        extractor.set_delete_archive(true);
        const Outcome o = run(extractor);
        QCOMPARE(o.finishCount, 1);
        QVERIFY2(o.success, qPrintable(extractor.error_text()));
        QVERIFY(extractor.error_text().isEmpty());
        QVERIFY(!QFile::exists(archive));

        QMap<QString, QString> expected;
        for (const Entry& e : tree) {
            if (e.kind != Entry::File)
                continue;
            const QString path = dest + QLatin1Char('/') + e.name;
            QCOMPARE(readAll(path), e.data);
            // Files under a ".zrtar" name, a/camera.zrtar and a/b/inside.zrtar/note.txt, are
            // extracted but expected without a hash.
            if (!e.name.contains(QLatin1String(".zrtar")))
                expected.insert(path, sha(e.data));
        }
        // An exact map: no hash may be missing, and there may be none for an entry left out above.
        QCOMPARE(o.hashes, expected);
    }

    // Names outside ASCII come out as they went in, whatever the process locale (Qt 6.4 keeps
    // "C" without LANG): libarchive's warnings about names are failures too, so a whole
    // archive must give none.
    void namesOutsideAsciiAreKept_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("locale");
        // Two locales times five formats: ten rows.
        for (const char* locale : {"C", "C.UTF-8"}) {
            for (const char* format : {"zip", "7z", "tar", "padded tar.gz", "hand-made zip"})
                QTest::addRow("%s, %s", format, locale) << QString::fromLatin1(format) << QByteArray(locale);
        }
    }

    void namesOutsideAsciiAreKept()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, locale);
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("names.") + format.section(QLatin1Char(' '), -1));
        // Accented Latin letters and CJK characters, in both a folder name and a file name.
        const QString name = QStringLiteral("caméra été/vidéo 日本.txt");
        QVERIFY(makeArchive(archive, format, {{name, "accents\n"}}));
        const QString dest = dir.filePath(QStringLiteral("out"));
        ArchiveExtractor extractor;
        extractor.set_archive_path(archive);
        extractor.set_destination_folder(dest);
        extractor.set_hash_files(true);
        // The row's locale holds only around the run; the earlier one is put back before any check
        // can return.
        const QByteArray before = std::setlocale(LC_CTYPE, nullptr);
        QVERIFY(std::setlocale(LC_CTYPE, locale.constData()));
        const Outcome o = run(extractor);
        std::setlocale(LC_CTYPE, before.constData());
        QVERIFY2(o.success, qPrintable(extractor.error_text()));
        QCOMPARE(readAll(dest + QLatin1Char('/') + name), QByteArray("accents\n"));
        // Exactly one hash, keyed by the path with the name as written.
        QCOMPARE(o.hashes.keys(), QStringList{dest + QLatin1Char('/') + name});
    }

    // The defaults, with neither set_hash_files nor set_delete_archive called: nothing is hashed
    // and the archive is kept.
    void keepsTheArchiveAndSkipsHashingWhenNotAsked()
    {
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("files.zip"));
        QVERIFY(makeArchive(archive, QStringLiteral("zip"), nestedTree()));
        ArchiveExtractor extractor;
        extractor.set_archive_path(archive);
        extractor.set_destination_folder(dir.filePath(QStringLiteral("out")));
        const Outcome o = run(extractor);
        QVERIFY(o.success);
        QVERIFY(o.hashes.isEmpty());
        QVERIFY(QFile::exists(archive));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("out/c/d/e/deeper.bin"))));
    }

    void hostileEntriesLandNowhereOutside_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("zip") << QStringLiteral("zip");
        QTest::newRow("tar.gz") << QStringLiteral("tar.gz");
    }

    void hostileEntriesLandNowhereOutside()
    {
        QFETCH(QString, format);
        QTemporaryDir dir;
        // outside is a sibling of box. From box/out, "sub/../../../outside" reaches it: sub/.. is
        // box/out itself, and two more ".." reach the temporary folder.
        const QString outside = dir.filePath(QStringLiteral("outside"));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("box"))));
        const QString dest = dir.filePath(QStringLiteral("box/out"));
        const QString secret = outside + QStringLiteral("/secret.txt");
        {
            QFile f(secret);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("the operator's own\n");
        }
        // Escapes by "..", an absolute path, links to outside with files written through them, and
        // a hard link to the outside file. good.txt, inlink and also-good.txt stay inside.
        const QList<Entry> entries = {
            {QStringLiteral("good.txt"), "fine\n"},
            {QStringLiteral("../escaped.txt"), "up one\n"},
            {QStringLiteral("sub/../../../outside/planted.txt"), "up three\n"},
            {outside + QStringLiteral("/absolute.txt"), "absolute\n"},
            {QStringLiteral("link"), {}, Entry::Symlink, outside},
            {QStringLiteral("sub/rel"), {}, Entry::Symlink, QStringLiteral("../../../outside")},
            {QStringLiteral("link/through.txt"), "through the link\n"},
            {QStringLiteral("sub/rel/through2.txt"), "through the other link\n"},
            {QStringLiteral("hard"), {}, Entry::Hardlink, secret},
            {QStringLiteral("inlink"), {}, Entry::Symlink, QStringLiteral("good.txt")},
            {QStringLiteral("also-good.txt"), "also fine\n"},
        };
        const QString archive = dir.filePath(QStringLiteral("hostile.") + format);
        QVERIFY(makeArchive(archive, format, entries));

        ArchiveExtractor extractor;
        extractor.set_archive_path(archive);
        extractor.set_destination_folder(dest);
        extractor.set_delete_archive(true);
        const Outcome o = run(extractor);
        QCOMPARE(o.finishCount, 1);
        // Any refused entry makes the run a failure with a text, even though the good entries are
        // written.
        QVERIFY(!o.success);
        QVERIFY(!extractor.error_text().isEmpty());
        QVERIFY(QFile::exists(archive)); // not a complete extraction: kept

        // outside still holds only secret.txt: nothing was planted there.
        QCOMPARE(QDir(outside).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System | QDir::Hidden),
                 QStringList{QStringLiteral("secret.txt")});
        QCOMPARE(readAll(secret), QByteArray("the operator's own\n"));
        // 19 is the length of "the operator's own\n", so the file was neither cut nor grown
        // through the hard link.
        QCOMPARE(QFileInfo(secret).size(), qint64(19));
        // "../escaped.txt" from box/out would land in box.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("box/escaped.txt"))));
        QVERIFY(!QFileInfo(dest + QStringLiteral("/link")).isSymLink());
        QVERIFY(!QFileInfo(dest + QStringLiteral("/sub/rel")).isSymLink());
        // zip has no hard links: its writer stores an empty file in place of one.
        const QFileInfo hard(dest + QStringLiteral("/hard"));
        QVERIFY(!hard.exists() || (format == QLatin1String("zip") && hard.size() == 0));
        // What stays inside is extracted.
        QCOMPARE(readAll(dest + QStringLiteral("/good.txt")), QByteArray("fine\n"));
        QCOMPARE(readAll(dest + QStringLiteral("/also-good.txt")), QByteArray("also fine\n"));
        // A link whose target stays inside is kept as a link.
        QVERIFY(QFileInfo(dest + QStringLiteral("/inlink")).isSymLink());
    }

    // Links that chain out of the folder step by step, or a hard link that copies a link:
    // nothing around the destination is created or changed, no link inside leads out, the
    // refused entries are named and the rest is extracted.
    void plantedLinksCannotLeave_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QStringList>("refused");
        // x points at the destination itself, e1 (x/..) at its parent, and e2 (e1/..) two levels
        // up, where e2/zz/f would be written. x stays inside, so only e1 and e2 are refused.
        const QList<Entry> chain = {
            {QStringLiteral("x"), {}, Entry::Symlink, QStringLiteral(".")},
            {QStringLiteral("e1"), {}, Entry::Symlink, QStringLiteral("x/..")},
            {QStringLiteral("e2"), {}, Entry::Symlink, QStringLiteral("e1/..")},
            {QStringLiteral("e2/zz/f"), "planted\n"},
            {QStringLiteral("ok.txt"), "fine\n"},
        };
        // d/x points to "..", which is the destination, so it stays inside. A hard link x to it
        // puts that link at the top, where ".." is the destination's parent, so x is refused.
        const QList<Entry> hardToLink = {
            {QStringLiteral("d/x"), {}, Entry::Symlink, QStringLiteral("..")},
            {QStringLiteral("x"), {}, Entry::Hardlink, QStringLiteral("d/x")},
            {QStringLiteral("ok.txt"), "fine\n"},
        };
        const QStringList chainRefused{QStringLiteral("e1"), QStringLiteral("e2")};
        // zip has no hard links, so only the link chain runs for it.
        for (const char* format : {"tar", "gnutar", "zip"})
            QTest::addRow("link chain, %s", format) << QString::fromLatin1(format) << chain << chainRefused;
        for (const char* format : {"tar", "gnutar"})
            QTest::addRow("hard link to a link, %s", format) << QString::fromLatin1(format) << hardToLink << QStringList{QStringLiteral("x")};
    }

    void plantedLinksCannotLeave()
    {
        QFETCH(QString, format);
        QFETCH(QList<Entry>, entries);
        QFETCH(QStringList, refused);
        QTemporaryDir dir;
        // There are three folders above the destination, all within the temporary folder, so a
        // link climbing out still lands where the listing looks.
        const QString dest = dir.filePath(QStringLiteral("a/b/c/dest"));
        QVERIFY(QDir().mkpath(dest));
        const QString archive = dir.filePath(QStringLiteral("links.") + format);
        QVERIFY(makeArchive(archive, format, entries));
        // A listing around dest, compared after the run: nothing beside or above dest may change.
        const QStringList before = treeListing(dir.path(), dest);

        ArchiveExtractor extractor;
        extractor.set_archive_path(archive);
        extractor.set_destination_folder(dest);
        extractor.set_delete_archive(true);
        const Outcome o = run(extractor);
        QCOMPARE(o.finishCount, 1);
        QVERIFY(!o.success);
        QCOMPARE(treeListing(dir.path(), dest), before);
        QCOMPARE(linksLeaving(dest), QStringList());
        const QString text = extractor.error_text();
        // The count of refused entries appears as "(N) : ".
        QVERIFY2(text.contains(QStringLiteral("(%1) : ").arg(refused.size())), qPrintable(text));
        for (const QString& name : refused)
            QVERIFY2(text.contains(name), qPrintable(text));
        QCOMPARE(readAll(dest + QStringLiteral("/ok.txt")), QByteArray("fine\n"));
    }

    // Each refused entry is named, also one without a name, under what it is.
    void refusedEntriesSayWhy_data()
    {
        // The expected text lists groups in the order outside, blocked, unsupported, separated by
        // " ; ". Each group has its count in parentheses and its names joined by ", "; an entry
        // without a name appears as « sans nom ».
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("text");
        const QString outside = QStringLiteral("Entrées hors du dossier de destination refusées ");
        const QString blocked = QStringLiteral("Entrées bloquées par un fichier ou un dossier déjà en place refusées ");
        const QString unsupported = QStringLiteral("Entrées non prises en charge refusées ");
        // x is a file, so nothing can go below it: x/y is refused.
        QTest::newRow("a file in the way") << QList<Entry>{{QStringLiteral("x"), "a"}, {QStringLiteral("x/y"), "b"}}
                                           << blocked + QStringLiteral("(1) : x/y");
        // d/f makes d a folder, so the later file d is refused.
        QTest::newRow("a folder in the way") << QList<Entry>{{QStringLiteral("d/f"), "a"}, {QStringLiteral("d"), "b"}}
                                             << blocked + QStringLiteral("(1) : d");
        QTest::newRow("no name") << QList<Entry>{{QString(), "a"}, {QStringLiteral("x"), "b"}, {QStringLiteral("../up"), "c"}}
                                 << outside + QStringLiteral("(1) : ../up ; ") + unsupported + QStringLiteral("(1) : « sans nom »");
        QTest::newRow("a pipe") << QList<Entry>{{QStringLiteral("pipe"), {}, Entry::Fifo}}
                                << unsupported + QStringLiteral("(1) : pipe");
        QTest::newRow("every kind") << QList<Entry>{{QStringLiteral("x"), "a"}, {QStringLiteral("x/y"), "b"}, {QStringLiteral("/abs"), "c"},
                                                    {QStringLiteral("pipe"), {}, Entry::Fifo}, {QString(), "d"}}
                                    << outside + QStringLiteral("(1) : /abs ; ") + blocked + QStringLiteral("(1) : x/y ; ") + unsupported
                                           + QStringLiteral("(2) : pipe, « sans nom »");
    }

    void refusedEntriesSayWhy()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("refused.tar"));
        // Each row also holds ok.txt, which must still be extracted.
        entries.append({QStringLiteral("ok.txt"), "fine\n"});
        QVERIFY(makeArchive(archive, QStringLiteral("tar"), entries));
        const QString dest = dir.filePath(QStringLiteral("a/out"));
        ArchiveExtractor extractor;
        extractor.set_archive_path(archive);
        extractor.set_destination_folder(dest);
        extractor.set_delete_archive(true);
        const Outcome o = run(extractor);
        QCOMPARE(o.finishCount, 1);
        QVERIFY(!o.success);
        QCOMPARE(extractor.error_text(), text);
        QVERIFY(QFile::exists(archive));
        QCOMPARE(readAll(dest + QStringLiteral("/ok.txt")), QByteArray("fine\n"));
        // Only "out" is in a: nothing went beside the destination.
        QCOMPARE(QDir(dir.filePath(QStringLiteral("a"))).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System | QDir::Hidden),
                 QStringList{QStringLiteral("out")});
    }

    // Thousands of refused entries: the report names the first few and gives the count.
    void refusedEntriesAreCountedNotAllListed()
    {
        QTemporaryDir dir;
        QList<Entry> entries;
        // 3000 entries, all refused as leaving the folder.
        for (int i = 0; i < 3000; ++i)
            entries.append({QStringLiteral("../escape%1.txt").arg(i), "x"});
        const QString archive = dir.filePath(QStringLiteral("many.tar"));
        QVERIFY(makeArchive(archive, QStringLiteral("tar"), entries));
        ArchiveExtractor extractor;
        extractor.set_archive_path(archive);
        extractor.set_destination_folder(dir.filePath(QStringLiteral("out")));
        const Outcome o = run(extractor);
        QVERIFY(!o.success);
        const QString text = extractor.error_text();
        QVERIFY2(text.contains(QStringLiteral("(3000)")) && text.contains(QStringLiteral("../escape0.txt")), qPrintable(text));
        // The text stays below 400 characters despite 3000 names, yet holds the count and the
        // first name.
        QVERIFY2(text.size() < 400, qPrintable(text));
    }

    // A write that fails (the disk is full): a failure with its cause, the archive kept, the
    // cut file removed, nothing hashed. On a full filesystem a failed write is only a warning
    // to libarchive and the file's last resize still succeeds; under a file-size limit the
    // resize fails too.
    void fullDiskFailsAndKeepsTheArchive_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("small filesystem") << int(zrtest::FullDisk::SmallFilesystem);
        QTest::newRow("file-size limit") << int(zrtest::FullDisk::SizeLimit);
    }

    void fullDiskFailsAndKeepsTheArchive()
    {
        QFETCH(int, kind);
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("big.tar.gz"));
        // The archive is made before the FullDisk is set up, so its own writing is not limited;
        // big.bin's 8 MiB exceed the 5 MiB given to the FullDisk.
        const QByteArray big = noise(8 * 1024 * 1024, 5);
        QVERIFY(makeArchive(archive, QStringLiteral("tar.gz"), {{QStringLiteral("small.txt"), "small\n"}, {QStringLiteral("big.bin"), big}}));
        const qint64 size = QFileInfo(archive).size();
        const zrtest::FullDisk full(zrtest::FullDisk::Kind(kind), 5 * 1024 * 1024);
        // Skipped where the limit cannot be set up; the reason becomes the skip's message.
        if (!full.unavailable().isEmpty())
            QSKIP(qPrintable(full.unavailable()));
        const QString dest = full.folder() + QStringLiteral("/out");
        ArchiveExtractor extractor;
        extractor.set_archive_path(archive);
        extractor.set_destination_folder(dest);
        extractor.set_delete_archive(true);
        extractor.set_hash_files(true);
        const Outcome o = run(extractor);
        QCOMPARE(o.finishCount, 1);
        QVERIFY(!o.success);
        QVERIFY(o.hashes.isEmpty());
        // The size is the same as before the run: the archive is neither deleted nor changed.
        QCOMPARE(QFileInfo(archive).size(), size);
        QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/big.bin")));
        const QString text = extractor.error_text();
        // The text is the saving error, the entry's name, and the system's own text as FullDisk
        // gives it.
        QVERIFY2(text == QStringLiteral("Erreur à l'enregistrement : big.bin : ") + full.errorText(), qPrintable(text));
    }

    // A file below a path too long to open is extracted but cannot be hashed: said, not hidden.
    void fileTooDeepToHashIsReported()
    {
        QTemporaryDir dir;
        QString deep;
        // Each level is "levelNN_" (8 characters), 190 'd' and '/': 199 characters, under the 255
        // a name may have. 24 levels plus "deep.txt" make 4784 characters, past 4096.
        for (int i = 0; i < 24; ++i)
            deep += QStringLiteral("level%1_").arg(i, 2, 10, QLatin1Char('0')) + QString(190, QLatin1Char('d')) + QLatin1Char('/');
        deep += QStringLiteral("deep.txt");
        const QString archive = dir.filePath(QStringLiteral("deep.tar"));
        QVERIFY(makeArchive(archive, QStringLiteral("tar"), {{QStringLiteral("top.txt"), "top\n"}, {deep, "deep\n"}}));
        const QString dest = dir.filePath(QStringLiteral("out"));
        // Checks the setup itself: the full path must pass 4096.
        QVERIFY(dest.size() + deep.size() > 4096);
        ArchiveExtractor extractor;
        extractor.set_archive_path(archive);
        extractor.set_destination_folder(dest);
        extractor.set_hash_files(true);
        const Outcome o = run(extractor);
        // Paths past the system's limit: removed by a tool that walks folder by folder.
        QProcess::execute(QStringLiteral("rm"), {QStringLiteral("-rf"), dest});
        QCOMPARE(o.finishCount, 1);
        // A file that cannot be hashed makes the run fail, though both files were written.
        QVERIFY(!o.success);
        QVERIFY2(extractor.error_text().startsWith(QStringLiteral("Extraction réussie, mais empreinte SHA-256 impossible (1) : ")),
                 qPrintable(extractor.error_text()));
        // The text names the deep path, which holds "level".
        QVERIFY(extractor.error_text().contains(QStringLiteral("level")));
        // The shallow file is still hashed.
        QCOMPARE(o.hashes.value(dest + QStringLiteral("/top.txt")), sha("top\n"));
    }

    // A damaged archive: a failure, the archive kept as it was, no damaged file left, nothing
    // hashed, and the text names the entry or says what is wrong. Cut short, replaced by garbage,
    // or one byte changed in place: a file's bytes (found by the entry's check sum or the
    // compression's own), the compression's check sum itself, or a zip's headers, which must
    // agree with each other.
    void damagedArchivesFailAndStay_data()
    {
        QTest::addColumn<QString>("format");
        // "small ...": the archive holds one short text file.
        QTest::addColumn<int>("keep");      // bytes kept of the archive; -1: garbage in place of it; -2: length unchanged; -3: its end cut
        QTest::addColumn<double>("flip");   // with -2: where one byte changes, as a share of the length (negative: bytes from the end); with -3: bytes cut
        QTest::addColumn<QByteArray>("from"); // when set, keep and flip count bytes from the first place that holds these
        QTest::addColumn<QString>("says");  // what the text says: the entry it names, or the cause; empty: nothing to name
        const QString big = QStringLiteral("big.bin");
        const QString cut = QStringLiteral("archive tronquée ou endommagée");
        const QString disagree = QStringLiteral("big.bin : en-tête local et répertoire central en désaccord");
        const QByteArray local("PK\x03\x04", 4);
        const QByteArray central("PK\x01\x02", 4);
        const QByteArray end("PK\x05\x06", 4);
        const QByteArray descriptor("PK\x07\x08", 4);
        // An empty "says" is met by any text; these rows only need a failure with some text.
        QTest::newRow("tar.gz cut in the data") << QStringLiteral("tar.gz") << 40000 << 0.0 << QByteArray() << QString();
        QTest::newRow("tar.gz cut in the header") << QStringLiteral("tar.gz") << 30 << 0.0 << QByteArray() << QString();
        QTest::newRow("zip cut in the data") << QStringLiteral("zip") << 40000 << 0.0 << QByteArray() << big;
        QTest::newRow("not an archive") << QStringLiteral("zip") << -1 << 0.0 << QByteArray() << QString();
        QTest::newRow("stored zip, a file's byte changed") << QStringLiteral("zip-store") << -2 << 0.5 << QByteArray() << big;
        QTest::newRow("deflated zip, a file's byte changed") << QStringLiteral("zip") << -2 << 0.5 << QByteArray() << big;
        QTest::newRow("stored 7-Zip, a file's byte changed") << QStringLiteral("7z") << -2 << 0.5 << QByteArray() << big;
        QTest::newRow("LZMA 7-Zip, a file's byte changed") << QStringLiteral("7z-lzma") << -2 << 0.5 << QByteArray() << big;
        QTest::newRow("tar.gz, a file's byte changed") << QStringLiteral("padded tar.gz") << -2 << 0.5 << QByteArray() << big;
        // A gzip ends with its CRC-32, then its length, 4 bytes each, so 6 bytes from the end
        // falls in the CRC.
        QTest::newRow("tar.gz, its check sum changed") << QStringLiteral("padded tar.gz") << -2 << -6.0 << QByteArray() << big;
        QTest::newRow("tar.gz, its first member's byte changed") << QStringLiteral("two-member tar.gz") << -2 << 0.25 << QByteArray() << big;
        // 2 bytes from the end falls in the last member's length field.
        QTest::newRow("tar.gz, its last member's length changed") << QStringLiteral("two-member tar.gz") << -2 << -2.0 << QByteArray() << big;
        QTest::newRow("tar.bz2, a file's byte changed") << QStringLiteral("padded tar.bz2") << -2 << 0.5 << QByteArray() << big;
        QTest::newRow("tar.xz, a file's byte changed") << QStringLiteral("padded tar.xz") << -2 << 0.5 << QByteArray() << big;
        QTest::newRow("tar.xz unpadded, a file's byte changed") << QStringLiteral("tar.xz") << -2 << 0.5 << QByteArray() << big;
        // The tar's end is read before the lz4 frame's check sum: only a read to the stream's end finds it.
        QTest::newRow("tar.lz4, a file's byte changed") << QStringLiteral("padded tar.lz4") << -2 << 0.5 << QByteArray() << big;
        // libarchive sets no message of its own for these.
        for (int cutBytes : {1, 4, 8})
            QTest::addRow("small tar.gz without its last %d bytes", cutBytes)
                << QStringLiteral("small tar.gz") << -3 << double(cutBytes) << QByteArray() << cut;
        QTest::newRow("7-Zip cut in the data") << QStringLiteral("7z") << 40000 << 0.0 << QByteArray() << cut;
        // Keeping 20 bytes from the first central record's signature cuts that record inside its
        // fixed fields.
        QTest::newRow("zip cut in its central directory") << QStringLiteral("zip") << 20 << 0.0 << central << cut;
        // A zip is read through its central directory, its local headers follow each other:
        // both must tell the same.
        QTest::newRow("zip, a name changed in a local header") << QStringLiteral("zip") << -2 << 31.0 << local << disagree;
        QTest::newRow("zip, a name changed in the central directory")
            << QStringLiteral("zip") << -2 << 47.0 << central << QStringLiteral("en-tête local et répertoire central en désaccord");
        // Byte 10 of a central record is its method, as handMadeZip lays it out.
        QTest::newRow("zip, a method changed in the central directory") << QStringLiteral("zip") << -2 << 10.0 << central << disagree;
        // Byte 14 of a local header begins its CRC.
        QTest::newRow("zip, a CRC changed in a local header") << QStringLiteral("hand-made zip") << -2 << 14.0 << local << big;
        // Byte 24 of a central record begins its uncompressed size.
        QTest::newRow("zip, a size changed in the central directory") << QStringLiteral("hand-made zip") << -2 << 24.0 << central << big;
        // Byte 4 of a data descriptor begins its CRC; the stored zip from libarchive's writer must
        // hold a descriptor, or the row fails at base.
        QTest::newRow("zip, a data descriptor's CRC changed") << QStringLiteral("zip-store") << -2 << 4.0 << descriptor << big;
        // Byte 10 of the end record is its total count of entries.
        QTest::newRow("zip, its count of entries changed") << QStringLiteral("zip") << -2 << 10.0 << end << QStringLiteral("répertoire central");
    }

    void damagedArchivesFailAndStay()
    {
        QFETCH(QString, format);
        QFETCH(int, keep);
        QFETCH(double, flip);
        QFETCH(QByteArray, from);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString archive = dir.filePath(QStringLiteral("damaged.") + format.section(QLatin1Char(' '), -1));
        if (format.startsWith(QLatin1String("small ")))
            QVERIFY(makeArchive(archive, format.mid(6), {{QStringLiteral("note.txt"), "Une seule ligne.\n"}}));
        else
            QVERIFY(makeArchive(archive, format, {{QStringLiteral("big.bin"), noise(200000, 9)}, {QStringLiteral("after.txt"), "x"}}));
        {
            QFile f(archive);
            QVERIFY(f.open(QIODevice::ReadWrite));
            // base is where the first marker starts, or 0 when the row has none; a missing marker
            // fails the row.
            const qint64 base = from.isEmpty() ? 0 : f.readAll().indexOf(from);
            QVERIFY(base >= 0);
            if (keep >= 0) {
                // The kept length must be shorter than the file, so the resize truly cuts.
                QVERIFY(f.size() > base + keep);
                QVERIFY(f.resize(base + keep));
            } else if (keep == -3) {
                QVERIFY(f.size() > qint64(flip));
                QVERIFY(f.resize(f.size() - qint64(flip)));
            } else if (keep == -1) {
                f.resize(0);
                f.write(noise(5000, 4));
            } else {
                // From a marker, flip is a byte offset past it. Otherwise, a negative flip counts
                // bytes from the end and a positive one is a share of the length: 0.5 of a
                // 10,000-byte file is byte 5,000.
                const qint64 at = !from.isEmpty() ? base + qint64(flip) : flip < 0 ? f.size() + qint64(flip) : qint64(double(f.size()) * flip);
                QVERIFY(f.seek(at));
                char c = 0;
                QVERIFY(f.getChar(&c));
                QVERIFY(f.seek(at));
                // XOR with 0x10 changes one bit, so the byte always differs.
                QVERIFY(f.putChar(char(c ^ 0x10)));
            }
        }
        // The damaged bytes, kept to check afterwards that the extractor neither changed nor
        // deleted the archive.
        const QByteArray damaged = readAll(archive);
        const QString dest = dir.filePath(QStringLiteral("out"));
        ArchiveExtractor extractor;
        extractor.set_archive_path(archive);
        extractor.set_destination_folder(dest);
        extractor.set_delete_archive(true);
        extractor.set_hash_files(true);
        const Outcome o = run(extractor);
        QCOMPARE(o.finishCount, 1);
        QVERIFY(!o.success);
        const QString text = extractor.error_text();
        QVERIFY(!text.isEmpty());
        QVERIFY2(text.contains(says), qPrintable(text));
        // The cause must be named, not given as the generic "Erreur inconnue".
        QVERIFY2(!text.contains(QStringLiteral("Erreur inconnue")), qPrintable(text));
        QVERIFY(o.hashes.isEmpty());
        QCOMPARE(readAll(archive), damaged);
        // Nothing that came with the damage stays: no file under any name.
        QDirIterator left(dest, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        QVERIFY2(!left.hasNext(), qPrintable(left.hasNext() ? left.next() : QString()));
    }

    void missingArchiveFails()
    {
        QTemporaryDir dir;
        ArchiveExtractor extractor;
        extractor.set_archive_path(dir.filePath(QStringLiteral("none.zip")));
        extractor.set_destination_folder(dir.filePath(QStringLiteral("out")));
        const Outcome o = run(extractor);
        QCOMPARE(o.finishCount, 1);
        // A missing archive fails with a text, signalled once.
        QVERIFY(!o.success);
        QVERIFY(!extractor.error_text().isEmpty());
    }

    void archiveThatCannotBeDeletedReportsFailure()
    {
        QTemporaryDir dir;
        // In Qt's permission flags, 0x7777 grants read, write and execute to owner, user, group
        // and others, so the unprivileged child can reach the folder.
        QVERIFY(QFile::setPermissions(dir.path(), QFile::Permissions(0x7777)));
        const QString folder = dir.filePath(QStringLiteral("archives"));
        QVERIFY(QDir().mkpath(folder));
        const QString archive = folder + QStringLiteral("/files.tar.gz");
        QVERIFY(makeArchive(archive, QStringLiteral("tar.gz"), nestedTree()));
        const QString dest = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(dest));
        QVERIFY(QFile::setPermissions(dest, QFile::Permissions(0x7777)));
        // The archive's folder: readable, not writable by the extracting process.
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup));

        QString result;
        if (geteuid() == 0) {
            // The superuser deletes anyway: extract as an unprivileged child.
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            // Makes main run extractChild instead of the tests.
            env.insert(QStringLiteral("ZR_EXTRACT_CHILD"), QStringLiteral("1"));
            env.insert(QStringLiteral("HOME"), dir.path());
            child.setProcessEnvironment(env);
            // setpriv runs this test program again as uid and gid 65534, with no supplementary
            // groups and with the archive and destination as its arguments.
            child.start(QStringLiteral("setpriv"),
                        {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
                         QCoreApplication::applicationFilePath(), archive, dest});
            QVERIFY(child.waitForFinished(60000));
            // 77 is what extractChild returns when it lacks its two arguments.
            if (child.exitCode() == 77)
                QSKIP("the unprivileged child cannot run here");
            QCOMPARE(child.exitCode(), 0);
            // The child's stdout: "success hashes", a newline, then the error text.
            result = QString::fromUtf8(child.readAllStandardOutput());
        } else {
            ArchiveExtractor extractor;
            extractor.set_archive_path(archive);
            extractor.set_destination_folder(dest);
            extractor.set_delete_archive(true);
            extractor.set_hash_files(true);
            const Outcome o = run(extractor);
            // The same form the child prints, so both paths compare against one string.
            result = QStringLiteral("%1 %2\n%3").arg(o.success ? 1 : 0).arg(o.hashes.size()).arg(extractor.error_text());
        }
        // Expected: a failure, no hash reported even though hashing was asked, and the deletion
        // message.
        QCOMPARE(result, QStringLiteral("0 0\nExtraction réussie, mais suppression de l’archive échouée."));
        QVERIFY(QFile::exists(archive));
        // The files are still extracted.
        QCOMPARE(readAll(dest + QStringLiteral("/c/d/e/deeper.bin")), noise(3000, 2));
    }
};

// The unprivileged child of the deletion test: extract, then print the outcome.
static int extractChild(int argc, char** argv)
{
    // The child needs its own application object; its arguments are the archive and the
    // destination.
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 77;
    ArchiveExtractor extractor;
    extractor.set_archive_path(QString::fromLocal8Bit(argv[1]));
    extractor.set_destination_folder(QString::fromLocal8Bit(argv[2]));
    extractor.set_delete_archive(true);
    extractor.set_hash_files(true);
    const Outcome o = run(extractor);
    const QByteArray out = QStringLiteral("%1 %2\n%3").arg(o.success ? 1 : 0).arg(o.hashes.size()).arg(extractor.error_text()).toUtf8();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    return 0;
}

int main(int argc, char** argv)
{
    // Checked before TestHome and the application are made, so the child builds only its own.
    if (qEnvironmentVariableIsSet("ZR_EXTRACT_CHILD"))
        return extractChild(argc, argv);
    zrtest::TestHome home;
    QCoreApplication app(argc, argv);
    TestArchiveExtractor tc;
    return QTest::qExec(&tc, argc, argv);
}

#include "tst_archive_extractor.moc"
