//! libs: zr_export
// Export of a generated camera-like minute (1080p25 H.264 with sensor noise) through the
// export thread, to H.264 MP4 (crf 10) and MJPEG AVI, beside the ffmpeg command line that
// decodes the same data file (single-threaded decoder, as ours) and encodes it with the same
// encoder, settings and thread count (automatic), in alternate rounds of the same run, best of
// three. The runs with the date-and-time band are compared with ffmpeg drawing a band of the
// same height with its time text (drawbox + drawtext), also best of three in alternate rounds.
// Each export, ours and ffmpeg's, is a process of its own started the same way, so that time,
// CPU and peak memory are those of one whole export each; the load average is printed.
#include "app/DebugLevel.h"
#include "bench/support/BenchSupport.h"
#include "export/ff_export.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include <sys/resource.h>

extern "C" {
#include <libavutil/log.h>
}

namespace {

struct Result
{
    double seconds = 1e30;
    double cpu = 0;
    int frames = 0;
};

int probedFrames(const QString& path);

// One export in this process (the child's side): the frames encoded, 0 when it failed.
int exportHere(const QString& video, const QString& out, const QString& codec, bool band)
{
    QFile::remove(out);
    ff_export ex;
    ex.set_files({QFileInfo(video)});
    ex.set_start_time(QStringLiteral("080000"));
    ex.set_end_time(QStringLiteral("080100"));
    ex.set_stream_id(QStringLiteral("1"));
    ex.set_encoder_parameters(out, codec, 2048, -1, -1, band, QStringLiteral("normal"));
    std::atomic<int> frames{0};
    QObject::connect(&ex, &ff_export::frame_downloaded_encoded, &ex, [&] { ++frames; }, Qt::DirectConnection);
    bool failed = false;
    QObject::connect(&ex, &ff_export::error, &ex, [&](int c) {
        std::fprintf(stderr, "export failed: %d\n", c);
        failed = true;
    }, Qt::DirectConnection);
    ex.start();
    ex.wait();
    return failed ? 0 : frames.load();
}

// A command run as a process of its own: wall time, CPU of its processes, its peak memory
// (as the command reports it, "maxrss=NkB") and the frames of the file it wrote.
Result runCommand(const QString& command, const QString& out, long* peakKiB)
{
    QFile::remove(out);
    Result r;
    const zrbench::CommandRun run = zrbench::runCommand(command);
    if (!run.ok) {
        std::fprintf(stderr, "failed: %s\n%s\n", command.toLocal8Bit().constData(), run.err.constData());
        r.seconds = -1;
        return r;
    }
    r.seconds = run.seconds;
    r.cpu = run.cpu;
    *peakKiB = std::max(*peakKiB, run.peakKiB);
    r.frames = probedFrames(out);
    return r;
}

QString quoted(const QString& s)
{
    return QLatin1Char('\'') + QString(s).replace(QStringLiteral("'"), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

int probedFrames(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-count_frames"),
                                        QStringLiteral("-select_streams"), QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                                        QStringLiteral("stream=nb_read_frames"), QStringLiteral("-of"),
                                        QStringLiteral("default=nw=1:nk=1"), path});
    p.waitForFinished(-1);
    return p.readAllStandardOutput().trimmed().toInt();
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the band's text needs fonts
    DebugLevel::instance()->set_level(0);
    av_log_set_level(AV_LOG_ERROR);

    // The child's side: "--export-one <video> <out> <codec> <0|1>", one export, then its peak
    // memory in ffmpeg's "-benchmark" words.
    const QStringList args = app.arguments();
    if (args.size() == 6 && args.at(1) == QLatin1String("--export-one")) {
        const int frames = exportHere(args.at(2), args.at(3), args.at(4), args.at(5) == QLatin1String("1"));
        std::fprintf(stderr, "frames=%d\nbench: maxrss=%ldkB\n", frames, zrbench::peakKiB(RUSAGE_SELF));
        return frames > 0 ? 0 : 1;
    }

    const QString dir = zrbench::tempDir(QStringLiteral("export"));
    QProcess gen;
    gen.start(zrbench::toolPath(QStringLiteral("zr-make-export")),
              {QStringLiteral("--out"), dir, QStringLiteral("--json"), QStringLiteral("--jobs"), QStringLiteral("3"),
               QStringLiteral("--size"), QStringLiteral("1920x1080"), QStringLiteral("--noise"), QStringLiteral("8"),
               QStringLiteral("--seed"), QStringLiteral("5")});
    if (!gen.waitForFinished(-1) || gen.exitCode() != 0) {
        std::fprintf(stderr, "zr-make-export failed: %s\n", gen.readAllStandardError().constData());
        return 1;
    }
    const QJsonObject rec = QJsonDocument::fromJson(gen.readAllStandardOutput()).object()
                                .value(QStringLiteral("cameras")).toArray().first().toObject()
                                .value(QStringLiteral("recordings")).toArray().first().toObject();
    const QString video = rec.value(QStringLiteral("video")).toString();
    const int recorded = rec.value(QStringLiteral("frames")).toInt();
    zrbench::reportValue(QStringLiteral("export: recording bit rate (camera-like, --noise 8)"),
                         QFileInfo(video).size() * 8.0 / 60.0 / 1e6, QStringLiteral("Mbit/s"));
    std::printf("load average %s\n", zrbench::loadAverage().toLatin1().constData());

    struct Format
    {
        QString label, codec, ext, ffmpegArgs;
    };
    const QList<Format> formats = {
        {QStringLiteral("H.264 MP4 crf 10"), QStringLiteral("libx264"), QStringLiteral("mp4"),
         QStringLiteral("-c:v libx264 -crf 10 -g 25 -pix_fmt yuv420p")},
        {QStringLiteral("MJPEG AVI"), QStringLiteral("mjpeg"), QStringLiteral("avi"),
         QStringLiteral("-c:v mjpeg -qmin 2 -qmax 31 -qdiff 1 -g 25 -pix_fmt yuvj420p")},
    };
    // ZR_BENCH_EXPORT_FORMATS ("libx264", "mjpeg" or both, by encoder name) narrows the run;
    // ZR_BENCH_EXPORT_ROUNDS sets the rounds (3 unless told).
    const QStringList only = qEnvironmentVariable("ZR_BENCH_EXPORT_FORMATS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ZR_BENCH_EXPORT_ROUNDS") > 0
                                       ? qEnvironmentVariableIntValue("ZR_BENCH_EXPORT_ROUNDS")
                                       : 3);
    const QString self = QCoreApplication::applicationFilePath();
    for (const Format& f : formats) {
        if (!only.isEmpty() && !only.contains(f.codec))
            continue;
        const QString ours = dir + QStringLiteral("/ours.") + f.ext;
        const QString theirs = dir + QStringLiteral("/ffmpeg.") + f.ext;
        const QString command =
            QStringLiteral("ffmpeg -nostdin -hide_banner -nostats -loglevel info -benchmark -threads 1 -f h264 -framerate 25 -i '%1' %2 -threads 0 "
                           "-sws_flags spline -y '%3'")
                .arg(video, f.ffmpegArgs, theirs);
        // Like with like: ffmpeg drawing a black band with its time text over the top rows, as
        // the export does with its default ("normal") text size.
        const QString bandFilter =
            QStringLiteral("-vf \"drawbox=x=0:y=0:w=iw:h=36:color=black:t=fill,"
                           "drawtext=text='%{pts\\:hms}':x=2:y=6:fontsize=21:fontcolor=white\" ");
        const QString bandCommand = QString(command).replace(QStringLiteral(" -threads 0 "),
                                                             QStringLiteral(" ") + bandFilter + QStringLiteral("-threads 0 "));
        for (const bool band : {false, true}) {
            const QString what = QStringLiteral("export %1%2").arg(f.label, band ? QStringLiteral(" with the band") : QString());
            const QString ourCommand = QStringLiteral("%1 --export-one %2 %3 %4 %5")
                                           .arg(quoted(self), quoted(video), quoted(ours), f.codec,
                                                band ? QStringLiteral("1") : QStringLiteral("0"));
            // Ours and ffmpeg's in alternate rounds, the best of each.
            Result best, base;
            long ourPeak = 0, theirPeak = 0;
            for (int round = 0; round < rounds; ++round) {
                const Result a = runCommand(ourCommand, ours, &ourPeak);
                const Result b = runCommand(band ? bandCommand : command, theirs, &theirPeak);
                if (a.seconds < 0 || b.seconds < 0)
                    return 1;
                std::printf("  %s, round %d: ours %.2f fps, ffmpeg %.2f fps (load %s)\n", what.toLocal8Bit().constData(),
                            round + 1, a.frames / a.seconds, b.frames / b.seconds,
                            zrbench::loadAverage().toLatin1().constData());
                if (a.seconds < best.seconds)
                    best = a;
                if (b.seconds < base.seconds)
                    base = b;
            }
            zrbench::reportValue(QStringLiteral("%1: frames written, ours (of %2)").arg(what).arg(recorded), best.frames,
                                 QStringLiteral("frames"));
            zrbench::reportValue(QStringLiteral("%1: frames written, ffmpeg").arg(what), base.frames, QStringLiteral("frames"));
            zrbench::report(QStringLiteral("%1: frames per second").arg(what), best.frames / best.seconds,
                            base.frames / base.seconds, QStringLiteral("fps"));
            zrbench::report(QStringLiteral("%1: CPU ms per frame").arg(what), best.cpu * 1000 / std::max(1, best.frames),
                            base.cpu * 1000 / std::max(1, base.frames), QStringLiteral("ms"));
            zrbench::report(QStringLiteral("%1: peak memory of one export (largest run)").arg(what), ourPeak / 1024.0,
                            theirPeak / 1024.0, QStringLiteral("MiB"));
        }
        std::printf("load average %s\n", zrbench::loadAverage().toLatin1().constData());
    }
    QDir(dir).removeRecursively();
    return 0;
}
