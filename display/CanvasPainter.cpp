/*
 * Paints the layers of a Canvas onto a QPainter the caller supplies, reading the widget's fields
 * directly. draw_image lays the picture out through the zoom and stores where it landed in
 * canvas.image_rect. The overlay band, zone, time band and PTZ status layers place themselves from
 * that rectangle, so they follow the last draw_image. The picture and the dewarp output are read
 * under canvas.mutex. draw_ptz_centre_mark hands the ring it drew to the native driver as its dead
 * zone, and draw_ptz_gesture then tests the hold point against that zone.
 */
#include "display/CanvasPainter.h"

#include "display/Canvas.h"
#include "display/OverlayString.h"
#include "display/PtzMarks.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

// Holds a reference, so the Canvas must outlive this painter.
CanvasPainter::CanvasPainter(Canvas& canvas)
    : canvas(canvas)
{
}

// The overlay's coordinates refer to the picture (or to the reference size the stream gives);
// they are mapped onto the part of the picture shown, zoomed or not.
void CanvasPainter::draw_overlay_string(QPainter& painter)
{
    // The source rectangle is the part of the picture shown and the target is where it lands in
    // the widget. Empty rectangles or a zero frame size would divide by zero in the scale factors
    // below.
    const QRect view_source_rect = canvas.zoom.view_source_rect();
    const QRect view_target_rect = canvas.zoom.view_target_rect();
    if (view_source_rect.isEmpty() || view_target_rect.isEmpty() || canvas.frame_width < 1 || canvas.frame_height < 1)
        return;
    // A reference size is used only when both dimensions are positive; otherwise the overlay is
    // taken to be in frame pixels.
    const bool has_ref = canvas.overlay_ref_width > 0 && canvas.overlay_ref_height > 0;
    const QSize ref = has_ref ? QSize(canvas.overlay_ref_width, canvas.overlay_ref_height)
                              : QSize(canvas.frame_width, canvas.frame_height);
    // QTransform applies the last added step to a point first: reference to frame pixels, minus
    // the source origin, scaled from source to target, plus the target origin. Example: ref
    // 1920x1080, frame 960x540, source (0,0,960,540), target (10,0,480,270): point (1920,1080)
    // becomes (960,540), stays (960,540), becomes (480,270), then (490,270).
    QTransform t;
    t.translate(view_target_rect.x(), view_target_rect.y());
    t.scale(double(view_target_rect.width()) / view_source_rect.width(),
            double(view_target_rect.height()) / view_source_rect.height());
    t.translate(-view_source_rect.x(), -view_source_rect.y());
    t.scale(double(canvas.frame_width) / ref.width(), double(canvas.frame_height) / ref.height());
    OverlayString::draw(painter, canvas.drawoverlay, ref, t);
}

void CanvasPainter::draw_zone_shapes(QPainter& painter)
{
    // The zone area is the widget less the picture's left and top margins on both sides, which
    // assumes a centred picture. Example: widget 800x600 with image_rect at (100,0) gives
    // (100,0,600,600).
    const int x = canvas.image_rect.x();
    const int y = canvas.image_rect.y();
    canvas.zone_overlay.draw(painter, canvas.zones_text, QRect(x, y, canvas.width() - 2 * x, canvas.height() - 2 * y));
}

