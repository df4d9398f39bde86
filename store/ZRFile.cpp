/*
 * Reads and writes a day's camera tables, which map camera ids to names. The tables come from
 * encrypted JSON info files or from a text file of scrambled Base64 lines, and are written back as
 * one encrypted index file. Each reader takes a table and returns it with only the ids it lacked
 * added, so callers fold several files into one table and earlier files win on duplicate ids.
 * Decryption and the index rewrite share a per-path mutex from a process-wide registry, so reads
 * and writes of one file on different threads do not interleave. It also decrypts files as text
 * and builds a tag object from a decrypted tag file.
 */
#include "store/ZRFile.h"

#include "app/Log.h"
#include "store/Encrypt.h"
#include "store/IndexPlacement.h"
#include "store/StoreLayout.h"
#include "store/ZRTag.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>

#include <memory>

namespace {

const QString kStandardAlphabet = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
// read_camera_names_file maps a character at position i of this string to the character at
// position i of kStandardAlphabet. The two strings must therefore keep the same length, and this
// one must hold no repeated character.
const QString kSubstitutionAlphabet = QStringLiteral("QwErTyUiOpAsDfGhJkLzXcVbNm7305916248qWeRtYuIoPaSdFgHjKlZxCvBnM");

// "index.zrnfo" is rewritten in place by the camera listing and by the index workers; one
// lock per file keeps their writes (and our own reads) from interleaving.
std::shared_ptr<QMutex> fileLock(const QString& path)
{
    static QMutex registryMutex;
    static QHash<QString, std::shared_ptr<QMutex>> locks;
    const QString key = normalizePath(QFileInfo(path).absoluteFilePath());
    QMutexLocker locker(&registryMutex);
    // For an unseen key, operator[] inserts a null pointer, which the next line fills. Entries are
    // never removed, so each path keeps its mutex until the program ends.
    std::shared_ptr<QMutex>& lock = locks[key];
    if (!lock)
        lock = std::make_shared<QMutex>();
    return lock;
}

// Folds the cameras of one decrypted info file into table and returns it; ids already in table
// keep their names. JSON that does not parse to an object gives an empty root, so nothing is
// added.
ZRFile::CameraTable camerasFromPlaintext(const std::string& plaintext, const QString& fileName,
                                         ZRFile::CameraTable table)
{
    const QJsonObject root =
        QJsonDocument::fromJson(QByteArray::fromStdString(plaintext)).object();
    const QJsonArray cameras = root.value(QStringLiteral("cameras")).toArray();

    if (!cameras.isEmpty()) {
        for (const QJsonValue& value : cameras) {
            const QJsonObject camera = value.toObject();
            // A missing or non-integer cam_id reads as 0; only an explicit -1 or an empty name
            // skips the entry.
            const int id = camera.value(QStringLiteral("cam_id")).toInt(0);
            const QString name = camera.value(QStringLiteral("cam_name")).toString();
            if (id != -1 && !name.isEmpty() && !table.contains(id))
                table.insert(id, name);
        }
        return table;
    }

    const QString name = root.value(QStringLiteral("cam_name")).toString();
    const int id = root.value(QStringLiteral("cam_id")).toInt(0);
    if (id == -1 || name.isEmpty())
        return table;

    // A single-camera file named after another id follows its name.
    QString idFromName;
    // The id is the text before the first underscore of a file name without "index".
    // "3_front.zrnfo" gives "3", while "index.zrnfo" or a name without "_" leaves idFromName null,
    // so the content's id stands.
    if (!fileName.contains(QLatin1String("index")) && fileName.contains(QLatin1Char('_')))
        idFromName = fileName.left(fileName.indexOf(QLatin1Char('_')));

    int entryId = id;
    QString entryName = name;
    if (!idFromName.isNull()) {
        const int nameId = idFromName.toInt();
        // A prefix that is not a number converts to 0. With a name id of 3 and a content id of 5,
        // the entry becomes 3 mapped to "CAMERA 3", not the file's cam_name.
        if (nameId != id) {
            write_log("[WARN] ZRFile :: check and parse nfo file :: different camid in nfo. Set NFO filename camid");
            entryId = nameId;
            entryName = QStringLiteral("CAMERA ") + idFromName;
        }
    }
    if (!table.contains(entryId))
        table.insert(entryId, entryName);
    return table;
}

// Decrypts under the same per-path mutex that create_zrnfo_index_file holds while it rewrites, so
// this read does not interleave with a rewrite made under that lock.
std::string decryptLocked(const QString& path)
{
    const std::shared_ptr<QMutex> lock = fileLock(path);
    QMutexLocker locker(lock.get());
    return Encrypt().decrypt_file(path);
}

} // namespace

