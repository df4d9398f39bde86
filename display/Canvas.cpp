/*
 * A video display widget. Decoded RGB32 frames arrive from a new_display_thread through
 * displayFrame, are copied into a QImage under the mutex, and paintEvent draws them in layers with
 * timestamp, overlay, zone, PTZ and status marks. set_stream_start(true) only arms
 * initial_repaint. The next paint then checks the shared display limit and creates and starts the
 * playout thread through restart_video_stream, so a stream starts on paint, not on the call.
 * Mouse, wheel and key gestures are routed in a fixed priority among fisheye dewarp,
 * pan-tilt-zoom, clickable zones and digital zoom. The Http_singleton display count is raised and
 * lowered once each, guarded by display_counted.
 */
#include "display/Canvas.h"

#include "app/Http_singleton.h"
#include "app/Log.h"
#include "app/RunningJobs.h"
#include "display/ZoomGeometry.h"
#include "display/new_display_thread.h"
#include "ptz/NativePTZInterface.h"

#include <QCloseEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QHideEvent>
#include <QMetaType>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

namespace {
// The compact form emitted by onchange_timestamp is the same fields with the separators dropped.
const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
const QString kTimeFormatCompact = QStringLiteral("yyyyMMddHHmmsszzz");
constexpr qint64 kFpsSampleTicks = 11010000; // 1101 ms

// The pointer as hexadecimal digits, with no prefix, for log lines.
QString hex_address(const void* p)
{
    return QString::number(reinterpret_cast<quintptr>(p), 16);
}
} // namespace

Canvas::Canvas(QWidget* parent)
    : QWidget(parent)
{
    // Lets queued signal connections carry the raw frame pointer of set_display_frame.
    qRegisterMetaType<uint8_t*>("uint8_t*");
    log_info(QStringLiteral("Construct"));
    parent_widget = parent;
    ptz_rectangle = QRect(0, 0, 0, 0);
    // Digital zoom reports its gestures to the outside through send_clic_event.
    zoom.set_report([this](const QString& name, int x, int y, int value) { emit send_clic_event(name, x, y, value); });
    // Created without a parent; the destructor stops and deletes it itself.
    ending_timer = new QTimer();
    resize_timer = new QTimer(this);
    // Single-shot, so a burst of resize events ends in one resizeDone, 150 ms after the last of
    // them.
    resize_timer->setSingleShot(true);
    connect(resize_timer, &QTimer::timeout, this, &Canvas::resizeDone);
    connect(ending_timer, &QTimer::timeout, this, &Canvas::timerEnding);
    // Construction counts this display in the shared total that paintEvent checks against the
    // limit.
    count_display();
    setStyleSheet(QStringLiteral("background-color: black;"));
}

Canvas::~Canvas()
{
    log_info(QStringLiteral("Destroy"));
    set_ending_and_stop_timer(true);
    emit send_status_message(QStringLiteral("disconnecting"));
    update();
    set_ending();
    // A no-op when set_ending has already uncounted, because display_counted makes the decrement
    // happen once.
    uncount_display();
    // Each timer is stopped before it is deleted, and its pointer is nulled after.
    for (QTimer** timer : {&ending_timer, &resize_timer}) {
        if (*timer) {
            (*timer)->stop();
            delete *timer;
            *timer = nullptr;
        }
    }
    if (native_ptz) {
        log_info(QStringLiteral("Destroy :: Destroy native PTZ "));
        delete native_ptz;
        native_ptz = nullptr;
    }
    if (fullscreen_shown) {
        log_info(QStringLiteral("Destroy :: Destroy fullscreen "));
        log_info(QStringLiteral("Destroy :: Destroy fullscreen ending_done "));
        // Emitted only when this display was shown full screen.
        emit ending_done();
    }
    if (display_thread) {
        // Neither a restart nor a status report runs from a display being destroyed.
        recreate_pending = false;
        // Disconnected first, so neither the thread's destroyed handler nor its other signals
        // reach this half-destroyed widget; after that the thread is released.
        disconnect(display_thread.data(), nullptr, this, nullptr);
        display_thread->release();
    }
    log_info(QStringLiteral("Destroy finished"));
}

// ---- logging and small helpers ----

void Canvas::log_info(const QString& text) const
{
    write_log(QStringLiteral("[INFO] Plugin [") + display_id + QStringLiteral("] :: ") + text);
}

void Canvas::log_warn(const QString& text) const
{
    write_log(QStringLiteral("[WARN] Plugin [") + display_id + QStringLiteral("] :: ") + text);
}

void Canvas::log_error(const QString& text) const
{
    write_log(QStringLiteral("[ERROR] Plugin [") + display_id + QStringLiteral("] :: ") + text);
}

new_display_thread* Canvas::get_display_thread() const
{
    return display_thread.data();
}

bool Canvas::has_live_thread() const
{
    return display_thread && !display_thread->is_stopped();
}

// Speed times eight, scaled by 1024 only within [1024, 1048576) and then truncated. For example,
// "250" gives 2000, then 1.95, shown as "1". "100" gives "800", and "200000" gives 1600000, which
// stays unscaled.
QString Canvas::speed_integer_text() const
{
    double bits = speed_text.toDouble() * 8.0;
    if (bits >= 1024.0 && bits < 1048576.0)
        bits /= 1024.0;
    return QString::number(static_cast<int>(bits));
}

void Canvas::count_display()
{
    // The flag keeps repeated calls from counting this display twice.
    if (display_counted)
        return;
    Http_singleton* id = Http_singleton::instance();
    id->set_display_count(id->get_display_count() + 1);
    display_counted = true;
}

void Canvas::uncount_display()
{
    if (!display_counted)
        return;
    Http_singleton* id = Http_singleton::instance();
    id->set_display_count(id->get_display_count() - 1);
    display_counted = false;
}

QImage Canvas::current_image()
{
    // The copy shares pixels with image; the next setFrameForDisplay detaches rather than writing
    // into it.
    QMutexLocker lock(&mutex);
    return image;
}

// ---- DisplayInterface slots ----

void Canvas::set_zones(QString zones_base64)
{
    if (zones_base64.isEmpty())
        return;
    // Zones arrive base64-encoded. Setting them turns off PTZ and the dewarp view and drops the
    // cached zone geometry.
    zones_text = QString::fromUtf8(QByteArray::fromBase64(zones_base64.toUtf8()));
    zone_overlay.invalidate();
    ptz_enabled = false;
    dewarp_view = false;
}

