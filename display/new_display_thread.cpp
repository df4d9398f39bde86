/*
 * Plays decoded video frames from a shared queue, fed by a ZRStreamParser client, onto a Canvas
 * widget, converting each picture to BGRA and handing it over through the widget's queued slots.
 * run() picks one of two loops. With buffer_ms above zero, buffering_calculation fills the queue
 * to about half of max_list_size and then plays it out at an adaptive rate that keeps read_index
 * near the middle. With no buffer, direct_playout shows the newest picture. Both loops use one
 * handshake: after a hand-over previous_frame_displayed is false until the widget's paint report
 * sets it and wakes paint_reported, or until 10 seconds pass. The stop and pause atomics, the
 * queue mutex and stamp_mutex are shared with the widget's thread, and set_stop must come before
 * release() or the destructor so the loop can end before the client and the queue are freed.
 */
#include "display/new_display_thread.h"

#include "app/Log.h"
#include "app/ReleaseThread.h"
#include "app/RunningJobs.h"
#include "display/Canvas.h"
#include "display/PlayoutPacing.h"
#include "media/DecodedFrame.h"
#include "media/ZRScaler.h"
#include "platform/PreciseSleep.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaType>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Ticks of 100 ns each. wait_for_frame_step multiplies milliseconds by 10000 to get ticks, and
// adapt_rate compares against this value to act once per second.
constexpr qint64 kTicksPerSecond = 10000000;
// Ten seconds in microseconds, because the loops divide nanosecond differences by 1000. A paint
// report that has not come after this long counts as lost.
constexpr double kPaintWaitLimitUs = 10000000.0;
// Frame id that marks the client's replay marker frame. On the old decoded-frame path it also
// arrives as the width and height.
constexpr int kReplayMarker = -99;

// Monotonic time, so wall-clock changes do not disturb the paint timeout or the pacing deadlines.
// It is used whenever no clock has been injected through set_clock.
qint64 steady_ns()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// The display's reference to a picture it was handed; dropped once the display has copied it.
struct HeldPicture
{
    // This can be null if allocation fails; hand_to_display tests for that before taking a
    // reference.
    AVFrame* frame = av_frame_alloc();
    ~HeldPicture() { av_frame_free(&frame); }
};

// Used only for log text. Formats that libavutil cannot name are logged as "unknown".
QString format_name(int pix_fmt)
{
    const char* name = av_get_pix_fmt_name(AVPixelFormat(pix_fmt));
    return name ? QString::fromLatin1(name) : QStringLiteral("unknown");
}

} // namespace

// The scaler has no parent and is deleted in the destructor. last_paint_report starts here so the
// first paint timeout is measured from construction.
new_display_thread::new_display_thread(Canvas* display_widget)
    : QThread(nullptr)
    , display(display_widget)
{
    // set_display_frame carries a uint8_t* across a queued connection, which needs the type
    // registered.
    qRegisterMetaType<uint8_t*>("uint8_t*");
    m_scaler = new ZRScaler(nullptr);
    last_paint_report = steady_ns();
    // A display given here gets every report. The reports come from the playout thread, so
    // they reach the widget's slots queued in its own thread rather than by a direct call.
    // Its paint reports come back as they do from a display that starts its own thread: the
    // playout hands over the next frame only once the one before is painted.
    if (display) {
        // These two run directly in the widget's thread (its paint), not through an event loop.
        // They only set atomics and wake paint_reported, so the playout wakes at once.
        connect(display, &Canvas::send_duration, this, &new_display_thread::get_duration, Qt::DirectConnection);
        connect(display, &Canvas::replay_frame_displayed, this, &new_display_thread::get_replay_frame_displayed,
                Qt::DirectConnection);
        connect(this, &new_display_thread::send_buffering, display, &Canvas::buffering);
        connect(this, &new_display_thread::set_display_frame, display, &Canvas::displayFrame);
        connect(this, &new_display_thread::set_codec_size, display, &Canvas::setup_codecSize);
        connect(this, &new_display_thread::send_streamparser_scaler_dewrap, display, &Canvas::setup_scaler_dewrap);
        connect(this, &new_display_thread::send_displayError, display, &Canvas::displayError);
        connect(this, &new_display_thread::send_streamparser_speed, display, &Canvas::speed_receive);
        connect(this, &new_display_thread::send_streamparser_stop_buffering, display, &Canvas::stop_buffering);
        connect(this, &new_display_thread::streamparser_error, display, &Canvas::checkend);
    }
}

new_display_thread::~new_display_thread()
{
    log_info(QStringLiteral("Destroy "));
    qDebug() << "Destroy display adress " << static_cast<void*>(this);
    // Clearing this lets a replay wait in playout_step leave its loop.
    replay_wait = false;
    if (!stop.load())
        set_stop(); // a deferred deletion posted there goes with the object
    // Waits up to kDestroyWaitSteps seconds. Each step forces the stop and paint flags again.
    wait_loop_end();
    // Every wait of the loop ends on stop within a second, and the loop makes no call that
    // can block (no transfer, no decoder): a thread still running is held up outside it. The
    // display lets go of its thread with release(), which leaves such a thread to end; only a
    // direct deletion gets here, and a running QThread cannot be destroyed.
    if (isRunning()) {
        log_error(QStringLiteral("Destroy :: display thread did not end, terminated"));
        terminate();
        wait(kFinalWaitMs);
    }
    if (stream_client) {
        // Disconnected first, so a can_delete or set_restart emitted during teardown cannot reach
        // this object while it is being destroyed.
        disconnect(stream_client, nullptr, this, nullptr);
        if (stream_client->isRunning()) {
            log_warn(QStringLiteral("Destroy :: stream parser is running, could not delete"));
            // Polls up to kParserStopChecks times, 100 ms each. From check kParserForceFromCheck
            // onward the libcurl transfer is forced to stop as well.
            for (int attempt = 1; attempt <= kParserStopChecks && stream_client->isRunning(); ++attempt) {
                log_info(QStringLiteral("Destroy :: wait parser to finish :: try ") + QString::number(attempt));
                if (attempt >= kParserForceFromCheck)
                    stream_client->force_libcurl_stop();
                stream_client->wait(100);
            }
        }
        // The QPointer is cleared before the client is deleted or left to end, so no other member
        // reaches it through stream_client from here on.
        ZRStreamParser* client = stream_client.data();
        stream_client = nullptr;
        if (client->isRunning()) {
            // Held up in libcurl or the decoder: killing it could leave their locks taken.
            // It keeps a share of the queue and deletes itself once its thread has ended.
            log_error(QStringLiteral("Destroy :: stream parser still running, left to end on its own"));
            client->destroy();
            connect(client, &QThread::finished, client, &QObject::deleteLater);
            // If the thread finished between the isRunning test and the connect, the finished
            // signal has already gone, so deletion is requested directly.
            if (client->isFinished())
                client->deleteLater();
        } else {
            log_info(QStringLiteral("Destroy :: delete stream parser"));
            delete client;
        }
    }
    log_info(QStringLiteral("Destroy :: uninit_frames"));
    // Runs only after the client has stopped or been detached, since it writes frames into the
    // queue.
    uninit_frames();
    delete m_scaler;
    m_scaler = nullptr;
    log_info(QStringLiteral("Destroy done"));
}

