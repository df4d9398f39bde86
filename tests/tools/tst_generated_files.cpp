//! labels: unit
#include "tests/support/ExportGenerator.h"
#include "tests/support/FrameMarker.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

using namespace zrtest;

namespace {

// The text form of the recorder's key and IV, as `openssl enc` wants them (hex of the ASCII).
const QByteArray kKeyHex = QByteArray("5e1a9c07b3d24f68a0c19e7d42b8f3a6").toHex();
// The IV in the same text form, passed with -iv.
const QByteArray kIvHex = QByteArray("9c4e2a7f1b6d3085").toHex();

// Decrypts AES-256-CBC with the openssl command-line tool, waiting up to 30 seconds. ok is true
// only on a normal exit with code 0; the output is returned either way.
QByteArray opensslDecrypt(const QString& path, bool* ok)
{
    QProcess p;
    p.start(QStringLiteral("openssl"), {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
                                        QStringLiteral("-K"), QString::fromLatin1(kKeyHex), QStringLiteral("-iv"),
                                        QString::fromLatin1(kIvHex), QStringLiteral("-in"), path});
    p.waitForFinished(30000);
    *ok = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    return p.readAllStandardOutput();
}

// A failed decryption or unparsable text gives a null document, whose object() and array() are
// empty, so later comparisons fail rather than crash.
QJsonDocument decryptJson(const QString& path)
{
    bool ok = false;
    const QByteArray plain = opensslDecrypt(path, &ok);
    if (!ok)
        return {};
    return QJsonDocument::fromJson(plain);
}

QString sha256sum(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("sha256sum"), {path});
    p.waitForFinished(30000);
    // sha256sum prints the 64-character hex digest before the file name; only the digest is kept.
    return QString::fromLatin1(p.readAllStandardOutput().left(64));
}

// The files of a day that its hash list must cover.
QStringList countedFiles(const QString& day)
{
    QStringList out;
    QDirIterator it(day, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        // Matches on substrings anywhere in the name, so any file whose name contains one of these
        // is left out of the count.
        if (!name.contains("index.zrnfo") && !name.contains("hash.json") && !name.contains("zrvideoindex.json")
            && !name.contains("zrindex_cache"))
            out << path;
    }
    out.sort();
    return out;
}

// Reads one line of the camera-name list form back to (id, name).
bool decodeNameLine(const QString& line, int* id, QString* name)
{
    static const QString standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static const QString substitution = "QwErTyUiOpAsDfGhJkLzXcVbNm7305916248qWeRtYuIoPaSdFgHjKlZxCvBnM";
    // Only the second '_'-separated field is decoded; a line with fewer than two fields is
    // refused.
    const QStringList parts = line.split('_');
    if (parts.size() < 2)
        return false;
    QString payload;
    // Each character is found in the substitution alphabet and replaced by the character at the
    // same position in the standard one; a character not found there fails the whole line.
    for (QChar c : parts[1]) {
        const int pos = substitution.indexOf(c);
        if (pos < 0)
            return false;
        payload += standard.at(pos);
    }
    // The mapped text is reversed, base64-decoded as UTF-8 and split into '|'-separated fields.
    std::reverse(payload.begin(), payload.end());
    const QString text = QString::fromUtf8(QByteArray::fromBase64(payload.toUtf8()));
    QString idText;
    for (QString field : text.split('|')) {
        // A field starting with "name=" is always a name, even if it contains "id=": "name=Paid=x"
        // gives the name "Paid=x", and "id=5" gives 5.
        if (field.contains("id=") && !field.startsWith("name="))
            idText = field.remove("id=");
        else if (field.contains("name="))
            *name = field.remove("name=");
    }
    bool ok = false;
    *id = idText.toInt(&ok);
    // Succeeds only with a numeric id and a non-empty name; name is not cleared first, so the
    // caller passes it in empty.
    return ok && !name->isEmpty();
}

} // namespace

// The tree, names, encrypted files and hash list of generated exports.
class TestGeneratedFiles : public QObject
{
    Q_OBJECT

