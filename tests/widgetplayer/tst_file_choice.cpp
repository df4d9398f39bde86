//! labels: unit
//! libs: zr_widgetplayer
// The widget window's file choice over generated days of one-minute and five-minute
// recordings: the recording that holds a clicked time (exact and near search, and the moment
// played), the recording of an alarm, the neighbouring recording, and the tag list's lookup.
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"
#include "widgetplayer/FileChoice.h"
#include "widgetplayer/VignetteLists.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace zrtest;

namespace {

// A day as the controller lists it: every camera's video files, then its audio files.
struct Day
{
    QList<QFileInfo> video;
    QList<QFileInfo> audio;
    QList<QFileInfo> tags;
    QString date; // "yyyyMMdd"
};

Day listDay(const GeneratedExport& ex)
{
    Day day;
    day.date = QString(ex.days.first()).remove('-');
    for (int c = 0; c < ex.cameras.size(); ++c) {
        const QDir dir(ex.mediaFolder(0, c));
        day.video += dir.entryInfoList({"*.zrvideo"}, QDir::Files, QDir::Name);
        day.audio += dir.entryInfoList({"*.zraudio"}, QDir::Files, QDir::Name);
        day.tags += dir.entryInfoList({"*.zrtag"}, QDir::Files, QDir::Name);
    }
    return day;
}

QString startOf(const QString& path)
{
    const QStringList parts = QFileInfo(path).fileName().split('_');
    return parts.size() >= 3 ? QString(parts[2]).section('.', 0, 0) : QString();
}

} // namespace

class TestFileChoice : public QObject
{
    Q_OBJECT

    ExportGenerator gen;
    QHash<QString, Day> days;

private slots:
    void initTestCase()
    {
        const QStringList small{"--fps", "1", "--size", "64x36", "--seed", "11"};
        // One-minute recordings of two cameras from 08:00, 08:02 missing; camera 1's 08:04
        // keeps its sound only.
        const GeneratedExport one =
            gen.generate(small + QStringList{"--cameras", "2", "--minutes", "6", "--skip", "2", "--audio"});
        QVERIFY2(one.ok, qPrintable(one.error));
        for (const GeneratedRecording& r : one.cameras.first().recordings)
            if (r.startMs == (8 * 60 + 4) * 60000) {
                QVERIFY(QFile::remove(r.videoPath));
                QVERIFY(QFile::remove(r.seekPath));
            }
        days.insert("one", listDay(one));
        // One-minute recordings at 08:00 and 08:05 only (a click at 08:02:30 lies between them).
        const GeneratedExport apart = gen.generate(small + QStringList{"--minutes", "6", "--skip", "1,2,3,4"});
        QVERIFY2(apart.ok, qPrintable(apart.error));
        days.insert("apart", listDay(apart));
        // Five-minute recordings 08:00, 08:05 and 08:15 (08:10 left out), tags anywhere in them.
        const GeneratedExport five = gen.generate(
            small + QStringList{"--minutes", "4", "--file-minutes", "5", "--skip", "2", "--tags", "12"});
        QVERIFY2(five.ok, qPrintable(five.error));
        days.insert("five", listDay(five));
        // Five-minute recordings 23:50 and 23:55: the last ends at midnight.
        const GeneratedExport late =
            gen.generate(small + QStringList{"--minutes", "2", "--file-minutes", "5", "--start", "23:50:00"});
        QVERIFY2(late.ok, qPrintable(late.error));
        days.insert("late", listDay(late));
        // One-minute recordings of two cameras 08:00 to 08:02: camera 1 lacks 08:02, camera 2
        // has only 08:02, so each camera's neighbour search passes the other's recordings.
        const GeneratedExport others = gen.generate(small + QStringList{"--cameras", "2", "--minutes", "3"});
        QVERIFY2(others.ok, qPrintable(others.error));
        for (const GeneratedCamera& cam : others.cameras)
            for (const GeneratedRecording& r : cam.recordings) {
                const bool last = r.startMs == (8 * 60 + 2) * 60000;
                if (cam.id == 1 ? last : !last) {
                    QVERIFY(QFile::remove(r.videoPath));
                    QVERIFY(QFile::remove(r.seekPath));
                }
            }
        days.insert("others", listDay(others));
        // One recording of 17 minutes from 08:00: taken for a minute, a click past 08:16 lay
        // more than 900 s after its end.
        const GeneratedExport longer = gen.generate(small + QStringList{"--file-minutes", "17"});
        QVERIFY2(longer.ok, qPrintable(longer.error));
        days.insert("long", listDay(longer));
    }

