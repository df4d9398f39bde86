//! libs: zr_media
// Headless playback of three consecutive camera-like recordings (x264 veryfast, a fixed 1-second
// key-frame interval without scene-cut key frames, 25 fps, a fixed bit rate over a one-second
// buffer, sensor noise so that P frames carry data) at every rate, in a real event loop, each
// run crossing a file boundary. What the eye sees is counted: the distinct frame times handed to
// the display per second beside what play aims at (the stream's own rate at +-1, 2 x |rate| key
// frames per second at +-2..8), the pictures handed over again (repeats), recording-seconds per
// second, process CPU per distinct picture, the GUI thread's whole tick (the reader's tick and
// the copy of its picture into the display image, median, 99th percentile, max), the delay to the
// first picture and the pace after it, and the peak resident memory; at +1 also the start: when
// play's clock started after the seek and play (its first picture shown and its pre-roll over),
// the pictures late after that, the distinct pictures of the first 3 s and the pictures the
// reader's ticks decoded themselves instead of the worker. Each run is a process of its
// own, measured as mpv's are (wall, CPU, peak resident memory of the whole process), so that
// neither side carries the memory or the warm caches of an earlier run. Each rate runs three
// times (ZR_BENCH_PLAYBACK_RUNS), each line with the load average; at +-1 each run is paired with
// two mpv runs over the same packets from the same point, both converting to BGRA as the player
// does: one at one decode thread ("mpv(1 thread)") and one at mpv's default threads
// ("mpv(default)", what a user gets); for each, its pictures per second, CPU per picture, delay to
// the first picture and peak memory, and ours against it. Rate -1 also runs with every picture
// decoded from its key frame (the group cache off). Beside the paced runs at +1, the unpaced
// forward throughput: the reader's decode-ahead path at rate 1 with its play timer paused and each
// tick called as soon as the last picture is delivered (conversion to BGRA and the copy to the
// display stand-in included, across the file crossing), against mpv --untimed at its default
// threads over the same pictures: pictures per second and CPU per picture after the first, first
// picture, peak memory. Then the time a file crossing takes with the prefetch ready and with the
// synchronous fallback.
//
// ZR_BENCH_PLAYBACK_SIZES picks the sizes (default "1920x1080,3840x2160"), ZR_BENCH_PLAYBACK_RATES
// the rates (default every one, then the unpaced runs, -1 from key frames and the crossing; naming
// rates leaves those out), ZR_BENCH_PLAYBACK_UNPACED=1 runs the unpaced runs alone (or beside the
// rates named), =0 never, ZR_BENCH_PLAYBACK_SECONDS the length of a run at +-1 (default 8; an
// unpaced run counts that many seconds of pictures),
// ZR_BENCH_PLAYBACK_CODEC the codec (h264 by default, or h265; ZR_BENCH_PLAYBACK_WPP=1 codes H.265
// in wavefronts, as most cameras do), ZR_BENCH_PLAYBACK_FPS the frame rate (default 25; the key-frame
// interval stays one second), ZR_BENCH_PLAYBACK_FILE_SECONDS the length of each recording
// (default 30; x265 writes 4K slowly), ZR_BENCH_PLAYBACK_MPV=0 leaves mpv's runs out (when
// another build's runs beside the same mpv runs are alternated with these), ZR_BENCH_PLAYBACK_DATA a folder where the streams are
// written once and kept for the next runs (one folder for each codec and coding),
// ZR_BENCH_PLAYBACK_CORES=N has the player's decoding believe the machine has N cores (its runs
// inherit it), as a large machine would run it.
#include "app/DebugLevel.h"
#include "bench/support/BenchSupport.h"
#include "media/BackwardPace.h"
#include "media/DecodingCores.h"
#include "media/ZRSeekTable.h"
#include "media/ZRStreamReadAndControl.h"
#include "platform/ProcessFigures.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QEvent>
#include <QEventLoop>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTimer>


#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <tuple>
#include <vector>

namespace {

// Times the GUI thread's whole tick: every timer event of the watched reader's play timer and
// every queued call to the reader (the tick that follows a file crossing), each with the
// deliveries to the display stand-in that follow it (the copy into the display image).
class BenchApp : public QCoreApplication
{
public:
    using QCoreApplication::QCoreApplication;
    QObject* watched = nullptr;
    QObject* display = nullptr;
    std::vector<double> tick_ms;

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!watched)
            return QCoreApplication::notify(receiver, event);
        const bool tick = (event->type() == QEvent::Timer && receiver->parent() == watched && qobject_cast<QTimer*>(receiver))
            || (event->type() == QEvent::MetaCall && receiver == watched);
        const bool delivery = event->type() == QEvent::MetaCall && receiver == display;
        if (!tick && !delivery)
            return QCoreApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        const bool r = QCoreApplication::notify(receiver, event);
        const double ms = t.nsecsElapsed() / 1e6;
        if (tick || tick_ms.empty())
            tick_ms.push_back(ms);
        else
            tick_ms.back() += ms;
        return r;
    }
};

class Reader : public ZRStreamReadAndControl
{
public:
    using ZRStreamReadAndControl::reset_forward_prefetch;
    using ZRStreamReadAndControl::switch_to_next_file;
    bool next_prefetched() const { return next_prefetch.isFinished(); }
    void without_group_cache() { source.set_group_cache_enabled(false); }
};