void Canvas::set_camera_id(QString id)
{
    if (id.isEmpty())
        return;
    // A non-numeric id gives camera_id 0.
    camera_id = id.toInt(nullptr, 10);
}

void Canvas::set_video_quality(int flags)
{
    // Negative flags leave the current quality in place.
    if (flags >= 0)
        video_quality = flags;
}

// ---- frame intake ----

void Canvas::displayFrame(uint8_t* _frame, int _linesize, int _frame_width, int _frame_height, QString _timestamp,
                          QString _drawoverlay, bool isUnwrapped, int frame_id, double fps, bool is_keyframe)
{
    Q_UNUSED(isUnwrapped);
    Q_UNUSED(is_keyframe);
    // Frames that arrive while paused or ending are dropped with a warning.
    if (paused || ending) {
        log_warn(QStringLiteral("get display frame :: is pause or ending "));
        return;
    }
    if (!first_frame_logged)
        log_info(QStringLiteral("get display frame :: ") + QString::number(frame_id) + QStringLiteral(" :: frame size ")
                 + QString::number(_frame_width) + QLatin1Char('x') + QString::number(_frame_height)
                 + QStringLiteral(" timestamp ") + _timestamp);
    // A frame height of -99 carries no picture. Before the first frame is logged, a width of -99
    // as well forces a repaint; in every other case the call just returns.
    if (_frame_height == -99) {
        if (_frame_width == -99 && !first_frame_logged) {
            log_info(QStringLiteral("get display frame :: force update detected"));
            update();
        }
        return;
    }
    if (_frame_width < 1 || _frame_height < 1)
        return;
    // A new size resets frame_width and frame_height to the codec size, which drops any size set
    // by zoom or dewarp.
    if (_frame_width != codec_width || _frame_height != codec_height)
        setup_codecSize(_frame_width, _frame_height);
    // Paint latency is measured from this arrival time in paint_frame_layers.
    frame_arrival_time = now_ticks();
    buffering_active = false;
    if (ending)
        return;
    // painting is set for the whole of paintEvent. A frame that comes then is skipped, and a
    // duration of 0 goes to the thread.
    if (painting || !_frame) {
        if (painting)
            log_error(QStringLiteral("data currently painting. Skip frame."));
        else
            log_error(QStringLiteral("frame display data is NULL"));
        emit send_duration(0);
        return;
    }
    {
        // Only the pointer is kept here, under the lock; the pixels are copied into image on the
        // next line.
        QMutexLocker lock(&mutex);
        frame_data = _frame;
        frame_linesize = _linesize;
    }
    setFrameForDisplay(_frame, _linesize, _frame_width, _frame_height);
    dewarp_applied = dewarp_enabled && dewarp_current_frame(_frame, _linesize, _frame_width, _frame_height);
    if (error_shown)
        error_shown = false;

    // The check runs before set_timestamp replaces the stored value. In text mode any change of
    // string emits. In seconds mode only hour, minute or second count, so ".040" to ".080" within
    // one second emits nothing, while a step to the next second does.
    if (overlay_enabled || track_timestamp) {
        bool changed = false;
        if (track_timestamp_text) {
            changed = _timestamp != timestamp;
        } else if (track_seconds) {
            const QTime a = QDateTime::fromString(_timestamp, kTimeFormat).time();
            const QTime b = QDateTime::fromString(timestamp, kTimeFormat).time();
            changed = a.hour() != b.hour() || a.minute() != b.minute() || a.second() != b.second();
        }
        if (changed)
            emit onchange_timestamp(QDateTime::fromString(_timestamp, kTimeFormat).toString(kTimeFormatCompact),
                                    QString::number(shown_fps, 'g', 6), speed_integer_text());
    }
    set_timestamp(_timestamp);
    snapshot_caption.clear();
    if (drawoverlay_enabled)
        drawoverlay = _drawoverlay;
    if (!first_frame_logged) {
        log_info(QStringLiteral("get display frame :: update displayer with frame ") + QString::number(frame_id)
                 + QStringLiteral(" timestamp : ") + _timestamp);
        first_frame_logged = true;
    }
    // A non-positive fps keeps the previous rate.
    if (fps > 0)
        stream_fps = fps;
    // last_frame_id only rises; set_stream_start sets it back to -1.
    if (frame_id > last_frame_id)
        last_frame_id = frame_id;
    update();
}

void Canvas::setFrameForDisplay(uint8_t* data, int linesize, int w, int h)
{
    // Bad arguments clear image, so paint shows no stale picture.
    if (!data || w < 1 || h < 1) {
        write_log(QStringLiteral("[ERROR] Plugin [%1] :: setFrameForDisplay invalid args data=%2 w=%3 h=%4 linesize=%5")
                      .arg(display_id, hex_address(data), QString::number(w), QString::number(h),
                           QString::number(linesize)));
        QMutexLocker lock(&mutex);
        image = QImage();
        return;
    }
    // RGB32 needs four bytes per pixel, so a width of 1920 needs a linesize of at least 7680. The
    // product is taken in 64 bits to avoid overflow.
    if (static_cast<qint64>(linesize) < 4 * static_cast<qint64>(w)) {
        write_log(QStringLiteral("[ERROR] Plugin [%1] :: setFrameForDisplay bad linesize=%2 (< %3) w=%4 h=%5 data=%6")
                      .arg(display_id, QString::number(linesize), QString::number(4 * static_cast<qint64>(w)),
                           QString::number(w), QString::number(h), hex_address(data)));
        QMutexLocker lock(&mutex);
        image = QImage();
        return;
    }
    QMutexLocker lock(&mutex);
    // Reuse the image's buffer while the size holds: a fresh 4K image per frame costs a
    // fresh mapping and its page faults.
    if (image.isNull() || image.width() != w || image.height() != h || image.format() != QImage::Format_RGB32)
        image = QImage(w, h, QImage::Format_RGB32);
    // Allocation failure leaves image null, and paint then has nothing to draw.
    if (image.isNull()) {
        log_error(QStringLiteral("setFrameForDisplay :: cannot allocate ") + QString::number(w) + QLatin1Char('x')
                  + QString::number(h));
        return;
    }
    uchar* dst = image.bits(); // detaches if a snapshot still shares the pixels
    const qsizetype dst_stride = image.bytesPerLine();
    const size_t row_bytes = static_cast<size_t>(w) * 4;
    // With matching strides the frame goes in one copy of stride times height bytes. Otherwise
    // each row copies only its w*4 pixel bytes, skipping the source padding.
    if (dst_stride == linesize) {
        std::memcpy(dst, data, static_cast<size_t>(dst_stride) * static_cast<size_t>(h));
    } else {
        for (int y = 0; y < h; ++y)
            std::memcpy(dst + static_cast<qsizetype>(y) * dst_stride, data + static_cast<qsizetype>(y) * linesize,
                        row_bytes);
    }
}

