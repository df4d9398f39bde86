//! labels: unit
// Play through a damaged recording of a generated day (three one-minute recordings, the middle
// one damaged): cut short at a frame's end or in the middle of a frame while its seek table
// still lists every frame, or with a group of pictures whose bytes are there but cannot be
// decoded. At every rate both ways and by frame steps, each picture handed to the display is
// the picture of its own time, no position is reported over a picture of another time without a
// word, play reaches the next recording, the log stays short, and only the damaged-but-present
// frames are reported as unreadable.
#include "media/ZRSeekTable.h"
#include "tests/media/FrameSink.h"
#include "tests/media/PrefetchWatchedReader.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/FrameMarker.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"
#include "tests/support/Wait.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

const QString kDay = QStringLiteral("20250314");

int stampMs(const QString& displayText)
{
    return QTime::fromString(displayText.mid(11), "HH:mm:ss.zzz").msecsSinceStartOfDay();
}

QString secondStamp(int ms)
{
    return kDay + QTime::fromMSecsSinceStartOfDay(ms).toString("HHmmss");
}

// Times of day of a generated table's lines, and whether each one's bytes are in the data file.
struct TableLine
{
    int ms = 0;
    bool present = false;
    bool key = false;
};

QList<TableLine> tableLines(const QString& seekPath, const QString& dataPath)
{
    QList<TableLine> out;
    QFile f(seekPath);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    const qint64 dataSize = QFileInfo(dataPath).size();
    qint64 offset = 0;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(':');
        if (fields.size() < 6)
            continue;
        TableLine t;
        t.ms = QTime::fromString(QString::fromLatin1(fields[0].mid(8)), "HHmmsszzz").msecsSinceStartOfDay();
        t.key = fields[4] == "1";
        const qint64 size = fields[5].toLongLong();
        t.present = offset + size <= dataSize;
        offset += size;
        out << t;
    }
    return out;
}

struct Day
{
    zrtest::GeneratedExport exp;
    QList<QFileInfo> files;
    QStringList seeks;
    QString damagedData;
    int nextMs = 0;          // first frame of the third recording
    int lastPresentMs = -1;  // last frame of the middle recording whose bytes are there
    QList<int> damagedMs;    // frames whose bytes are there but do not decode
    QList<int> keysMs;       // key frames of the middle recording
};

} // namespace

class TestDamagedRecording : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;
    QHash<QString, std::shared_ptr<Day>> days;

    const Day* day(const QString& fault)
    {
        if (days.contains(fault))
            return days.value(fault).get();
        auto d = std::make_shared<Day>();
        d->exp = gen.generate({"--size", "320x180", "--minutes", "3", "--start", "10:00:00", "--fault", fault});
        if (!d->exp.ok) {
            qWarning() << d->exp.error;
            return nullptr;
        }
        for (const auto& r : d->exp.cameras.first().recordings) {
            d->files << QFileInfo(r.videoPath);
            d->seeks << r.seekPath;
        }
        const zrtest::GeneratedFault* f = d->exp.fault(fault);
        if (d->files.size() != 3 || !f)
            return nullptr;
        d->damagedData = f->file;
        d->nextMs = d->exp.cameras.first().recordings[2].startMs;
        const QList<TableLine> lines = tableLines(d->seeks[1], d->files[1].filePath());
        for (int k = 0; k < lines.size(); ++k) {
            if (lines[k].present)
                d->lastPresentMs = lines[k].ms;
            if (lines[k].key)
                d->keysMs << lines[k].ms;
        }
        if (fault == "damaged-group") {
            // The lines the generator zeroed ("lines a to b zeroed").
            const QRegularExpressionMatch m = QRegularExpression("lines (\\d+) to (\\d+)").match(f->detail);
            if (!m.hasMatch())
                return nullptr;
            for (int k = m.captured(1).toInt(); k <= m.captured(2).toInt(); ++k)
                d->damagedMs << lines[k].ms;
        }
        days.insert(fault, d);
        return d.get();
    }