    ExportGenerator gen;
    // Generated once in initTestCase and read by every other test slot.
    GeneratedExport ex;

private slots:
    void initTestCase()
    {
        // Two cameras over two days with 2-second files, tags, alarms, previews and audio, under a
        // fixed export id.
        ex = gen.generate({"--cameras", "2", "--days", "2", "--minutes", "2", "--file-seconds", "2", "--size", "320x180",
                           "--tags", "2", "--alarms", "3", "--previews", "--audio", "--id", "AbCd-0123-4567-89eF"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
    }

    void treeAndNames()
    {
        // The export folder name carries the id in lower case.
        QCOMPARE(QFileInfo(ex.exportPath).fileName(), QStringLiteral("zrnova_abcd-0123-4567-89ef"));
        QCOMPARE(ex.dayFolders.size(), 2);
        const QRegularExpression video("^(\\d+)_([0-9]{8})_([0-9]{6})\\.zrvideo$");
        const QRegularExpression preview("^(\\d+)_([0-9]{8})_([0-9]{6})_(?:video)?preview\\.jpg$");
        const QRegularExpression alarm("^(\\d+)_(\\d+)_(\\d{8})_(\\d{6})(-thumb)?\\.jpg$");
        for (int d = 0; d < 2; ++d) {
            QCOMPARE(QFileInfo(ex.dayFolders[d]).fileName(), ex.days[d]);
            // Each day folder holds one folder per camera.
            QCOMPARE(QDir(ex.dayFolders[d]).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 2);
        }
        for (const GeneratedCamera& c : ex.cameras) {
            QVERIFY(c.folder.contains(QRegularExpression("\\d{6}")));
            // Four recordings per camera across the two days.
            QCOMPARE(c.recordings.size(), 4);
            for (const GeneratedRecording& r : c.recordings) {
                const QRegularExpressionMatch m = video.match(QFileInfo(r.videoPath).fileName());
                QVERIFY(m.hasMatch());
                QCOMPARE(m.captured(1).toInt(), c.id);
                QCOMPARE(m.captured(2), QString(r.day).remove('-'));
                QCOMPARE(QFileInfo(r.videoPath).path(), r.dir);
                QVERIFY(QFileInfo(r.seekPath).size() > 0);
                QVERIFY(QFileInfo(r.audioSeekPath).size() > 0);
                QVERIFY(preview.match(QFileInfo(r.previewPath).fileName()).hasMatch());
                const FrameMarker pm = readFrameMarker(QImage(r.previewPath));
                QVERIFY(pm.found);
                // The marker painted in the preview gives the recording's start time and frame 0.
                QCOMPARE(pm.msOfDay(), r.startMs);
                QCOMPARE(pm.frameIndex, 0);
            }
            // With --alarms 3 over two days, six alarms per camera are expected.
            QCOMPARE(c.alarms.size(), 6);
            for (const GeneratedAlarm& a : c.alarms) {
                const QRegularExpressionMatch m = alarm.match(QFileInfo(a.image).fileName());
                QVERIFY(m.hasMatch());
                QCOMPARE(m.captured(1).toInt(), c.id);
                QCOMPARE(m.captured(2).toInt(), a.alarmId);
                // The thumbnail's name is the image's with "-thumb" before ".jpg".
                QCOMPARE(QString(a.image).replace(".jpg", "-thumb.jpg"), a.thumb);
                for (const QString& path : {a.image, a.thumb}) {
                    const FrameMarker am = readFrameMarker(QImage(path));
                    QVERIFY2(am.found, qPrintable(path));
                    QCOMPARE(am.cameraId, c.id);
                    // The marker's date and time, put together, form the alarm's yyyyMMddHHmmss
                    // string.
                    QCOMPARE(am.date.toString("yyyyMMdd") + am.time.toString("HHmmss"), a.datetime);
                }
            }
        }
    }

    void encryptedFilesDecryptWithOpenssl()
    {
        for (const GeneratedCamera& c : ex.cameras) {
            QCOMPARE(c.infoFiles.size(), 2);
            for (const QString& info : c.infoFiles) {
                QVERIFY(QFileInfo(info).fileName().startsWith(QString::number(c.id) + "_"));
                const QJsonObject o = decryptJson(info).object();
                // A default of -1 keeps a missing cam_id from matching any camera.
                QCOMPARE(o.value("cam_id").toInt(-1), c.id);
                QCOMPARE(o.value("cam_name").toString(), c.name);
            }
            QCOMPARE(c.tags.size(), 4);
            for (const GeneratedTag& t : c.tags) {
                const QJsonObject o = decryptJson(t.path).object();
                // The id must be a JSON number, not a string holding one.
                QVERIFY(o.value("tag_cam_id").isDouble());
                QCOMPARE(o.value("tag_cam_id").toInt(), c.id);
                QCOMPARE(o.value("tag_datetime").toString(), t.datetime);
                QCOMPARE(o.value("tag_id").toString(), t.id);
                for (const char* key : {"tag_user_id", "tag_name", "tag_created_at", "tag_description", "file_encoded_at"})
                    QVERIFY2(o.value(key).isString(), key);
                // The summary tells what only the encrypted file holds.
                QCOMPARE(t.name, o.value("tag_name").toString());
                QCOMPARE(t.description, o.value("tag_description").toString());
                QCOMPARE(t.user, o.value("tag_user_id").toString());
            }
        }
    }

    void hashListCoversExactlyTheCountedFiles()
    {
        for (const QString& day : ex.dayFolders) {
            const QJsonArray list = decryptJson(day + "/hash.json").array();
            const QStringList files = countedFiles(day);
            // Keeps an empty day from passing the count comparison.
            QVERIFY(files.size() > 20);
            QCOMPARE(list.size(), files.size());
            QStringList listed;
            for (const QJsonValue& v : list) {
                const QJsonObject e = v.toObject();
                const QString path = e.value("absolutepath").toString();
                listed << path;
                QCOMPARE(e.value("file").toString(), QFileInfo(path).fileName());
                // "path" is relative to the day folder, "absolutepath" is the full one.
                QCOMPARE(day + "/" + e.value("path").toString(), path);
                QCOMPARE(e.value("sha256").toString(), sha256sum(path));
            }
            listed.sort();
            // Both lists are sorted, so equality means the hash list covers exactly the counted
            // files, no more and no fewer.
            QCOMPARE(listed, files);
        }
    }

    void cameraFileForms()
    {
        // In the list form, a camera's info file lists every camera in order with id and name.
        const GeneratedExport list = gen.generate({"--cameras", "3", "--minutes", "0", "--camera-list"});
        QVERIFY2(list.ok, qPrintable(list.error));
        const QJsonArray cams = decryptJson(list.cameras[1].infoFiles[0]).object().value("cameras").toArray();
        QCOMPARE(cams.size(), 3);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(cams[i].toObject().value("cam_id").toInt(), list.cameras[i].id);
            QCOMPARE(cams[i].toObject().value("cam_name").toString(), list.cameras[i].name);
        }

        // The names form is plain text with one encoded line per camera, in camera order, ids
        // starting at 95.
        const GeneratedExport names = gen.generate({"--cameras", "12", "--first-camera", "95", "--minutes", "0", "--camera-names"});
        QVERIFY2(names.ok, qPrintable(names.error));
        QFile f(names.cameras[0].infoFiles[0]);
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 12);
        for (int i = 0; i < lines.size(); ++i) {
            int id = -1;
            QString name;
            QVERIFY2(decodeNameLine(lines[i], &id, &name), qPrintable(lines[i]));
            QCOMPARE(id, names.cameras[i].id);
            QCOMPARE(name, names.cameras[i].name);
        }

        // Chosen ids, in the order given: folders, file names and camera files carry them.
        const GeneratedExport chosen = gen.generate({"--camera-ids", "2,10,1", "--minutes", "1", "--size", "64x36"});
        QVERIFY2(chosen.ok, qPrintable(chosen.error));
        QList<int> ids;
        for (const GeneratedCamera& c : chosen.cameras) {
            ids << c.id;
            // The id is zero-padded to six digits: 10 gives "cam000010".
            QCOMPARE(c.folder, QStringLiteral("cam%1").arg(c.id, 6, 10, QLatin1Char('0')));
            QCOMPARE(c.name, QStringLiteral("Camera %1").arg(c.id));
            QVERIFY(QFileInfo(c.recordings.first().videoPath).fileName().startsWith(QString::number(c.id) + "_"));
            QCOMPARE(decryptJson(c.infoFiles.first()).object().value("cam_id").toInt(), c.id);
        }
        // The cameras keep the order given on the command line, not sorted order.
        QCOMPARE(ids, (QList<int>{2, 10, 1}));

        // Names given, accents and all, in every form of the camera file; the others keep theirs.
        const QString north = QStringLiteral("Entrée Nord"), south = QStringLiteral("Quai Sud – Hall B");
        // The empty form is the default per-camera JSON file; each run names cameras 2 and 1 and
        // leaves 10 alone.
        for (const char* form : {"", "--camera-list", "--camera-names"}) {
            QStringList args{"--camera-ids", "2,10,1", "--minutes", "0", "--camera-name", "2:" + north, "--camera-name",
                             "1:" + south};
            if (*form)
                args << form;
            const GeneratedExport named = gen.generate(args);
            QVERIFY2(named.ok, qPrintable(named.error));
            QCOMPARE(named.camera(2)->name, north);
            QCOMPARE(named.camera(10)->name, QStringLiteral("Camera 10"));
            QCOMPARE(named.camera(1)->name, south);
            const QString info = named.camera(1)->infoFiles.first();
            if (QByteArray(form) == "--camera-names") {
                QFile f(info);
                QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
                int id = -1;
                QString name;
                // The third line belongs to the third camera given, id 1.
                QVERIFY(decodeNameLine(QString::fromUtf8(f.readAll()).split('\n').value(2), &id, &name));
                QCOMPARE(id, 1);
                QCOMPARE(name, south);
            } else if (*form) {
                // In the list form, the first entry is camera 2, named north.
                QCOMPARE(decryptJson(info).object().value("cameras").toArray().at(0).toObject().value("cam_name").toString(), north);
            } else {
                // In the default form, camera 1's own file holds its name.
                QCOMPARE(decryptJson(info).object().value("cam_name").toString(), south);
            }
        }
    }