// ---- life cycle operations ----

void Canvas::set_stream_start(bool start)
{
    log_info(QStringLiteral("set stream start :: ") + QString::number(start ? 1 : 0));
    stream_start = start;
    // A false start only records the flag.
    if (!start)
        return;
    ending = false;
    count_display();
    {
        // The picture of the previous stream goes now, so that the initial repaint can keep
        // a frame of the new one that arrives before it runs.
        QMutexLocker lock(&mutex);
        frame_data = nullptr;
        frame_linesize = -1;
        image = QImage();
    }
    snapshot_caption.clear();
    last_frame_id = -1;
    // The next paintEvent starts the playout thread; nothing is started here.
    initial_repaint = true;
    first_frame_logged = false;
    log_info(QStringLiteral("set stream start :: send update to display"));
    update();
}

void Canvas::set_ending()
{
    // A std::exception thrown during these steps is written to debug output instead of being
    // passed on.
    try {
        log_info(QStringLiteral("set ending"));
        ending = true;
        emit display_stop();
        uncount_display();
    } catch (const std::exception& e) {
        qDebug() << "setEnding :: catch : " << e.what();
    }
}

void Canvas::set_disconnected(bool disconnected)
{
    set_ending_and_stop_timer(disconnected);
    // Reports and stops only when set_ending_and_stop_timer has left ending set.
    if (ending) {
        emit send_status_message(QStringLiteral("disconnecting"));
        update();
        set_ending();
    }
}

void Canvas::set_external_feed()
{
    external_feed = true;
}

void Canvas::setup_codecSize(int w, int h)
{
    log_info(QStringLiteral("setup_codecSize ") + QString::number(w) + QLatin1Char('x') + QString::number(h));
    codec_height = h;
    codec_width = w;
    // The shown size follows the codec size, dropping any size set by zoom or dewarp.
    frame_width = w;
    frame_height = h;
}

void Canvas::codec_resize(int w, int h)
{
    setup_codecSize(w, h);
}

void Canvas::setPause()
{
    log_info(QStringLiteral("setPause"));
    paused = true;
    emit display_pause();
}

void Canvas::setStart()
{
    log_info(QStringLiteral("setStart"));
    paused = false;
    emit display_start();
}

void Canvas::speed_receive(double speed)
{
    speed_text = QString::number(speed, 'g', 6);
}

void Canvas::buffering(bool is_buffering, double percentage)
{
    const int percent = static_cast<int>(percentage);
    // The percentage is truncated before the comparison, so 49.2 and 49.7 both count as 49 and
    // cause no repaint.
    if (is_buffering == buffering_active && percent == buffering_percent)
        return;
    buffering_active = is_buffering;
    buffering_percent = percent;
    update();
}

void Canvas::display_update()
{
    update();
}

void Canvas::go()
{
    log_info(QStringLiteral("Go instance    ") + QString::number(Http_singleton::instance()->get_display_count()));
    log_info(QStringLiteral("Go initial     ") + QString::number(initial_repaint ? 1 : 0));
    // Called from checkend and from the display-limit retries in paintEvent; it cancels a pending
    // end check.
    if (ending_timer && ending_timer->isActive())
        ending_timer->stop();
}

void Canvas::checkend()
{
    log_info(QStringLiteral("Checkend"));
    // With reconnect, the thread is stopped and the stream restarts at the next paint. Without it,
    // checkEnding runs after one second.
    if (reconnect) {
        if (display_thread)
            emit display_stop();
        initial_repaint = true;
        go();
    } else if (ending_timer) {
        ending_timer->start(1000);
    }
}

void Canvas::timerEnding()
{
    checkEnding();
}

void Canvas::checkEnding()
{
    log_info(QStringLiteral("Check Ending"));
    if (display_thread)
        emit display_stop();
    if (ending_timer && ending_timer->isActive())
        ending_timer->stop();
    log_info(QStringLiteral("Check Ending :: value :: ") + QString::number(ending ? 1 : 0));
    // A display that is not ending shows the retry message, and initial_repaint makes the next
    // paint start the stream again.
    if (!ending) {
        initial_repaint = true;
        if (ending_timer && ending_timer->isActive())
            ending_timer->stop();
        log_info(QStringLiteral("checkEnding :: set displayError :: No Frame ... Retrying ..."));
        displayError(QStringLiteral("No Frame ... Retrying ..."), QStringLiteral("NO VIDEO"), true);
    }
}

// ---- widget events ----

void Canvas::resizeEvent(QResizeEvent*)
{
    log_info(QStringLiteral("resizeEvent"));
    zone_overlay.invalidate();
    if (resize_timer) {
        log_info(QStringLiteral("resizeEvent :: check event"));
        if (resize_timer->isActive())
            resize_timer->stop();
        log_info(QStringLiteral("resizeEvent :: start event"));
        // Each resize restarts the countdown, so zoom is reset and the size set again only once
        // the resizing stops.
        resize_timer->start(150);
    } else {
        log_info(QStringLiteral("resizeEvent :: no event to start"));
    }
}

void Canvas::resizeDone()
{
    log_info(QStringLiteral("Resize Done "));
    log_info(QStringLiteral("Resize Done ") + QString::number(width()) + QLatin1Char('x') + QString::number(height()));
    // Resizing cancels digital zoom and brings the shown size back to the codec size.
    zoom.deactivate();
    if (codec_width > 0 && codec_height > 0)
        setup_codecSize(codec_width, codec_height);
    update();
}

void Canvas::showEvent(QShowEvent* event)
{
    log_info(QStringLiteral("showEvent"));
    if (event->type() == QEvent::Show) {
        // Being shown also lifts a pause, and the thread hears of it through display_show.
        paused = false;
        emit display_show();
    }
}

