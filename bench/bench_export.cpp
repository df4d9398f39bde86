//! libs: zr_export
// Export of generated camera-like minutes through the export thread, beside the ffmpeg command
// line that decodes the same data file and encodes it with the same encoder, settings and thread
// count (automatic), in alternate rounds of the same run, best of three:
// - 1080p25 H.264 with sensor noise, to H.264 MP4 (crf 10) and MJPEG AVI, with and without the
//   date-and-time band (compared with ffmpeg drawing a band of the same height with its time
//   text: drawbox + drawtext), each beside ffmpeg with a one-thread decoder and beside ffmpeg with
//   its default decoder threads;
// - 4K25 H.265 as a camera writes it (x265 veryfast, 12 Mbit/s, sensor noise, no wavefronts), to
//   H.264 MP4 (crf 10), beside ffmpeg with its default decoder threads.
// Each export, ours and ffmpeg's, is a process of its own started the same way, so that time,
// CPU and peak memory are those of one whole export each; the load average is printed.
//
// ZR_BENCH_EXPORT_CASES picks the cases ("1080p", "4k-h265"; both by default; "4k-h265-wpp" and
// "4k-h264" add 4K H.265 in wavefronts and 4K H.264), ZR_BENCH_EXPORT_FORMATS the 1080p formats
// ("libx264", "mjpeg" or both, by encoder name), ZR_BENCH_EXPORT_ROUNDS the rounds (3 unless
// told), ZR_BENCH_EXPORT_DATA a folder where the recordings are written once and kept for the next
// runs (4K H.265 takes minutes to write), ZR_BENCH_EXPORT_CORES=N has our export's decoding believe
// the machine has N cores (each export inherits it), as a large machine would run it.
#include "app/DebugLevel.h"
#include "bench/support/BenchSupport.h"
#include "export/ff_export.h"
#include "media/DecodingCores.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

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

// A generated one-minute recording from 08:00:00, kept in `kept` (when given) for the next runs.
struct Recording
{
    QString video;
    int frames = 0;
    bool ok = false;
};

Recording recording(const QString& dir, const QString& kept, const QString& name, const QStringList& args)
{
    Recording r;
    const QString out = (kept.isEmpty() ? dir : kept) + QLatin1Char('/') + name;
    QFile summary(out + QStringLiteral("/summary.json"));
    QByteArray json;
    if (!kept.isEmpty() && summary.open(QIODevice::ReadOnly))
        json = summary.readAll();
    summary.close();
    if (json.isEmpty()) {
        QDir(out).removeRecursively();
        QDir().mkpath(out);
        QProcess gen;
        gen.start(zrbench::toolPath(QStringLiteral("zr-make-export")),
                  QStringList{QStringLiteral("--out"), out, QStringLiteral("--json"), QStringLiteral("--seed"),
                              QStringLiteral("5")}
                      + args);
        if (!gen.waitForFinished(-1) || gen.exitCode() != 0) {
            std::fprintf(stderr, "zr-make-export failed: %s\n", gen.readAllStandardError().constData());
            return r;
        }
        json = gen.readAllStandardOutput();
        if (summary.open(QIODevice::WriteOnly))
            summary.write(json);
    }
    const QJsonObject rec = QJsonDocument::fromJson(json).object()
                                .value(QStringLiteral("cameras")).toArray().first().toObject()
                                .value(QStringLiteral("recordings")).toArray().first().toObject();
    r.video = rec.value(QStringLiteral("video")).toString();
    r.frames = rec.value(QStringLiteral("frames")).toInt();
    r.ok = QFileInfo(r.video).isFile();
    return r;
}

struct Format
{
    QString label, codec, ext, ffmpegArgs;
};