    void placeholderKeepsTheLayout()
    {
        const GeneratedExport p = gen.generate({"--placeholder", "--cameras", "3", "--minutes", "30", "--days", "2",
                                                "--previews", "--alarms", "1"});
        QVERIFY2(p.ok, qPrintable(p.error));
        // 30 one-minute starts a day over two days give camera 3 sixty recordings.
        QCOMPARE(p.cameras[2].recordings.size(), 60);
        const GeneratedRecording& r = p.cameras[2].recordings.last();
        // The last start is 08:29, 29 minutes after the 08:00 first start, with camera 3 as the
        // leading number.
        QCOMPARE(QFileInfo(r.videoPath).fileName(), QStringLiteral("3_20250315_082900.zrvideo"));
        // A placeholder recording is a tiny non-empty file.
        QVERIFY(QFileInfo(r.videoPath).size() > 0 && QFileInfo(r.videoPath).size() < 100);
        const QList<QByteArray> line = [&] {
            QFile s(r.seekPath);
            s.open(QIODevice::ReadOnly);
            return s.readAll().trimmed().split(':');
        }();
        // Six fields, the last being the size, which must equal the placeholder file's length.
        QCOMPARE(line.size(), 6);
        QCOMPARE(line[5].toLongLong(), QFileInfo(r.videoPath).size());
        // The hash list still covers every counted file when the recordings are placeholders.
        QCOMPARE(decryptJson(p.hashFiles[1]).array().size(), countedFiles(p.dayFolders[1]).size());
    }