void Canvas::hideEvent(QHideEvent* event)
{
    log_info(QStringLiteral("hide event"));
    // A bandeau never reports being hidden.
    if (bandeau) {
        log_info(QStringLiteral("hide event :: ignore event, is bandeau"));
        return;
    }
    // Hiding for full screen, or while ending, is not reported to the thread.
    if (event->type() == QEvent::Hide && !fullscreen_shown && !ending) {
        log_info(QStringLiteral("hide event :: emit display hidden :: with pause ") + QString::number(paused ? 1 : 0));
        emit display_hidden(paused);
    }
}

void Canvas::closeEvent(QCloseEvent* event)
{
    // A close request is refused, so the widget stays open.
    event->ignore();
}

bool Canvas::event(QEvent* e)
{
    // Key events are passed on to every child of the parent that is not a Canvas, then handled
    // here as usual.
    if ((e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) && parent_widget) {
        const QObjectList children = parent_widget->children();
        for (QObject* child : children) {
            if (!qobject_cast<Canvas*>(child))
                QCoreApplication::sendEvent(child, e);
        }
    }
    return QWidget::event(e);
}

// ---- painting ----

QRect Canvas::placement(int w, int h, int W, int H, bool keep_aspect, bool fullscreen)
{
    // w and h are the frame size, W and H the area. With no frame size the whole area is used.
    if (w < 1 || h < 1)
        return QRect(0, 0, W, H);
    // A frame smaller than the area, outside full screen, is centred at its own size. For example,
    // 640x360 in 1920x1080 is placed at (640, 360).
    if (keep_aspect && w < W && h < H && !fullscreen)
        return QRect((W - w) / 2, (H - h) / 2, w, h);
    // Otherwise the frame is scaled to fit. For example, 1920x1080 in 1280x1024 uses s =
    // min(0.667, 0.948), which gives 1280x720 at (0, 152). Without keep_aspect the frame is
    // stretched over the whole area.
    if (keep_aspect) {
        const double s = std::min(static_cast<double>(W) / w, static_cast<double>(H) / h);
        const int sw = static_cast<int>(std::lround(w * s));
        const int sh = static_cast<int>(std::lround(h * s));
        return QRect((W - sw) / 2, (H - sh) / 2, sw, sh);
    }
    return QRect(0, 0, W, H);
}

void Canvas::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    // An ending display paints black and nothing else.
    if (ending) {
        painter.fillRect(QRect(0, 0, width(), height()), Qt::black);
        return;
    }
    // While this flag is set, displayFrame drops incoming frames.
    painting = true;
    paint_start_time = now_ticks();
    // shown_fps is refreshed at most once per sampling interval and is frozen while paused.
    if (paint_start_time - fps_sample_time >= kFpsSampleTicks && !paused) {
        shown_fps = stream_fps;
        fps_sample_time = paint_start_time;
    }

    if (initial_repaint) {
        Http_singleton* id = Http_singleton::instance();
        log_info(QStringLiteral("paint event :: initial repaint"));
        log_info(QStringLiteral("paint event :: initial repaint :: check instance :: ")
                 + QString::number(id->get_display_count()));
        error_shown = false;
        log_info(QStringLiteral("paint event :: initial repaint :: draw black image"));
        painter.fillRect(QRect(0, 0, width(), height()), Qt::black);

        // When over the limit, the first four limited paints each schedule go() after one second;
        // initial_repaint stays set, so a later paint checks again. The fifth shows the limit
        // error, gives up this display's count and stops the initial repaint.
        bool limited = false;
        if (id->has_custom_settings() && id->get_max_display_count() > 0
            && id->get_display_count() > id->get_max_display_count()) {
            limited = true;
            if (limit_retries < 4) {
                ++limit_retries;
                QTimer::singleShot(1000, this, &Canvas::go);
            } else {
                displayError(QStringLiteral("NO VIDEO"), QStringLiteral("VIDEO DISPLAY LIMITED"), true);
                uncount_display();
                initial_repaint = false;
            }
        }
        if (!limited) {
            if (stream_start) {
                log_info(QStringLiteral("paint event :: start decoding"));
                // Creates the playout thread, or replaces a running one.
                restart_video_stream();
                initial_repaint = false;
                // A frame that came after the stream start is shown at once.
                bool has_image;
                {
                    QMutexLocker lock(&mutex);
                    has_image = !image.isNull();
                }
                if (has_image)
                    paint_frame_layers(painter, false);
            } else {
                log_info(QStringLiteral("paint event :: start stream not set"));
            }
        }
    } else {
        // buffer_ms chooses the buffered path; stop_buffering sets it to 0.
        paint_frame_layers(painter, buffer_ms > 0);
    }
    painter.end();
    painting = false;
}

void Canvas::paint_frame_layers(QPainter& painter, bool buffered)
{
    if (buffered) {
        // In buffered mode the picture is left out while waiting for the first buffer, when there
        // is no thread outside full screen, or when the timestamp says "No Frame". A shown error
        // with text draws it anyway.
        const bool waiting = !first_frame_logged && buffering_active && buffering_percent != 100;
        const bool no_thread = !display_thread && !fullscreen_shown;
        const bool no_frame = timestamp.contains(QStringLiteral("No Frame"));
        if (!(waiting || no_thread || no_frame) || (error_shown && !error_text.isEmpty()))
            frame_painter.draw_image(painter);
    } else if (display_thread) {
        frame_painter.draw_image(painter);
    }
    if (drawoverlay_enabled && !drawoverlay.isEmpty())
        frame_painter.draw_overlay_string(painter);
    if (first_frame_logged)
        frame_painter.draw_ptz_centre_mark(painter);
    // Zone shapes are hidden while digital zoom is active, and so is the PTZ mark before the first
    // frame.
    if (first_frame_logged && !zones_text.isEmpty() && !zoom.is_active())
        frame_painter.draw_zone_shapes(painter);
    if (error_shown && !error_text.isEmpty())
        frame_painter.draw_status_text(painter);
    if (overlay_enabled && !bandeau) {
        frame_painter.draw_overlay(painter);
        // Drawing a REPLAY timestamp in buffered mode is reported to the thread.
        if (buffered && timestamp.contains(QStringLiteral("REPLAY"))) {
            log_info(QStringLiteral("paint event :: juste draw REPLAY"));
            emit replay_frame_displayed();
        }
    }
    if (!ptz_message_texts[0].isEmpty() && !ptz_message_texts[1].isEmpty())
        frame_painter.draw_ptz_status(painter);
    if (ptz.is_hold_pressed() || ptz.is_hold_active())
        frame_painter.draw_ptz_gesture(painter);
    // Buffered mode reports the time from frame arrival to paint through a direct connection.
    // Ticks are 100 ns (see kFpsSampleTicks), so dividing by 10 gives microseconds. Without
    // buffering the thread's display lock is released instead.
    if (buffered) {
        paint_latency = (now_ticks() - frame_arrival_time) / 10;
        emit send_duration(paint_latency);
    } else if (display_thread) {
        display_thread->security_unlock_display();
    }
}