void CanvasPainter::draw_image(QPainter& painter)
{
    // An error dims the picture to 30 % opacity. restore puts the opacity back to 1.0 on every
    // exit, so later layers draw opaque.
    if (canvas.error_shown)
        painter.setOpacity(0.3);
    const auto restore = [&]() {
        if (canvas.error_shown)
            painter.setOpacity(1.0);
    };

    QImage picture;
    bool stored = false;
    // With error_black, a black frame the widget's size is drawn without touching the mutex, and
    // stored stays false.
    if (canvas.error_shown && canvas.error_black) {
        picture = QImage(canvas.width(), canvas.height(), QImage::Format_RGB32);
        picture.fill(Qt::black);
    } else {
        QMutexLocker lock(&canvas.mutex);
        // With no frame yet, nothing is drawn, and image_rect keeps its last value.
        if (canvas.image.isNull()) {
            restore();
            return;
        }
        // The dewarped output is used only when both flags are set; otherwise the raw image is
        // used.
        if (canvas.dewarp_view && canvas.dewarp_applied) {
            picture = canvas.dewarp.output_image();
            if (picture.isNull()) {
                canvas.log_info(QStringLiteral("draw image :: dewarp :: frame data is null"));
                restore();
                return;
            }
        } else {
            // This is logged only until image_logged is set at the end of a completed draw.
            if (!canvas.dewarp_view && !canvas.image_logged)
                canvas.log_info(QStringLiteral("draw image :: create image :: ") + QString::number(canvas.last_frame_id)
                                + QStringLiteral(" size : ") + QString::number(canvas.codec_width) + QLatin1Char('x')
                                + QString::number(canvas.codec_height));
            // QImage is implicitly shared, so picture still refers to the canvas image's data. The
            // mutex is therefore taken again to draw it.
            picture = canvas.image;
        }
        stored = true;
    }
    if (picture.isNull()) {
        canvas.log_info(QStringLiteral("draw image :: image is null"));
        restore();
        return;
    }
    // Without a live thread, and outside full screen, "No Video" is written near the centre
    // instead of the picture. The zoom and image_rect are not updated in that case.
    if (!canvas.has_live_thread() && !canvas.fullscreen_shown) {
        painter.setPen(Qt::white);
        painter.drawText(QRect(canvas.width() / 2 - 20, canvas.height() / 2 - 20, 80, 15), Qt::TextDontClip,
                         QStringLiteral("No Video"));
        restore();
        return;
    }

    QRect target;
    QRect source;
    // placement fits the picture into the widget according to the aspect and full-screen flags.
    // zoom.layout turns that fit into the widget rectangle (target) and the picture rectangle
    // (source) to draw.
    canvas.zoom.layout(picture.width(), picture.height(),
                       Canvas::placement(picture.width(), picture.height(), canvas.width(), canvas.height(),
                                         canvas.keep_aspect_ratio, canvas.fullscreen_shown),
                       canvas.width(), canvas.height(), target, source);
    // The other layers and the view snapshot's crop take their position from this rectangle.
    canvas.image_rect = target;

    painter.setPen(Qt::white);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (stored) {
        QMutexLocker lock(&canvas.mutex);
        painter.drawImage(target, picture, source);
    } else {
        painter.drawImage(target, picture, source);
    }
    // A 20-pixel title band across the picture's width is drawn only when both the bandeau and the
    // overlay are on.
    if (canvas.bandeau && canvas.overlay_enabled) {
        painter.fillRect(QRect(target.x(), target.y(), target.width(), 20), QColor(0, 0, 0, 60));
        painter.drawText(QRect(target.x() + 2, target.y() + 2, canvas.width(), 20), Qt::TextDontClip,
                         canvas.title_text);
    }
    restore();
    if (!canvas.image_logged) {
        canvas.log_info(QStringLiteral("draw image :: finished"));
        canvas.image_logged = true;
    }
    // The zoom keeps the painted rectangles, and its windows are drawn from the same picture and
    // rectangle.
    canvas.zoom.set_painted(target, source);
    canvas.zoom.draw_windows(painter, picture, canvas.image_rect);
}

