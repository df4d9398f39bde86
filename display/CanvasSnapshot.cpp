/*
 * Makes the two snapshots of a Canvas and uploads them. view paints the display through the
 * widget's own CanvasPainter into an offscreen image the widget's size. It sets
 * canvas.snapshot_caption so the live widget shows the caption too, and crops to image_rect when
 * the aspect ratio is kept. full copies the stored frame under the mutex at its own size and draws
 * the caption band itself. Either then goes to uploadImage_multipart with fields parsed from the
 * query of the upload URI.
 */
#include "display/CanvasSnapshot.h"

#include "app/Log.h"
#include "display/Canvas.h"

#include <QFontMetrics>
#include <QPainter>

CanvasSnapshot::CanvasSnapshot(Canvas& canvas)
    : canvas(canvas)
{
}

QString CanvasSnapshot::caption() const
{
    // Example: label "Cam A" with time "12:00:05" gives "Cam A | 12:00:05"; if the time text
    // already contains "Cam A", it is returned alone.
    if (!canvas.camera_label.isEmpty() && !canvas.timestamp.contains(canvas.camera_label))
        return canvas.camera_label + QStringLiteral(" | ") + canvas.timestamp;
    return canvas.timestamp;
}

QString CanvasSnapshot::for_log(const QString& text) const
{
    if (canvas.camera_label.isEmpty())
        return text;
    // Example: camera_id 7 names "camera 7"; a negative id gives just "camera". Every occurrence
    // of the label is replaced.
    const QString camera = canvas.camera_id >= 0 ? QStringLiteral("camera ") + QString::number(canvas.camera_id)
                                                 : QStringLiteral("camera");
    return QString(text).replace(canvas.camera_label, camera);
}

QHash<QString, QString> CanvasSnapshot::form_fields(const QString& upload_uri, bool full_snapshot, QString* address)
{
    QHash<QString, QString> fields;
    // For the query "a=1&b=x=y", the view snapshot gives a→1 and b→"x=y", and the full one gives
    // a→1 and b→x. Items without "=" are skipped by both. "=v" is kept with an empty name only by
    // the full form. A repeated name keeps its last value.
    const int q = upload_uri.indexOf(QLatin1Char('?'));
    if (address)
        *address = q < 0 ? upload_uri : upload_uri.left(q);
    if (q < 0)
        return fields;
    const QString query = upload_uri.mid(q + 1);
    const QString prefix = full_snapshot ? QStringLiteral("[INFO] Plugin :: get snapshot full :: send image params :: ")
                                         : QStringLiteral("[INFO] Plugin :: get snapshot :: send image params :: ");
    const QStringList items = query.split(QLatin1Char('&'), Qt::SkipEmptyParts);
    for (const QString& item : items) {
        QString name;
        QString value;
        if (full_snapshot) {
            const QStringList parts = item.split(QLatin1Char('='));
            if (parts.size() < 2)
                continue;
            name = parts.at(0);
            value = parts.at(1);
        } else {
            const int eq = item.indexOf(QLatin1Char('='));
            if (eq < 1)
                continue;
            name = item.left(eq);
            value = item.mid(eq + 1);
        }
        write_log(prefix + name + QStringLiteral(" + ") + value);
        fields.insert(name, value);
    }
    return fields;
}

QImage CanvasSnapshot::view(const QString& session_id, const QString& upload_uri)
{
    write_log("[INFO] Plugin :: get snapshot");
    // The image starts transparent, so parts the picture does not cover stay transparent.
    QImage shot(canvas.width(), canvas.height(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    QPainter painter(&shot);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    // This is the widget's own painter, so it also refreshes image_rect and the zoom's painted
    // rectangles from this snapshot's layout.
    canvas.frame_painter.draw_image(painter);

    if (canvas.camera_label.isEmpty())
        write_log("[WARN] Plugin :: get snapshot :: overlay base is timestamp only");
    // The caption is shown over the picture until the next frame; the frame time stays a time.
    canvas.snapshot_caption = caption();
    // This reads the snapshot_caption set just above.
    canvas.frame_painter.draw_snapshot_time(painter, canvas.width());
    painter.end();
    // This schedules a repaint so the widget's own overlay shows the caption as well.
    canvas.update();

    if (canvas.keep_aspect_ratio) {
        const int x = canvas.image_rect.x();
        const int y = canvas.image_rect.y();
        // The crop keeps the picture between equal margins, clipped to the image.
        const QRect crop = QRect(x, y, canvas.width() - 2 * x, canvas.height() - 2 * y).intersected(shot.rect());
        if (!crop.isEmpty())
            shot = shot.copy(crop);
    }
    // The image is uploaded only when both a session and an address are given; otherwise it is
    // only returned.
    if (!session_id.isEmpty() && !upload_uri.isEmpty()) {
        QString address;
        const QHash<QString, QString> fields = form_fields(upload_uri, false, &address);
        canvas.uploadImage_multipart(shot, fields, address, session_id);
    }
    return shot;
}

QImage CanvasSnapshot::full(const QString& session_id, const QString& upload_uri)
{
    write_log(QStringLiteral("[INFO] Plugin :: get snapshot full :: ") + for_log(canvas.camera_label));
    QImage shot;
    {
        // The display's own copy: the sender's buffer may be gone or resized by now.
        QMutexLocker lock(&canvas.mutex);
        // Painting on shot does not alter canvas.image, and no frame leaves shot null.
        if (!canvas.image.isNull())
            shot = canvas.image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    if (canvas.camera_label.isEmpty())
        write_log("[WARN] Plugin :: get snapshot full :: overlay base is timestamp only");
    const QString text = caption();
    write_log(QStringLiteral("[INFO] Plugin :: get snapshot full :: define overlay :: ") + for_log(text));
    // The caption is logged even when there is no frame to draw it on.
    if (shot.isNull())
        return shot;

    QPainter painter(&shot);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    QFont font = painter.font();
    font.setPointSize(20);
    painter.setFont(font);
    // Unlike the view snapshot, the band sits at the image's own top-left, with a 6-pixel margin
    // over the font height.
    const int h = QFontMetrics(font).height() + 6;
    painter.fillRect(QRect(0, 0, shot.width(), h), QColor(0, 0, 0, 110));
    painter.setPen(Qt::white);
    painter.drawText(QRect(2, 0, shot.width() - 4, h), Qt::AlignLeft | Qt::AlignVCenter, text);
    painter.end();

    if (!session_id.isEmpty() && !upload_uri.isEmpty()) {
        QString address;
        const QHash<QString, QString> fields = form_fields(upload_uri, true, &address);
        canvas.uploadImage_multipart(shot, fields, address, session_id);
    }
    return shot;
}