struct Stream
{
    QString size;
    QList<QFileInfo> files;
    QStringList seeks;
    QString day; // yyyyMMdd
    double fps = 25;
    int gop = 25;
    int file_seconds = 30;
    QString mkv; // the same bitstream in a container mpv can seek backward in
};

int file_seconds()
{
    const int s = qEnvironmentVariableIntValue("ZR_BENCH_PLAYBACK_FILE_SECONDS");
    return s >= 10 && s <= 60 ? s : 30;
}

QString codec()
{
    return qEnvironmentVariable("ZR_BENCH_PLAYBACK_CODEC") == QLatin1String("h265") ? QStringLiteral("h265")
                                                                                   : QStringLiteral("h264");
}

// Frames per second of the streams written, with a key frame each second.
int frame_rate()
{
    const int f = qEnvironmentVariableIntValue("ZR_BENCH_PLAYBACK_FPS");
    return f >= 1 && f <= 120 ? f : 25;
}

bool wavefronts()
{
    return codec() == QLatin1String("h265") && qEnvironmentVariableIntValue("ZR_BENCH_PLAYBACK_WPP") == 1;
}

QJsonObject to_json(const Stream& s)
{
    QJsonArray files, seeks;
    for (const QFileInfo& f : s.files)
        files.append(f.absoluteFilePath());
    for (const QString& f : s.seeks)
        seeks.append(f);
    return QJsonObject{{QStringLiteral("size"), s.size}, {QStringLiteral("files"), files}, {QStringLiteral("seeks"), seeks},
                       {QStringLiteral("day"), s.day}, {QStringLiteral("fps"), s.fps}, {QStringLiteral("gop"), s.gop},
                       {QStringLiteral("fileSeconds"), s.file_seconds}, {QStringLiteral("mkv"), s.mkv}};
}

Stream from_json(const QJsonObject& j)
{
    Stream s;
    s.size = j.value(QStringLiteral("size")).toString();
    for (const QJsonValue& v : j.value(QStringLiteral("files")).toArray())
        s.files << QFileInfo(v.toString());
    for (const QJsonValue& v : j.value(QStringLiteral("seeks")).toArray())
        s.seeks << v.toString();
    s.day = j.value(QStringLiteral("day")).toString();
    s.fps = j.value(QStringLiteral("fps")).toDouble();
    s.gop = j.value(QStringLiteral("gop")).toInt();
    s.file_seconds = j.value(QStringLiteral("fileSeconds")).toInt();
    s.mkv = j.value(QStringLiteral("mkv")).toString();
    return s;
}

bool generate(const QString& out, const QString& size, int kbps, Stream* s)
{
    QProcess gen;
    QStringList args{QStringLiteral("--out"), out, QStringLiteral("--json"), QStringLiteral("--jobs"), QStringLiteral("3"),
                     QStringLiteral("--size"), size, QStringLiteral("--minutes"), QStringLiteral("3"),
                     QStringLiteral("--file-seconds"), QString::number(file_seconds()), QStringLiteral("--preset"),
                     QStringLiteral("veryfast"), QStringLiteral("--bitrate"), QString::number(kbps), QStringLiteral("--noise"),
                     QStringLiteral("6"), QStringLiteral("--seed"), QStringLiteral("9"), QStringLiteral("--codec"), codec()};
    if (wavefronts())
        args << QStringLiteral("--wpp");
    args << QStringLiteral("--fps") << QString::number(frame_rate()) << QStringLiteral("--gop") << QString::number(frame_rate());
    gen.start(zrbench::toolPath(QStringLiteral("zr-make-export")), args);
    if (!gen.waitForFinished(-1) || gen.exitStatus() != QProcess::NormalExit || gen.exitCode() != 0) {
        std::fprintf(stderr, "zr-make-export failed: %s\n", gen.readAllStandardError().constData());
        return false;
    }
    const QJsonObject j = QJsonDocument::fromJson(gen.readAllStandardOutput()).object();
    s->size = size;
    s->fps = j.value(QStringLiteral("fps")).toDouble();
    s->gop = j.value(QStringLiteral("gop")).toInt();
    s->file_seconds = file_seconds();
    const QJsonArray recs =
        j.value(QStringLiteral("cameras")).toArray().first().toObject().value(QStringLiteral("recordings")).toArray();
    QStringList videos;
    for (const QJsonValue& v : recs) {
        s->files << QFileInfo(v.toObject().value(QStringLiteral("video")).toString());
        s->seeks << v.toObject().value(QStringLiteral("seek")).toString();
        videos << v.toObject().value(QStringLiteral("video")).toString();
    }
    s->day = QDate::fromString(recs.first().toObject().value(QStringLiteral("day")).toString(), QStringLiteral("yyyy-MM-dd"))
                 .toString(QStringLiteral("yyyyMMdd"));
    if (recs.size() != 3)
        return false;
    // The recordings' packets copied unchanged into Matroska with their frame rate.
    s->mkv = out + QStringLiteral("/stream.mkv");
    const QString concat = QStringLiteral("concat:") + videos.join(QLatin1Char('|'));
    const QString raw = codec() == QLatin1String("h265") ? QStringLiteral("hevc") : QStringLiteral("h264");
    if (zrbench::shellSeconds(QStringLiteral("ffmpeg -v error -y -f %1 -framerate %2 -i '%3' -c copy '%4'")
                                  .arg(raw)
                                  .arg(s->fps)
                                  .arg(concat, s->mkv),
                              1)
        < 0) {
        std::fprintf(stderr, "ffmpeg could not remux the stream for mpv\n");
        s->mkv.clear();
    }
    return true;
}

