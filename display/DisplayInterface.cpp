/*
 * Implements the non-inline members of DisplayInterface: the text-size keywords, the bandwidth
 * text, the clock ticks and the snapshot upload. An upload encodes a JPEG and stops if the program
 * is ending. It creates a QNetworkAccessManager on first use, parented to upload_job, and
 * registers it once with RunningJobs. It then posts a multipart form whose reply deletes itself
 * when finished. release_upload_manager hands the manager to ReleaseThread, both from the
 * destructor and from the RunningJobs callbacks.
 */
#include "display/DisplayInterface.h"

#include "app/Log.h"
#include "app/ReleaseThread.h"
#include "app/RunningJobs.h"
#include "display/new_display_thread.h"
#include "ptz/NativePTZInterface.h"

#include <QBuffer>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include <chrono>

DisplayInterface::DisplayInterface() = default;

DisplayInterface::~DisplayInterface()
{
    release_upload_manager();
}

void DisplayInterface::release_upload_manager()
{
    if (!upload_manager)
        return;
    // Its destructor waits for its network thread, which a server may hold: not on this thread.
    // An upload still pending goes with it.
    QNetworkAccessManager* old = upload_manager;
    // The pointer is cleared first, so the watch reports no manager and a later upload makes a new
    // one.
    upload_manager = nullptr;
    ReleaseThread::release(old, QStringLiteral("zr-upload-rel"));
}

qint64 DisplayInterface::now_ticks()
{
    using namespace std::chrono;
    // This counts from the system clock's epoch.
    return duration_cast<duration<qint64, std::ratio<1, 10000000>>>(system_clock::now().time_since_epoch()).count();
}

void DisplayInterface::set_text_size(const QString& size)
{
    // Unknown words leave text_size unchanged.
    if (size == QLatin1String("tiny"))
        text_size = 8;
    else if (size == QLatin1String("small"))
        text_size = 12;
    else if (size == QLatin1String("normal"))
        text_size = 16;
    else if (size == QLatin1String("large"))
        text_size = 20;
}

QString DisplayInterface::bandwidth_text(double bytes_per_second)
{
    // Bytes become bits before the unit is chosen. Example: 150000 B/s is 1200000 b, so 1.144 Mb,
    // written "1.14 Mb". Example: 130000 B/s is 1015.6 kb, which takes the four-digit case and is
    // written "1016 kb".
    double value = bytes_per_second * 8.0;
    QString unit = QStringLiteral("b");
    if (value >= 1048576.0) {
        value /= 1048576.0;
        unit = QStringLiteral("Mb");
    } else if (value >= 1024.0) {
        value /= 1024.0;
        unit = QStringLiteral("kb");
    }
    // Four digits just above 1000 so that 1010 kb is not written in exponent form.
    const int precision = (value > 1000.0 && value < 1024.0) ? 4 : 3;
    return QStringLiteral("%1 %2").arg(QString::number(value, 'g', precision), unit);
}

void DisplayInterface::uploadImage_multipart(QImage image, QHash<QString, QString> fields, QString upload_url,
                                             QString session_id)
{
    write_log(QStringLiteral("[INFO] Plugin :: uploadImage_multipart :: upload_url ") + upload_url);
    write_log(QStringLiteral("[INFO] Plugin :: uploadImage_multipart :: session id ") + session_id);

    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        // If JPEG encoding fails, nothing is posted.
        if (!image.save(&buffer, "JPG")) {
            write_log("[ERROR] Plugin :: Failed to convert to JPEG");
            return;
        }
    }

    // The end of the program is checked only after encoding, just before any network object is
    // made.
    if (RunningJobs::instance()->ending()) {
        write_log("[WARN] Plugin :: uploadImage_multipart :: the program ends, not sent");
        return;
    }
    if (!upload_manager) {
        // The manager is reused for every later upload until it is released.
        upload_manager = new QNetworkAccessManager(&upload_job);
        // The manager's network thread must not outlive the application: the program's end
        // lets go of it.
        if (!upload_watched) {
            // The watch is registered once per object, even if the manager is later released and
            // made again. Its callbacks capture this.
            upload_watched = true;
            RunningJobs::instance()->watch(
                &upload_job, [this] { return upload_manager != nullptr; }, [this] { release_upload_manager(); },
                [this] { release_upload_manager(); });
        }
    }

    QNetworkRequest request(QUrl(upload_url, QUrl::TolerantMode));
    // The session travels as a request cookie.
    request.setRawHeader("Cookie", QByteArray("PHPSESSID=") + session_id.toUtf8());

    auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart imagePart;
    imagePart.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("image/jpg"));
    imagePart.setHeader(QNetworkRequest::ContentDispositionHeader,
                        QStringLiteral("form-data; name=\"image\"; filename=\"test.jpg\";"));
    imagePart.setBody(jpeg);
    multi->append(imagePart);

    // The session also goes as a form field and replaces any PHPSESSID taken from the query.
    fields.insert(QStringLiteral("PHPSESSID"), session_id);
    for (auto it = fields.constBegin(); it != fields.constEnd(); ++it) {
        write_log(QStringLiteral("[INFO] Plugin :: headers value ") + it.key() + QStringLiteral(" - ") + it.value());
        QHttpPart textPart;
        textPart.setHeader(QNetworkRequest::ContentDispositionHeader,
                           QStringLiteral("form-data; name=\"") + it.key() + QLatin1Char('"'));
        // Characters outside Latin-1 do not survive toLatin1.
        textPart.setBody(it.value().toLatin1());
        multi->append(textPart);
    }

    QNetworkReply* reply = upload_manager->post(request, multi);
    reply->ignoreSslErrors();
    // The form is freed with the reply.
    multi->setParent(reply);
    // The reply is its own context, so the handler goes with it. Errors are only logged.
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply]() {
        if (reply->error() != QNetworkReply::NoError)
            write_log(QStringLiteral("[ERROR] Plugin :: uploadImage_multipart :: ") + reply->errorString());
        reply->deleteLater();
    });
}
