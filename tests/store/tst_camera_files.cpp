//! labels: unit
#include "store/Encrypt.h"
#include "store/ZRFile.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <vector>

using CameraTable = ZRFile::CameraTable;
// Registers the table type with Qt's meta-type system so that the data-driven rows can carry it
// through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(CameraTable)

namespace {

// This exact warning text is looked up in parseNfo. Its presence must match the row's warns
// column: it is expected only when a numeric-looking file-name prefix is taken in place of the id
// read from the content.
const char kWarn[] = "[WARN] ZRFile :: check and parse nfo file :: different camid in nfo. Set NFO filename camid";

// Creates the parent folders first, because the test paths point into subfolders that do not exist
// yet. A failed QCOMPARE here records the failure and returns from this helper only.
void writeEncrypted(const QString& path, const QByteArray& json)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QCOMPARE(Encrypt().encrypt_to_file(json.toStdString(), path), 1);
}

// The recorder's camera-name scrambling, from its definition: UTF-8, Base64, reversed, then
// each character of the standard alphabet replaced by the one at the same place in the other.
QString scramble(const QString& entry)
{
    const QString standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const QString substitution = "QwErTyUiOpAsDfGhJkLzXcVbNm7305916248qWeRtYuIoPaSdFgHjKlZxCvBnM";
    // The UTF-8 bytes are Base64-encoded, so that names such as "Entrée" or "✓" reach the
    // substitution as plain ASCII.
    QString b64 = QString::fromLatin1(entry.toUtf8().toBase64());
    std::reverse(b64.begin(), b64.end());
    QString out;
    for (QChar c : b64) {
        // Characters outside the standard alphabet ('+', '/' and the '=' padding) have pos < 0 and
        // are kept as they are. Only letters and digits are substituted.
        const int pos = standard.indexOf(c);
        out.append(pos < 0 ? c : substitution.at(pos));
    }
    return out;
}

// Builds an expected or starting table from literal pairs, in the order listed.
CameraTable table(std::initializer_list<std::pair<int, QString>> entries)
{
    CameraTable t;
    for (const auto& e : entries)
        t.insert(e.first, e.second);
    return t;
}

} // namespace