// One case: our export beside each baseline command (ffmpeg's), in alternate rounds, the best
// of each; false when a run failed.
bool compare(const QString& what, const QString& ourCommand, const QString& ours,
             const QList<std::pair<QString, QString>>& baselines, const QString& theirs, int recorded, int rounds)
{
    Result best;
    long ourPeak = 0;
    QList<Result> base(baselines.size());
    QList<long> theirPeak(baselines.size(), 0);
    for (int round = 0; round < rounds; ++round) {
        const Result a = runCommand(ourCommand, ours, &ourPeak);
        if (a.seconds < 0)
            return false;
        std::printf("  %s, round %d: ours %.2f fps, %.1f s, CPU %.1f s", what.toLocal8Bit().constData(), round + 1,
                    a.frames / a.seconds, a.seconds, a.cpu);
        if (a.seconds < best.seconds)
            best = a;
        for (int i = 0; i < baselines.size(); ++i) {
            const Result b = runCommand(baselines[i].second, theirs, &theirPeak[i]);
            if (b.seconds < 0)
                return false;
            std::printf("; ffmpeg (%s) %.2f fps, %.1f s, CPU %.1f s", baselines[i].first.toLocal8Bit().constData(),
                        b.frames / b.seconds, b.seconds, b.cpu);
            if (b.seconds < base[i].seconds)
                base[i] = b;
        }
        std::printf(" (load %s)\n", zrbench::loadAverage().toLatin1().constData());
    }
    zrbench::reportValue(QStringLiteral("%1: frames written, ours (of %2)").arg(what).arg(recorded), best.frames,
                         QStringLiteral("frames"));
    for (int i = 0; i < baselines.size(); ++i) {
        const QString vs = QStringLiteral("%1 vs ffmpeg (%2)").arg(what, baselines[i].first);
        zrbench::reportValue(QStringLiteral("%1: frames written, ffmpeg").arg(vs), base[i].frames, QStringLiteral("frames"));
        zrbench::report(QStringLiteral("%1: seconds").arg(vs), best.seconds, base[i].seconds, QStringLiteral("s"));
        zrbench::report(QStringLiteral("%1: frames per second").arg(vs), best.frames / best.seconds,
                        base[i].frames / base[i].seconds, QStringLiteral("fps"));
        zrbench::report(QStringLiteral("%1: CPU ms per frame").arg(vs), best.cpu * 1000 / std::max(1, best.frames),
                        base[i].cpu * 1000 / std::max(1, base[i].frames), QStringLiteral("ms"));
        zrbench::report(QStringLiteral("%1: peak memory of one export (largest run)").arg(vs), ourPeak / 1024.0,
                        theirPeak[i] / 1024.0, QStringLiteral("MiB"));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // the band's text needs fonts
    DebugLevel::instance()->set_level(0);
    av_log_set_level(AV_LOG_ERROR);
    if (const int cores = qEnvironmentVariableIntValue("ZR_BENCH_EXPORT_CORES"); cores > 0)
        DecodingCores::pretend(cores);

    // The child's side: "--export-one <video> <out> <codec> <0|1>", one export, then its peak
    // memory in ffmpeg's "-benchmark" words.
    const QStringList args = app.arguments();
    if (args.size() == 6 && args.at(1) == QLatin1String("--export-one")) {
        const int frames = exportHere(args.at(2), args.at(3), args.at(4), args.at(5) == QLatin1String("1"));
        std::fprintf(stderr, "frames=%d\nbench: maxrss=%ldkB\n", frames, zrbench::peakKiB(RUSAGE_SELF));
        return frames > 0 ? 0 : 1;
    }

    const QString dir = zrbench::tempDir(QStringLiteral("export"));
    const QString kept = qEnvironmentVariable("ZR_BENCH_EXPORT_DATA");
    QStringList cases = qEnvironmentVariable("ZR_BENCH_EXPORT_CASES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (cases.isEmpty())
        cases = QStringList{QStringLiteral("1080p"), QStringLiteral("4k-h265")};
    // ZR_BENCH_EXPORT_FORMATS ("libx264", "mjpeg" or both, by encoder name) narrows the 1080p
    // run; ZR_BENCH_EXPORT_ROUNDS sets the rounds (3 unless told).
    const QStringList only = qEnvironmentVariable("ZR_BENCH_EXPORT_FORMATS").split(QLatin1Char(','), Qt::SkipEmptyParts);
    const int rounds = std::max(1, qEnvironmentVariableIntValue("ZR_BENCH_EXPORT_ROUNDS") > 0
                                       ? qEnvironmentVariableIntValue("ZR_BENCH_EXPORT_ROUNDS")
                                       : 3);
    const QString self = QCoreApplication::applicationFilePath();
    std::printf("load average %s, %d processors for this process\n", zrbench::loadAverage().toLatin1().constData(),
                QThread::idealThreadCount());

    const Format h264 = {QStringLiteral("H.264 MP4 crf 10"), QStringLiteral("libx264"), QStringLiteral("mp4"),
                         QStringLiteral("-c:v libx264 -crf 10 -g 25 -pix_fmt yuv420p")};
    const Format mjpeg = {QStringLiteral("MJPEG AVI"), QStringLiteral("mjpeg"), QStringLiteral("avi"),
                          QStringLiteral("-c:v mjpeg -qmin 2 -qmax 31 -qdiff 1 -g 25 -pix_fmt yuvj420p")};
    // The ffmpeg command for a data file: its decoder with one thread (as ours was) or with its
    // default threads, the format's encoder with its threads (automatic).
    const auto ffmpeg = [](const QString& raw, const QString& video, const QString& formatArgs, const QString& theirs,
                           bool oneThreadDecoder, bool band) {
        // Like with like: ffmpeg drawing a black band with its time text over the top rows, as
        // the export does with its default ("normal") text size.
        const QString bandFilter =
            band ? QStringLiteral("-vf \"drawbox=x=0:y=0:w=iw:h=36:color=black:t=fill,"
                                  "drawtext=text='%{pts\\:hms}':x=2:y=6:fontsize=21:fontcolor=white\" ")
                 : QString();
        return QStringLiteral("ffmpeg -nostdin -hide_banner -nostats -loglevel info -benchmark %1-f %2 -framerate 25 -i '%3' "
                              "%4 %5-threads 0 -sws_flags spline -y '%6'")
            .arg(oneThreadDecoder ? QStringLiteral("-threads 1 ") : QString(), raw, video, formatArgs, bandFilter, theirs);
    };
    const auto ourExport = [&](const QString& video, const QString& ours, const QString& codec, bool band) {
        return QStringLiteral("%1 --export-one %2 %3 %4 %5")
            .arg(quoted(self), quoted(video), quoted(ours), codec, band ? QStringLiteral("1") : QStringLiteral("0"));
    };

    if (cases.contains(QStringLiteral("1080p"))) {
        const Recording rec = recording(dir, kept, QStringLiteral("1080p-h264"),
                                        {QStringLiteral("--jobs"), QStringLiteral("3"), QStringLiteral("--size"),
                                         QStringLiteral("1920x1080"), QStringLiteral("--noise"), QStringLiteral("8")});
        if (!rec.ok)
            return 1;
        zrbench::reportValue(QStringLiteral("export: recording bit rate (camera-like, --noise 8)"),
                             QFileInfo(rec.video).size() * 8.0 / 60.0 / 1e6, QStringLiteral("Mbit/s"));
        for (const Format& f : {h264, mjpeg}) {
            if (!only.isEmpty() && !only.contains(f.codec))
                continue;
            const QString ours = dir + QStringLiteral("/ours.") + f.ext;
            const QString theirs = dir + QStringLiteral("/ffmpeg.") + f.ext;
            for (const bool band : {false, true}) {
                const QString what = QStringLiteral("export %1%2").arg(f.label, band ? QStringLiteral(" with the band") : QString());
                const QList<std::pair<QString, QString>> baselines = {
                    {QStringLiteral("one-thread decoder"), ffmpeg(QStringLiteral("h264"), rec.video, f.ffmpegArgs, theirs, true, band)},
                    {QStringLiteral("default decoder threads"),
                     ffmpeg(QStringLiteral("h264"), rec.video, f.ffmpegArgs, theirs, false, band)}};
                if (!compare(what, ourExport(rec.video, ours, f.codec, band), ours, baselines, theirs, rec.frames, rounds))
                    return 1;
            }
            std::printf("load average %s\n", zrbench::loadAverage().toLatin1().constData());
        }
    }

    // 4K: a camera's H.265 (and, when asked, H.265 in wavefronts and H.264) to H.264.
    struct Big
    {
        QString name, codec, raw, label;
        bool wpp;
    };
    const QList<Big> bigs = {{QStringLiteral("4k-h265"), QStringLiteral("h265"), QStringLiteral("hevc"), QStringLiteral("4K H.265"), false},
                             {QStringLiteral("4k-h265-wpp"), QStringLiteral("h265"), QStringLiteral("hevc"),
                              QStringLiteral("4K H.265 in wavefronts"), true},
                             {QStringLiteral("4k-h264"), QStringLiteral("h264"), QStringLiteral("h264"), QStringLiteral("4K H.264"), false}};
    for (const Big& b : bigs) {
        if (!cases.contains(b.name))
            continue;
        QStringList genArgs{QStringLiteral("--size"), QStringLiteral("3840x2160"), QStringLiteral("--codec"), b.codec,
                            QStringLiteral("--preset"), QStringLiteral("veryfast"), QStringLiteral("--bitrate"),
                            QStringLiteral("12000"), QStringLiteral("--noise"), QStringLiteral("6")};
        if (b.wpp)
            genArgs << QStringLiteral("--wpp");
        const Recording rec = recording(dir, kept, b.name, genArgs);
        if (!rec.ok)
            return 1;
        zrbench::reportValue(QStringLiteral("export %1: recording bit rate (camera-like, --noise 6)").arg(b.label),
                             QFileInfo(rec.video).size() * 8.0 / 60.0 / 1e6, QStringLiteral("Mbit/s"));
        const QString ours = dir + QStringLiteral("/ours-4k.mp4");
        const QString theirs = dir + QStringLiteral("/ffmpeg-4k.mp4");
        const QString what = QStringLiteral("export %1 to %2").arg(b.label, h264.label);
        if (!compare(what, ourExport(rec.video, ours, h264.codec, false), ours,
                     {{QStringLiteral("default decoder threads"), ffmpeg(b.raw, rec.video, h264.ffmpegArgs, theirs, false, false)}},
                     theirs, rec.frames, rounds))
            return 1;
        std::printf("load average %s\n", zrbench::loadAverage().toLatin1().constData());
    }
    QDir(dir).removeRecursively();
    return 0;
}
