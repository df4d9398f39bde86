//! labels: unit
#include "store/IntegrityCheck.h"
#include "tests/integrity/IntegrityFixture.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QtTest>

#include <atomic>

using namespace integritytest;

// Hand-made days, each with one fault, check the check's signals, verdict and log lines; later
// tests check the folder count and the file list on their own.
class TestIntegrityCheck : public QObject
{
    Q_OBJECT

private slots:
    // --- hand-made days: one fault each -------------------------------------------------

    void validDayInChunks()
    {
        // Files across several read chunks, an empty file and one in a nested folder.
        HandMadeDay day;
        // Five MiB plus seven bytes of seeded random data: the file spans several reads, and its
        // size is not a round multiple.
        QByteArray big(5 * 1024 * 1024 + 7, Qt::Uninitialized);
        QRandomGenerator rng(42);
        for (char& c : big)
            c = static_cast<char>(rng.generate());
        day.add(QStringLiteral("cam000001/1_20261201_080000.zrvideo"), big);
        day.add(QStringLiteral("cam000001/1_20261201_080000.zrseek"), "20261201080000000:video1:frame/h264:640x360:1:12\n");
        day.add(QStringLiteral("cam000001/empty.bin"), QByteArray());
        day.add(QStringLiteral("cam000001/deeper/x.jpg"), "jpeg");
        QVERIFY(day.writeHashList());

        zrtest::LogCatcher log;
        bool verdict = false;
        const QStringList got = runCheck(day.dayPath, &verdict);
        // Files are expected in the order they were added, and the signals carry bare file names,
        // without the "cam000001/" folder part.
        QCOMPARE(got, validSequence({QStringLiteral("1_20261201_080000.zrvideo"), QStringLiteral("1_20261201_080000.zrseek"),
                                     QStringLiteral("empty.bin"), QStringLiteral("x.jpg")}));
        QVERIFY(verdict);
        QVERIFY(log.contains(QStringLiteral("[INFO] Integrity check :: start")));
        // The count is 4: the empty file and the nested one count, and hash.json does not.
        QVERIFY(log.contains(QStringLiteral("[INFO] Integrity check :: files count in root directory ") + day.dayPath
                             + QStringLiteral(" : 4")));
        QVERIFY(log.contains(QStringLiteral("[INFO] Integrity check :: INTEGRITY OK")));
    }

    void noHashList_data()
    {
        QTest::addColumn<QByteArray>("hashBytes"); // empty: no file at all
        QTest::addColumn<bool>("withFiles");
        QTest::addColumn<QString>("logged");
        // An absent list with one file on disk: the count of 0 listed against 1 counted fails.
        QTest::newRow("missing") << QByteArray() << true << QString();
        // An absent list and no files: 0 equals 0, so the count check passes, and this is the only
        // row where it does.
        QTest::newRow("missing, empty day") << QByteArray() << false << QString();
        // Thirteen bytes cannot be whole 16-byte blocks, so reading the list fails and the failure
        // is logged.
        QTest::newRow("not a multiple of 16") << QByteArray("garbage bytes") << true
                                              << QStringLiteral("faild to openfile READ :: ");
        // 64 bytes are four whole blocks, yet they do not yield a usable list, and the same read
        // failure is logged.
        QTest::newRow("random blocks") << QByteArray(64, '\x7f') << true << QStringLiteral("faild to openfile READ :: ");
    }

    void noHashList()
    {
        QFETCH(QByteArray, hashBytes);
        QFETCH(bool, withFiles);
        QFETCH(QString, logged);
        HandMadeDay day;
        if (withFiles)
            day.add(QStringLiteral("cam/a.zrvideo"), "abc");
        // An empty value in the row means no hash.json is written at all, not an empty file.
        if (!hashBytes.isEmpty())
            QVERIFY(writeBytes(day.dayPath + QStringLiteral("/hash.json"), hashBytes));

        zrtest::LogCatcher log;
        // file_count reports the number of list entries, so it is 0 in every row, even when a file
        // is on disk.
        const QStringList got = runCheck(day.dayPath);
        // A day with no counted file at all passes the count, yet the verdict stays false.
        QCOMPARE(got, (QStringList{QStringLiteral("hash_file_found(false)"), QStringLiteral("file_count(0)"),
                                   QStringLiteral("start_check()"),
                                   QStringLiteral("file_count_check(%1)").arg(tf(!withFiles)),
                                   QStringLiteral("end_check(false)")}));
        QVERIFY(log.contains(QStringLiteral("[ERROR] Integrity check :: check integrity :: array empty :: ") + day.dayPath
                             + QStringLiteral("/hash.json")));
        if (!logged.isEmpty())
            QVERIFY(log.contains(QStringLiteral("[ERROR] Integrity check :: get json array :: ") + logged));
        QVERIFY(log.contains(QStringLiteral("[ERROR] Integrity check :: INTEGRITY NOT CONFIRMED")));
    }