// The messages are tried in order: buffering, then the caption or time, then "Loading ...". Each
// of the first two returns early. The band is 1.5 font heights; for example, fh 20 gives a
// 30-pixel band with the text starting 5 pixels down.
void CanvasPainter::draw_overlay(QPainter& painter)
{
    QFont font = painter.font();
    font.setPointSize(canvas.text_size);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const int fh = QFontMetrics(font).height();
    const int x = canvas.image_rect.x();
    const int y = canvas.image_rect.y();
    const int w = canvas.image_rect.width();
    const QRect textBox(x + 2, y + fh / 4, canvas.width(), fh);
    const int band = static_cast<int>(fh * 1.5);
    const QString shown = canvas.snapshot_caption.isEmpty() ? canvas.timestamp : canvas.snapshot_caption;

    // This band is filled before the buffering check, so it also lies under the buffering band.
    if (!shown.isEmpty())
        painter.fillRect(QRect(x, y, w, band), QColor(0, 0, 0, 60));
    if (canvas.buffer_ms > 0 && canvas.buffering_active && !canvas.only_objects) {
        painter.fillRect(QRect(x, y, canvas.width(), band), QColor(0, 0, 0, 60));
        painter.drawText(textBox, 0,
                         QStringLiteral("Buffering ") + QString::number(canvas.buffering_percent)
                             + QStringLiteral(" % ..."));
        return;
    }
    if (!shown.isEmpty()) {
        painter.drawText(textBox, 0, shown);
        if (canvas.show_buffer_details) {
            // speed_text is read as bytes per second; text that is not a number gives 0, shown as
            // "0 b/s".
            const QString details = QStringLiteral("FPS ") + QString::number(canvas.shown_fps, 'f', 2)
                + QStringLiteral(" - ")
                + QCoreApplication::translate("Canvas", "%1/s")
                      .arg(Canvas::bandwidth_text(canvas.speed_text.toDouble()));
            // The details are placed so they end the picture's left margin away from the widget's
            // right edge.
            const int dw = QFontMetrics(font).horizontalAdvance(details);
            painter.drawText(QRect(canvas.width() - dw - canvas.image_rect.x(), y + fh / 4, canvas.width(), fh), 0,
                             details);
        }
        return;
    }
    painter.fillRect(QRect(x, y, canvas.width(), band), QColor(0, 0, 0, 60));
    // This line is logged on every paint that reaches it.
    canvas.log_info(QStringLiteral("draw overlay :: Loading ..."));
    painter.drawText(textBox, 0, QStringLiteral("Loading ..."));
}

void CanvasPainter::draw_status_text(QPainter& painter)
{
    QFont font = painter.font();
    font.setPointSize(20);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const int cx = canvas.width() / 2;
    const int cy = canvas.height() / 2;
    // A 32767-pixel square centred on the widget's centre lets AlignCenter centre the error text
    // there, whatever its length.
    painter.drawText(QRect(cx - 16383, cy - 16383, 32767, 32767), Qt::AlignCenter, canvas.error_text);
}

// The band spans w_total less both picture margins and is the font height plus 8 pixels tall. The
// text is elided to the band width less 12 pixels of padding. Nothing is drawn if there is no text
// or the margins leave no width.
void CanvasPainter::draw_snapshot_time(QPainter& painter, int w_total)
{
    const QString text = canvas.snapshot_caption.isEmpty() ? canvas.timestamp : canvas.snapshot_caption;
    if (text.isEmpty())
        return;
    QFont font = painter.font();
    font.setPointSize(20);
    painter.setFont(font);
    const QFontMetrics fm(font);
    const int h = fm.height() + 8;
    const int x = canvas.image_rect.x();
    const int y = canvas.image_rect.y();
    const int w = w_total - 2 * x;
    if (w < 1 || h < 1)
        return;
    painter.fillRect(QRect(x, y, w, h), QColor(0, 0, 0, 110));
    painter.setPen(Qt::white);
    const QRect box(x + 6, y, w - 12, h);
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, fm.elidedText(text, Qt::ElideRight, box.width()));
}

void CanvasPainter::draw_ptz_status(QPainter& painter)
{
    // The status, command, fault and driver texts are combined into one line and placed by the
    // picture rectangle and text size.
    PtzMarks::draw_status(painter,
                          PtzMarks::status_line(canvas.ptz_message_status, canvas.ptz_message_texts[0],
                                                canvas.ptz_message_texts[1], canvas.ptz_message_texts[2]),
                          canvas.image_rect, canvas.text_size, canvas.width());
}

void CanvasPainter::draw_ptz_centre_mark(QPainter& painter)
{
    if (!canvas.ptz_enabled)
        return;
    // The ring is drawn for any PTZ, but only a ready native driver gets it as its dead zone.
    const bool native = canvas.native_ptz_ready();
    const QRect ring = PtzMarks::draw_centre_mark(painter, canvas.size(), native, canvas.ptz.is_hold_active());
    if (native)
        canvas.ptz.set_dead_zone(ring);
}

void CanvasPainter::draw_ptz_gesture(QPainter& painter)
{
    // The gesture is drawn with whether the hold point falls inside the dead zone last set by
    // draw_ptz_centre_mark.
    PtzMarks::draw_gesture(painter, canvas.size(), canvas.ptz.is_hold_active(), canvas.native_ptz_ready(),
                           canvas.ptz.dead_zone_contains(canvas.ptz.get_hold_point()), canvas.ptz.get_hold_point(),
                           canvas.ptz_rectangle);
}