ZRFile::CameraTable ZRFile::check_and_parse_nfo_file(QFileInfo file, CameraTable table)
{
    const std::string plaintext = decryptLocked(file.absoluteFilePath());
    if (plaintext.empty())
        return table;
    return camerasFromPlaintext(plaintext, file.fileName(), std::move(table));
}

// Reads a plain text file of scrambled lines. Each line's payload lies between its first and
// second underscore, or runs to the line's end when there is no second one. Lines without an
// underscore, or with an empty payload, are skipped.
ZRFile::CameraTable ZRFile::read_camera_names_file(QFileInfo file, CameraTable table)
{
    QFile f(file.filePath());
    if (!f.exists() || !f.open(QIODevice::ReadOnly | QIODevice::Text))
        return table;

    QTextStream in(&f);
    QString line;
    while (in.readLineInto(&line)) {
        const int first = line.indexOf(QLatin1Char('_'));
        if (first < 0)
            continue;
        const int second = line.indexOf(QLatin1Char('_'), first + 1);
        // For "a_PAYLOAD_b" and "a_PAYLOAD" alike, first is 1 and payload is "PAYLOAD".
        const QString payload = second < 0 ? line.mid(first + 1) : line.mid(first + 1, second - first - 1);
        if (payload.isEmpty())
            continue;

        // Undo the substitution; Base64's own "+", "/" and "=" are outside both alphabets and
        // stay as they are.
        QString unscrambled;
        unscrambled.reserve(payload.size());
        for (const QChar c : payload) {
            const int pos = kSubstitutionAlphabet.indexOf(c);
            unscrambled.append(pos < 0 ? c : kStandardAlphabet.at(pos));
        }
        // The order is substitution, then reversal, then Base64 decoding; the text only comes out
        // in this order.
        std::reverse(unscrambled.begin(), unscrambled.end());
        const QString text = QString::fromUtf8(QByteArray::fromBase64(unscrambled.toUtf8()));

        QString idText;
        QString name;
        // The decoded text is made of "|"-separated fields: "id=7|name=Gate" gives idText "7" and
        // name "Gate". A later field with the same key overwrites an earlier one.
        for (QString field : text.split(QLatin1Char('|'))) {
            if (field.contains(QLatin1String("id="))) {
                field.remove(QStringLiteral("id="));
                idText = field;
            }
            if (field.contains(QLatin1String("name="))) {
                field.remove(QStringLiteral("name="));
                name = field;
            }
        }
        if (idText.isEmpty() || name.isEmpty())
            continue;
        const int id = idText.toInt();
        if (!table.contains(id))
            table.insert(id, name);
    }
    return table;
}