    void hashListThatIsNoArray()
    {
        HandMadeDay day;
        day.add(QStringLiteral("cam/a.zrvideo"), "abc");
        // A valid encrypted JSON object, not an array, is treated like no list at all. The test
        // expects encrypt_to_file to return 1 on success.
        QVERIFY(Encrypt().encrypt_to_file("{\"file\":\"a.zrvideo\"}", day.dayPath + QStringLiteral("/hash.json")) == 1);
        QCOMPARE(runCheck(day.dayPath).first(), QStringLiteral("hash_file_found(false)"));
    }

    void countMismatchLogsBothLists()
    {
        HandMadeDay day;
        day.add(QStringLiteral("cam/a.zrvideo"), "a");
        const QJsonObject gone = day.add(QStringLiteral("cam/b.zrvideo"), "b");
        QVERIFY(day.writeHashList());
        // Two entries remain listed, but only a is still on disk. Adding c and d makes 3 counted
        // files against 2 entries.
        QVERIFY(QFile::remove(gone.value(QStringLiteral("absolutepath")).toString()));
        writeBytes(day.dayPath + QStringLiteral("/cam/c.zrvideo"), "c");
        writeBytes(day.dayPath + QStringLiteral("/cam/d.zrvideo"), "d");

        zrtest::LogCatcher log;
        const QStringList got = runCheck(day.dayPath);
        QCOMPARE(got, (QStringList{QStringLiteral("hash_file_found(true)"), QStringLiteral("file_count(2)"),
                                   QStringLiteral("start_check()"), QStringLiteral("file_count_check(false)"),
                                   QStringLiteral("end_check(false)")}));
        // Both numbers are logged, the list size first, then the folder count.
        QVERIFY(log.contains(QStringLiteral("[ERROR] Integrity check :: check integrity :: size not valid :: 2(size) != 3(count)")));
        QVERIFY(log.contains(QStringLiteral("[ERROR] Integrity check :: invalid integrity :: file missing :: ") + day.dayPath
                             + QStringLiteral("/cam/b.zrvideo")));
        QVERIFY(log.contains(QStringLiteral("[ERROR] Integrity check :: invalid integrity :: file added :: ") + day.dayPath
                             + QStringLiteral("/cam/c.zrvideo")));
        QVERIFY(log.contains(QStringLiteral("[ERROR] Integrity check :: invalid integrity :: file added :: ") + day.dayPath
                             + QStringLiteral("/cam/d.zrvideo")));
        // Exactly three findings: b missing, and c and d added; a matches and is not reported.
        QCOMPARE(log.count(QStringLiteral("invalid integrity ::")), 3);
    }

    void upperCaseDigestFails()
    {
        HandMadeDay day;
        day.add(QStringLiteral("cam/a.zrvideo"), "a");
        QJsonObject e = day.entries.at(0).toObject();
        // The same digest in upper case: the test requires that it fail, so it is not compared
        // case-insensitively.
        e.insert(QStringLiteral("sha256"), e.value(QStringLiteral("sha256")).toString().toUpper());
        QVERIFY(day.writeHashList(QJsonArray{e}));
        zrtest::LogCatcher log;
        bool verdict = true;
        // mid(4) skips the four opening signals; the count passes and only the single file fails.
        QCOMPARE(runCheck(day.dayPath, &verdict).mid(4),
                 (QStringList{QStringLiteral("begin_check_file(a.zrvideo)"), QStringLiteral("end_check_file(a.zrvideo,false)"),
                              QStringLiteral("end_check(false)")}));
        QVERIFY(!verdict);
        QVERIFY(log.contains(QStringLiteral("[ERROR] Integrity check :: check integrity :: failed :: digest differs :: ")));
        // The listed digest is not echoed in the log, in either case.
        QVERIFY(!log.contains(e.value(QStringLiteral("sha256")).toString()));
    }