    void sameSeedSameBytes()
    {
        const QStringList args = {"--cameras", "2", "--minutes", "2", "--file-seconds", "2", "--size", "160x90",
                                  "--tags", "2", "--alarms", "2", "--audio", "--seed", "99", "--codec", "h265"};
        const GeneratedExport a = gen.generate(args);
        const GeneratedExport b = gen.generate(args + QStringList{"--jobs", "1"});
        // "99" appears only as the seed, so this changes the seed to 100 and nothing else.
        const GeneratedExport c = gen.generate(QStringList(args).replaceInStrings("99", "100"));
        QVERIFY(a.ok && b.ok && c.ok);
        QCOMPARE(a.id, b.id);
        QVERIFY(a.id != c.id);
        // Maps each file's path relative to the export folder to its SHA-256 digest.
        auto contents = [](const GeneratedExport& e) {
            QMap<QString, QByteArray> out;
            QDirIterator it(e.exportPath, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                if (path.endsWith("hash.json"))
                    continue; // it holds absolute paths
                QFile f(path);
                f.open(QIODevice::ReadOnly);
                out.insert(path.mid(e.exportPath.size()), QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256));
            }
            return out;
        };
        const auto ca = contents(a);
        QVERIFY(ca.size() > 20);
        QCOMPARE(ca, contents(b));
        // File names carry alarm and tag times, so a different seed changes the set of names.
        QVERIFY(ca.keys() != contents(c).keys()); // alarm and tag times move with the seed
    }

    // Recordings of several minutes: they start --file-minutes apart and span that long unless
    // --file-seconds says less; --skip leaves whole recordings out.
    void multiMinuteRecordings_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("spanSeconds");
        QTest::addColumn<QList<int>>("startMinutes");
        // Starts five minutes apart over three minutes of starts give offsets 0, 5 and 10; --skip
        // 1 drops the second, leaving 0 and 10, each 300 s long.
        QTest::newRow("five minutes, second left out")
            << QStringList{"--minutes", "3", "--file-minutes", "5", "--skip", "1"} << 300 << QList<int>{0, 10};
        // Starts two minutes apart give offsets 0 and 2; --file-seconds 90 shortens each to 90 s.
        QTest::newRow("two minutes, 90 s recorded")
            << QStringList{"--minutes", "2", "--file-minutes", "2", "--file-seconds", "90"} << 90 << QList<int>{0, 2};
    }

    void multiMinuteRecordings()
    {
        QFETCH(QStringList, args);
        QFETCH(int, spanSeconds);
        QFETCH(QList<int>, startMinutes);
        // At one frame per second, frames and seek lines both equal the span in seconds.
        const GeneratedExport five = gen.generate(args + QStringList{"--fps", "1", "--size", "64x36", "--tags", "8",
                                                                     "--audio", "--seed", "7"});
        QVERIFY2(five.ok, qPrintable(five.error));
        QCOMPARE(five.json.value("fileSeconds").toInt(), spanSeconds);
        const GeneratedCamera& c = five.cameras.first();
        QCOMPARE(c.recordings.size(), startMinutes.size());
        for (int i = 0; i < startMinutes.size(); ++i) {
            const GeneratedRecording& r = c.recordings[i];
            // Starts at 08:00 plus the offset: offset 10 is 490 minutes, or 29,400,000 ms.
            QCOMPARE(r.startMs, (8 * 60 + startMinutes[i]) * 60000);
            QCOMPARE(r.frames, spanSeconds);
            QFile seek(r.seekPath);
            QVERIFY(seek.open(QIODevice::ReadOnly));
            const QList<QByteArray> lines = seek.readAll().trimmed().split('\n');
            QCOMPARE(lines.size(), spanSeconds);
            const QDateTime last =
                QDateTime::fromString(QString::fromLatin1(lines.last().split(':').value(0)), "yyyyMMddHHmmsszzz");
            QVERIFY(last.isValid());
            // The last seek stamp falls span − 1 seconds after the start, e.g. 299 s for a 300 s
            // recording.
            QCOMPARE(last, r.start.addSecs(spanSeconds - 1));
            QVERIFY(QFileInfo(r.audioPath).size() > 0);
        }
        // Tags fall anywhere inside a recording, past its first minute too.
        bool pastFirstMinute = false;
        for (const GeneratedTag& t : c.tags) {
            const QTime when = QDateTime::fromString(t.datetime, "yyyyMMddHHmmss").time();
            bool inside = false;
            for (const GeneratedRecording& r : c.recordings) {
                const int from = r.startMs / 1000;
                const int at = when.msecsSinceStartOfDay() / 1000;
                // Whole seconds; a tag counts as inside when it falls in [start, start + span).
                inside = inside || (from <= at && at < from + spanSeconds);
                // Needs at least one tag 60 s or more into a recording.
                pastFirstMinute = pastFirstMinute || (from + 60 <= at && at < from + spanSeconds);
            }
            QVERIFY2(inside, qPrintable(t.datetime));
        }
        QVERIFY(pastFirstMinute);
    }

    // Alarms and tags placed by hand: their ids and times in the names, an alarm's picture the
    // frame of its moment.
    void placedAlarmsAndTags()
    {
        // "1:10:08:00:30" reads as camera 1, alarm id 10, at 08:00:30; the tag option uses the
        // same order.
        const GeneratedExport p = gen.generate({"--minutes", "1", "--size", "320x180", "--fps", "5", "--alarm-at",
                                                "1:10:08:00:30", "--tag-at", "1:9:08:00:40"});
        QVERIFY2(p.ok, qPrintable(p.error));
        const GeneratedCamera& c = p.cameras.first();
        QCOMPARE(c.alarms.size(), 1);
        QCOMPARE(QFileInfo(c.alarms.first().image).fileName(), QStringLiteral("1_10_20250314_080030.jpg"));
        QCOMPARE(c.alarms.first().alarmId, 10);
        const FrameMarker am = readFrameMarker(QImage(c.alarms.first().image));
        QVERIFY(am.found);
        QCOMPARE(am.time.toString("HHmmss"), QStringLiteral("080030"));
        // 30 seconds into the recording at 5 fps is frame 150.
        QCOMPARE(am.frameIndex, 30 * 5);
        QCOMPARE(c.tags.size(), 1);
        // The tag file is named camera_id_date_time with the .zrtag suffix.
        QCOMPARE(QFileInfo(c.tags.first().path).fileName(), QStringLiteral("1_9_20250314_080040.zrtag"));
        const QJsonObject tag = decryptJson(c.tags.first().path).object();
        QCOMPARE(tag.value("tag_id").toString(), QStringLiteral("9"));
        QCOMPARE(tag.value("tag_datetime").toString(), QStringLiteral("20250314080040"));
    }

    void commandLineErrors_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no --out") << QStringList{"--days", "1"};
        QTest::newRow("bad id") << QStringList{"--out", "x", "--id", "zzzz-0000-0000-0000"};
        QTest::newRow("odd size") << QStringList{"--out", "x", "--size", "641x360"};
        QTest::newRow("unknown fault") << QStringList{"--out", "x", "--fault", "nonsense"};
        // Two minutes from 23:59 would run past midnight.
        QTest::newRow("past midnight") << QStringList{"--out", "x", "--start", "23:59:00", "--minutes", "2"};
        // 121-second recordings starting every 120 seconds would overlap by one second.
        QTest::newRow("recordings overlap")
            << QStringList{"--out", "x", "--file-minutes", "2", "--file-seconds", "121"};
        QTest::newRow("five-minute recordings past midnight")
            << QStringList{"--out", "x", "--start", "23:50:00", "--minutes", "3", "--file-minutes", "5"};
        QTest::newRow("unknown flag") << QStringList{"--out", "x", "--colour"};
        QTest::newRow("camera id not a number") << QStringList{"--out", "x", "--camera-ids", "1,x"};
        QTest::newRow("camera id twice") << QStringList{"--out", "x", "--camera-ids", "3,1,3"};
        QTest::newRow("alarm of an unwritten camera") << QStringList{"--out", "x", "--cameras", "2", "--alarm-at", "3:1:08:00:00"};
        QTest::newRow("tag without a time") << QStringList{"--out", "x", "--tag-at", "1:4"};
        QTest::newRow("name of an unwritten camera") << QStringList{"--out", "x", "--cameras", "2", "--camera-name", "3:Hall"};
        QTest::newRow("name without a camera") << QStringList{"--out", "x", "--camera-name", "Hall"};
        QTest::newRow("empty name") << QStringList{"--out", "x", "--camera-name", "1:"};
        QTest::newRow("tag at an impossible time") << QStringList{"--out", "x", "--tag-at", "1:4:25:00:00"};
    }

    void commandLineErrors()
    {
        QFETCH(QStringList, args);
        QByteArray out, err;
        // Every bad command line must exit with code 2, report on stderr under the tool's name,
        // and print nothing on stdout.
        QCOMPARE(ExportGenerator::runTool(args, &out, &err), 2);
        QVERIFY(err.startsWith("zr-make-export: "));
        QVERIFY(out.isEmpty());
    }

    void refusesAnExistingExport()
    {
        const QString dir = gen.tempPath() + "/twice";
        const QStringList args = {"--minutes", "0", "--id", "1111-2222-3333-4444"};
        // The first run into the folder must succeed, so the second fails only because the export
        // is already there.
        QVERIFY(ExportGenerator::generateInto(dir, args).ok);
        const GeneratedExport second = ExportGenerator::generateInto(dir, args);
        QVERIFY(!second.ok);
        QVERIFY(second.error.contains("already exists"));
    }
};

ZR_TEST_MAIN_GUI(TestGeneratedFiles)
#include "tst_generated_files.moc"