void Canvas::displayError(QString error, QString error_message, bool is_opacity)
{
    if (!error.isEmpty()) {
        // The error text may be a timestamp; when it parses and seconds are tracked, the change is
        // announced like a frame's.
        const QDateTime t = QDateTime::fromString(error, kTimeFormat);
        if (track_seconds && t.isValid())
            emit onchange_timestamp(t.toString(kTimeFormatCompact), QString::number(shown_fps, 'g', 6),
                                    speed_integer_text());
        set_timestamp(error);
        snapshot_caption.clear();
    }
    error_shown = true;
    error_text = error_message;
    // A message without opacity is drawn over black.
    error_black = !is_opacity;
    update();
}

void Canvas::displayUnreadable(QString timestamp)
{
    displayError(timestamp, QStringLiteral("UNREADABLE VIDEO"), true);
}

// ---- snapshots ----

QHash<QString, QString> Canvas::snapshot_form_fields(const QString& upload_uri, bool full_snapshot, QString* address)
{
    // The snapshot overloads below forward empty session ids or URIs to the two-argument forms.
    return CanvasSnapshot::form_fields(upload_uri, full_snapshot, address);
}

QImage Canvas::get_snapshot(QString session_id, QString upload_uri)
{
    return snapshots.view(session_id, upload_uri);
}

QImage Canvas::get_snapshot(QString session_id)
{
    return get_snapshot(session_id, QString());
}

QImage Canvas::get_snapshot()
{
    return get_snapshot(QString(), QString());
}

QImage Canvas::get_snapshot_full(QString session_id, QString upload_uri)
{
    return snapshots.full(session_id, upload_uri);
}

QImage Canvas::get_snapshot_full(QString session_id)
{
    return get_snapshot_full(session_id, QString());
}

QImage Canvas::get_snapshot_full()
{
    return get_snapshot_full(QString(), QString());
}

void Canvas::snapshot_slot_send()
{
    write_log("snapshot_slot_send finish");
}

void Canvas::snapshot_slot_uploadProgress(qlonglong, qlonglong)
{
    write_log("snapshot_slot_uploadProgress");
}

// ---- display-and-buffer thread ----

void Canvas::start_video_stream()
{
    log_info(QStringLiteral("Start video stream"));
    emit send_status_message(QStringLiteral("connecting"));
    // Every '&'-separated part that contains "id=" sets display_id with that text removed, and the
    // last such part wins. For example, "a=1&id=cam7" gives "cam7". The fullscreen suffix carries
    // over from the previous id.
    const QStringList parts = stream_path.split(QLatin1Char('&'));
    const bool was_fullscreen = !display_id.isEmpty() && display_id.contains(QStringLiteral("fullscreen"));
    display_id = QString();
    for (QString part : parts) {
        if (!part.contains(QStringLiteral("id=")))
            continue;
        part.remove(QStringLiteral("id="));
        display_id = part + (was_fullscreen ? QStringLiteral(" - fullscreen") : QString());
    }
    log_info(QStringLiteral("Go() :: buffer_size_in_ms > 0 : ") + QString::number(buffer_ms));
    // Drops the pointer to a frame of the previous stream.
    if (frame_data) {
        QMutexLocker lock(&mutex);
        frame_data = nullptr;
        frame_linesize = -1;
    }
    // Latency and fps sampling start again from the new stream.
    const qint64 now = now_ticks();
    frame_arrival_time = now;
    paint_start_time = now;
    fps_sample_time = now;
    if (stream_path.contains(QStringLiteral("onlyobjframes=1")))
        only_objects = true;
    // Created without a parent. The QPointer lets the exit callback skip a thread that has already
    // been destroyed.
    display_thread = new new_display_thread(nullptr);
    // The program's end waits for the playout and stops it as the display's stop does; the
    // display may have let go of it by then.
    QPointer<new_display_thread> playout = display_thread;
    RunningJobs::instance()->watch(
        playout.data(),
        [playout] {
            if (playout && playout->isRunning() && !playout->is_stopped())
                playout->set_stop();
        },
        {});
    // With an external feed the thread is made and watched but is not configured, connected or
    // started.
    if (external_feed)
        return;
    new_display_thread* t = display_thread.data();
    t->set_decoding_disabled(false);
    t->set_buffer_ms(buffer_ms);
    t->set_display_id(display_id);
    t->set_video_quality(video_quality);
    connect_display_thread(t);
    connect_ptz_driver();

    // Buffering needs at least 1 ms and a codec that is not MJPEG; otherwise both the thread and
    // this widget run with 0.
    const bool buffered = buffer_ms >= 1 && !get_stream_codec().contains(QStringLiteral("mjpeg"));
    if (!buffered) {
        t->set_buffer_ms(0);
        buffer_ms = 0;
        log_info(QStringLiteral("set buffer size to ") + QString::number(0));
    }
    t->init_stream_parser(stream_scheme, stream_host, stream_port, stream_argument, stream_path, only_objects,
                          get_stream_codec(), reconnect, proxy_host, proxy_port, stream_flag, stream_option);
    // Unbuffered playout starts the stream parser before the thread; buffered playout starts only
    // the thread.
    if (buffered) {
        t->start(QThread::InheritPriority);
    } else {
        t->start_stream_parser();
        // The client's pictures are shown by the thread's direct playout.
        t->start(QThread::InheritPriority);
    }
}