    void emptyDigestFails()
    {
        HandMadeDay day;
        day.add(QStringLiteral("cam/a.zrvideo"), "a");
        QJsonObject e = day.entries.at(0).toObject();
        // An entry with no "sha256" fails with its own message, naming the file's full path.
        e.remove(QStringLiteral("sha256"));
        QVERIFY(day.writeHashList(QJsonArray{e}));
        zrtest::LogCatcher log;
        QCOMPARE(runCheck(day.dayPath).last(), QStringLiteral("end_check(false)"));
        QVERIFY(log.contains(QStringLiteral("[ERROR] Integrity check :: check integrity :: no hash log for file ")
                             + day.dayPath + QStringLiteral("/cam/a.zrvideo")));
    }

    // The list may only point at the files of the day being checked.
    void entryOutsideTheDayFolder_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("absoluteOutside"); // "absolutepath" names the outside file
        QTest::addColumn<QString>("logged");
        const QString outside = QStringLiteral("[ERROR] Integrity check :: check integrity :: path outside the day folder :: ");
        const QString notFound = QStringLiteral("[ERROR] Integrity check :: check integrity :: couldn't find file :: a.zrvideo");
        // Each row's "path" escapes or leaves the day: through "..", as an absolute path or as a
        // drive letter. The log must quote it exactly as written.
        QTest::newRow("dot-dot, backslashes") << QStringLiteral("..\\..\\outside.bin") << false
                                              << outside + QStringLiteral("..\\..\\outside.bin");
        QTest::newRow("dot-dot, slashes") << QStringLiteral("cam/../../outside.bin") << false
                                          << outside + QStringLiteral("cam/../../outside.bin");
        // The sibling day holds a file with the right digest, so only the rule about the folder
        // can refuse it.
        QTest::newRow("sibling day") << QStringLiteral("../2026-12-02/cam/a.zrvideo") << false
                                     << outside + QStringLiteral("../2026-12-02/cam/a.zrvideo");
        QTest::newRow("absolute in path") << QStringLiteral("/outside.bin") << false << outside + QStringLiteral("/outside.bin");
        QTest::newRow("drive letter") << QStringLiteral("C:\\outside.bin") << false << outside + QStringLiteral("C:\\outside.bin");
        // Without a usable "path", the outside "absolutepath" is not taken as a fallback: the file
        // is reported as not found, not as outside.
        QTest::newRow("no path, absolute outside") << QString() << true << notFound;
        QTest::newRow("missing path, absolute outside") << QStringLiteral("cam/nothere.bin") << true << notFound;
    }

    void entryOutsideTheDayFolder()
    {
        QFETCH(QString, path);
        QFETCH(bool, absoluteOutside);
        QFETCH(QString, logged);
        HandMadeDay day;
        day.add(QStringLiteral("cam/a.zrvideo"), "a");
        // The outside file has the listed digest: only its place can make the check fail.
        const QString outside = day.dir.path() + QStringLiteral("/outside.bin");
        // The outside file and the sibling day's file both hold "a", matching the listed digest.
        QVERIFY(writeBytes(outside, "a"));
        QVERIFY(writeBytes(day.exportPath + QStringLiteral("/2026-12-02/cam/a.zrvideo"), "a"));
        QJsonObject e = day.entries.at(0).toObject();
        if (path.isEmpty())
            e.remove(QStringLiteral("path"));
        else
            e.insert(QStringLiteral("path"), path);
        if (absoluteOutside)
            e.insert(QStringLiteral("absolutepath"), outside);
        // The real file is removed and another one is added, so there is still one listed entry
        // for one counted file. The count passes, and the entry itself must fail.
        QVERIFY(QFile::remove(day.dayPath + QStringLiteral("/cam/a.zrvideo")));
        QVERIFY(writeBytes(day.dayPath + QStringLiteral("/cam/other.zrvideo"), "x"));
        QVERIFY(day.writeHashList(QJsonArray{e}));

        zrtest::LogCatcher log;
        bool verdict = true;
        const QStringList got = runCheck(day.dayPath, &verdict);
        QVERIFY(!verdict);
        // begin_check_file at index 4 shows that the check got past the count and reached the
        // entry before refusing it.
        QCOMPARE(got.mid(4, 1), QStringList{QStringLiteral("begin_check_file(a.zrvideo)")});
        QCOMPARE(got.mid(5), (QStringList{QStringLiteral("end_check_file(a.zrvideo,false)"), QStringLiteral("end_check(false)")}));
        QVERIFY2(log.texts().contains(logged), qPrintable(log.texts().join(QLatin1Char('\n'))));
    }

    void symlinkOutOfTheDayIsRefused()
    {
        HandMadeDay day;
        const QString outside = day.dir.path() + QStringLiteral("/secret.bin");
        QVERIFY(writeBytes(outside, "secret"));
        QDir().mkpath(day.dayPath + QStringLiteral("/cam"));
        // The file inside the day is a link to a file outside it. The listed digest is that of the
        // target's contents, so only where the link resolves can make it fail.
        QVERIFY(QFile::link(outside, day.dayPath + QStringLiteral("/cam/a.zrvideo")));
        QJsonObject e;
        e.insert(QStringLiteral("file"), QStringLiteral("a.zrvideo"));
        e.insert(QStringLiteral("path"), QStringLiteral("cam\\a.zrvideo"));
        e.insert(QStringLiteral("absolutepath"), day.dayPath + QStringLiteral("/cam/a.zrvideo"));
        e.insert(QStringLiteral("sha256"), sha256Hex("secret"));
        QVERIFY(day.writeHashList(QJsonArray{e}));
        zrtest::LogCatcher log;
        bool verdict = true;
        runCheck(day.dayPath, &verdict);
        QVERIFY(!verdict);
        QVERIFY(log.contains(QStringLiteral("[ERROR] Integrity check :: check integrity :: path outside the day folder :: cam\\a.zrvideo")));
    }

    // A copy whose original is still on the recorder's disk: the copy is what gets hashed.
    void copyIsCheckedNotItsOriginal()
    {
        HandMadeDay day;
        day.add(QStringLiteral("cam/a.zrvideo"), QByteArray(1000, 'a'));
        day.add(QStringLiteral("cam/b.zrvideo"), QByteArray(1000, 'b'));
        QVERIFY(day.writeHashList());
        // The copy sits in a different tree; its hash.json still carries the original's absolute
        // paths.
        const QString copyDay = day.dir.path() + QStringLiteral("/copy/zrnova_aaaa-bbbb-cccc-dddd/2026-12-01");
        QVERIFY(QDir().mkpath(copyDay + QStringLiteral("/cam")));
        for (const QString& f : {QStringLiteral("hash.json"), QStringLiteral("cam/a.zrvideo"), QStringLiteral("cam/b.zrvideo")})
            QVERIFY(QFile::copy(day.dayPath + QLatin1Char('/') + f, copyDay + QLatin1Char('/') + f));
        // Only b in the copy is damaged; a stays identical to the original.
        QVERIFY(flipByte(copyDay + QStringLiteral("/cam/b.zrvideo"), 500));

        bool verdict = true;
        // a passes and b fails in the copy, which shows each file is read from the copy's own
        // folder.
        QCOMPARE(runCheck(copyDay, &verdict).mid(4),
                 (QStringList{QStringLiteral("begin_check_file(a.zrvideo)"), QStringLiteral("end_check_file(a.zrvideo,true)"),
                              QStringLiteral("begin_check_file(b.zrvideo)"), QStringLiteral("end_check_file(b.zrvideo,false)"),
                              QStringLiteral("end_check(false)")}));
        QVERIFY(!verdict);
        // The original day, checked again, passes; the same verdict variable is reused, and it is
        // set back to true.
        runCheck(day.dayPath, &verdict);
        QVERIFY(verdict);
    }

    void absolutePathInsideTheDayIsUsed()
    {
        // An entry without "path" is found through its absolute path when that is inside.
        HandMadeDay day;
        day.add(QStringLiteral("cam/a.zrvideo"), "a");
        QJsonObject e = day.entries.at(0).toObject();
        // Without "path", the entry's "absolutepath" is inside the day, so it is used to find the
        // file.
        e.remove(QStringLiteral("path"));
        QVERIFY(day.writeHashList(QJsonArray{e}));
        bool verdict = false;
        QCOMPARE(runCheck(day.dayPath, &verdict), validSequence({QStringLiteral("a.zrvideo")}));
        QVERIFY(verdict);
    }

    void dayPathWrittenLoosely()
    {
        HandMadeDay day;
        day.add(QStringLiteral("cam/a.zrvideo"), "a");
        QVERIFY(day.writeHashList());
        bool verdict = false;
        // A doubled slash, a "." segment and a trailing slash in the day path must still resolve
        // to the same day folder.
        QCOMPARE(runCheck(day.exportPath + QStringLiteral("//./2026-12-01/"), &verdict), validSequence({QStringLiteral("a.zrvideo")}));
        QVERIFY(verdict);
    }

    // Every counted file must be hashed exactly once for "validée".
    void everyCountedFileIsHashedOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("logged");
        // The same entry twice: two entries for two counted files passes the count, but a is
        // hashed twice and b never.
        QTest::newRow("duplicated entry") << QStringLiteral("duplicate") << QStringLiteral("file listed twice :: ");
        QTest::newRow("same file through two spellings") << QStringLiteral("spelling") << QStringLiteral("file listed twice :: ");
        // An entry with nothing to find it by is named by its position in the log, #2.
        QTest::newRow("no file, no path, no absolute path") << QStringLiteral("nothing") << QStringLiteral("couldn't find file :: #2");
        QTest::newRow("entry is not an object") << QStringLiteral("number") << QStringLiteral("couldn't find file :: #2");
        // hash.json and hidden files are not counted, so an entry naming one is refused even when
        // its digest matches.
        QTest::newRow("entry names the hash list") << QStringLiteral("hashlist") << QStringLiteral("not a counted file :: ");
        QTest::newRow("entry names a hidden file") << QStringLiteral("hidden") << QStringLiteral("not a counted file :: ");
    }

    void everyCountedFileIsHashedOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, logged);
        HandMadeDay day;
        const QJsonObject a = day.add(QStringLiteral("cam/a.zrvideo"), "a");
        // b is never listed. With two entries, the count still matches, so the second entry is the
        // only thing that can fail the check.
        day.add(QStringLiteral("cam/b.zrvideo"), "b"); // never listed: must never pass unhashed
        QJsonObject second;
        if (kind == QLatin1String("duplicate")) {
            second = a;
        } else if (kind == QLatin1String("spelling")) {
            second = a;
            second.insert(QStringLiteral("file"), QStringLiteral("a again"));
            // The "." and ".." segments bring this path back to cam\a.zrvideo, a second spelling
            // of the first entry.
            second.insert(QStringLiteral("path"), QStringLiteral("cam\\.\\..\\cam\\a.zrvideo"));
        } else if (kind == QLatin1String("nothing")) {
            second.insert(QStringLiteral("sha256"), sha256Hex("b"));
        } else if (kind == QLatin1String("hashlist")) {
            second.insert(QStringLiteral("file"), QStringLiteral("hash.json"));
            second.insert(QStringLiteral("path"), QStringLiteral("hash.json"));
            second.insert(QStringLiteral("sha256"), sha256Hex("b"));
        } else if (kind == QLatin1String("hidden")) {
            // The hidden file is on disk but left out of the count, so listing it cannot stand in
            // for b.
            writeBytes(day.dayPath + QStringLiteral("/cam/.hidden"), "b");
            second.insert(QStringLiteral("file"), QStringLiteral(".hidden"));
            second.insert(QStringLiteral("path"), QStringLiteral("cam/.hidden"));
            second.insert(QStringLiteral("sha256"), sha256Hex("b"));
        }
        QJsonArray list{a};
        if (kind == QLatin1String("number"))
            list.append(7);
        else
            list.append(second);
        QVERIFY(day.writeHashList(list));

        zrtest::LogCatcher log;
        bool verdict = true;
        const QStringList got = runCheck(day.dayPath, &verdict);
        QVERIFY(!verdict);
        // Index 3 passing shows the count cannot catch any of these cases; indices 4 to 7 are a's
        // pair, then the second entry's pair, which must end false.
        QCOMPARE(got.at(3), QStringLiteral("file_count_check(true)"));
        QCOMPARE(got.at(5), QStringLiteral("end_check_file(a.zrvideo,true)"));
        QVERIFY(got.at(7).startsWith(QStringLiteral("end_check_file(")) && got.at(7).endsWith(QStringLiteral(",false)")));
        QCOMPARE(got.last(), QStringLiteral("end_check(false)"));
        QVERIFY2(log.contains(logged), qPrintable(log.texts().join(QLatin1Char('\n'))));
    }

    void entryWithoutFileNameIsStillChecked()
    {
        HandMadeDay day;
        day.add(QStringLiteral("cam/a.zrvideo"), "a");
        QJsonObject e = day.entries.at(0).toObject();
        // Without "file" and "absolutepath", the signals name the entry by its "path" value,
        // backslash included.
        e.remove(QStringLiteral("file"));
        e.remove(QStringLiteral("absolutepath"));
        QVERIFY(day.writeHashList(QJsonArray{e}));
        bool verdict = false;
        QCOMPARE(runCheck(day.dayPath, &verdict), validSequence({QStringLiteral("cam\\a.zrvideo")}));
        QVERIFY(verdict);
        // ... and its content is really compared.
        QVERIFY(writeBytes(day.dayPath + QStringLiteral("/cam/a.zrvideo"), "z"));
        QCOMPARE(runCheck(day.dayPath, &verdict).mid(5, 1), QStringList{QStringLiteral("end_check_file(cam\\a.zrvideo,false)")});
        QVERIFY(!verdict);
    }

    void stopBetweenFiles()
    {
        HandMadeDay day;
        for (int i = 0; i < 4; ++i)
            day.add(QStringLiteral("cam/f%1.zrvideo").arg(i), QByteArray(100, char('a' + i)));
        QVERIFY(day.writeHashList());
        IntegrityCheck check(day.dayPath);
        SignalLog signalLog;
        signalLog.attach(&check);
        // Stop as the second file ends: the check leaves before the third.
        connect(&check, &IntegrityCheck::end_check_file, &check, [&](const QString& f, bool) {
            if (f == QLatin1String("f1.zrvideo"))
                check.user_stop();
        }, Qt::DirectConnection);
        zrtest::LogCatcher log;
        check.start();
        QVERIFY(check.wait(10000));
        QCOMPARE(signalLog.items().mid(4),
                 (QStringList{QStringLiteral("begin_check_file(f0.zrvideo)"), QStringLiteral("end_check_file(f0.zrvideo,true)"),
                              QStringLiteral("begin_check_file(f1.zrvideo)"), QStringLiteral("end_check_file(f1.zrvideo,true)"),
                              QStringLiteral("end_check(false)")}));
        // Files that passed before the stop do not make a verdict: the result is false.
        QVERIFY(!check.get_result());
        QVERIFY(log.contains(QStringLiteral("[INFO] Integrity check :: stopped by user")));
    }

    void stopInsideALargeFile()
    {
        // A stop while a file is hashed ends the check without a verdict for that file.
        HandMadeDay day;
        // 64 MiB keeps the file being hashed long enough for the stop, made at its begin, to land
        // mid-file; no end_check_file is emitted for it.
        day.add(QStringLiteral("cam/big.zrvideo"), QByteArray(64 * 1024 * 1024, 'x'));
        QVERIFY(day.writeHashList());
        IntegrityCheck check(day.dayPath);
        SignalLog signalLog;
        signalLog.attach(&check);
        connect(&check, &IntegrityCheck::begin_check_file, &check, [&](const QString&) { check.user_stop(); },
                Qt::DirectConnection);
        check.start();
        QVERIFY(check.wait(10000));
        QCOMPARE(signalLog.items().mid(4),
                 (QStringList{QStringLiteral("begin_check_file(big.zrvideo)"), QStringLiteral("end_check(false)")}));
    }

    void destroyingARunningCheckWaitsForIt()
    {
        HandMadeDay day;
        for (int i = 0; i < 3; ++i)
            day.add(QStringLiteral("cam/f%1.zrvideo").arg(i), QByteArray(8 * 1024 * 1024, char('a' + i)));
        QVERIFY(day.writeHashList());
        // An atomic flag, because it is set on the check's thread and read here after the
        // destructor has run.
        std::atomic<bool> ended{false};
        QSemaphore begun;
        {
            IntegrityCheck check(day.dayPath);
            connect(&check, &IntegrityCheck::end_check, &check, [&](bool) { ended = true; }, Qt::DirectConnection);
            connect(&check, &IntegrityCheck::begin_check_file, &check, [&](const QString&) { begun.release(); },
                    Qt::DirectConnection);
            check.start();
            // Waits until the first file has begun, so the check is certainly running when it
            // leaves the scope.
            QVERIFY(begun.tryAcquire(1, 10000));
        } // the destructor stops the check and waits for its thread
        // end_check ran before the destructor returned, which shows the destructor waited for the
        // thread to finish.
        QVERIFY(ended.load());
    }

    // --- the count and the list -----------------------------------------------------------

    void countAndListExclusions()
    {
        HandMadeDay day;
        const QStringList counted{QStringLiteral("a.zrvideo"), QStringLiteral("cam/b.zrseek"), QStringLiteral("cam/sub/c.jpg")};
        for (const QString& f : counted)
            writeBytes(day.dayPath + QLatin1Char('/') + f, "x");
        // The hash list, index files and a .bak copy of one are left out, both at the top level
        // and inside folders.
        const QStringList excluded{QStringLiteral("hash.json"), QStringLiteral("index.zrnfo"), QStringLiteral("cam/old_hash.json"),
                                   QStringLiteral("cam/sub/zrvideoindex.json"), QStringLiteral("cam/1_index.zrnfo.bak")};
        for (const QString& f : excluded)
            writeBytes(day.dayPath + QLatin1Char('/') + f, "x");
        // The cache file lies in a visible folder: it is listed but not counted.
        writeBytes(day.dayPath + QStringLiteral("/cam/zrindex_cache.v1.bin"), "x");
        // In a hidden folder, the same cache file is neither listed nor counted, and neither is
        // the hidden file next to it.
        writeBytes(day.dayPath + QStringLiteral("/.zrindex/zrindex_cache.v1.bin"), "x"); // hidden folder
        writeBytes(day.dayPath + QStringLiteral("/cam/.hidden"), "x");

        IntegrityCheck check(day.dayPath);
        QCOMPARE(check.count_files(day.dayPath), counted.size());
        QStringList listed;
        // Cutting the day path and its slash gives paths relative to the day, as in the lists
        // above.
        for (const QFileInfo& info : check.list_files(day.dayPath))
            listed << info.absoluteFilePath().mid(day.dayPath.size() + 1);
        // The cache file is listed though not counted; files of a folder come before its sub-folders.
        QCOMPARE(listed, (QStringList{QStringLiteral("a.zrvideo"), QStringLiteral("cam/b.zrseek"),
                                      QStringLiteral("cam/zrindex_cache.v1.bin"), QStringLiteral("cam/sub/c.jpg")}));
    }

    void folderWalkDoesNotFollowLinks()
    {
        HandMadeDay day;
        writeBytes(day.dayPath + QStringLiteral("/cam/a.zrvideo"), "x");
        // A link back to the day folder would otherwise recurse forever.
        QVERIFY(QFile::link(day.dayPath, day.dayPath + QStringLiteral("/cam/loop")));
        IntegrityCheck check(day.dayPath);
        QCOMPARE(check.count_files(day.dayPath), 1);
        QCOMPARE(check.list_files(day.dayPath).size(), 1);
    }

    void missingDayFolder()
    {
        HandMadeDay day;
        // A day folder that does not exist behaves like an empty day with no list: the count of 0
        // against 0 passes, but the verdict is false.
        const QStringList got = runCheck(day.exportPath + QStringLiteral("/2026-01-01"));
        QCOMPARE(got, (QStringList{QStringLiteral("hash_file_found(false)"), QStringLiteral("file_count(0)"),
                                   QStringLiteral("start_check()"), QStringLiteral("file_count_check(true)"),
                                   QStringLiteral("end_check(false)")}));
    }
};

ZR_TEST_MAIN_CORE(TestIntegrityCheck)
#include "tst_integritycheck.moc"