double percentile(std::vector<double> v, double p)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

double process_cpu_ms()
{
    qint64 k = 0, u = 0;
    zrplatform::process_times(&k, &u);
    return (k + u) / 1e4;
}

struct Run
{
    double rate = 0;
    double seconds = 0;
    int shown = 0;    // pictures handed to the display
    int distinct = 0; // of them, frame times not handed over before in this run
    double rec_seconds = 0; // recording time walked over
    double first_position_s = 0;
    double last_position_s = 0;
    double cpu_ms = 0;
    double median = 0;
    double p99 = 0;
    double max = 0;
    qint64 peak_rss = 0; // the whole process's, from the parent
    int crossings = 0;
    double first_shown_ms = -1; // from the rate change to the first picture handed to the display
    double cpu_at_first_ms = 0; // the process's CPU from the rate change to the first picture
    int late = 0;               // unpaced: pictures a tick found not decoded yet (waited for)
    double clock_ms = -1;       // +1: when play's clock started after the start (the pre-roll over)
    int late_after_clock = 0;   // +1: pictures a tick found not decoded in time after that
    int first_3s = 0;           // distinct pictures handed to the display in the first 3 s
    int tick_decodes = 0;       // pictures the reader's ticks decoded themselves, on its thread
    bool stalled = false;       // unpaced: no new picture for a long while, or play ended early
    QString load;               // load average at the run's end
};

QJsonObject to_json(const Run& r)
{
    return QJsonObject{{QStringLiteral("rate"), r.rate}, {QStringLiteral("seconds"), r.seconds},
                       {QStringLiteral("shown"), r.shown}, {QStringLiteral("distinct"), r.distinct},
                       {QStringLiteral("recSeconds"), r.rec_seconds}, {QStringLiteral("firstPosition"), r.first_position_s},
                       {QStringLiteral("lastPosition"), r.last_position_s}, {QStringLiteral("cpu"), r.cpu_ms},
                       {QStringLiteral("median"), r.median}, {QStringLiteral("p99"), r.p99}, {QStringLiteral("max"), r.max},
                       {QStringLiteral("crossings"), r.crossings}, {QStringLiteral("first"), r.first_shown_ms},
                       {QStringLiteral("cpuAtFirst"), r.cpu_at_first_ms}, {QStringLiteral("late"), r.late},
                       {QStringLiteral("stalled"), r.stalled}, {QStringLiteral("load"), r.load},
                       {QStringLiteral("clock"), r.clock_ms}, {QStringLiteral("lateAfterClock"), r.late_after_clock},
                       {QStringLiteral("first3s"), r.first_3s}, {QStringLiteral("tickDecodes"), r.tick_decodes}};
}

Run run_from_json(const QJsonObject& j)
{
    Run r;
    r.rate = j.value(QStringLiteral("rate")).toDouble();
    r.seconds = j.value(QStringLiteral("seconds")).toDouble();
    r.shown = j.value(QStringLiteral("shown")).toInt();
    r.distinct = j.value(QStringLiteral("distinct")).toInt();
    r.rec_seconds = j.value(QStringLiteral("recSeconds")).toDouble();
    r.first_position_s = j.value(QStringLiteral("firstPosition")).toDouble();
    r.last_position_s = j.value(QStringLiteral("lastPosition")).toDouble();
    r.cpu_ms = j.value(QStringLiteral("cpu")).toDouble();
    r.median = j.value(QStringLiteral("median")).toDouble();
    r.p99 = j.value(QStringLiteral("p99")).toDouble();
    r.max = j.value(QStringLiteral("max")).toDouble();
    r.crossings = j.value(QStringLiteral("crossings")).toInt();
    r.first_shown_ms = j.value(QStringLiteral("first")).toDouble();
    r.cpu_at_first_ms = j.value(QStringLiteral("cpuAtFirst")).toDouble();
    r.late = j.value(QStringLiteral("late")).toInt();
    r.stalled = j.value(QStringLiteral("stalled")).toBool();
    r.load = j.value(QStringLiteral("load")).toString();
    r.clock_ms = j.value(QStringLiteral("clock")).toDouble(-1);
    r.late_after_clock = j.value(QStringLiteral("lateAfterClock")).toInt();
    r.first_3s = j.value(QStringLiteral("first3s")).toInt();
    r.tick_decodes = j.value(QStringLiteral("tickDecodes")).toInt();
    return r;
}

// What play aims at for this stream: pictures per second and recording-seconds per second. At
// +-1 that is every picture, in real time.
double aimed_pictures(const Stream& s, double rate)
{
    if (std::abs(rate) >= 2)
        return 2 * std::abs(rate);
    return s.fps;
}

double aimed_advance(const Stream& s, double rate)
{
    if (std::abs(rate) >= 2)
        return 2 * std::abs(rate) * s.gop / s.fps;
    return 1.0;
}

// Where a run starts, in seconds into its recording: so that play crosses a file boundary about
// half-way through the run. Forward runs start in the first recording, backward ones in the third.
int lead_seconds(const Stream& s, double rate, double seconds)
{
    const double advance = aimed_advance(s, rate) * seconds;
    return std::clamp(int(advance / 2), 1, s.file_seconds - 1);
}