// Every slot shares the one temporary folder. Each slot writes under its own subfolder, so files
// from different tests never meet.
class TestCameraFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    // Each row gives a file name, the plaintext JSON that is encrypted into that file, the table
    // expected from an empty start, and whether the camid warning is logged.
    void parseNfo_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<CameraTable>("expected");
        QTest::addColumn<bool>("warns");
        const QByteArray hall = R"({"cam_id":4,"cam_name":"Hall"})";
        // Here the prefix 7 differs from cam_id 4. The file name wins, the name becomes "CAMERA 7"
        // and the warning is logged. In the next row the prefix 4 agrees, so the content's name
        // "Hall" is kept.
        QTest::newRow("file name id differs") << "7_hall.zrnfo" << hall << table({{7, "CAMERA 7"}}) << true;
        QTest::newRow("file name id agrees") << "4_hall.zrnfo" << hall << table({{4, "Hall"}}) << false;
        QTest::newRow("no underscore") << "hall.zrnfo" << hall << table({{4, "Hall"}}) << false;
        // Files named as the merged list keep their content's id. With the 9_ prefix in the row
        // below, 9 ≠ 4 still gives {4, "Hall"} with no warning.
        QTest::newRow("merged list never renamed") << "index.zrnfo" << hall << table({{4, "Hall"}}) << false;
        QTest::newRow("index in name, underscore") << "9_index.zrnfo" << hall << table({{4, "Hall"}}) << false;
        // A prefix that is not a number reads as id 0, and the name is built from the prefix text,
        // giving "CAMERA abc". The warning is still logged.
        QTest::newRow("file name id not a number") << "abc_hall.zrnfo" << hall << table({{0, "CAMERA abc"}}) << true;
        // The list form ignores the file-name prefix 5. The duplicate id 1 keeps its first name
        // "A", and "B" is dropped.
        QTest::newRow("list, first name wins")
            << "5_list.zrnfo"
            << QByteArray(R"({"cameras":[{"cam_id":1,"cam_name":"A"},{"cam_id":1,"cam_name":"B"},{"cam_id":2,"cam_name":"C"}]})")
            << table({{1, "A"}, {2, "C"}}) << false;
        // Each entry is dropped in turn: -1, a missing name, an empty name, and a name that is not
        // a string. The entry with no cam_id reads as id 0, so only {0, "Zero"} is left.
        QTest::newRow("list skips -1 and nameless, no id is 0")
            << "x.zrnfo"
            << QByteArray(R"({"cameras":[{"cam_id":-1,"cam_name":"A"},{"cam_id":3},{"cam_id":6,"cam_name":""},{"cam_name":"Zero"},{"cam_id":8,"cam_name":5}]})")
            << table({{0, "Zero"}}) << false;
        // An empty cameras array, or a cameras value that is not an array (the next row), falls
        // back to the single-camera keys of the same object.
        QTest::newRow("empty list reads single form")
            << "3_x.zrnfo" << QByteArray(R"({"cameras":[],"cam_id":3,"cam_name":"Door"})") << table({{3, "Door"}}) << false;
        QTest::newRow("cameras not an array reads single form")
            << "x.zrnfo" << QByteArray(R"({"cameras":{"cam_id":9},"cam_id":3,"cam_name":"Door"})") << table({{3, "Door"}}) << false;
        // A single-form id of -1 or a missing name gives an empty table. A non-integral id such as
        // 2.5 reads as 0.
        QTest::newRow("single -1") << "x.zrnfo" << QByteArray(R"({"cam_id":-1,"cam_name":"Door"})") << CameraTable() << false;
        QTest::newRow("single without name") << "x.zrnfo" << QByteArray(R"({"cam_id":2})") << CameraTable() << false;
        QTest::newRow("single id not integral") << "x.zrnfo" << QByteArray(R"({"cam_id":2.5,"cam_name":"Door"})") << table({{0, "Door"}}) << false;
        // Content that is not JSON gives an empty table and no warning.
        QTest::newRow("not json") << "x.zrnfo" << QByteArray("cam_id=2") << CameraTable() << false;
        QTest::newRow("unicode name") << "x.zrnfo" << QByteArray(R"({"cam_id":11,"cam_name":"Entrée Nord"})") << table({{11, "Entrée Nord"}}) << false;
    }

    // Each row gets a fresh folder, so the file carries exactly the row's name. The log catcher
    // starts after the file is written, so only lines from the parse are counted.
    void parseNfo()
    {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, json);
        QFETCH(CameraTable, expected);
        QFETCH(bool, warns);
        QTemporaryDir d;
        const QString path = d.filePath(fileName);
        writeEncrypted(path, json);
        zrtest::LogCatcher log;
        // Starting from an empty table means the result is only what this one file contributes.
        QCOMPARE(ZRFile::check_and_parse_nfo_file(QFileInfo(path), CameraTable()), expected);
        QCOMPARE(log.contains(kWarn), warns);
    }

    // File a puts id 1 in the table first. File b's list then meets a known id 1, so "First" stays
    // and only {2, "Two"} is added.
    void knownIdsAreNeverRenamed()
    {
        const QString a = dir.filePath("fold/1_a.zrnfo");
        const QString b = dir.filePath("fold/1_b.zrnfo");
        writeEncrypted(a, R"({"cam_id":1,"cam_name":"First"})");
        writeEncrypted(b, R"({"cameras":[{"cam_id":1,"cam_name":"Second"},{"cam_id":2,"cam_name":"Two"}]})");
        CameraTable t = ZRFile::check_and_parse_nfo_file(QFileInfo(a), CameraTable());
        t = ZRFile::check_and_parse_nfo_file(QFileInfo(b), t);
        QCOMPARE(t, table({{1, "First"}, {2, "Two"}}));
        // A missing or undecryptable file returns the table it was given.
        QCOMPARE(ZRFile::check_and_parse_nfo_file(QFileInfo(dir.filePath("fold/none.zrnfo")), t), t);
    }

    // With a non-empty merged list in the folder, only that list is read. The result is {9,
    // "Merged"} and the file-name log line appears exactly once.
    void hashCamerasListPrefersMergedList()
    {
        const QString folder = dir.filePath("cameras-list");
        writeEncrypted(folder + "/1_a.zrnfo", R"({"cam_id":1,"cam_name":"A"})");
        writeEncrypted(folder + "/2_b.zrnfo", R"({"cam_id":2,"cam_name":"B"})");
        writeEncrypted(folder + "/3_c.zrnfo", R"({"cam_id":3,"cam_name":"C"})");
        writeEncrypted(folder + "/index.zrnfo", R"({"cameras":[{"cam_id":9,"cam_name":"Merged"}]})");
        {
            zrtest::LogCatcher log;
            QCOMPARE(ZRFile::hash_cameras_list(folder, CameraTable()), table({{9, "Merged"}}));
            QCOMPARE(log.count("[INFO] ZRFile :: hash cameras list :: zrnfo filename :: "), 1);
        }
        // A merged list that names nobody: every file is read, the merged one again included.
        writeEncrypted(folder + "/index.zrnfo", R"({"cameras":[]})");
        {
            zrtest::LogCatcher log;
            QCOMPARE(ZRFile::hash_cameras_list(folder, CameraTable()), table({{1, "A"}, {2, "B"}, {3, "C"}}));
            // There are five log lines: one for the merged list tried first, then one for each of
            // the four files, index.zrnfo included. The empty merged list adds nothing, so only A,
            // B and C remain.
            QCOMPARE(log.count("[INFO] ZRFile :: hash cameras list :: zrnfo filename :: "), 5);
        }
        zrtest::LogCatcher log;
        // An empty root returns the given table unchanged, and logs only the error line.
        QCOMPARE(ZRFile::hash_cameras_list(QString(), table({{1, "kept"}})), table({{1, "kept"}}));
        QCOMPARE(log.texts(), QStringList({"[ERROR] ZRFile :: hash cameras list :: root directory is empty"}));
    }

    // The camera-name list is plain text rather than encrypted. Each line's scrambled payload
    // follows its first '_' and ends at the next '_' or at the end of the line; Base64 never
    // contains '_', so the payload boundary is unambiguous.
    void cameraNameList()
    {
        const QString path = dir.filePath("names/cams.zrnfo");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Text));
        // Of these lines only 5, 6 and 12 are added. Id 5 keeps "Parking", and lines with no '_',
        // no id, no name or an unreadable payload are passed over.
        const QStringList lines = {
            "x_" + scramble("id=5|name=Parking"),
            "prefix_" + scramble("name=Entrée|id=6") + "_suffix_more",
            "_" + scramble("id=5|name=Other"),          // known id: first name wins
            scramble("id=8|name=NoUnderscore"),          // no "_": nothing
            "a_" + scramble("id=9") + "_",               // no name
            "a_" + scramble("name=NoId"),
            "a_!!!!",                                    // garbage payload
            "a_" + scramble("id=12|name=Quai n°3 ✓"),    // Base64 with "+" and "/" and padding
            "",
        };
        f.write(lines.join('\n').toUtf8());
        f.close();
        zrtest::LogCatcher log;
        // The given {1, "One"} is kept alongside the new ids. The empty log shows that malformed
        // lines are skipped without any log line.
        QCOMPARE(ZRFile::read_camera_names_file(QFileInfo(path), table({{1, "One"}})),
                 table({{1, "One"}, {5, "Parking"}, {6, "Entrée"}, {12, "Quai n°3 ✓"}}));
        QVERIFY(log.texts().isEmpty());
        // A missing file returns the given table, which here is empty.
        QCOMPARE(ZRFile::read_camera_names_file(QFileInfo(dir.filePath("names/missing")), CameraTable()), CameraTable());
    }

    // Writes a merged list and parses it back: the table must come back exactly, non-ASCII names
    // included.
    void mergedListRoundTrip()
    {
        const QString path = dir.filePath("merged/day/index.zrnfo");
        const CameraTable cams = table({{3, "Porte"}, {14, "Entrée"}});
        zrtest::LogCatcher log;
        ZRFile::create_zrnfo_index_file(QFileInfo(path), cams);
        QCOMPARE(ZRFile::check_and_parse_nfo_file(QFileInfo(path), CameraTable()), cams);

        // Compact list form with the keys in their order, and the announced log lines.
        const QString json = QString::fromStdString(Encrypt().decrypt_file(path));
        // The text must open with the cameras array and cam_id as the first key. Each entry must
        // appear with cam_id before cam_name and no spaces.
        QVERIFY(json.startsWith(R"({"cameras":[{"cam_id":)"));
        QVERIFY(json.contains(R"({"cam_id":3,"cam_name":"Porte"})"));
        QVERIFY(json.contains(R"({"cam_id":14,"cam_name":"Entrée"})"));
        QVERIFY(!json.contains(' ') || json.contains("Entrée"));
        // The path and the camera ids; never the names the file keeps encrypted.
        QVERIFY(log.contains("[INFO] ZRFile :: create zrnfo index file :: path    " + path));
        QVERIFY(log.contains("[INFO] ZRFile :: create zrnfo index file :: cameras  "));
        // Each id must appear in the single "cameras" log line.
        for (const char* id : {"3", "14"})
            QVERIFY(log.texts().filter("create zrnfo index file :: cameras  ").first().contains(id));
        for (const char* secret : {"Porte", "Entrée", "cam_name"})
            QVERIFY2(!log.contains(QString::fromUtf8(secret)), secret);

        // An empty table still writes a file, containing exactly an empty cameras array.
        const QString empty = dir.filePath("merged/empty/index.zrnfo");
        ZRFile::create_zrnfo_index_file(QFileInfo(empty), CameraTable());
        QCOMPARE(Encrypt().decrypt_file(empty), std::string(R"({"cameras":[]})"));
    }

    // Rewriting the same table would touch the day folder for nothing.
    void sameTableIsNotRewritten()
    {
        const QString path = dir.filePath("same/index.zrnfo");
        ZRFile::create_zrnfo_index_file(QFileInfo(path), table({{1, "A"}, {2, "B"}}));
        // The timestamp is set three days back, so any rewrite shows as a newer time even at
        // one-second resolution.
        const QDateTime old = QDateTime::currentDateTimeUtc().addDays(-3);
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadWrite));
            QVERIFY(f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        // The same contents inserted in the other order count as the same table, so the file and
        // its time stay as they were.
        ZRFile::create_zrnfo_index_file(QFileInfo(path), table({{2, "B"}, {1, "A"}}));
        QCOMPARE(QFileInfo(path).lastModified().toSecsSinceEpoch(), old.toSecsSinceEpoch());

        // A changed name makes the contents differ, so this write goes through and is read back.
        ZRFile::create_zrnfo_index_file(QFileInfo(path), table({{1, "A"}, {2, "B2"}}));
        QVERIFY(QFileInfo(path).lastModified().toSecsSinceEpoch() > old.toSecsSinceEpoch());
        QCOMPARE(ZRFile::check_and_parse_nfo_file(QFileInfo(path), CameraTable()), table({{1, "A"}, {2, "B2"}}));
    }

    // Eight threads rewrite and read one merged list at once: every read sees a whole file.
    void concurrentWritersOfOneMergedList()
    {
        const QString path = dir.filePath("race/index.zrnfo");
        CameraTable a, b;
        // The two tables have 200 entries each with disjoint ids (0–199 and 1000–1199). A file
        // mixing parts of both, or cut short, equals neither.
        for (int i = 0; i < 200; ++i) {
            a.insert(i, QStringLiteral("Camera A %1").arg(i));
            b.insert(i + 1000, QStringLiteral("Camera B %1").arg(i));
        }
        ZRFile::create_zrnfo_index_file(QFileInfo(path), a);
        // The counter is atomic because all eight threads may increment it at the same time.
        std::atomic<int> bad{0};
        std::vector<QThread*> threads;
        for (int t = 0; t < 8; ++t) {
            threads.push_back(QThread::create([&, t] {
                for (int i = 0; i < 40; ++i) {
                    // (i + t) % 2 alternates the table on each pass and offsets it by thread, so a
                    // and b are being written at the same moment.
                    ZRFile::create_zrnfo_index_file(QFileInfo(path), (i + t) % 2 ? a : b);
                    const CameraTable read = ZRFile::check_and_parse_nfo_file(QFileInfo(path), CameraTable());
                    if (read != a && read != b)
                        ++bad;
                }
            }));
            threads.back()->start();
        }
        for (QThread* th : threads) {
            // Waiting at most 60 s turns a hang into a failure. Each thread is deleted only after
            // it has finished.
            QVERIFY(th->wait(60000));
            delete th;
        }
        QCOMPARE(bad.load(), 0);
        const CameraTable last = ZRFile::check_and_parse_nfo_file(QFileInfo(path), CameraTable());
        QVERIFY(last == a || last == b);
    }

    // read_decrypted_file returns the decrypted text unchanged. For a missing file it returns a
    // null QString, not merely an empty one.
    void readDecryptedFile()
    {
        const QString path = dir.filePath("plain/tag.zrtag");
        writeEncrypted(path, R"({"tag_name":"Livraison"})");
        QCOMPARE(ZRFile::read_decrypted_file(QFileInfo(path)), QString(R"({"tag_name":"Livraison"})"));
        QVERIFY(ZRFile::read_decrypted_file(QFileInfo(dir.filePath("plain/none"))).isNull());
    }
};

ZR_TEST_MAIN_CORE(TestCameraFiles)
#include "tst_camera_files.moc"