// Each step waits up to one second, then sets stop, marks the last frame painted and restamps the
// paint time, so a loop stuck waiting for a paint report breaks out on its next test. Returns true
// once the thread has ended, and returns at once for a thread that never started.
bool new_display_thread::wait_loop_end()
{
    log_info(QStringLiteral("Destroy :: is running ") + QString::number(isRunning() ? 1 : 0));
    for (int attempt = 0; attempt < kDestroyWaitSteps && isRunning(); ++attempt) {
        log_info(QStringLiteral("Destroy :: wait display ") + QString::number(attempt));
        wait(1000);
        stop = true;
        previous_frame_displayed = true;
        last_paint_report = now_ns();
        log_info(QStringLiteral("Destroy :: unwait display ") + QString::number(attempt));
    }
    log_info(QStringLiteral("Destroy :: is running after wait ") + QString::number(isRunning() ? 1 : 0));
    return !isRunning();
}

// The caller must not use the pointer afterwards: the object is either deleted here or handed to
// ReleaseThread to be deleted once its thread ends.
void new_display_thread::release()
{
    replay_wait = false;
    if (!stop.load())
        set_stop();
    if (wait_loop_end()) {
        delete this;
        return;
    }
    // Killing it could leave a lock taken that the code after it needs: it keeps its stream
    // client and its queue until it ends, and the program's end waits for it.
    log_error(QStringLiteral("Release :: display thread did not end, left to end on its own"));
    // Removing the parent keeps a parent's destruction from deleting a QThread that is still
    // running.
    setParent(nullptr);
    ReleaseThread::delete_when_ended(this);
}

// ---- small helpers ----

void new_display_thread::log_info(const QString& text) const
{
    // Every line carries display_id so that logs from several displays can be told apart.
    write_log(QStringLiteral("[INFO] Display [") + display_id + QStringLiteral("] :: ") + text);
}

void new_display_thread::log_warn(const QString& text) const
{
    write_log(QStringLiteral("[WARN] Display [") + display_id + QStringLiteral("] :: ") + text);
}

void new_display_thread::log_error(const QString& text) const
{
    write_log(QStringLiteral("[ERROR] Display [") + display_id + QStringLiteral("] :: ") + text);
}

// Injects a clock and a sleeper, in place of steady_ns and the platform sleeps. The paint time is
// restamped so the timeout is not measured across two different time bases.
void new_display_thread::set_clock(Clock c, Sleeper s)
{
    clock = std::move(c);
    sleeper = std::move(s);
    last_paint_report = now_ns();
}

qint64 new_display_thread::now_ns() const
{
    // Uses the injected clock when present, otherwise the steady clock.
    return clock ? clock() : steady_ns();
}

void new_display_thread::sleep_ms(int ms)
{
    // Uses the injected sleeper when present, otherwise the platform's precise sleep.
    if (sleeper)
        sleeper(ms);
    else
        zrplatform::precise_sleep(ms);
}

void new_display_thread::wait_for_paint()
{
    if (sleeper) {
        // With an injected sleeper, one sleeper millisecond replaces the condition wait.
        sleeper(1);
        return;
    }
    // A millisecond at most, as a poll would, but the paint report wakes it at once: the time
    // the loop takes to notice the paint would otherwise lengthen the frame interval.
    QMutexLocker lock(&paint_mutex);
    // The flag test and the wait happen under paint_mutex, and get_duration sets the flag under
    // the same mutex. A report therefore cannot slip in between the test and the wait and be
    // missed.
    if (!previous_frame_displayed.load() && !stop.load() && !pause.load())
        paint_reported.wait(&paint_mutex, 1);
}

// Waits out the deadline left by wait_frame_interval, once. choose_and_send_frame and
// hand_to_display both call this, and whichever comes first consumes the deadline.
void new_display_thread::pace()
{
    if (!pace_pending)
        return;
    // Cleared before sleeping, so the second call in the same pass returns at once.
    pace_pending = false;
    const qint64 left = pace_deadline_ns - now_ns();
    if (left <= 0)
        return;
    if (sleeper)
        sleeper(static_cast<int>((left + 999999) / 1000000));
    else
        zrplatform::precise_sleep_until(pace_deadline_ns);
}

void new_display_thread::set_video_quality(int flags)
{
    // -1 keeps the current value. The value reaches the scaler in setup_scaler and the client in
    // init_stream_parser.
    if (flags != -1)
        video_quality = flags;
}

int new_display_thread::list_size_for(double fps) const
{
    // The queue length comes from the frame rate, buffer_ms and picture_bytes, so it depends on
    // picture size as well as time.
    return playout_max_list_size(fps, buffer_ms, picture_bytes);
}

DecodedFrame* new_display_thread::frame_at(size_t index)
{
    // The lock covers only the lookup: the pointer is returned after the lock is released.
    QMutexLocker lock(&frame_queue.mutex);
    if (index >= frame_queue.frames.size())
        return nullptr;
    return frame_queue.frames[index];
}

// Deletes every queued frame the display owns. wakeAll lets a thread waiting on changed, such as
// direct_playout, test again.
void new_display_thread::uninit_frames()
{
    QMutexLocker lock(&frame_queue.mutex);
    if (frame_queue.frames.empty()) {
        log_info(QStringLiteral("uninit_frames :: circular buffer already empty"));
        return;
    }
    while (!frame_queue.frames.empty()) {
        delete frame_queue.frames.front();
        frame_queue.frames.pop_front();
    }
    frame_queue.frames.shrink_to_fit();
    frame_queue.changed.wakeAll();
}

// Drops the oldest frames beyond max_list_size. While the size is unknown (below 1) nothing is
// trimmed. For example, with max 40 and 43 frames, the 3 oldest are deleted.
void new_display_thread::trim_queue()
{
    const int max = max_list_size;
    if (max < 1)
        return;
    QMutexLocker lock(&frame_queue.mutex);
    while (frame_queue.frames.size() > static_cast<size_t>(max)) {
        delete frame_queue.frames.front();
        frame_queue.frames.pop_front();
    }
}

// ---- set-up and life cycle ----