void Canvas::connect_display_thread(new_display_thread* t)
{
    connect(t, &new_display_thread::streamparser_error, this, &Canvas::checkend);
    connect(t, &new_display_thread::set_codec_size, this, &Canvas::setup_codecSize);
    connect(t, &new_display_thread::send_displayError, this, &Canvas::displayError);
    connect(t, &new_display_thread::send_streamparser_speed, this, &Canvas::speed_receive);
    connect(t, &new_display_thread::send_streamparser_scaler_dewrap, this, &Canvas::setup_scaler_dewrap);
    connect(t, &new_display_thread::send_streamparser_stop_buffering, this, &Canvas::stop_buffering);
    connect(t, &new_display_thread::set_display_frame, this, &Canvas::displayFrame);
    connect(t, &new_display_thread::send_status_message, this, &Canvas::send_status_message);
    connect(t, &new_display_thread::send_buffering, this, &Canvas::buffering);
    connect(t, &new_display_thread::error, this, &Canvas::checkEnding);

    // Direct connections make the thread's slots run inside paint_frame_layers, in the painting
    // thread.
    connect(this, &Canvas::send_duration, t, &new_display_thread::get_duration, Qt::DirectConnection);
    connect(this, &Canvas::replay_frame_displayed, t, &new_display_thread::get_replay_frame_displayed,
            Qt::DirectConnection);
    connect(this, &Canvas::display_pause, t, &new_display_thread::set_pause);
    // QThread::start does nothing on a thread that is already running.
    connect(this, &Canvas::display_start, t, [t]() { t->start(); });
    connect(this, &Canvas::display_stop, t, &new_display_thread::set_stop);
    connect(this, &Canvas::display_show, t, &new_display_thread::get_display_show);
    connect(this, &Canvas::display_hidden, t, &new_display_thread::get_display_hidden);
    connect(t, &new_display_thread::can_delete, this, &Canvas::delete_display_thread);
    // Once the thread object is destroyed, the pointer is cleared and "disconnected" is reported.
    connect(t, &QObject::destroyed, this, [this]() {
        write_log(QStringLiteral("[INFO] Display [") + display_id
                  + QStringLiteral("] :: destroyed :: send status message disconnected"));
        emit send_status_message(QStringLiteral("disconnected"));
        display_thread = nullptr;
    });
}

void Canvas::restart_video_stream()
{
    if (display_thread && display_thread->isRunning()) {
        // Only the first call while a thread is running connects the handler. Later calls just
        // queue another stop, and the destructor clears the flag so the handler does nothing.
        if (!recreate_pending) {
            recreate_pending = true;
            log_info(QStringLiteral("recreate async :: wait for finished"));
            connect(display_thread.data(), &QObject::destroyed, this, [this]() {
                if (!recreate_pending)
                    return;
                recreate_pending = false;
                display_thread = nullptr;
                log_info(QStringLiteral("recreate async :: start"));
                start_video_stream();
            });
        }
        // Queued, so the stop runs through the thread object's event loop rather than inside this
        // call.
        QMetaObject::invokeMethod(display_thread.data(), "set_stop", Qt::QueuedConnection);
        return;
    }
    // A thread that has stopped, or never ran, is released and replaced at once.
    if (display_thread)
        display_thread->release();
    display_thread = nullptr;
    start_video_stream();
}

void Canvas::delete_display_thread()
{
    log_info(QStringLiteral("delete display thread"));
    if (display_thread) {
        display_thread->release();
        display_thread = nullptr;
    } else {
        log_warn(QStringLiteral("delete display thread :: display thread already deleted"));
    }
}

void Canvas::stop_buffering()
{
    log_info(QStringLiteral("stop_buffering"));
    // Later paints take the unbuffered path.
    buffer_ms = 0;
}

// ---- zones ----

bool Canvas::update_zone_highlight(QPointF p)
{
    return zone_overlay.update_highlight(p);
}

int Canvas::zone_index_at(QPointF p) const
{
    return zone_overlay.index_at(p);
}

// ---- pan-tilt-zoom: PtzControl drives the camera, PtzMarks draws ----

void Canvas::mousehold() { ptz.mousehold(); }
void Canvas::mousehold_Stop() { ptz.mousehold_Stop(); }
void Canvas::setWheelOn() { ptz.setWheelOn(); }
void Canvas::mouse_release_post_event() { ptz.mouse_release_post_event(); }
void Canvas::pluginptz(QString action, QString type, QString sensibility) { ptz.pluginptz(action, type, sensibility); }
void Canvas::onvif_request_finished(int request_code) { ptz.onvif_request_finished(request_code); }
void Canvas::onvif_request_security() { ptz.onvif_request_security(); }
void Canvas::onvif_request_security_stop() { ptz.onvif_request_security_stop(); }
void Canvas::zrptz_request_security_stop() { ptz.zrptz_request_security_stop(); }
void Canvas::update_ptz_rectangle(QPointF p) { ptz.update_ptz_rectangle(p); }
void Canvas::stop_ptz_move(const char* reason) { ptz.stop_ptz_move(reason); }
void Canvas::native_continuous_move(int pan, int tilt) { ptz.native_continuous_move(pan, tilt); }
void Canvas::connect_ptz_driver() { ptz.connect_ptz_driver(); }
bool Canvas::native_ptz_ready() const { return ptz.native_ready(); }

void Canvas::get_direct_ptz_message(int status, QString command, QString fault, QString driver)
{
    ptz.get_direct_ptz_message(status, command, fault, driver);
}

void Canvas::reset_direct_ptz_message()
{
    ptz.reset_direct_ptz_message();
}

// ---- gestures ----

namespace {
int button_code(Qt::MouseButton b)
{
    switch (b) {
    case Qt::LeftButton:
        return 0;
    case Qt::RightButton:
        return 1;
    case Qt::MiddleButton:
        return 2;
    default:
        return -1;
    }
}
} // namespace

QRectF Canvas::image_area() const
{
    // The image is taken as centred, with its offset mirrored on the far side. For example, a
    // widget of 1280x1024 with image_rect at (0, 152) gives an area of 1280x720.
    const int x = image_rect.x();
    const int y = image_rect.y();
    return QRectF(x, y, width() - 2.0 * x, height() - 2.0 * y);
}

bool Canvas::in_image_area(QPointF p) const
{
    const QRectF a = image_area();
    return a.width() > 0 && a.height() > 0 && a.contains(p);
}