private slots:
    // The table of a cut recording is read without the frames whose bytes are gone, and the
    // log names the file once however often the table is read.
    void cutTableKeepsWhatIsThere_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("cut at a frame's end") << "cut-at-frame";
        QTest::newRow("cut in a frame") << "cut-mid-frame";
    }
    void cutTableKeepsWhatIsThere()
    {
        QFETCH(QString, fault);
        zrtest::LogCatcher log;
        const Day* d = day(fault);
        QVERIFY(d);
        const QList<TableLine> lines = tableLines(d->seeks[1], d->files[1].filePath());
        int present = 0;
        while (present < lines.size() && lines[present].present)
            ++present;
        QVERIFY(present > lines.size() / 4 && present < lines.size() / 2);
        for (int pass = 0; pass < 3; ++pass) {
            const QList<ZRFrame> frames = ZRSeekTable::parse_file(d->seeks[1], "1").frames;
            QCOMPARE(frames.size(), present);
            QCOMPARE(ZRSeekTable::time_of_day(frames.last().get_timestamp()).msecsSinceStartOfDay(), d->lastPresentMs);
        }
        const QString name = d->files[1].fileName();
        QCOMPARE(log.count(name), 1);
        QVERIFY(log.contains(QString::number(lines.size() - present) + " frames past the end of"));
    }

    void play_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("mode");
        for (const char* fault : {"cut-at-frame", "cut-mid-frame", "damaged-group"})
            for (const char* mode : {"+1", "-1", "+4", "-4", "step+", "step-"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(fault, mode))) << QString(fault) << QString(mode);
    }
    void play()
    {
        QFETCH(QString, fault);
        QFETCH(QString, mode);
        const Day* d = day(fault);
        QVERIFY(d);
        const bool cut = fault != "damaged-group";
        const bool forward = mode.startsWith('+') || mode == "step+";
        const bool step = mode.startsWith("step");
        const int rate = step ? 0 : mode.toInt();

        // Where play starts and the picture it must reach: across the cut into the next
        // recording (or back from it), or across the damaged group.
        int startFile, startMs, goalMs;
        if (cut) {
            const int cutSecond = d->lastPresentMs / 1000 * 1000;
            startFile = forward ? 1 : 2;
            startMs = forward ? cutSecond - (std::abs(rate) > 1 ? 5000 : 1000) : d->nextMs + (step ? 0 : 2000);
            goalMs = forward ? d->nextMs + (step ? 80 : 1000) : d->lastPresentMs - (step ? 200 : 2000);
        } else {
            QVERIFY(!d->damagedMs.isEmpty());
            startFile = 1;
            const int first = d->damagedMs.first();
            startMs = forward ? first - (step ? 1000 : 2000) : first + 2000;
            goalMs = forward ? d->damagedMs.last() + (step ? 80 : 1000) : first - (step ? 80 : 1000);
        }

        zrtest::LogCatcher log;
        bool unreadableSignal = false;
        QList<int> positions;
        QList<int> unreadable;
        zrtest::FrameSink sink;
        {
            zrtest::PrefetchWatchedReader r;
            sink.attach(&r);
            // By name: the signal is what this test is about.
            QSignalSpy unreadableSpy(&r, SIGNAL(frame_unreadable(QString)));
            connect(&r, &ZRStreamReadAndControl::setTime, this,
                    [&](QTime t) { positions << t.msecsSinceStartOfDay(); });
            QVERIFY(r.init_displayer_for_stream(QFileInfo(d->seeks[startFile]), "1", d->files));
            r.set_read_timestamp(secondStamp(startMs));
            auto reached = [&] {
                for (const zrtest::ShownFrame& f : sink.shown) {
                    const int ms = stampMs(f.timestamp);
                    if (forward ? ms >= goalMs : ms <= goalMs)
                        return true;
                }
                return false;
            };
            if (!step) {
                r.change_rate(rate);
                QVERIFY2(zrtest::waitUntil(reached, 60000), qPrintable(log.texts().filter("WARN").join('\n')));
                r.stop();
            } else {
                // Each step waits for its picture; at a file's end the step waits for the
                // neighbour's table to be read first.
                QElapsedTimer spent;
                spent.start();
                for (int k = 0; k < 200 && !reached() && spent.elapsed() < 90000; ++k) {
                    QVERIFY(zrtest::waitUntil([&] { return r.prefetchesSettled(); }));
                    const qsizetype before = positions.size();
                    if (forward)
                        r.read_and_display_next_frame(true);
                    else
                        r.read_and_display_previous_frame(true);
                    // A step reports its position with or without a picture (the picture, queued,
                    // comes before the next step's); a step that first has the neighbour's table
                    // read reports nothing.
                    zrtest::waitUntil([&] { return positions.size() > before; }, 2000);
                    QCoreApplication::processEvents();
                }
                QVERIFY(reached());
            }
            QCoreApplication::processEvents();
            unreadableSignal = unreadableSpy.isValid();
            for (const QList<QVariant>& args : std::as_const(unreadableSpy))
                unreadable << stampMs(args.at(0).toString());
        }

        // Each picture is the picture of its own time, in play order, none from the missing
        // part or the damaged group.
        QVERIFY(!sink.shown.isEmpty());
        QList<int> shownMs;
        for (const zrtest::ShownFrame& f : sink.shown) {
            const zrtest::FrameMarker m = zrtest::readFrameMarker(f.image);
            QVERIFY(m.found);
            QCOMPARE(m.msOfDay(), stampMs(f.timestamp));
            // The picture a seek shows comes again with the first tick after it.
            if (!shownMs.isEmpty())
                QVERIFY2(forward ? m.msOfDay() >= shownMs.last() : m.msOfDay() <= shownMs.last(),
                         qPrintable(QStringLiteral("%1 after %2").arg(m.msOfDay()).arg(shownMs.last())));
            shownMs << m.msOfDay();
            if (cut)
                QVERIFY2(m.msOfDay() <= d->lastPresentMs || m.msOfDay() >= d->nextMs, qPrintable(f.timestamp));
            else
                QVERIFY2(!d->damagedMs.contains(m.msOfDay()), qPrintable(f.timestamp));
        }

        // The clock never runs on over a picture of another time without a word: every
        // position after the first picture is that of a picture shown or of a frame reported
        // as unreadable.
        const qsizetype firstShown = positions.indexOf(shownMs.first());
        QVERIFY(firstShown >= 0);
        for (qsizetype k = firstShown; k < positions.size(); ++k)
            QVERIFY2(shownMs.contains(positions[k]) || unreadable.contains(positions[k]),
                     qPrintable(QTime::fromMSecsSinceStartOfDay(positions[k]).toString("HH:mm:ss.zzz")));

        // Only frames whose bytes are there but do not decode are reported, and a pass over the
        // damaged group reports it.
        for (int ms : std::as_const(unreadable))
            QVERIFY2(!cut && d->damagedMs.contains(ms), qPrintable(QTime::fromMSecsSinceStartOfDay(ms).toString()));
        if (!cut)
            QVERIFY(!unreadable.isEmpty());

        // A handful of lines about the damaged file, whatever the number of frames and ticks;
        // going backward, the damaged group is tried once, not at every tick.
        const QString name = QFileInfo(d->damagedData).fileName();
        QVERIFY2(log.count(name) <= (cut ? 1 : 4), qPrintable(log.texts().filter(name).mid(0, 10).join('\n')));
        QCOMPARE(log.count("short read"), 0);
        int tried = 0;
        static const QRegularExpression counted("(\\d+) frames of .* could not be read");
        for (const QString& line : log.texts()) {
            const QRegularExpressionMatch m = counted.match(line);
            if (m.hasMatch())
                tried += m.captured(1).toInt();
        }
        QVERIFY2(tried <= 2 * d->damagedMs.size(), qPrintable(QString::number(tried)));
        QVERIFY2(unreadableSignal, "the reader does not tell when it passes over an unreadable frame");
    }
};

ZR_TEST_MAIN_CORE(TestDamagedRecording)
#include "tst_damaged_recording.moc"
