//! libs: zr_player
// Start of play at a rate the operator pressed before the first picture: the interface
// controller with a camera chosen and nothing shown, the rate set, then a seek (what a click on
// the timeline does). Measured from the seek: the first picture handed to the display, and the
// first one after it that goes the rate's way (play under way). Each rate against 1x pressed
// the same way, on camera-like 1080p recordings (x264 veryfast, 6 Mbit/s, sensor noise).
// ZR_BENCH_RATE_START_RUNS sets the runs per rate (default 7; the median is reported).
#include "app/DebugLevel.h"
#include "bench/support/BenchSupport.h"
#include "media/ZRStreamReadAndControl.h"
#include "player/ZRPlayerInferfaceController.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Start
{
    double first_ms = -1;  // the picture asked for
    double moving_ms = -1; // the first picture after it, the rate's way
};

// One start: a fresh controller, the day listed, the camera chosen, the rate set, the seek.
Start start(const QString& exportPath, const QString& day, double rate)
{
    Start s;
    ZRPlayerInferfaceController c(nullptr);
    if (c.get_available_days(exportPath).isEmpty())
        return s;
    QStringList cameras;
    for (int attempt = 0; attempt < 2 && cameras.isEmpty(); ++attempt) {
        bool answered = false, indexing = false, indexed = false;
        QObject::connect(&c, &ZRPlayerInferfaceController::camerasForDateReady, &c,
                         [&](QStringList list) { cameras = list, answered = true; });
        QObject::connect(&c, &ZRPlayerInferfaceController::camerasForDateError, &c, [&] { answered = true; });
        QObject::connect(&c, &ZRPlayerInferfaceController::startIndexGeneration, &c, [&] { indexing = true; });
        QObject::connect(&c, &ZRPlayerInferfaceController::indexGenerated, &c, [&] { indexed = true; });
        c.set_selected_date(day);
        c.get_cameras_for_date_async(day);
        if (!waitFor([&] { return answered; }, 60000))
            return s;
        if (indexing) {
            waitFor([&] { return indexed; }, 120000);
            cameras.clear();
        }
        QObject::disconnect(&c, nullptr, &c, nullptr);
    }
    if (cameras.isEmpty())
        return s;
    c.set_selected_camera(cameras.first());
    c.set_playback_rate(int(rate));

    QElapsedTimer t;
    int shown = 0;
    int first_index = -1;
    QObject::connect(c.get_reader(), &ZRStreamReadAndControl::set_display_frame, &c,
                     [&](uint8_t*, int, int, int, QString, QString, bool, int frame_id, double, bool) {
                         const double now = t.nsecsElapsed() / 1e6;
                         if (shown++ == 0) {
                             s.first_ms = now;
                             first_index = frame_id;
                         } else if (s.moving_ms < 0 && (rate > 0 ? frame_id > first_index : frame_id < first_index)) {
                             s.moving_ms = now;
                         }
                     });
    t.start();
    c.set_zrstream_reader_read_timestamp(QDate::fromString(day, QStringLiteral("yyyy-MM-dd")).toString(QStringLiteral("yyyyMMdd"))
                                         + QStringLiteral("080030"));
    waitFor([&] { return s.moving_ms >= 0; }, 10000);
    return s;
}

double median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return x < 0; }), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    DebugLevel::instance()->set_level(0);
    const int runs = qEnvironmentVariableIsSet("ZR_BENCH_RATE_START_RUNS") ? qEnvironmentVariableIntValue("ZR_BENCH_RATE_START_RUNS") : 7;

    const QString out = zrbench::tempDir(QStringLiteral("rate-start"));
    QProcess gen;
    gen.start(zrbench::toolPath(QStringLiteral("zr-make-export")),
              {QStringLiteral("--out"), out, QStringLiteral("--minutes"), QStringLiteral("2"), QStringLiteral("--size"),
               QStringLiteral("1920x1080"), QStringLiteral("--preset"), QStringLiteral("veryfast"), QStringLiteral("--bitrate"),
               QStringLiteral("6000"), QStringLiteral("--noise"), QStringLiteral("6"), QStringLiteral("--seed"), QStringLiteral("5")});
    if (!gen.waitForFinished(600000) || gen.exitCode() != 0) {
        std::fprintf(stderr, "zr-make-export failed: %s\n", gen.readAllStandardError().constData());
        return 1;
    }
    const QStringList exports = QDir(out).entryList({QStringLiteral("zrnova_*")}, QDir::Dirs);
    if (exports.isEmpty())
        return 1;
    const QString exportPath = out + QLatin1Char('/') + exports.first();
    const QString day = QStringLiteral("2025-03-14");

    std::printf("start of play at a rate pressed before the first picture, 1080p, %d runs each (median)\n", runs);
    std::vector<double> first1, moving1;
    for (int n = 0; n < runs; ++n) {
        const Start s = start(exportPath, day, 1);
        first1.push_back(s.first_ms);
        moving1.push_back(s.moving_ms);
    }
    zrbench::reportValue(QStringLiteral("rate 1: first picture"), median(first1), QStringLiteral("ms"));
    zrbench::reportValue(QStringLiteral("rate 1: play under way"), median(moving1), QStringLiteral("ms"));
    for (double rate : {2.0, 4.0, 8.0, -1.0, -4.0}) {
        std::vector<double> first, moving;
        for (int n = 0; n < runs; ++n) {
            const Start s = start(exportPath, day, rate);
            first.push_back(s.first_ms);
            moving.push_back(s.moving_ms);
        }
        const QString what = QStringLiteral("rate %1 vs rate 1: ").arg(rate);
        zrbench::report(what + QStringLiteral("first picture"), median(first), median(first1), QStringLiteral("ms"));
        zrbench::report(what + QStringLiteral("play under way"), median(moving), median(moving1), QStringLiteral("ms"));
    }
    QDir(out).removeRecursively();
    return 0;
}