void Canvas::mousePressEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    // Presses are ignored before the first frame, during a PTZ hold and while an error is shown.
    // With keep_aspect_ratio, presses outside the picture are ignored too.
    if (!frame_received() || ptz.is_hold_running() || error_shown)
        return;
    if (keep_aspect_ratio) {
        const QRectF area = image_area();
        if (area.width() <= 0 || area.height() <= 0 || !area.contains(pos))
            return;
    }
    pointer_left = false;
    // A new press ends the block that leaveEvent set on move and release handling.
    release_sent = false;
    const bool left = event->button() == Qt::LeftButton;
    if (left) {
        press_pos = pos;
        if (ptz_enabled)
            ptz.press(pos);
    }
    if (left && dewarp_view && dewarp_enabled)
        dewarp_press(pos);
    bool zone_hit = false;
    if (left && !zones_text.isEmpty() && !zoom.is_active())
        zone_hit = update_zone_highlight(pos);
    // Digital zoom takes a left press only when PTZ and the dewarp view are off and no zone was
    // hit, and nothing else handles it after.
    if (left && !ptz_enabled && !dewarp_view && digital_zoom_enabled && !zone_hit) {
        zoom.press(pos, zoom_view());
        event->accept();
        return;
    }
    // A right press sends PTZ its click, leaves digital zoom, and resets or removes the zoom
    // window under the pointer.
    if (event->button() == Qt::RightButton) {
        if (ptz_enabled && !paused)
            ptz.right_click();
        if (digital_zoom_enabled) {
            if (!ptz_enabled && zoom.is_active())
                zoom_off();
            emit send_clic_event(QStringLiteral("zoom_out"), 0, 0, 1);
            const int index = zoom.window_at(event->pos());
            if (index >= 0) {
                zoom.reset_or_remove_window(index);
                update();
                return;
            }
        }
    }
    QWidget::mousePressEvent(event);
    update();
}

void Canvas::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    if (!frame_received())
        return;
    const bool dragging = zoom.is_dragging();
    // After leaving the widget, moves count only while a zoom drag goes on.
    if ((pointer_left && !dragging) || release_sent || error_shown)
        return;
    if (keep_aspect_ratio) {
        const QRectF area = image_area();
        if (area.width() <= 0 || area.height() <= 0)
            return;
        // A drag continues outside the picture; a plain move there is ignored.
        if (!area.contains(pos) && !dragging)
            return;
    }
    // Handlers run in priority order: dewarp, zoom drag, PTZ area drag, zone highlight, zoom pan.
    // Each one that applies ends the handling.
    if (dewarp_view) {
        dewarp_move(pos, event->buttons());
        return;
    }
    if (zoom.drag(pos, zoom_view())) {
        update();
        return;
    }
    if (width() <= 0 || height() <= 0)
        return;
    ptz.cut_hold_short();
    if ((event->buttons() & Qt::LeftButton) && ptz_enabled && !ptz.is_hold_active()
        && gesture_events.contains(QStringLiteral("area"))) {
        ptz.area_step(pos);
        return;
    }
    if (ptz_enabled || !zoom.is_active()) {
        if (!zones_text.isEmpty()) {
            update_zone_highlight(pos);
            update();
        }
        return;
    }
    if (zoom.is_panning()) {
        event->accept();
        zoom.pan(pos, zoom_view());
        update();
    }
}

void Canvas::mouseReleaseEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    // A rubber band is finished even after the pointer left the widget.
    if (!frame_received() || (pointer_left && !zoom.is_rubber_band_active()) || release_sent || error_shown)
        return;
    if (zoom.is_rubber_band_active()) {
        zoom.finish_rubber_band(zoom_view());
        update();
        return;
    }
    if (keep_aspect_ratio && !in_image_area(pos))
        return;
    if (dewarp_view) {
        dewarp_release(pos, event->button());
        return;
    }
    const bool left = event->button() == Qt::LeftButton;
    // Releasing during an active hold stops the PTZ move; a hold that has not yet started just has
    // its timer stopped.
    if (left && ptz.is_hold_running()) {
        if (ptz.is_hold_active()) {
            stop_ptz_move("mouseRelease");
            return;
        }
        ptz.stop_hold_timer();
    }
    // A single click zooms only when no zoom windows are open.
    if (left && zoom.is_click_pending() && !ptz_enabled && !dewarp_view && digital_zoom_enabled
        && zoom.windows().isEmpty()) {
        zoom.click_zoom(zoom_view());
        dewarp.set_dragged(false);
        update();
        event->accept();
        return;
    }
    if (left && zoom.is_window_dragging()) {
        zoom.end_window_drag();
        return;
    }
    // With PTZ on, a release ends an area drag; otherwise it schedules a click-to-centre.
    if (left && ptz.is_area_dragging() && ptz_enabled && !ptz.is_hold_active()) {
        ptz.finish_area();
    } else if (left && !ptz.is_area_dragging() && ptz_enabled && !ptz.is_hold_active()) {
        press_pos = pos;
        ptz.schedule_click();
    } else if (left && !ptz_enabled && zoom.is_panning()) {
        zoom.end_pan();
        QWidget::mouseReleaseEvent(event);
    }
    if (left && !zones_text.isEmpty() && !zoom.is_active()) {
        zone_overlay.clear_highlight();
        const int index = zone_index_at(pos);
        // A release on a zone asks to switch to that zone's camera index.
        if (index >= 0) {
            emit change_camera_id(camera_id, index);
            write_log(QStringLiteral("[INFO] Plugin::mouse release event :: send id ") + QString::number(index));
        }
    }
    ptz.set_hold_active(false);
    update();
}

void Canvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QPointF pos = event->position();
    if (error_shown || (keep_aspect_ratio && !in_image_area(pos)))
        return;
    // Sent before the frame and zone checks; buttons are coded left 0, right 1, middle 2 and
    // others -1.
    emit send_clic_event(QStringLiteral("double_clic"), int(std::lround(pos.x())), int(std::lround(pos.y())),
                         button_code(event->button()));
    // Before the first frame, or with zones shown, nothing more happens.
    if (!frame_received() || !zones_text.isEmpty())
        return;
    ptz.double_click();
    log_info(QStringLiteral("mouse double click event"));
    if (event->button() == Qt::RightButton) {
        const int index = zoom.window_at(event->pos());
        if (index >= 0) {
            zoom.remove_window(index);
            update();
            return;
        }
    }
    // With PTZ on, the double click goes further only when native PTZ is ready and the point lies
    // in the dead zone.
    if (ptz_enabled && (!native_ptz_ready() || !ptz.dead_zone_contains(pos)))
        return;
    if (event->button() != Qt::LeftButton)
        return;
    if (bandeau) {
        emit emitBandeau(display_id);
        return;
    }
    if (!fullscreen_enabled)
        return;
    // The dewarp view blocks entering full screen but not leaving it.
    if (!fullscreen_shown && !dewarp_view) {
        log_info(QStringLiteral("mouse double click event :: show fullscreen"));
        set_fullscreen_view(true);
    } else if (fullscreen_shown) {
        log_info(QStringLiteral("mouse double click event :: show normal display"));
        set_fullscreen_view(false);
    } else {
        return;
    }
    reset_zoom();
    update();
    event->accept();
}