// The point of the whole stream (the three recordings end to end) whose picture play shows
// first: forward, the key frame at the start point; backward at -1, the picture a few frames
// before it, as the first tick goes back that far.
double first_picture_at(const Stream& s, double rate, double seconds)
{
    const int lead = lead_seconds(s, rate, seconds);
    if (rate > 0)
        return s.file_seconds - lead;
    const double back = std::abs(rate) < 2 ? BackwardPace::kRestartFrames / s.fps : 0.0;
    return 2 * s.file_seconds + lead - back;
}

// What a run shows: a display stand-in that copies each picture into the image it keeps while the
// size holds, as the display widget does, through a queued call as the player connects it,
// counting the pictures and distinct frame times handed over and the recording time walked.
struct Viewer
{
    QObject stand_in;
    QImage display;
    QSet<QString> seen;
    QElapsedTimer clock; // from the rate change
    double cpu0 = 0;     // the process's CPU at the rate change
    qint64 last_ms = -1;
    QString last_file;

    void watch(BenchApp& app, Reader& r, Run& run)
    {
        QObject::connect(&r, &ZRStreamReadAndControl::set_display_frame, &stand_in,
                         [this, &run](uint8_t* px, int ls, int w, int h, QString stamp, QString, bool, int, double, bool) {
                             if (display.width() != w || display.height() != h)
                                 display = QImage(w, h, QImage::Format_ARGB32);
                             for (int y = 0; y < h && !display.isNull(); ++y)
                                 std::memcpy(display.scanLine(y), px + qsizetype(y) * ls, size_t(w) * 4);
                             if (run.shown++ == 0) {
                                 run.first_shown_ms = clock.nsecsElapsed() / 1e6;
                                 run.cpu_at_first_ms = process_cpu_ms() - cpu0;
                             }
                             if (!seen.contains(stamp)) {
                                 seen.insert(stamp);
                                 ++run.distinct;
                                 if (clock.elapsed() <= 3000)
                                     ++run.first_3s;
                             }
                         },
                         Qt::QueuedConnection);
        QObject::connect(&r, &ZRStreamReadAndControl::slidervalue, &app, [this, &r, &run](int, QString stamp) {
            qint64 ms = 0;
            if (!ZRSeekTable::parse_stamp(stamp, &ms))
                return;
            // Recording time is walked from the first position reached to the last.
            if (last_ms < 0)
                run.first_position_s = clock.nsecsElapsed() / 1e9;
            run.last_position_s = clock.nsecsElapsed() / 1e9;
            const QString file = r.get_current_file().fileName();
            if (last_ms >= 0 && file == last_file)
                run.rec_seconds += std::abs(ms - last_ms) / 1000.0;
            else if (last_ms >= 0)
                ++run.crossings; // the gap between two files is not recording time
            last_ms = ms;
            last_file = file;
        });
    }

    // Opens the stream where a run at rate for seconds starts, then forgets what the seek showed.
    void open(Reader& r, const Stream& s, double rate, double seconds, Run& run)
    {
        const bool forward = rate > 0;
        const int lead = lead_seconds(s, rate, seconds);
        const int file = forward ? 0 : 2;
        r.init_displayer_for_stream(QFileInfo(s.seeks[file]), QStringLiteral("1"), s.files);
        const QTime start(8, file, 0);
        const QTime at = forward ? start.addSecs(s.file_seconds - lead) : start.addSecs(lead);
        r.set_read_timestamp(s.day + at.toString(QStringLiteral("HHmmss")));
        QCoreApplication::processEvents();
        run.shown = 0;
        run.distinct = 0;
        run.first_3s = 0;
        seen.clear();
        run.first_shown_ms = -1;
    }

    void start()
    {
        cpu0 = process_cpu_ms();
        clock.start();
    }
};

Run play(BenchApp& app, const Stream& s, double rate, double seconds, bool group_cache = true)
{
    Run run;
    run.rate = rate;
    Reader r;
    if (!group_cache)
        r.without_group_cache();
    Viewer v;
    v.watch(app, r, run);
    v.open(r, s, rate, seconds, run);
    app.tick_ms.clear();
    app.display = &v.stand_in;
    app.watched = &r;
    v.start();
    r.change_rate(rate);
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
    run.clock_ms = double(r.clock_started_ms());
    run.late_after_clock = r.pictures_late_since_clock();
    run.tick_decodes = r.pictures_decoded_by_ticks();
    r.toggle_pause();
    // Pictures handed over before the pause are delivered, and counted, now.
    QCoreApplication::processEvents();
    app.watched = nullptr;
    app.display = nullptr;
    run.load = zrbench::loadAverage();
    run.seconds = v.clock.nsecsElapsed() / 1e9;
    run.cpu_ms = process_cpu_ms() - v.cpu0;
    run.median = percentile(app.tick_ms, 0.5);
    run.p99 = percentile(app.tick_ms, 0.99);
    run.max = app.tick_ms.empty() ? 0 : *std::max_element(app.tick_ms.begin(), app.tick_ms.end());
    return run;
}