// Writes table as compact encrypted JSON {"cameras":[{"cam_id":…,"cam_name":…},…]}, the same shape
// camerasFromPlaintext reads back.
void ZRFile::create_zrnfo_index_file(QFileInfo file, CameraTable table)
{
    QJsonArray cameras;
    QStringList ids;
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        ids << QString::number(it.key());
        QJsonObject camera;
        camera.insert(QStringLiteral("cam_id"), it.key());
        camera.insert(QStringLiteral("cam_name"), it.value());
        cameras.append(camera);
    }
    QJsonObject root;
    root.insert(QStringLiteral("cameras"), cameras);
    const QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);

    const QString path = file.filePath();
    write_log(QStringLiteral("[INFO] ZRFile :: create zrnfo index file :: path    ") + path);
    // The ids only: the names are what the file keeps encrypted.
    write_log(QStringLiteral("[INFO] ZRFile :: create zrnfo index file :: cameras  ") + ids.join(QStringLiteral(", ")));

    // A day folder that cannot be written (a read-only export) is left as it is: the camera
    // listing reads the cameras' own files instead.
    if (!IndexPlacement::canWriteInto(QFileInfo(path).absolutePath())) {
        write_log(QStringLiteral("[INFO] ZRFile :: create zrnfo index file :: folder not writable, not written"));
        return;
    }

    // The lock is held across both the comparison and the write, so another writer under this lock
    // cannot change the file between them.
    const std::shared_ptr<QMutex> lock = fileLock(path);
    QMutexLocker locker(lock.get());
    // A needless rewrite would also touch the day folder's time, which the snapshot cache watches.
    if (QFileInfo::exists(path)) {
        const std::string current = Encrypt().decrypt_file(path);
        // The current file is read into an empty table by the same parser. If that table equals
        // the new one, the write is skipped; an empty or undecryptable file is rewritten.
        if (!current.empty() && camerasFromPlaintext(current, file.fileName(), CameraTable()) == table) {
            write_log(QStringLiteral("[INFO] ZRFile :: create zrnfo index file :: unchanged, not rewritten"));
            return;
        }
    }
    Encrypt().encrypt_to_file(json.toStdString(), path);
}

// Collects the cameras of a folder's .zrnfo files in case-insensitive name order. Only files whose
// name contains "index" are read first; if the table is still empty after them, every .zrnfo file
// is read, the index ones included. An empty folder path logs an error and returns table
// unchanged.
ZRFile::CameraTable ZRFile::hash_cameras_list(QString folder, CameraTable table)
{
    if (folder.isEmpty()) {
        write_log("[ERROR] ZRFile :: hash cameras list :: root directory is empty");
        return table;
    }
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*.zrnfo")}, QDir::Files,
                                                           QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& info : files) {
        if (!info.fileName().contains(QLatin1String("index")))
            continue;
        write_log(QStringLiteral("[INFO] ZRFile :: hash cameras list :: zrnfo filename :: ") + info.filePath());
        table = check_and_parse_nfo_file(info, std::move(table));
    }
    if (table.isEmpty()) {
        for (const QFileInfo& info : files) {
            write_log(QStringLiteral("[INFO] ZRFile :: hash cameras list :: zrnfo filename :: ") + info.filePath());
            table = check_and_parse_nfo_file(info, std::move(table));
        }
    }
    return table;
}

QString ZRFile::read_decrypted_file(QFileInfo file)
{
    const std::string plaintext = Encrypt().decrypt_file(file.filePath());
    if (plaintext.empty())
        return QString();
    return QString::fromStdString(plaintext);
}

// Builds a tag from a decrypted single-tag file. Returns nullptr when decryption gives nothing or
// when the file holds a non-empty "tags" array. Otherwise it returns a ZRTag allocated with new,
// which the caller owns; missing text keys become empty strings.
ZRTag* ZRFile::parse_tags_file(QFileInfo file)
{
    const std::string plaintext = Encrypt().decrypt_file(file.filePath());
    if (plaintext.empty())
        return nullptr;

    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(plaintext)).object();
    const QJsonValue tags = root.value(QStringLiteral("tags"));
    if (tags.isArray() && !tags.toArray().isEmpty())
        return nullptr;

    auto text = [&root](const char* key) { return root.value(QLatin1String(key)).toString(); };
    // A missing tag_cam_id becomes -1, stored as the text "-1".
    const int camId = root.value(QStringLiteral("tag_cam_id")).toInt(-1);

    auto* tag = new ZRTag();
    tag->set_tag_cam_id(QString::number(camId));
    tag->set_tag_created_at(text("tag_created_at"));
    tag->set_tag_datetime(text("tag_datetime"));
    tag->set_tag_description(text("tag_description"));
    tag->set_file_encoded_at(text("file_encoded_at"));
    tag->set_tag_id(text("tag_id"));
    tag->set_tag_name(text("tag_name"));
    tag->set_tag_user_id(text("tag_user_id"));
    return tag;
}
