//! libs: zr_export
// Extraction of a tar.gz, a tar.xz and a zip of about 400 MB of text and camera-like video
// (generated recordings, 720p H.264 with sensor noise), by the archive extractor with all its
// checks, beside `bsdtar -xf` over the same archive, in alternate rounds of the same run, best
// of three. Each extraction is a process of its own started the same way, so that wall time,
// CPU and peak memory (GNU time's, where /usr/bin/time is installed) are those of one whole
// extraction each; the page cache holds the archive for both. Run it under
// `taskset -c 0-1` for the two-processor figure. ZR_BENCH_ARCHIVE_TEXT_MB and
// ZR_BENCH_ARCHIVE_VIDEO_MINUTES size the data (200 and 6 unless told),
// ZR_BENCH_ARCHIVE_ROUNDS the rounds (3).
#include "app/DebugLevel.h"
#include "bench/support/BenchSupport.h"
#include "export/ArchiveExtractor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

QString quoted(const QString& s)
{
    return QLatin1Char('\'') + QString(s).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

// Log-like lines: compressible as real text is (about 4 to 1 with gzip), never repeated whole.
bool writeText(const QString& folder, int megabytes)
{
    static const char* const words[] = {"camera", "stream", "frame", "alarm", "motion", "recorder", "export", "index",
                                        "day", "error", "warning", "info", "seek", "key", "bitrate", "connected",
                                        "lost", "retry", "storage", "disk", "hash", "tag", "preview", "zone"};
    quint32 seed = 12345;
    const int files = std::max(1, megabytes / 4);
    for (int f = 0; f < files; ++f) {
        QFile out(QStringLiteral("%1/logs/log-%2.txt").arg(folder).arg(f, 4, 10, QLatin1Char('0')));
        if (!QDir().mkpath(QFileInfo(out).path()) || !out.open(QIODevice::WriteOnly))
            return false;
        QByteArray chunk;
        qint64 written = 0;
        for (int line = 0; written < 4 * 1024 * 1024; ++line) {
            chunk += QByteArray::number(line) + " 2025-03-14 08:" + QByteArray::number(line % 60) + ':'
                + QByteArray::number(seed % 60) + " [" + words[seed % 24] + "]";
            for (int w = 0; w < 8; ++w) {
                seed = seed * 1664525u + 1013904223u;
                chunk += ' ';
                chunk += words[(seed >> 16) % 24];
                if (w % 3 == 0)
                    chunk += '=' + QByteArray::number(seed >> 20);
            }
            chunk += '\n';
            if (chunk.size() > 65536) {
                written += out.write(chunk);
                chunk.clear();
            }
        }
    }
    return true;
}

bool run(const QString& program, const QStringList& args, int msecs = -1)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(msecs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s failed: %s\n", program.toLocal8Bit().constData(), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

struct Best
{
    double seconds = 1e30;
    double cpu = 0;
    long peakKiB = 0;
    double alone = 1e30; // ours: the extraction without the program's start
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    DebugLevel::instance()->set_level(0);

    // The child's side: "--extract <archive> <folder>", one extraction with every check.
    const QStringList args = app.arguments();
    if (args.size() == 2 && args.at(1) == QLatin1String("--idle"))
        return 0; // what the program costs before it extracts anything
    if (args.size() == 4 && args.at(1) == QLatin1String("--extract")) {
        ArchiveExtractor extractor;
        extractor.set_archive_path(args.at(2));
        extractor.set_destination_folder(args.at(3));
        bool ok = false;
        QObject::connect(&extractor, &ArchiveExtractor::extractionFinished, [&](bool success) { ok = success; });
        const double cpu = zrbench::cpuSeconds(RUSAGE_SELF);
        QElapsedTimer clock;
        clock.start();
        extractor.startExtraction();
        // The extraction alone, without the program's start: what it costs inside the player.
        std::fprintf(stderr, "extraction: %.4f s, CPU %.4f s\n", clock.nsecsElapsed() / 1e9, zrbench::cpuSeconds(RUSAGE_SELF) - cpu);
        if (!ok)
            std::fprintf(stderr, "extraction failed: %s\n", extractor.error_text().toUtf8().constData());
        return ok ? 0 : 1;
    }

    const bool haveBsdtar = !QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty();
    const bool haveTime = QFileInfo(QStringLiteral("/usr/bin/time")).isExecutable();
    const int textMb = qEnvironmentVariableIntValue("ZR_BENCH_ARCHIVE_TEXT_MB") > 0 ? qEnvironmentVariableIntValue("ZR_BENCH_ARCHIVE_TEXT_MB") : 200;
    const int minutes = qEnvironmentVariableIntValue("ZR_BENCH_ARCHIVE_VIDEO_MINUTES") > 0
        ? qEnvironmentVariableIntValue("ZR_BENCH_ARCHIVE_VIDEO_MINUTES")
        : 6;
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ZR_BENCH_ARCHIVE_ROUNDS") > 0 ? qEnvironmentVariableIntValue("ZR_BENCH_ARCHIVE_ROUNDS") : 3);

    const QString dir = zrbench::tempDir(QStringLiteral("archive"));
    const QString data = dir + QStringLiteral("/data");
    if (!writeText(data, textMb)
        || !run(zrbench::toolPath(QStringLiteral("zr-make-export")),
                {QStringLiteral("--out"), data, QStringLiteral("--size"), QStringLiteral("1280x720"), QStringLiteral("--noise"),
                 QStringLiteral("6"), QStringLiteral("--preset"), QStringLiteral("veryfast"), QStringLiteral("--bitrate"),
                 QStringLiteral("4000"), QStringLiteral("--minutes"), QString::number(minutes), QStringLiteral("--jobs"),
                 QStringLiteral("3"), QStringLiteral("--seed"), QStringLiteral("7")})) {
        QDir(dir).removeRecursively();
        return 1;
    }
    QProcess du;
    du.start(QStringLiteral("du"), {QStringLiteral("-sb"), data});
    du.waitForFinished(-1);
    const double mb = du.readAllStandardOutput().split('\t').first().toDouble() / 1e6;
    zrbench::reportValue(QStringLiteral("archive: data (text and video)"), mb, QStringLiteral("MB"));

    struct Format
    {
        QString label, file, make;
    };
    // xz in several blocks and threads, only to write it sooner: reading is one stream either way.
    const QList<Format> formats = {
        {QStringLiteral("tar.gz"), dir + QStringLiteral("/data.tar.gz"), QStringLiteral("tar -C %1 -cf - . | gzip -6 > %2")},
        {QStringLiteral("tar.xz"), dir + QStringLiteral("/data.tar.xz"), QStringLiteral("tar -C %1 -cf - . | xz -6 -T4 > %2")},
        {QStringLiteral("zip"), dir + QStringLiteral("/data.zip"), QStringLiteral("cd %1 && zip -q -r %2 .")},
    };
    const QString self = QCoreApplication::applicationFilePath();
    const QString timed = haveTime ? QStringLiteral("/usr/bin/time -f 'bench: maxrss=%MkB' ") : QString();
    std::printf("load average %s\n", zrbench::loadAverage().toLatin1().constData());
    // Our side is a Qt program linked with the player's libraries: its start and its libraries'
    // pages are part of each figure; this is how much.
    Best idle;
    for (int round = 0; round < rounds; ++round) {
        const zrbench::CommandRun r = zrbench::runCommand(timed + quoted(self) + QStringLiteral(" --idle"));
        idle.seconds = std::min(idle.seconds, r.seconds);
        idle.peakKiB = std::max(idle.peakKiB, r.peakKiB);
    }
    zrbench::reportValue(QStringLiteral("archive: our program started and ended, wall time"), idle.seconds, QStringLiteral("s"));
    if (haveTime)
        zrbench::reportValue(QStringLiteral("archive: our program started and ended, peak memory"), idle.peakKiB / 1024.0, QStringLiteral("MiB"));
    const bool haveZip = !QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty();
    for (const Format& f : formats) {
        if (f.label == QLatin1String("zip") && !haveZip)
            continue;
        if (!run(QStringLiteral("bash"), {QStringLiteral("-c"), f.make.arg(quoted(data), quoted(f.file))})) {
            QDir(dir).removeRecursively();
            return 1;
        }
        zrbench::reportValue(QStringLiteral("archive %1: size").arg(f.label), QFileInfo(f.file).size() / 1e6, QStringLiteral("MB"));
        zrbench::shellSeconds(QStringLiteral("cat %1 > /dev/null").arg(quoted(f.file)), 1);
        const QString out = dir + QStringLiteral("/out");
        const QString ours = timed + QStringLiteral("%1 --extract %2 %3").arg(quoted(self), quoted(f.file), quoted(out));
        const QString theirs = timed + QStringLiteral("bsdtar -xf %1 -C %2").arg(quoted(f.file), quoted(out));
        Best best, base;
        for (int round = 0; round < rounds; ++round) {
            for (const bool mine : {true, false}) {
                if (!mine && !haveBsdtar)
                    continue;
                QDir(out).removeRecursively();
                QDir().mkpath(out);
                const zrbench::CommandRun r = zrbench::runCommand(mine ? ours : theirs);
                if (!r.ok) {
                    std::fprintf(stderr, "failed: %s\n", r.err.constData());
                    QDir(dir).removeRecursively();
                    return 1;
                }
                Best& b = mine ? best : base;
                const int at = r.err.indexOf("extraction: ");
                if (at >= 0)
                    b.alone = std::min(b.alone, r.err.mid(at + 12).split(' ').first().toDouble());
                if (r.seconds < b.seconds) {
                    b.seconds = r.seconds;
                    b.cpu = r.cpu;
                }
                b.peakKiB = std::max(b.peakKiB, r.peakKiB);
                std::printf("  %s, round %d: %s %.2f s, CPU %.2f s (load %s)\n", f.label.toLatin1().constData(), round + 1,
                            mine ? "ours  " : "bsdtar", r.seconds, r.cpu, zrbench::loadAverage().toLatin1().constData());
            }
        }
        QDir(out).removeRecursively();
        QFile::remove(f.file);
        if (!haveBsdtar) {
            zrbench::reportValue(QStringLiteral("archive %1: wall time, ours (no bsdtar here)").arg(f.label), best.seconds, QStringLiteral("s"));
            continue;
        }
        zrbench::report(QStringLiteral("archive %1: wall time vs bsdtar -xf").arg(f.label), best.seconds, base.seconds, QStringLiteral("s"));
        zrbench::report(QStringLiteral("archive %1: ours without its start vs bsdtar -xf").arg(f.label), best.alone, base.seconds,
                        QStringLiteral("s"));
        zrbench::report(QStringLiteral("archive %1: CPU of the best run").arg(f.label), best.cpu, base.cpu, QStringLiteral("s"));
        if (haveTime)
            zrbench::report(QStringLiteral("archive %1: peak memory (largest run)").arg(f.label), best.peakKiB / 1024.0,
                            base.peakKiB / 1024.0, QStringLiteral("MiB"));
    }
    std::printf("load average %s\n", zrbench::loadAverage().toLatin1().constData());
    QDir(dir).removeRecursively();
    return 0;
}