void Canvas::wheelEvent(QWheelEvent* event)
{
    const QPointF pos = event->position();
    if ((keep_aspect_ratio && !in_image_area(pos)) || !frame_received() || error_shown)
        return;
    // Dewarp and PTZ each take the wheel on their own terms. Digital zoom acts only when neither
    // is in use.
    if (dewarp_view)
        dewarp_wheel(event);
    if (!dewarp_view && ptz_enabled && gesture_events.contains(QStringLiteral("zoom")) && ptz.is_wheel_armed())
        ptz.wheel_zoom(event);
    if (ptz_enabled || dewarp_view || !digital_zoom_enabled)
        return;
    // A wheel over a zoom window acts on that window; elsewhere it acts on the main zoom, and an
    // event nobody takes goes to QWidget.
    const int index = zoom.window_at(pos.toPoint());
    if (index >= 0) {
        zoom.wheel_window(index, pos, event->angleDelta(), zoom_view());
        update();
        event->accept();
    } else if (zoom.wheel(pos, event->angleDelta().y(), zoom_view())) {
        update();
        event->accept();
    } else {
        QWidget::wheelEvent(event);
    }
}

void Canvas::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && fullscreen_shown)
        set_fullscreen_view(false);
}

void Canvas::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    // Blocks move and release handling until the next press, except for a zoom drag.
    pointer_left = true;
    if (ptz.is_hold_running()) {
        ptz.stop_hold_timer();
        if (ptz.is_hold_active())
            ptz.leave_hold();
    }
    if (zoom.is_rubber_band_active()) {
        // A rubber band still being drawn is stretched to where the cursor left.
        zoom.extend_rubber_band(mapFromGlobal(QCursor::pos()), zoom_view());
        update();
    }
}

void Canvas::set_fullscreen_view(bool full)
{
    fullscreen_shown = full;
    if (full) {
        // Adding Qt::Window makes the widget a top-level window. setWindowFlags hides the widget,
        // so leaving full screen needs the explicit show().
        setWindowFlags(windowFlags() | Qt::Window);
        showFullScreen();
    } else {
        setWindowFlags(windowFlags() & ~Qt::Window);
        showNormal();
        show();
    }
}

// ---- digital zoom ----

DigitalZoom::View Canvas::zoom_view() const
{
    DigitalZoom::View v;
    v.widget_w = width();
    v.widget_h = height();
    v.image_rect = image_rect;
    v.frame_w = frame_w();
    v.frame_h = frame_h();
    return v;
}

void Canvas::zoom_off()
{
    zoom.zoom_off();
    dewarp.set_dragged(false);
    // The shown size falls back to the codec size.
    frame_width = codec_width;
    frame_height = codec_height;
}

void Canvas::reset_zoom()
{
    zoom.reset();
}

int Canvas::zoom_window_at(QPoint p) const
{
    return zoom.window_at(p);
}

void Canvas::remove_overlapping_zoom_windows(QRect r)
{
    zoom.remove_overlapping_windows(r);
}

// ---- fisheye dewarp ----

void Canvas::setup_scaler_dewrap(int w, int h)
{
    log_info(QStringLiteral("setup_scaler_dewrap ") + QString::number(w) + QLatin1Char('x') + QString::number(h));
    // The same mutex guards the dewarp in dewarp_current_frame.
    QMutexLocker lock(&mutex);
    if (!dewarp.setup(w, h))
        log_warn(QStringLiteral("setup_scaler_dewrap :: no dewarp output for ") + QString::number(w) + QLatin1Char('x')
                 + QString::number(h));
}

// Nothing else sizes the output for the pictures of a recording, so the intake does it whenever
// the frame size changes.
bool Canvas::dewarp_current_frame(const uint8_t* data, int linesize, int w, int h)
{
    // Called per frame: the output is sized again whenever the frame size changes, before the lock
    // is taken.
    if (dewarp.source_size() != QSize(w, h))
        setup_scaler_dewrap(w, h);
    QString why;
    bool done;
    {
        QMutexLocker lock(&mutex);
        done = dewarp.dewarp(data, linesize, w, h, &why);
    }
    if (!done)
        log_warn(QStringLiteral("dewarp :: skip frame :: ") + why);
    return done;
}

void Canvas::dewarp_press(QPointF p)
{
    dewarp.press(p);
}

void Canvas::dewarp_move(QPointF p, Qt::MouseButtons held)
{
    if (!(held & Qt::LeftButton) || !dewarp_enabled)
        return;
    // While dragging, the shown size becomes the image rectangle. Resetting fps_sample_time delays
    // the next fps refresh by a full interval.
    if (dewarp.drag(p)) {
        frame_width = image_rect.width();
        frame_height = image_rect.height();
        fps_sample_time = now_ticks();
    }
}

void Canvas::dewarp_release(QPointF p, Qt::MouseButton button)
{
    const bool left = button == Qt::LeftButton;
    // A click measures against the picture shown.
    if (left && (!dewarp_enabled || (dewarp.is_pan_active() && !dewarp.is_dragged()))) {
        frame_width = image_rect.width();
        frame_height = image_rect.height();
    }
    const FisheyeDewarp::Release done = dewarp.release(p, left, button == Qt::RightButton, dewarp_enabled,
                                                       image_rect.topLeft(), QSizeF(frame_width, frame_height));
    // Only a recentring release needs a repaint.
    if (done == FisheyeDewarp::Release::Recentred)
        update();
}

void Canvas::dewarp_wheel(QWheelEvent* event)
{
    // The pause state is handed to the dewarp, along with whether it is enabled.
    dewarp.wheel(event->angleDelta().y(), dewarp_enabled, paused);
}
