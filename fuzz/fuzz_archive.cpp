//! libs: zr_export
// The archive extractor on any bytes (every format and filter libarchive reads): it ends with
// one report, nothing around the destination folder is created or changed (the tree around
// it is listed before and after), and no link inside it leads out.
#include "export/ArchiveExtractor.h"
#include "fuzz/FuzzSupport.h"
#include "tests/support/TreeListing.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

bool inside(const QString& root, const QString& path)
{
    return path == root || path.startsWith(root + QLatin1Char('/'));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    zrfuzz::init();
    const QString sandbox = zrfuzz::freshFolder(QStringLiteral("archive"));
    const QString archive = sandbox + QStringLiteral("/export.tar");
    // Deep enough that links climbing a few levels still land in the listed tree.
    const QString destination = sandbox + QStringLiteral("/a/b/out/dest");
    ZR_FUZZ_CHECK(zrfuzz::writeFile(archive, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size))));
    ZR_FUZZ_CHECK(QDir().mkpath(destination));
    const QStringList around = treeListing(sandbox, destination);

    ArchiveExtractor extractor;
    extractor.set_archive_path(archive);
    extractor.set_destination_folder(destination);
    int reports = 0;
    bool success = false;
    QObject::connect(&extractor, &ArchiveExtractor::extractionFinished, &extractor, [&](bool ok) {
        ++reports;
        success = ok;
    });
    extractor.startExtraction();
    ZR_FUZZ_CHECK(reports == 1);
    ZR_FUZZ_CHECK(success == extractor.error_text().isEmpty());
    ZR_FUZZ_CHECK(QFileInfo(archive).isFile());

    ZR_FUZZ_CHECK(treeListing(sandbox, destination) == around);
    ZR_FUZZ_CHECK(!QFileInfo(destination).isSymLink());

    const QString root = QFileInfo(destination).canonicalFilePath();
    QDirIterator it(destination, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (!info.isSymLink())
            continue;
        const QString real = info.canonicalFilePath();
        ZR_FUZZ_CHECK(real.isEmpty() || inside(root, real));
    }
    return 0;
}