void new_display_thread::init_stream_parser(QString scheme, QString host, QString port, QString extra,
                                            QString path_and_query, bool only_objects, QString codec, bool reconnect,
                                            QString proxy_host, QString proxy_port, bool use_proxy, QString token)
{
    log_info(QStringLiteral("init stream parser :: create stream parser"));
    // The client is created with this object as parent, but the destructor deletes it or leaves it
    // to end explicitly.
    stream_client = new ZRStreamParser(scheme, host, port, extra, path_and_query, only_objects, codec, reconnect, this);
    stream_client->set_proxy(proxy_host, proxy_port, use_proxy);
    stream_client->set_name(display_id.toUtf8());
    stream_client->set_video_quality(video_quality);
    stream_client->set_token(token);
    connect(stream_client, &ZRStreamParser::send_status_message, this, &new_display_thread::send_status_message);
    connect(stream_client, &ZRStreamParser::can_delete, this, &new_display_thread::delete_stream_parser);
    connect(stream_client, &ZRStreamParser::set_restart, this, &new_display_thread::start_stream_parser);
    connect(stream_client, &ZRStreamParser::stop_display_thread, this, &new_display_thread::set_stop);
    // The program's end waits for the client's transfer, which this object may have left to end
    // on its own, and stops it as this object's stop does.
    QPointer<ZRStreamParser> client = stream_client;
    // The lambda holds a QPointer, so it does nothing once the client has been deleted.
    RunningJobs::instance()->watch(
        client.data(),
        [client] {
            if (client && client->isRunning())
                client->threadStop(true);
        },
        {});
    stream_client->set_decoding_disabled(decoding_disabled);
    log_info(QStringLiteral("init stream parser :: codec value ") + codec);
    // Timeout for the wait-for-frame state in playout_step: 10 s when the codec string names
    // mjpeg, otherwise 5 s.
    wait_frame_timeout_ms = codec.contains(QStringLiteral("mjpeg")) ? 10000 : 5000;
    if (buffer_ms > 0) {
        stream_client->set_buffered_display(true);
        if (max_list_size < 0 && frame_rate > 0) {
            // This value is only logged. The size actually used comes from list_size_for. For
            // example, 25 fps with buffer_ms 2000 logs (25*2000/1000)*2 = 100.
            const int size = (frame_rate * buffer_ms / 1000) * 2;
            log_info(QStringLiteral("init stream parser :: max_list_size calculation   %1 // %2 // %3")
                         .arg(size)
                         .arg(frame_rate)
                         .arg(buffer_ms));
            max_list_size = list_size_for(frame_rate);
            // Playout starts from the middle of the buffer.
            read_index = static_cast<quint64>(max_list_size / 2);
            log_info(QStringLiteral("init stream parser :: max_list_size   %1 // %2 // %3")
                         .arg(max_list_size.load())
                         .arg(frame_rate)
                         .arg(buffer_ms));
        }
    }
    // Without a buffer the client's pictures still need a consumer: the direct playout shows
    // the newest of them.
    stream_client->set_frame_queue(queue_share);
}

void new_display_thread::run()
{
    log_info(QStringLiteral("run display & buffer thread"));
    // The buffer setting decides the mode. Only the buffered mode starts the client from here.
    if (buffer_ms > 0) {
        start_stream_parser();
        buffering_calculation();
    } else {
        direct_playout();
    }
}

