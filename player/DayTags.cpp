/*
 * Collects the tags of one day lazily. The first for_camera call runs read(), which decrypts and
 * parses each tag file once, keeps each top-level JSON object and sorts them. Later calls only
 * filter the kept objects by camera. read_done is set before any work, so files that failed are
 * not retried. A default-constructed instance has no files and always yields empty lists.
 */
#include "player/DayTags.h"

#include "app/Log.h"
#include "store/ZRFile.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>

namespace {

const QString kPrefix = QStringLiteral("ZRPlayer Interface Controller :: day tags :: ");

int camera_of(const QJsonObject& tag)
{
    // A missing or non-numeric id gives -1, so such tags sort before camera 0 at the same time.
    return tag.value(QStringLiteral("tag_cam_id")).toInt(-1);
}

} // namespace

DayTags::DayTags(QList<QFileInfo> day_files)
    : files(std::move(day_files))
{
}

QVariantList DayTags::for_camera(int camera_id)
{
    QVariantList result;
    // A negative id returns an empty list without reading any file.
    if (camera_id < 0)
        return result;
    read();
    for (const QJsonObject& tag : std::as_const(tags)) {
        const QJsonValue cam = tag.value(QStringLiteral("tag_cam_id"));
        // Only a numeric id matches: the text "3" is not taken as camera 3.
        if (cam.isDouble() && cam.toInt() == camera_id)
            result.append(tag.toVariantMap());
    }
    return result;
}

void DayTags::read()
{
    if (read_done)
        return;
    // Set first, so a day with no files, or with every file skipped, is not read again on the next
    // call.
    read_done = true;
    if (files.isEmpty())
        return;
    int skipped = 0;
    for (const QFileInfo& f : std::as_const(files)) {
        const QString text = ZRFile::read_decrypted_file(f);
        QString reason;
        QJsonParseError error{};
        // A null text means decryption failed; an empty but non-null text goes to the parser and
        // fails there.
        const QJsonDocument doc = text.isNull() ? QJsonDocument() : QJsonDocument::fromJson(text.toUtf8(), &error);
        if (text.isNull())
            reason = QStringLiteral("not decrypted");
        else if (error.error != QJsonParseError::NoError)
            reason = QStringLiteral("Erreur de parsing JSON: ") + error.errorString();
        else if (!doc.isObject())
            reason = QStringLiteral("not a JSON object");
        if (!reason.isEmpty()) {
            ++skipped;
            write_log(QStringLiteral("[WARN] ") + kPrefix + QStringLiteral("skipped :: ") + f.fileName()
                      + QStringLiteral(" :: ") + reason);
            continue;
        }
        tags.append(doc.object());
    }
    // Time, then camera number: file names put alarm 10 before alarm 9.
    std::stable_sort(tags.begin(), tags.end(), [](const QJsonObject& a, const QJsonObject& b) {
        const QString ta = a.value(QStringLiteral("tag_datetime")).toString();
        const QString tb = b.value(QStringLiteral("tag_datetime")).toString();
        // Datetime texts are compared as text; equal texts fall back to the camera number. Camera
        // 9 therefore comes before camera 10 at the same time, and the stable sort keeps file
        // order for equal time and camera.
        return ta != tb ? ta < tb : camera_of(a) < camera_of(b);
    });
    // Logs three counts, for example "12 files, 11 read, 1 skipped"; read plus skipped always
    // equals the file count.
    write_log(QStringLiteral("[INFO] ") + kPrefix + QStringLiteral("%1 files, %2 read, %3 skipped")
                                                    .arg(files.size())
                                                    .arg(tags.size())
                                                    .arg(skipped));
}