// Forward play at rate 1 with nothing pacing it: from the same start point as the paced run, the
// play timer paused, each tick is called as soon as the last one's picture is delivered, and a
// tick that found its picture not decoded yet is followed by a short sleep while the decode-ahead
// worker makes it. What the reader can deliver, conversion and copy included, across the crossing.
Run unpaced(BenchApp& app, const Stream& s, int pictures)
{
    Run run;
    run.rate = 1;
    Reader r;
    Viewer v;
    v.watch(app, r, run);
    bool ended = false;
    QObject::connect(&r, &ZRStreamReadAndControl::play_ended, &app, [&ended]() { ended = true; });
    v.open(r, s, 1.0, pictures / s.fps, run);
    v.start();
    r.change_rate(1.0);
    r.toggle_pause();
    // A decoder that makes no picture for this long is given up, rather than holding the benchmark.
    const qint64 give_up_ns = 30'000'000'000LL;
    qint64 last_progress_ns = 0;
    int last_distinct = 0;
    bool waited = false; // for the picture to come
    while (run.distinct < pictures && !ended) {
        const int late = r.pictures_late();
        r.read_and_display_next_frame(false);
        // The picture's delivery, and the tick a file crossing queues.
        QCoreApplication::processEvents();
        const qint64 now = v.clock.nsecsElapsed();
        if (run.distinct != last_distinct) {
            last_distinct = run.distinct;
            last_progress_ns = now;
            waited = false;
        } else if (now - last_progress_ns > give_up_ns) {
            break;
        }
        if (r.pictures_late() != late) {
            if (!waited)
                ++run.late;
            waited = true;
            // The worker goes on with the pictures after this one meanwhile: the sleep costs no
            // throughput, and spares the CPU of asking again at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    run.seconds = v.clock.nsecsElapsed() / 1e9;
    run.cpu_ms = process_cpu_ms() - v.cpu0;
    run.stalled = run.distinct < pictures;
    run.load = zrbench::loadAverage();
    return run;
}

// Distinct pictures per second from the first picture on: the pace once play has started.
double distinct_after_first(const Run& run)
{
    const double after = run.seconds - run.first_shown_ms / 1000.0;
    return run.distinct > 1 && after > 0 ? (run.distinct - 1) / after : 0;
}

// The process's CPU per distinct picture from the first picture on, as mpv's is taken.
double cpu_after_first(const Run& run)
{
    return run.distinct > 1 ? (run.cpu_ms - run.cpu_at_first_ms) / (run.distinct - 1) : 0;
}

void print(const Stream& s, const Run& run, const char* how = "")
{
    const double distinct = run.distinct / run.seconds;
    const double span = run.last_position_s - run.first_position_s;
    const double adv = span > 0 ? run.rec_seconds / span : 0;
    const double aim_p = aimed_pictures(s, run.rate);
    const double aim_a = aimed_advance(s, run.rate);
    const double distinct_after = distinct_after_first(run);
    std::printf("playback %-9s rate %+2.0f%s  distinct %5.1f/s aimed %5.1f (%5.1f%%), %d repeats of %d  rec-s/s %6.3f "
                "aimed %6.3f (%5.1f%%)  CPU/distinct picture %7.2f ms  whole tick median %6.2f p99 %7.2f max %7.2f ms  "
                "first picture %6.0f ms, then %5.1f/s (%5.1f%%)  peak RSS %5lld MiB  load %s\n",
                s.size.toLocal8Bit().constData(), run.rate, how, distinct, aim_p, 100.0 * distinct / aim_p,
                run.shown - run.distinct, run.shown, adv, aim_a, 100.0 * adv / aim_a,
                run.distinct ? run.cpu_ms / run.distinct : 0.0, run.median, run.p99, run.max, run.first_shown_ms,
                distinct_after, 100.0 * distinct_after / aim_p, static_cast<long long>(run.peak_rss >> 20),
                run.load.toLocal8Bit().constData());
    // The start at +1: play's clock after the seek and what came late after it.
    if (run.rate == 1.0)
        std::printf("playback %-9s rate +1  start: clock started %5.0f ms after the seek, %d late after it, %d distinct in "
                    "the first 3 s, %d decoded by the reader's ticks\n",
                    s.size.toLocal8Bit().constData(), run.clock_ms, run.late_after_clock, run.first_3s, run.tick_decodes);
    std::fflush(stdout);
}

struct MpvRun
{
    bool ok = false;
    double pictures_per_s = 0;
    double cpu_per_picture = 0;
    double first_ms = -1;  // its first picture, beyond the start-up of a run from the stream's start
    long peak_kib = 0;     // the larger run's peak resident memory
    QString load;
};

// How mpv is run: with one decode thread or with as many as it picks by itself (what a user
// gets), in real time or as fast as it goes (--untimed).
struct MpvMode
{
    bool one_thread = false;
    bool untimed = false;
    const char* label = "";
};

const MpvMode kMpvOneThread{true, false, "mpv(1 thread)"};
const MpvMode kMpvDefault{false, false, "mpv(default)"};
const MpvMode kMpvUntimed{false, true, "mpv(untimed)"};

// One mpv run over the stream: wall and CPU seconds, peak memory; its log in log_file.
zrbench::CommandRun mpv_once(const Stream& s, const MpvMode& mode, bool backward, int frames, double start,
                             const QString& log_file)
{
    QStringList args{QStringLiteral("--no-config"), QStringLiteral("--vo=null"), QStringLiteral("--ao=null")};
    if (mode.one_thread)
        args << QStringLiteral("--vd-lavc-threads=1");
    if (mode.untimed)
        args << QStringLiteral("--untimed");
    args << QStringLiteral("--vf=format=bgra") << QStringLiteral("--really-quiet") << QStringLiteral("--frames=%1").arg(frames)
         << QStringLiteral("--start=%1").arg(start);
    if (backward)
        args << QStringLiteral("--play-dir=backward");
    args << QStringLiteral("--log-file='%1'").arg(log_file) << QStringLiteral("'%1'").arg(s.mkv);
    // mpv going backward now and then stops making progress: a run that takes far longer than
    // real time is given up (and reported as not run) rather than holding the benchmark.
    const int limit = 60 + 3 * frames / int(std::max(1.0, s.fps));
    return zrbench::runCommand(QStringLiteral("/usr/bin/time -f 'maxrss=%MkB' timeout %1 mpv ").arg(limit)
                               + args.join(QLatin1Char(' ')));
}

// The lines of an mpv log start with "[ seconds]".
double mpv_first_picture_ms(const QString& log_file)
{
    QFile f(log_file);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    double started = -1;
    while (!f.atEnd()) {
        const QByteArray line = f.readLine();
        const int close = line.indexOf(']');
        if (!line.startsWith('[') || close < 0)
            continue;
        const double at = line.mid(1, close - 1).trimmed().toDouble();
        if (started < 0 && line.contains("Starting playback"))
            started = at;
        else if (started >= 0 && line.contains("first video frame after restart shown"))
            return (at - started) * 1e3;
    }
    return -1;
}

// mpv plays pictures of the same bitstream from the picture our run shows first, converting to
// BGRA, as mode says. Two runs, of `frames` pictures and of a fifth of that, so that start-up and
// the first seek drop out of the difference; and the delay to its first picture from its own log:
// from "Starting playback" (the file open, as the reader's is) to "first video frame after restart
// shown".
MpvRun mpv(const Stream& s, const MpvMode& mode, double rate, double seconds)
{
    MpvRun m;
    if (s.mkv.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("mpv")).isEmpty()
        || qEnvironmentVariable("ZR_BENCH_PLAYBACK_MPV") == QLatin1String("0"))
        return m;
    const bool backward = rate < 0;
    const int frames = int(seconds * s.fps);
    const double start = first_picture_at(s, rate, seconds);
    double wall[2] = {0, 0}, cpu[2] = {0, 0};
    const int counts[2] = {frames / 5, frames};
    const QString log_file = QFileInfo(s.mkv).absolutePath() + QStringLiteral("/mpv.log");
    for (int run = 0; run < 2; ++run) {
        QFile::remove(log_file);
        const zrbench::CommandRun c = mpv_once(s, mode, backward, counts[run], start, log_file);
        if (!c.ok) {
            std::fprintf(stderr, "%s failed: %s\n", mode.label, c.err.constData());
            return m;
        }
        wall[run] = c.seconds;
        cpu[run] = c.cpu * 1e3;
        m.peak_kib = std::max(m.peak_kib, c.peakKiB);
    }
    m.first_ms = mpv_first_picture_ms(log_file);
    const int pictures = counts[1] - counts[0];
    m.ok = wall[1] > wall[0];
    m.pictures_per_s = m.ok ? pictures / (wall[1] - wall[0]) : 0;
    m.cpu_per_picture = (cpu[1] - cpu[0]) / pictures;
    m.load = zrbench::loadAverage();
    return m;
}

void print_mpv(const Stream& s, const MpvMode& mode, double rate, const MpvRun& m)
{
    if (!m.ok) {
        std::printf("%-13s %-9s rate %+2.0f  not run\n", mode.label, s.size.toLocal8Bit().constData(), rate);
        return;
    }
    if (mode.untimed)
        std::printf("%-13s %-9s rate %+2.0f  unpaced %6.1f/s  CPU/picture %7.2f ms  first picture %6.0f ms  "
                    "peak RSS %5ld MiB  load %s\n",
                    mode.label, s.size.toLocal8Bit().constData(), rate, m.pictures_per_s, m.cpu_per_picture, m.first_ms,
                    m.peak_kib >> 10, m.load.toLocal8Bit().constData());
    else
        std::printf("%-13s %-9s rate %+2.0f  shown %5.1f/s aimed %5.1f (%5.1f%%)  CPU/picture %7.2f ms  first picture "
                    "%6.0f ms  peak RSS %5ld MiB  load %s\n",
                    mode.label, s.size.toLocal8Bit().constData(), rate, m.pictures_per_s, s.fps,
                    100.0 * m.pictures_per_s / s.fps, m.cpu_per_picture, m.first_ms, m.peak_kib >> 10,
                    m.load.toLocal8Bit().constData());
    std::fflush(stdout);
}

// Our run against mpv's, figure by figure.
void report_pair(const Stream& s, const QString& ours, const MpvMode& mode, int pair, double pictures_per_s,
                 double cpu_per_picture, double first_ms, qint64 peak_rss, const MpvRun& m)
{
    if (!m.ok)
        return;
    const QString what = QStringLiteral("playback %1 %2 vs %3, pair %4: ").arg(s.size, ours, QLatin1String(mode.label)).arg(pair);
    zrbench::report(what + QStringLiteral("distinct pictures per second after the first"), pictures_per_s, m.pictures_per_s,
                    QStringLiteral("1/s"));
    zrbench::report(what + QStringLiteral("CPU per distinct picture"), cpu_per_picture, m.cpu_per_picture, QStringLiteral("ms"));
    zrbench::report(what + QStringLiteral("first picture"), first_ms, m.first_ms, QStringLiteral("ms"));
    zrbench::report(what + QStringLiteral("peak memory"), peak_rss / 1048576.0, m.peak_kib / 1024.0, QStringLiteral("MiB"));
}

// The unpaced run's line: pictures per second after the first, CPU per picture after the first.
void print_unpaced(const Stream& s, const Run& run)
{
    const double after = distinct_after_first(run);
    std::printf("unpaced  %-9s rate +1  %d distinct of %d shown in %6.2f s, %d waited for, %d crossing(s)%s  "
                "after the first %6.1f/s  CPU/picture after the first %7.2f ms  first picture %6.0f ms  peak RSS %5lld MiB  "
                "load %s\n",
                s.size.toLocal8Bit().constData(), run.distinct, run.shown, run.seconds, run.late, run.crossings,
                run.stalled ? " (stopped short)" : "", after, cpu_after_first(run), run.first_shown_ms,
                static_cast<long long>(run.peak_rss >> 20), run.load.toLocal8Bit().constData());
    std::fflush(stdout);
}

int runs()
{
    const int n = qEnvironmentVariableIntValue("ZR_BENCH_PLAYBACK_RUNS");
    return n > 0 ? n : 3;
}

double seconds_at_one()
{
    const int s = qEnvironmentVariableIntValue("ZR_BENCH_PLAYBACK_SECONDS");
    return s > 0 ? s : 8.0;
}

QStringList sizes()
{
    const QString env = qEnvironmentVariable("ZR_BENCH_PLAYBACK_SIZES", QStringLiteral("1920x1080,3840x2160"));
    return env.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

std::vector<double> rates(bool* every)
{
    const QString env = qEnvironmentVariable("ZR_BENCH_PLAYBACK_RATES");
    *every = env.isEmpty();
    std::vector<double> out;
    for (const QString& r : env.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double v = r.toDouble(&ok);
        if (ok && v != 0 && std::abs(v) <= 8)
            out.push_back(v);
    }
    if (out.empty())
        out = {1.0, 2.0, 4.0, 8.0, -1.0, -2.0, -4.0, -8.0};
    return out;
}

int kbps_for(const QString& size)
{
    const QStringList wh = size.split(QLatin1Char('x'));
    const qint64 pixels = wh.size() == 2 ? qint64(wh[0].toInt()) * wh[1].toInt() : 0;
    // What cameras send: about 6 Mbit/s at 1080p, 12 Mbit/s at 4K.
    return pixels > 1920 * 1080 ? 12000 : 6000;
}

// One run in a process of its own, as mpv's: its figures, and the peak resident memory of the
// whole process as /usr/bin/time gives it for mpv. The child is this program: mode, the stream's
// file, params, the result's file.
Run in_process(const QString& out, const Stream& s, double rate, const QString& mode, const QStringList& params)
{
    const QString stream_file = out + QStringLiteral("/stream-") + s.size + QStringLiteral(".json");
    const QString result_file = out + QStringLiteral("/run.json");
    QFile sf(stream_file);
    if (!sf.exists() && sf.open(QIODevice::WriteOnly))
        sf.write(QJsonDocument(to_json(s)).toJson());
    sf.close();
    QFile::remove(result_file);
    const QString self = QCoreApplication::applicationFilePath();
    const zrbench::CommandRun c =
        zrbench::runCommand(QStringLiteral("/usr/bin/time -f 'maxrss=%MkB' '%1' %2 '%3' %4 '%5'")
                                .arg(self, mode, stream_file, params.join(QLatin1Char(' ')), result_file));
    QFile rf(result_file);
    if (!c.ok || !rf.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "playback run failed: %s\n", c.err.constData());
        Run failed;
        failed.rate = rate;
        failed.seconds = 1;
        failed.stalled = true;
        return failed;
    }
    Run run = run_from_json(QJsonDocument::fromJson(rf.readAll()).object());
    run.peak_rss = qint64(c.peakKiB) * 1024;
    return run;
}

Run play_in_process(const QString& out, const Stream& s, double rate, double seconds, bool group_cache = true)
{
    return in_process(out, s, rate, QStringLiteral("--play"),
                      {QString::number(rate), QString::number(seconds), QString::number(group_cache ? 1 : 0)});
}

Run unpaced_in_process(const QString& out, const Stream& s, int pictures)
{
    return in_process(out, s, 1.0, QStringLiteral("--unpaced"), {QString::number(pictures)});
}

// The child's side: bench_playback --play stream.json rate seconds group-cache result.json, or
// bench_playback --unpaced stream.json pictures result.json
int play_child(BenchApp& app, const QStringList& args)
{
    const bool paced = args.value(1) == QLatin1String("--play");
    QFile sf(args.value(2));
    if (args.size() < (paced ? 7 : 5) || !sf.open(QIODevice::ReadOnly))
        return 2;
    const Stream s = from_json(QJsonDocument::fromJson(sf.readAll()).object());
    if (s.seeks.size() != 3 || s.fps <= 0)
        return 2;
    const Run run = paced ? play(app, s, args[3].toDouble(), args[4].toDouble(), args[5] == QLatin1String("1"))
                          : unpaced(app, s, std::max(2, args[3].toInt()));
    QFile rf(args.last());
    if (!rf.open(QIODevice::WriteOnly))
        return 2;
    rf.write(QJsonDocument(to_json(run)).toJson());
    return 0;
}

// Unpaced forward play against mpv --untimed over the same pictures, each run in its own process.
void unpaced_runs(const QString& out, const Stream& s)
{
    const int pictures = std::max(2, int(seconds_at_one() * s.fps));
    for (int n = 0; n < runs(); ++n) {
        const Run run = unpaced_in_process(out, s, pictures);
        print_unpaced(s, run);
        const MpvRun m = mpv(s, kMpvUntimed, 1.0, pictures / s.fps);
        print_mpv(s, kMpvUntimed, 1.0, m);
        if (!run.stalled)
            report_pair(s, QStringLiteral("unpaced"), kMpvUntimed, n + 1, distinct_after_first(run), cpu_after_first(run),
                        run.first_shown_ms, run.peak_rss, m);
    }
}

} // namespace