// Called from run() in this thread and, through the client's set_restart signal, from the client's
// own request.
void new_display_thread::start_stream_parser()
{
    log_info(QStringLiteral("start stream parser"));
    if (stop.load()) {
        log_warn(QStringLiteral("start stream parser :: stop thread detected"));
        return;
    }
    pause = false;
    previous_frame_displayed = true;
    finished = false;
    // A restart of the client while the playout runs (its stream error) keeps the playout's
    // place: the client's frame ids go on, and starting again from id 0 would replay the
    // oldest buffered frames.
    if (QThread::currentThread() == this || !isRunning()) {
        previous_frame_id = 0;
        frame_rate = -1;
    }
    if (!stream_client)
        return;

    QString path = stream_client->get_url_path();
    // For playback streams, the starttime query parameter is rewritten to the last timestamp seen,
    // so the restarted transfer resumes where the playout was.
    if (path.contains(QStringLiteral("playback")) || path.contains(QStringLiteral("playbacksync"))) {
        // Written by the playout while a restart reads them here in the display's thread.
        QString time, last;
        {
            QMutexLocker lock(&stamp_mutex);
            time = last_keyframe_timestamp;
            last = last_timestamp;
        }
        // The keyframe timestamp is preferred. The last plain timestamp is used only when no
        // keyframe timestamp has been recorded.
        if (!time.isEmpty() || last.isEmpty()) {
            log_info(QStringLiteral("start stream parser :: in playback with keyframe timestamp :: ") + time);
        } else {
            time = last;
            log_warn(QStringLiteral("start stream parser :: in playback with timestamp, but not a keyframe"));
        }
        if (!time.isEmpty()) {
            QString old_parameter;
            for (const QString& part : path.split(QLatin1Char('&'))) {
                if (part.contains(QStringLiteral("starttime")))
                    old_parameter = part;
            }
            if (!old_parameter.isEmpty()) {
                // Converts the stored "yyyy-MM-dd HH:mm:ss.zzz" text to the query form
                // "yyyyMMddHHmmss", dropping the milliseconds. If the text does not parse, the
                // result is empty and the path keeps its old parameter.
                const QString start = QDateTime::fromString(time, QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
                                          .toString(QStringLiteral("yyyyMMddHHmmss"));
                if (!start.isEmpty())
                    path.replace(old_parameter, QStringLiteral("starttime=") + start);
                if (!path.isEmpty())
                    stream_client->set_url_path(path);
            }
        }
    }
    // A client that asked for its restart is ending its transfer: wait for it, not past a stop.
    for (int waited = 0; stream_client->isRunning() && waited < kParserWaitLimitMs && !stop.load(); waited += 100)
        stream_client->wait(100);
    if (stream_client->isRunning()) {
        log_warn(QStringLiteral("start stream parser :: stream parser already running"));
        return;
    }
    if (!stop.load())
        stream_client->start(QThread::InheritPriority);
}

// Converts to BGRA at the source size. The cached width, height and format let send_frame set up
// the scaler again only when the picture changes.
void new_display_thread::setup_scaler(int w, int h, AVPixelFormat origin_pix_fmt)
{
    log_info(QStringLiteral("setup scaler :: ") + QString::number(w) + QLatin1Char('x') + QString::number(h)
             + QStringLiteral(" fmt=") + format_name(origin_pix_fmt));
    if (!m_scaler) {
        log_error(QStringLiteral("setup_scaler :: m_scaler is NULL"));
        return;
    }
    m_scaler->set_name(display_id);
    m_scaler->set_video_quality(video_quality);
    // Source and destination sizes are the same, so only the pixel format changes.
    m_scaler->setup_scaler(w, h, w, h, false, origin_pix_fmt, AV_PIX_FMT_BGRA);
    scaler_width = w;
    scaler_height = h;
    scaler_format = origin_pix_fmt;
}

// Releases a playout that is waiting for a paint report without supplying a duration.
void new_display_thread::security_unlock_display()
{
    {
        QMutexLocker lock(&paint_mutex); // not between the playout's test and its wait
        previous_frame_displayed = true;
    }
    paint_reported.wakeAll();
}

// Runs in the widget's thread, directly from its paint. A negative duration is clamped to 0. The
// duration feeds plan_frame_wait through wait_frame_interval.
void new_display_thread::get_duration(qlonglong us)
{
    paint_duration_us = static_cast<quint64>(us < 0 ? 0 : us);
    last_paint_report = now_ns();
    {
        QMutexLocker lock(&paint_mutex); // not between the playout's test and its wait
        previous_frame_displayed = true;
    }
    paint_reported.wakeAll();
}

void new_display_thread::get_replay_frame_displayed()
{
    // Called from the display's paint: the marker stays on screen a second, but the paint
    // does not sleep for it.
    if (!replay_wait.load())
        return;
    // The marker stays on screen for one second before the client is told, without blocking the
    // widget's paint.
    QTimer::singleShot(1000, this, &new_display_thread::end_replay_wait);
}

void new_display_thread::end_replay_wait()
{
    // The exchange ensures the client is told only once, whether the timer or the playout's own
    // timeout gets here first.
    if (!replay_wait.exchange(false))
        return;
    log_info(QStringLiteral("unwait threads"));
    if (stream_client)
        stream_client->replay_frame_displayed();
}

// Wakes both the queue wait and the paint wait, so whichever loop is running sees stop
// immediately.
void new_display_thread::set_stop()
{
    log_info(QStringLiteral("set stop"));
    stop = true;
    frame_queue.wake();
    paint_reported.wakeAll();
    if (stream_client) {
        if (stream_client->isRunning()) {
            log_info(QStringLiteral("set stop :: stream parser is running. Set Stop"));
            // A running client is told to stop, while an idle one is told to destroy itself.
            stream_client->threadStop(true);
        } else {
            log_info(QStringLiteral("set stop :: stream parser is not running. Send delete"));
            stream_client->destroy();
        }
    }
    // In direct mode nothing else deletes this object, so it schedules its own deletion once its
    // thread has ended.
    if (buffer_ms == 0) {
        log_info(QStringLiteral("set stop :: self async delete"));
        ReleaseThread::delete_when_ended(this);
    }
}

void new_display_thread::set_pause()
{
    log_info(QStringLiteral("set_pause"));
    // Both loops end on pause. The buffered loop then clears the queue instead of tearing down the
    // client, so a later get_display_show can start again.
    pause = true;
    frame_queue.wake();
    paint_reported.wakeAll();
    if (stream_client)
        stream_client->threadPause();
}

// Slot for the client's can_delete. A running client is told to stop. Otherwise it is deleted
// here, unless the loop is still reading it.
void new_display_thread::delete_stream_parser()
{
    log_info(QStringLiteral("delete stream parser"));
    // While the playout loop runs it reads the client's flags: the client then goes with this
    // object's destruction, after the loop has ended.
    const bool loop_running = isRunning() && QThread::currentThread() != this;
    if (stream_client && stream_client->isRunning()) {
        log_warn(QStringLiteral("delete stream parser :: stream parser is running, could not delete"));
        stream_client->threadStop(true);
        if (!loop_running)
            stream_client->self_delete();
    } else if (stream_client && !loop_running) {
        // Logged by buffering_calculation when it ends and finds no client.
        stream_client_deleted = true;
        disconnect(stream_client, nullptr, this, nullptr);
        delete stream_client.data();
        stream_client = nullptr;
    }
    // Unless paused, this object also goes away once its thread ends.
    if (!pause.load()) {
        log_info(QStringLiteral("delete stream parser :: self async delete"));
        ReleaseThread::delete_when_ended(this);
    }
}

// These slots re-emit client events to the widget, whose slots receive them queued in the widget's
// thread.
void new_display_thread::get_streamparser_error()
{
    log_info(QStringLiteral("get streamparser error"));
    emit streamparser_error();
}

void new_display_thread::get_streamparser_codecSize(int width, int height)
{
    emit set_codec_size(width, height);
}

void new_display_thread::get_streamparser_frame_decoded_old(uint8_t* _frame, int _linesize, QString _timestamp,
                                                            QString _drawoverlay, bool isUnwrapped, int frame_id,
                                                            int width, int height, double fps, QString _frametag,
                                                            bool is_keyframe)
{
    // While the last picture is unpainted, up to kOldFramesDropped frames in a row are dropped.
    // The next one is sent anyway and the count starts again.
    if (!previous_frame_displayed.load() && ++old_frame_count <= kOldFramesDropped)
        return;
    old_frame_count = 0;
    {
        QMutexLocker lock(&stamp_mutex);
        last_timestamp = _timestamp;
        if (is_keyframe)
            last_keyframe_timestamp = _timestamp;
    }
    emit set_display_frame(_frame, _linesize, width, height, _timestamp, _drawoverlay, isUnwrapped, frame_id, fps,
                           is_keyframe);
    // A replay marker (both dimensions equal to kReplayMarker) leaves the flag set, so the frame
    // after it is not dropped. Any other frame waits for its paint.
    previous_frame_displayed = width == kReplayMarker && height == kReplayMarker;
    report_tag(_timestamp, _frametag);
}

void new_display_thread::get_streamparser_displayError(QString error_overlay, QString error_message, bool is_opacity)
{
    emit send_displayError(error_overlay, error_message, is_opacity);
}

void new_display_thread::get_streamparser_speed(double speed)
{
    emit send_streamparser_speed(speed);
}

void new_display_thread::get_streamparser_scaler_dewrap(int width, int height)
{
    emit send_streamparser_scaler_dewrap(width, height);
}

void new_display_thread::get_streamparser_stop_buffering()
{
    emit send_streamparser_stop_buffering();
}

void new_display_thread::get_display_hidden(bool paused)
{
    // Marked hidden even for playback streams. Both loops then treat the paint as done instead of
    // waiting for it.
    display_hidden = true;
    const QString path = stream_client ? stream_client->get_url_path() : QString();
    // Playback and the zrstreammptvideo streams keep running while hidden.
    if (path.contains(QStringLiteral("playback")) || path.contains(QStringLiteral("playbacksync"))
        || path.contains(QStringLiteral("zrstreammptvideo")))
        return;
    log_info(QStringLiteral("Display is hidden :: pause ") + QString::number(paused ? 1 : 0));
    if (paused)
        set_pause();
}

void new_display_thread::get_display_show()
{
    log_info(QStringLiteral("Display is visible"));
    display_hidden = false;
    const QString path = stream_client ? stream_client->get_url_path() : QString();
    if (path.contains(QStringLiteral("playback")) || stop.load())
        return;
    if (buffer_ms > 0) {
        // QThread::start does nothing while the thread runs, so a visible display with a running
        // loop is left as it is.
        start();
        return;
    }
    // The direct playout has its own loop; a client that runs already is left alone.
    if (stream_client && !stream_client->isRunning())
        start_stream_parser();
    start();
}

void new_display_thread::stop_and_restart_parser()
{
    log_info(QStringLiteral("set stop and restart parser"));
    // The count starts again with the new transfer: one bad minute must not restart forever.
    send_error_count = 0;
    if (stream_client)
        stream_client->set_stream_error(true);
}

// ---- playout ----

void new_display_thread::buffering_calculation()
{
    // The rate step, wait-for-frame and paint timers all start from entry, and buffering_percent
    // at -1 lets the first fill percentage be reported.
    const qint64 start_ticks = now_ticks();
    last_rate_step = start_ticks;
    wait_frame_start = start_ticks;
    last_paint_report = now_ns();
    buffering_percent = -1.0;
    while (!stop.load() && !pause.load()) {
        trim_queue();
        const int result = choose_and_send_frame();
        // A negative result comes from a wait-for-frame timeout. More than 50 consecutive send
        // errors also restart the client. Either way the paint handshake is reset so the loop does
        // not wait for a picture that never went out.
        if (result < 0 || send_error_count.load() > 50) {
            log_info(QStringLiteral("buffer calculation :: send frame ERROR [%1]").arg(send_error_count.load()));
            stop_and_restart_parser();
            previous_frame_displayed = true;
            last_paint_report = now_ns();
            continue;
        }
        // Microseconds since the last paint report, and also since send_frame's last hand-over.
        double elapsed = (now_ns() - last_paint_report.load()) / 1000.0;
        while (!previous_frame_displayed.load()) {
            if (stop.load() || pause.load() || buffering || elapsed >= kPaintWaitLimitUs)
                break;
            wait_for_paint();
            elapsed = (now_ns() - last_paint_report.load()) / 1000.0;
            // A hidden display or a PAUSE part will never be painted, so it counts as painted, and
            // the 100 ms sleep keeps the loop from spinning.
            if (display_hidden.load() || pause_received.load()) {
                previous_frame_displayed = true;
                last_paint_report = now_ns();
                sleep_ms(100);
            }
        }
        if (stop.load() || pause.load())
            break;
        // The paint report did not come within 10 s, so the client is restarted and the handshake
        // released.
        if (!previous_frame_displayed.load() && !buffering && elapsed >= kPaintWaitLimitUs) {
            log_info(QStringLiteral("buffering calculation :: previous_frame_displayed WAIT too long, send error. ")
                     + QString::number(static_cast<qint64>(elapsed / 1000000.0)));
            log_info(QStringLiteral("buffering calculation :: previous_frame_displayed WAIT too long, first frame ")
                     + QString::number(first_frame ? 1 : 0));
            stop_and_restart_parser();
            previous_frame_displayed = true;
            last_paint_report = now_ns();
        }
        if (stop.load() || pause.load())
            break;
        // No interval is waited before the first picture. Afterwards the paint wait is added to
        // the paint duration, so the next interval shrinks by the time already spent.
        if (!first_frame && previous_frame_displayed.load()) {
            paint_duration_us += static_cast<quint64>(elapsed);
            aimed_rate = centred_rate();
            wait_frame_interval(aimed_rate, true);
        }
    }
    log_info(QStringLiteral("buffering calculation :: out"));
    // On stop the frames are deleted and the client is stopped. On pause the queue is only
    // emptied, and the client is kept for a restart.
    if (!pause.load()) {
        uninit_frames();
        if (stream_client) {
            log_info(QStringLiteral("buffering calculation :: send stop signal to parser"));
            stream_client->threadStop(true);
        } else if (stream_client_deleted) {
            log_warn(QStringLiteral("buffering calculation :: parser is currently deleted"));
        }
    } else {
        frame_queue.clear();
    }
    finished = true;
    log_info(QStringLiteral("buffering calculation :: quit"));
}

int new_display_thread::choose_and_send_frame()
{
    const size_t size = frame_queue.size();
    const int max = max_list_size;
    // Stays in the fill phase while the size is unknown or the queue holds fewer than max/2 - 1
    // frames. For example, with max 40, 18 frames still fill and 19 start the playout.
    const int result = size == 0 || max < 0 || static_cast<qint64>(size) < max / 2 - 1 ? fill_step(size)
                                                                                         : playout_step(size);
    // A pass that handed nothing over still waits out the frame interval.
    pace();
    return result;
}

// Takes the rates from the first frame. An fps below 2 becomes 1, and 29.97 becomes 29. The read
// position starts at half the list in playout and at a quarter during fill.
void new_display_thread::set_rates_from(const DecodedFrame* frame, bool playout_phase)
{
    double fps = frame->get_fps();
    if (!(fps > 0.0))
        fps = ZRStreamParser::kDefaultFps; // a first part without a rate still starts the playout
    stream_frame_rate = fps;
    frame_rate = fps < 2.0 ? 1 : static_cast<int>(fps);
    playout_rate = frame_rate;
    // A frame that reports no buffer size keeps the previous picture_bytes.
    if (frame->get_buffer_size() > 0)
        picture_bytes = static_cast<qint64>(frame->get_buffer_size());
    max_list_size = list_size_for(fps);
    read_index = static_cast<quint64>(max_list_size / (playout_phase ? 2 : 4));
}

int new_display_thread::fill_step(size_t size)
{
    if (size == 0) {
        // Nothing has arrived yet, so the loop polls again after 50 ms.
        sleep_ms(50);
        return 0;
    }
    DecodedFrame* front = frame_at(0);
    // A frame tagged noobjects at the front is consumed at once, even during the fill, so its tag
    // reaches the widget without waiting for the buffer.
    if (front && front->get_frametag().contains(QStringLiteral("noobjects"))) {
        DecodedFrame* taken = frame_queue.take();
        write_log(QStringLiteral("[INFO] Display [") + display_id + QStringLiteral("] ::  with noobjects"));
        if (taken) {
            // An objects-only part usually carries no picture: its tag is the news, not an error.
            if (taken->get_frame())
                send_frame(taken, taken->get_frame(), taken->get_width(), taken->get_height(), taken->get_pix_fmt(),
                           taken->get_is_keyframe());
            else
                report_tag(time_text_of(taken), taken->get_frametag());
            delete taken;
        }
        return 0;
    }
    if (frame_rate < 0 && front)
        set_rates_from(front, false);
    const int max = max_list_size;
    if (static_cast<qint64>(size) < max / 2 - 1)
        sleep_ms(20);
    buffering = true;
    if (max > 0) {
        // The fill percentage reported to the widget only rises. For example, 10 of 40 frames
        // gives 25, and the report is skipped if the percentage is no higher than the last one or
        // above 100.
        const unsigned percent = static_cast<unsigned>(size) * 100u / static_cast<unsigned>(max);
        if (percent > buffering_percent && percent <= 100) {
            buffering_percent = percent;
            emit send_buffering(true, buffering_percent);
        }
    }
    return 0;
}

// Walks toward newer frames until it finds the id that follows previous, one at least 5 ahead, or
// the replay marker. For example, with previous 100 and ids 99, 100, 101 ahead, it stops on 101.
void new_display_thread::advance_to_newer(int previous, int& id)
{
    const size_t size = frame_queue.size();
    while (read_index + 1 < size) {
        ++read_index;
        const DecodedFrame* f = frame_at(read_index);
        if (!f) {
            write_log(QStringLiteral("[WARN 704] Display :: frame null at index ") + QString::number(read_index));
            write_log(QStringLiteral("[WARN] Display :: circulat buffer size  ") + QString::number(size));
            // A missing frame is skipped and the walk goes on.
            continue;
        }
        id = f->get_frameid();
        if (id == kReplayMarker || id_order(id) == previous + 1 || id_order(id) >= previous + 5)
            break;
    }
}

int new_display_thread::playout_step(size_t size)
{
    if (!wait_for_frame && buffering)
        emit send_buffering(false, 100.0);
    buffering = false;
    const int max = max_list_size;
    // Marks are fractions of the list. With max 40, the drift mark is 16 and the low mark is 8.
    drift_mark = static_cast<quint64>(max * 0.4);
    low_mark = static_cast<quint64>(max * 0.2);
    frame_ready = false;
    // Trimming can leave the read position past the end, so it is pulled back to the newest frame.
    if (read_index >= size)
        read_index = size - 1;
    DecodedFrame* f = frame_at(read_index);
    if (!f) {
        write_log(QStringLiteral("[WARN 560] Display :: frame null at index ") + QString::number(read_index));
        write_log(QStringLiteral("[WARN] Display :: circulat buffer size  ") + QString::number(size));
    }
    if (frame_rate < 0 && f) {
        set_rates_from(f, true);
        if (read_index >= size)
            read_index = size - 1;
        f = frame_at(read_index);
    }
    int id = f ? f->get_frameid() : -1;
    const double fps = f ? f->get_fps() : -1.0;
    if (fps > 0.0) {
        stream_frame_rate = fps;
        // A rate set from a part without fps (1) is replaced as soon as a frame reports its real
        // rate.
        if (frame_rate < 2) {
            frame_rate = std::max(1, static_cast<int>(fps));
            playout_rate = frame_rate;
        }
    }

    if (wait_for_frame) {
        // The transfer ended while waiting: its replay marker is next.
        const DecodedFrame* newest = frame_at(size - 1);
        // The transfer ended while waiting, so its replay marker at the newest slot ends the wait.
        if (newest && newest->get_frameid() == kReplayMarker) {
            wait_for_frame = false;
            read_index = size - 1;
            id = kReplayMarker;
        } else {
            return wait_for_frame_step(id, size);
        }
    }

    const int previous = previous_frame_id;
    if (id == kReplayMarker) {
        // handled below
    } else if (previous < 0 || previous == id_order(id) - 1) {
        frame_ready = true;
    } else if (previous >= id_order(id)) {
        advance_to_newer(previous, id);
        // No newer frame was found, so the playout goes back to the middle of the buffer and
        // enters the wait-for-frame state.
        if (id != kReplayMarker && id_order(id) <= previous) {
            // Nothing newer has arrived: the playout caught up with the stream.
            log_info(QStringLiteral("NO DISPLAY FRAME / Out Of bound %1 / %2").arg(read_index.load()).arg(size - 1));
            frame_ready = false;
            read_index = static_cast<quint64>(max / 2);
            wait_frame_start = now_ticks();
            wait_for_frame = true;
            const DecodedFrame* middle = frame_at(read_index);
            return wait_for_frame_step(middle ? middle->get_frameid() : -1, size);
        }
        frame_ready = true;
    } else {
        // The frame is ahead of the next expected id, so the walk goes back toward older frames to
        // find previous + 1.
        while (read_index > 0 && id_order(id) != previous + 1) {
            --read_index;
            const DecodedFrame* older = frame_at(read_index);
            if (!older) {
                write_log(QStringLiteral("[WARN 845] Display :: frame null at index ") + QString::number(read_index));
                write_log(QStringLiteral("[WARN] Display :: circulat buffer size  ") + QString::number(size));
                continue;
            }
            id = older->get_frameid();
            if (id_order(id) <= previous) {
                // Ids are not contiguous here: the next newer one is the one to show.
                ++read_index;
                id = frame_at(read_index) ? frame_at(read_index)->get_frameid() : -1;
                break;
            }
        }
        frame_ready = true;
    }
    f = frame_at(read_index);
    if (f && f->get_frameid() == kReplayMarker) {
        log_info(QStringLiteral("send replay frame"));
        emit send_displayError(QStringLiteral("REPLAY..."), QString(), true);
        replay_wait = true;
        const qint64 started = now_ns();
        // Waits for the widget to confirm the marker was shown, up to kReplayWaitLimitMs, then
        // tells the client anyway.
        while (replay_wait.load() && !stop.load() && !pause.load()) {
            if (now_ns() - started >= qint64(kReplayWaitLimitMs) * 1000000) {
                log_warn(QStringLiteral("send replay frame :: no confirmation, reconnect"));
                end_replay_wait();
                break;
            }
            sleep_ms(100);
        }
        // The marker leaves the buffer, so the playout goes on with the new transfer's frames.
        {
            QMutexLocker lock(&frame_queue.mutex);
            // The marker is looked up by pointer, because the queue may have shifted while
            // waiting.
            auto it = std::find(frame_queue.frames.begin(), frame_queue.frames.end(), f);
            if (it != frame_queue.frames.end()) {
                delete *it;
                frame_queue.frames.erase(it);
            }
        }
        // -1 accepts the new transfer's first frame, whatever its id.
        previous_frame_id = -1;
        return 1;
    }

    const QString tag = f ? f->get_frametag() : QString();
    const bool tagged_stream = stream_client && stream_client->has_frametag();
    // On a stream that tags its frames, an untagged frame is not shown, and neither is anything
    // while the client reports an error reply.
    if ((tagged_stream && tag.isEmpty()) || (stream_client && stream_client->is_error_reply()))
        frame_ready = false;
    // The rate follows every frame that plays (read literally, the test would leave ordinary
    // untagged frames out).
    if (!tagged_stream || !tag.isEmpty())
        adapt_rate(size, fps);
    return send_step(f, id);
}

// The adaptive rate alone moves the chosen frame from one mark to the other (its steps only
// act near the ends of the buffer); the interval's rate also pulls it toward the middle, in
// proportion to its distance, so it settles there.
double new_display_thread::centred_rate()
{
    const int max = max_list_size;
    const double rate = playout_rate;
    // Only a full buffer has a middle: while it fills, the chosen frame is its newest.
    if (max < 3 || wait_for_frame || static_cast<qint64>(frame_queue.size()) < max - 1)
        return rate;
    const double offset = centring_per_frame * (max / 2 - static_cast<double>(read_index.load()));
    return std::clamp(rate + offset, 1.0, std::max(1.0, stream_frame_rate + 300.0));
}

// With a full buffer, a read position at or below the low mark means the playout lags, so the rate
// rises by 0.5 and one non-key frame is marked for skipping. Within the low mark of the newest
// end, the rate falls by 0.5, never below 1. For example, with max 40 and low 8, index 5 speeds up
// and index 33 (39-33 = 6) slows down.
void new_display_thread::adapt_rate(size_t size, double fps)
{
    const qint64 max = max_list_size;
    const qint64 index = static_cast<qint64>(read_index.load());
    const qint64 low = static_cast<qint64>(low_mark);
    const qint64 drift = static_cast<qint64>(drift_mark);
    const double cap = stream_frame_rate + 300.0;
    if (static_cast<qint64>(size) >= max - 1) {
        if (index <= low) {
            playout_rate = std::min(playout_rate + 0.5, cap);
            wait_for_frame = false;
            late = true;
            if (skip_count == 0)
                skip_count = 1;
        } else if ((max - 1) - index <= low) {
            const double r = playout_rate - 0.5;
            playout_rate = r <= 1.0 ? 1.0 : r;
            skip_count = 0;
            late = false;
        } else if (index > max / 2 - 2 && index < max / 2 + 2) {
            late = false;
        }
    }
    const qint64 now = now_ticks();
    // Once a second the list size is reviewed, and the rate drifts by 0.01 when the position sits
    // within the drift mark of either end.
    if (now - last_rate_step >= kTicksPerSecond) {
        ++seconds_count;
        max_list_size_update(fps);
        if (index <= drift) {
            playout_rate = std::min(playout_rate + 0.01, cap);
        } else if ((max - 1) - index <= drift) {
            const double r = playout_rate - 0.01;
            playout_rate = r <= 1.0 ? 1.0 : r;
        }
        last_rate_step = now;
    }
}

int new_display_thread::id_order(int id) const
{
    // The client's ids run 1 … 999999, 0, 1 …: just after the wrap an id counts as following
    // the ids just before it, so frame 0 is neither taken for one already shown nor skipped.
    if (previous_frame_id >= kFrameIdWrap - kWrapWindow && id >= 0 && id < kWrapWindow)
        return id + kFrameIdWrap;
    return id;
}

int new_display_thread::wait_for_frame_step(int id, size_t size)
{
    const int previous = previous_frame_id;
    log_info(QStringLiteral("Wait frame - _current_frame_id ") + QString::number(id));
    log_info(QStringLiteral("Wait frame - previous frame id ") + QString::number(previous));
    // This amounts to: the id is real and newer than the last shown.
    if (id != kReplayMarker && id >= 0 && (previous == id_order(id) - 1 || previous < id_order(id))) {
        wait_for_frame = false;
        buffering = false;
        frame_ready = true;
        emit send_buffering(false, 100.0);
    } else {
        // The ticks compare against milliseconds times 10000. For example, 5000 ms gives
        // 50,000,000 ticks, which is 5 s. On timeout, -1 makes the loop restart the client.
        if (now_ticks() - wait_frame_start >= qint64(wait_frame_timeout_ms) * 10000) {
            log_info(QStringLiteral("wait_frame too long, send error."));
            wait_for_frame = false;
            return -1;
        }
        buffering = true;
        const int max = max_list_size;
        // Only the stored fill level is updated, while the widget is shown 100.
        if (max > 0)
            buffering_percent = static_cast<double>(size * 100 / static_cast<size_t>(max));
        emit send_buffering(true, 100.0);
    }
    if (stop.load() || pause.load())
        return 1;
    // Paces the wait at the current playout rate until the client reports it has finished.
    if (!finished.load()) {
        pacing = true;
        wait_frame_interval(playout_rate, false);
    }
    return send_step(frame_at(read_index), id);
}

int new_display_thread::send_step(DecodedFrame* f, int id)
{
    // -1 marks that the last skip was just used up; it becomes 0 on the next step.
    if (skip_count == -1)
        skip_count = 0;
    if (!frame_ready || !f) {
        // Nothing to show, so the loop sleeps 100 ms before the next pass.
        sleep_ms(100);
        return 0;
    }
    AVFrame* picture = f->get_frame();
    if (!picture) {
        if (f->get_frametag() == QLatin1String("PAUSE")) {
            // With the flag cleared, the loop's paint wait sees pause_received and treats the
            // paint as done after a 100 ms sleep.
            pause_received = true;
            previous_frame_displayed = false;
        } else if (f->get_frametag().contains(QStringLiteral("noobjects"))) {
            report_tag(time_text_of(f), f->get_frametag()); // no activity: nothing to show, nothing wrong
        } else {
            ++send_error_count; // a part that did not decode: the playout moves past it
        }
        // A frame without a picture still advances the id, so the next step does not pick it
        // again.
        previous_frame_id = id;
        return 0;
    }
    pause_received = false;
    const bool key = f->get_is_keyframe();
    if (!late) {
        pacing = true;
        send_frame(f, picture, f->get_width(), f->get_height(), f->get_pix_fmt(), key);
    } else if (skip_count >= 1 && !key) {
        pacing = false;
        --skip_count;
        if (skip_count < 1)
            skip_count = -1;
        ++frames_skipped;
    } else {
        pacing = true;
        send_frame(f, picture, f->get_width(), f->get_height(), f->get_pix_fmt(), key);
        // A non-key frame shown while late ends the lag.
        if (!key) {
            late = false;
            skip_count = 0;
        }
    }
    previous_frame_id = id;
    return 0;
}

void new_display_thread::send_frame(DecodedFrame* frame, AVFrame* picture, int width, int height, int pix_fmt,
                                    bool is_keyframe)
{
    if (!picture) {
        log_error(QStringLiteral("frame is NULL"));
        ++send_error_count;
        return;
    }
    // The picture's own format wins, and the frame's stored format is used only when the picture
    // has none.
    const int format = picture->format != -1 ? picture->format : pix_fmt;
    const QString time_text = time_text_of(frame);
    const QString tag = frame->get_frametag();
    // With decoding disabled nothing is shown, and no error is counted either.
    if (decoding_disabled)
        return;
    if (picture->width < 1 || picture->height < 1 || picture->width > 999999999 || picture->height > 999999999) {
        emit send_displayError(time_text,
                               QStringLiteral("Decoded frame size %1x%2").arg(picture->width).arg(picture->height),
                               true);
        ++send_error_count;
        return;
    }
    if (!m_scaler) {
        log_error(QStringLiteral("m_scaler is NULL"));
        ++send_error_count;
        return;
    }
    // The scaler is set up again on the first frame or on any change of size or format. In
    // buffered mode the list size and read position are also recomputed for the new picture size.
    if (first_frame || picture->width != scaler_width || picture->height != scaler_height || format != scaler_format) {
        setup_scaler(picture->width, picture->height, AVPixelFormat(format));
        if (frame->get_fps() > 0.0)
            stream_frame_rate = frame->get_fps();
        if (frame->get_buffer_size() > 0)
            picture_bytes = static_cast<qint64>(frame->get_buffer_size());
        if (buffer_ms > 0) {
            max_list_size = list_size_for(stream_frame_rate);
            read_index = static_cast<quint64>(max_list_size / 2);
        }
    }
    // Pictures already in the display's format (the direct mode's) are handed on as they are.
    AVFrame* converted = format == AV_PIX_FMT_BGRA ? picture : m_scaler->scale(picture);
    if (!converted || !converted->data[0]) {
        if (first_frame)
            log_warn(QStringLiteral("send frame :: scale failed (fmt=%1 src=%2x%3)")
                         .arg(format_name(format))
                         .arg(picture->width)
                         .arg(picture->height));
        ++send_error_count;
    } else {
        if (first_frame)
            log_info(QStringLiteral("send frame :: send to display frame %1 :: frame size %2x%3 :: src=%4x%5")
                         .arg(frame->get_frameid())
                         .arg(width)
                         .arg(height)
                         .arg(picture->width)
                         .arg(picture->height));
        // The widget is told the size when it differs from the decoded size, and on the first
        // frame.
        if (first_frame || width != picture->width || height != picture->height) {
            emit set_codec_size(width, height);
            emit send_streamparser_scaler_dewrap(width, height);
        }
        first_frame = false;
        buffering = false;
        // Cleared before the hand-over, so a paint report that arrives quickly is not overwritten.
        previous_frame_displayed = false;
        if (!display_hidden.load()) {
            // A picture with the same timestamp as the last one shown is not handed over, and
            // counts as painted at once. After more than 10 in a row, each repeat sleeps 100 ms.
            if (time_text == last_timestamp) {
                previous_frame_displayed = true;
                paint_duration_us = 0;
                ++repeat_count;
                if (repeat_count > 10)
                    sleep_ms(100);
            } else {
                {
                    QMutexLocker lock(&stamp_mutex);
                    last_timestamp = time_text;
                    if (is_keyframe)
                        last_keyframe_timestamp = time_text;
                }
                repeat_count = 0;
                hand_to_display(converted, width, height, time_text, frame, is_keyframe);
            }
        }
    }
    // The tag is reported even when scaling failed or the display is hidden.
    report_tag(time_text, tag);
}

QString new_display_thread::time_text_of(const DecodedFrame* frame)
{
    const char* stamp = frame->get_timestamp();
    // A null or empty timestamp gives the text "ERROR".
    return (stamp && *stamp) ? QString::fromLatin1(stamp) : QStringLiteral("ERROR");
}

void new_display_thread::report_tag(const QString& time_text, const QString& tag)
{
    if (tag.isEmpty())
        return;
    // noobjects tags are shown as "NO ACTIVITY", and any other tag as it is.
    emit send_displayError(time_text, tag.contains(QStringLiteral("noobjects")) ? QStringLiteral("NO ACTIVITY") : tag,
                           true);
}

void new_display_thread::hand_to_display(AVFrame* picture, int width, int height, const QString& time_text,
                                         DecodedFrame* frame, bool is_keyframe)
{
    // The display gets its own reference: the scaler's next picture, a size change or this
    // thread's end cannot pull the pixels from under it. The reference is dropped by a call
    // queued behind the frame's delivery in the display's thread.
    auto held = std::make_shared<HeldPicture>();
    // Failing to allocate or reference counts as a send error and releases the paint wait, since
    // no picture goes out.
    if (!held->frame || av_frame_ref(held->frame, picture) < 0) {
        ++send_error_count;
        previous_frame_displayed = true;
        return;
    }
    Q_UNUSED(width);
    Q_UNUSED(height);
    ++frames_sent;
    // A successful hand-over resets the error count that the loop restarts on.
    send_error_count = 0; // frames flow again
    // The picture was chosen and converted while the frame interval ran: only its end is left.
    pace();
    // The pointer points into the held frame's buffers, which stay alive as long as held does.
    emit set_display_frame(held->frame->data[0], held->frame->linesize[0], held->frame->width, held->frame->height,
                           time_text, frame->get_drawoverlay(), false, frame->get_frameid(), stream_frame_rate,
                           is_keyframe);
    // Posts to the event dispatcher of this object's thread, the one it lives in, not the run
    // thread. The lambda's copy of held keeps the reference until that queued call has run. If
    // there is neither a dispatcher nor an application, held is freed when this returns.
    QObject* context = QAbstractEventDispatcher::instance(thread());
    if (!context)
        context = QCoreApplication::instance();
    if (context)
        QMetaObject::invokeMethod(context, [held]() {}, Qt::QueuedConnection);
}

// Averages the stream fps over more than 10 one-second samples and only grows the list when the
// new size exceeds the current one by more than 3. For example, a sum of 275 over 11 seconds gives
// an average of 25.
void new_display_thread::max_list_size_update(double fps)
{
    fps_sum += fps;
    const double average = seconds_count > 0 ? fps_sum / seconds_count : 0.0;
    if (seconds_count > 10) {
        const int candidate = list_size_for(average);
        if (candidate > max_list_size + 3) {
            stream_frame_rate = average;
            max_list_size = candidate;
            log_info(QStringLiteral("set Max List size to ") + QString::number(candidate) + QStringLiteral(" with FPS ")
                     + QString::number(average, 'g', 6));
        }
        fps_sum = 0.0;
        seconds_count = 0;
    }
}

double new_display_thread::wait_frame_interval(double fps, bool compensate)
{
    // plan_frame_wait turns the rate, the pacing flag and the paint duration into either a sleep
    // time or a lateness verdict with a skip count.
    const FrameWait w = plan_frame_wait(fps, pacing, compensate, static_cast<qint64>(paint_duration_us.load()));
    // Without pacing, after a skipped frame, no deadline is set and the next pass runs at once.
    if (!pacing) {
        last_sleep_ms = 0;
        return w.rate;
    }
    last_sleep_ms = w.late ? 0 : w.sleep_ms;
    // A late plan sets no deadline and marks frames to skip instead.
    if (w.late) {
        late = true;
        skip_count = w.skip_count;
    } else {
        // The interval ends at a deadline: the next frame is chosen and converted meanwhile,
        // and handed over when it comes (pace()).
        pace_deadline_ns = now_ns() + qint64(w.sleep_ms) * 1000000;
        pace_pending = true;
    }
    return w.rate;
}

// Without a buffer: the newest picture the client decoded is shown as soon as the display
// has painted the one before.
void new_display_thread::direct_playout()
{
    log_info(QStringLiteral("direct display"));
    last_paint_report = now_ns();
    while (!stop.load() && !pause.load()) {
        const double since_paint = (now_ns() - last_paint_report.load()) / 1000.0;
        // Polls every millisecond until the paint report comes, except when the display is hidden
        // or 10 s have passed.
        if (!previous_frame_displayed.load() && !display_hidden.load() && since_paint < kPaintWaitLimitUs) {
            sleep_ms(1);
            continue;
        }
        DecodedFrame* f = nullptr;
        {
            QMutexLocker lock(&frame_queue.mutex);
            // Everything but the newest frame is dropped before waiting, and frames that arrive
            // during the up to 100 ms wait are dropped after it, so only the newest is shown.
            while (frame_queue.frames.size() > 1) {
                delete frame_queue.frames.front();
                frame_queue.frames.pop_front();
            }
            if (frame_queue.frames.empty() && !stop.load() && !pause.load())
                frame_queue.changed.wait(&frame_queue.mutex, 100);
            if (!frame_queue.frames.empty()) {
                f = frame_queue.frames.back();
                frame_queue.frames.pop_back();
                while (!frame_queue.frames.empty()) {
                    delete frame_queue.frames.front();
                    frame_queue.frames.pop_front();
                }
            }
        }
        if (!f)
            continue;
        if (f->get_frame()) {
            // Stamped before the hand-over, so the paint timeout counts from the send.
            last_paint_report = now_ns();
            send_frame(f, f->get_frame(), f->get_width(), f->get_height(), f->get_pix_fmt(), f->get_is_keyframe());
        }
        // Frames without a picture are deleted unshown.
        delete f;
    }
    // On stop or pause the remaining frames are freed.
    uninit_frames();
    finished = true;
    log_info(QStringLiteral("direct display :: quit"));
}