    // The recording for a clicked time of camera 1: with approx 0 only one that holds it,
    // otherwise the nearest within approx seconds.
    // A length of -1 stands for "not measured yet". A recording's own length (from its seek
    // table) counts before the measured one.
    void fileForTime_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("time");
        QTest::addColumn<int>("approx");
        QTest::addColumn<QString>("file"); // start "HHmmss" of the answer, empty: none

        QTest::newRow("first file of the day") << "five" << 300 << "08:00:00" << 0 << "080000";
        QTest::newRow("five minutes: mid-file") << "five" << 300 << "08:03:20" << 0 << "080000";
        QTest::newRow("five minutes: mid-file, length not measured")
            << "five" << -1 << "08:03:20" << 0 << "080000";
        QTest::newRow("five minutes: last second of a recording")
            << "five" << 300 << "08:09:59" << 0 << "080500";
        QTest::newRow("five minutes: first second of the next") << "five" << 300 << "08:05:00" << 0 << "080500";
        QTest::newRow("five minutes: the gap, exact") << "five" << 300 << "08:12:00" << 0 << "";
        QTest::newRow("five minutes: the gap, near: the next recording")
            << "five" << 300 << "08:12:00" << 900 << "081500";
        QTest::newRow("five minutes: before the first, near") << "five" << 300 << "07:55:00" << 900 << "080000";
        QTest::newRow("five minutes: after the last, within 900 s of its end")
            << "five" << 300 << "08:34:59" << 900 << "081500";
        QTest::newRow("five minutes: 900 s after the last: nothing") << "five" << 300 << "08:35:00" << 900 << "";
        QTest::newRow("one minute: 08:02:30 between two recordings, exact") << "apart" << 60 << "08:02:30" << 0 << "";
        QTest::newRow("one minute: 08:02:30 near: the 08:05 recording")
            << "apart" << 60 << "08:02:30" << 900 << "080500";
        QTest::newRow("one minute: a missing minute, exact") << "one" << 60 << "08:02:30" << 0 << "";
        QTest::newRow("one minute: a missing minute, near") << "one" << 60 << "08:02:30" << 900 << "080300";
        QTest::newRow("one minute: last file of the day") << "one" << 60 << "08:05:59" << 0 << "080500";
        QTest::newRow("one minute: sound only") << "one" << 60 << "08:04:30" << 0 << "080400";
        QTest::newRow("one minute: length not measured") << "one" << -1 << "08:01:59" << 0 << "080100";
        QTest::newRow("one minute: measured too long, its own length counts")
            << "apart" << 120 << "08:01:30" << 0 << "";
        QTest::newRow("seventeen minutes: 16 min 30 s in, length not measured")
            << "long" << -1 << "08:16:30" << 0 << "080000";
        QTest::newRow("seventeen minutes: 16 min 30 s in, measured a minute")
            << "long" << 60 << "08:16:30" << 0 << "080000";
        QTest::newRow("seventeen minutes: just after its end, exact") << "long" << 60 << "08:17:00" << 0 << "";
        QTest::newRow("day boundary: the last second of the day")
            << "late" << 300 << "23:59:59" << 0 << "235500";
    }

    void fileForTime()
    {
        QFETCH(QString, day);
        QFETCH(int, seconds);
        QFETCH(QString, time);
        QFETCH(int, approx);
        QFETCH(QString, file);
        const Day& d = days[day];
        const FileChoice choice(d.video, d.audio, seconds);
        const FileChoice::Found found = choice.file_for_time(time, 1, approx);
        QCOMPARE(found.isValid() ? startOf(found.file.filePath()) : QString(), file);
        if (file.isEmpty())
            return;
        QVERIFY2(found.file.fileName().startsWith("1_"), qPrintable(found.file.fileName()));
        QVERIFY(found.file.exists());
        QCOMPARE(found.date, d.date);
        QCOMPARE(FileChoice::hhmmss(found.clicked), QString(time).remove(':'));
        // Sound-only minutes answer with their sound file.
        QCOMPARE(found.file.suffix(), QString(time == "08:04:30" ? "zraudio" : "zrvideo"));
    }

    // The recording of an alarm of camera 1 (the same rule, on the video list).
    void fileForAlarm_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("file");
        QTest::newRow("five minutes: past the first minute") << "five" << 300 << "080320" << "080000";
        QTest::newRow("five minutes: length not measured") << "five" << -1 << "081930" << "081500";
        QTest::newRow("five minutes: in the gap") << "five" << 300 << "081200" << "";
        QTest::newRow("one minute") << "one" << 60 << "080130" << "080100";
        QTest::newRow("one minute: exactly the next start") << "one" << 60 << "080100" << "080100";
        QTest::newRow("one minute: a missing minute") << "one" << 60 << "080230" << "";
        QTest::newRow("day boundary") << "late" << 300 << "235959" << "235500";
    }

    void fileForAlarm()
    {
        QFETCH(QString, day);
        QFETCH(int, seconds);
        QFETCH(QString, time);
        QFETCH(QString, file);
        const Day& d = days[day];
        const QFileInfo found = FileChoice(d.video, d.audio, seconds).file_for_alarm("1", d.date, time);
        QCOMPARE(found.fileName().isEmpty() ? QString() : startOf(found.filePath()), file);
        if (!file.isEmpty())
            QVERIFY(found.isFile());
        // Another camera's recordings are never the answer.
        QVERIFY(FileChoice(d.video, d.audio, seconds).file_for_alarm("13", d.date, time).fileName().isEmpty());
    }

    // The neighbouring recording of a camera: by name when the length leads to it, else by a
    // search of the day's files of the same kind (video or sound); nothing past either end of
    // the day, nor on another camera.
    void neighbour_data()
    {
        QTest::addColumn<QString>("day");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("camera");
        QTest::addColumn<QString>("current"); // start "HHmmss" and extension
        QTest::addColumn<QString>("direction");
        QTest::addColumn<QString>("file"); // start of the answer, empty: no recording
        QTest::newRow("five minutes: next") << "five" << 300 << 1 << "080000.zrvideo" << "next" << "080500";
        QTest::newRow("five minutes: next across the gap")
            << "five" << 300 << 1 << "080500.zrvideo" << "next" << "081500";
        QTest::newRow("five minutes: previous across the gap")
            << "five" << 300 << 1 << "081500.zrvideo" << "previous" << "080500";
        QTest::newRow("five minutes: previous, length not measured")
            << "five" << -1 << 1 << "080500.zrvideo" << "previous" << "080000";
        QTest::newRow("first file of the day: nothing before it")
            << "five" << 300 << 1 << "080000.zrvideo" << "previous" << "";
        QTest::newRow("one minute: next over the missing minute")
            << "one" << 60 << 1 << "080100.zrvideo" << "next" << "080300";
        QTest::newRow("one minute: nothing after the camera's last file")
            << "one" << 60 << 1 << "080500.zrvideo" << "next" << "";
        QTest::newRow("sound: next by name among the sound files, where the video lacks the minute")
            << "one" << 60 << 1 << "080300.zraudio" << "next" << "080400";
        QTest::newRow("sound: previous by name") << "one" << 60 << 1 << "080500.zraudio" << "previous" << "080400";
        QTest::newRow("camera 2's later recording is never chosen")
            << "others" << 60 << 1 << "080100.zrvideo" << "next" << "";
        QTest::newRow("camera 1's earlier recordings are never chosen")
            << "others" << 60 << 2 << "080200.zrvideo" << "previous" << "";
        QTest::newRow("day boundary: nothing after midnight") << "late" << 300 << 1 << "235500.zrvideo" << "next"
                                                              << "";
    }

    void neighbour()
    {
        QFETCH(QString, day);
        QFETCH(int, seconds);
        QFETCH(int, camera);
        QFETCH(QString, current);
        QFETCH(QString, direction);
        QFETCH(QString, file);
        const Day& d = days[day];
        const QString prefix = QString::number(camera) + "_";
        const QString suffix = QFileInfo(current).suffix();
        const QList<QFileInfo>& kind = suffix == "zraudio" ? d.audio : d.video;
        QString currentPath;
        for (const QFileInfo& f : kind)
            if (f.fileName().startsWith(prefix) && f.fileName().endsWith("_" + current))
                currentPath = f.filePath();
        QVERIFY(!currentPath.isEmpty());
        const std::optional<QString> found = FileChoice(d.video, d.audio, seconds).neighbour(currentPath, direction);
        QVERIFY(found.has_value());
        if (file.isEmpty()) {
            QVERIFY2(!QFileInfo(*found).isFile(), qPrintable(*found));
            return;
        }
        QCOMPARE(startOf(*found), file);
        QVERIFY2(QFileInfo(*found).isFile(), qPrintable(*found));
        QVERIFY(QFileInfo(*found).fileName().startsWith(prefix));
        QCOMPARE(QFileInfo(*found).suffix(), suffix);
        QVERIFY(FileChoice::contains(kind, QFileInfo(*found).fileName()));
        QVERIFY(!FileChoice::contains(kind, QFileInfo(*found).fileName().toUpper()));
        // Not a recording's name: nothing.
        QVERIFY(!FileChoice(d.video, d.audio, seconds).neighbour(QDir::tempPath() + "/clip.zrvideo", direction));
    }

    // The neighbour's search of the day names each seek table it looks at with its size.
    void neighbourSearchNamesTableSizes()
    {
        const Day& d = days["five"];
        QString current;
        for (const QFileInfo& f : d.video)
            if (startOf(f.filePath()) == "080500")
                current = f.filePath();
        LogCatcher log;
        const std::optional<QString> found = FileChoice(d.video, d.audio, 300).neighbour(current, "next");
        QVERIFY(found && startOf(*found) == "081500");
        for (const QFileInfo& f : d.video) {
            const QFileInfo seek(QString(f.filePath()).replace(".zrvideo", ".zrseek"));
            QVERIFY(seek.size() > 0);
            const QString line = "[INFO] Zrplayer Display :: set file :: file :: " + seek.fileName() + " size "
                                 + QString::number(seek.size());
            QVERIFY2(log.contains(line), qPrintable(line));
        }
    }

    // The tag list finds every tag in its recording, however far into it the tag lies.
    void tagsAnywhereInARecording_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::newRow("measured five minutes") << 300;
        QTest::newRow("length not measured") << -1;
    }

    void tagsAnywhereInARecording()
    {
        QFETCH(int, seconds);
        const Day& d = days["five"];
        QCOMPARE(d.tags.size(), 12);
        const VignetteLists::List list =
            VignetteLists({}).tags(d.tags, d.video, seconds, -1);
        QCOMPARE(list.entries.size(), d.tags.size());
        int pastFirstMinute = 0;
        for (const Vignette& v : list.entries) {
            const int at = FileChoice::seconds_of_day(v.timestamp().mid(8));
            const int start = FileChoice::seconds_of_day(startOf(v.file_info.filePath()));
            QVERIFY2(start <= at && at < start + 300, qPrintable(v.timestamp()));
            pastFirstMinute += at >= start + 60 ? 1 : 0;
        }
        QVERIFY(pastFirstMinute > 0);
        QCOMPARE(list.choices, QStringList({"Toutes les caméras", "CAMERA 1"}));
    }
};

ZR_TEST_MAIN_CORE(TestFileChoice)
#include "tst_file_choice.moc"
