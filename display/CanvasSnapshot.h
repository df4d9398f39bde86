#pragma once

#include <QHash>
#include <QImage>
#include <QString>

class Canvas;

// The snapshots of a Canvas: the view as shown (zoom included, cropped to the picture when the
// aspect ratio is kept) with the caption band, which then stays over the picture until the next
// frame, and the full picture at its own size with the caption over it. Either is uploaded as a
// multipart form when a session and an upload address are given.
class CanvasSnapshot
{
public:
    explicit CanvasSnapshot(Canvas& canvas);

    QImage view(const QString& session_id, const QString& upload_uri);
    QImage full(const QString& session_id, const QString& upload_uri);
    // The camera's label before the frame time, unless the time already names it.
    QString caption() const;
    // A text for the log with the camera named by its id: its label was decrypted from the
    // export and stays out of the log.
    QString for_log(const QString& text) const;

    // The form fields of a snapshot upload address; `address` gets the part before "?".
    // The view snapshot keeps everything after the first "="; the full one stops at the second.
    static QHash<QString, QString> form_fields(const QString& upload_uri, bool full_snapshot, QString* address);

private:
    Canvas& canvas;
};