int main(int argc, char** argv)
{
    BenchApp app(argc, argv);
    DebugLevel::instance()->set_level(0);
    if (const int cores = qEnvironmentVariableIntValue("ZR_BENCH_PLAYBACK_CORES"); cores > 0)
        DecodingCores::pretend(cores);
    const QString child = app.arguments().value(1);
    if (child == QLatin1String("--play") || child == QLatin1String("--unpaced"))
        return play_child(app, app.arguments());

    const QString kept = qEnvironmentVariable("ZR_BENCH_PLAYBACK_DATA");
    const QString out = kept.isEmpty() ? zrbench::tempDir(QStringLiteral("playback")) : kept;
    bool every = true;
    std::vector<double> chosen = rates(&every);
    // The unpaced runs: alone with ZR_BENCH_PLAYBACK_UNPACED=1 (beside the rates named, if any),
    // never with 0, and by default beside the paced runs at rate 1 when every rate runs.
    const QString unpaced_env = qEnvironmentVariable("ZR_BENCH_PLAYBACK_UNPACED");
    const bool unpaced_on = unpaced_env == QLatin1String("1") || (unpaced_env != QLatin1String("0") && every);
    if (unpaced_env == QLatin1String("1") && every) {
        chosen.clear();
        every = false;
    }
    const bool unpaced_beside_one = std::find(chosen.begin(), chosen.end(), 1.0) != chosen.end();
    std::printf("playback of %s%s, %d-second recordings at %d fps\n", codec().toLatin1().constData(),
                wavefronts() ? " in wavefronts" : "", file_seconds(), frame_rate());
    Stream first;
    for (const QString& size : sizes()) {
        Stream s;
        QFile kept_stream(out + QStringLiteral("/stream-") + size + QStringLiteral(".json"));
        if (!kept.isEmpty() && kept_stream.open(QIODevice::ReadOnly))
            s = from_json(QJsonDocument::fromJson(kept_stream.readAll()).object());
        else if (!generate(out + QLatin1Char('/') + size, size, kbps_for(size), &s))
            return 1;
        if (first.size.isEmpty())
            first = s;

        // Each rate several times; at +-1 each run paired with mpv's at one decode thread and at
        // its default threads, alternately.
        for (double rate : chosen) {
            std::vector<Run> ours;
            std::vector<MpvRun> one, defaults;
            for (int n = 0; n < runs(); ++n) {
                ours.push_back(play_in_process(out, s, rate, std::abs(rate) < 2 ? seconds_at_one() : 4.0));
                print(s, ours.back());
                if (std::abs(rate) == 1.0) {
                    one.push_back(mpv(s, kMpvOneThread, rate, seconds_at_one()));
                    print_mpv(s, kMpvOneThread, rate, one.back());
                    defaults.push_back(mpv(s, kMpvDefault, rate, seconds_at_one()));
                    print_mpv(s, kMpvDefault, rate, defaults.back());
                }
            }
            for (size_t n = 0; n < one.size(); ++n) {
                const Run& run = ours[n];
                const QString what = QStringLiteral("rate %1").arg(rate);
                const double cpu = run.distinct ? run.cpu_ms / run.distinct : 0;
                report_pair(s, what, kMpvOneThread, int(n + 1), distinct_after_first(run), cpu, run.first_shown_ms,
                            run.peak_rss, one[n]);
                report_pair(s, what, kMpvDefault, int(n + 1), distinct_after_first(run), cpu, run.first_shown_ms,
                            run.peak_rss, defaults[n]);
            }
            if (unpaced_on && rate == 1.0)
                unpaced_runs(out, s);
        }
        if (unpaced_on && !unpaced_beside_one)
            unpaced_runs(out, s);
        if (!every)
            continue;
        // The same backward play with every picture decoded from its key frame, as before the
        // group cache.
        print(s, play_in_process(out, s, -1.0, seconds_at_one(), false), " (from key frame)");
    }
    if (first.seeks.size() != 3)
        return 1;
    if (!every) {
        if (kept.isEmpty())
            QDir(out).removeRecursively();
        return 0;
    }

    // File crossing: the switch itself, with the next file's table prefetched and without.
    std::vector<double> ready, fallback;
    for (int i = 0; i < 15; ++i) {
        for (bool prefetched : {true, false}) {
            Reader r;
            r.init_displayer_for_stream(QFileInfo(first.seeks[0]), QStringLiteral("1"), first.files);
            while (!r.next_prefetched())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!prefetched)
                r.reset_forward_prefetch();
            QElapsedTimer t;
            t.start();
            r.switch_to_next_file();
            (prefetched ? ready : fallback).push_back(t.nsecsElapsed() / 1e6);
            QCoreApplication::processEvents();
        }
    }
    zrbench::report(QStringLiteral("playback: file crossing, prefetch ready vs sync fallback (median)"),
                    percentile(ready, 0.5), percentile(fallback, 0.5), QStringLiteral("ms"));

    if (kept.isEmpty())
        QDir(out).removeRecursively();
    return 0;
}
