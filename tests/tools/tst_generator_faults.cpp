//! labels: unit
#include "tests/support/ExportGenerator.h"
#include "tests/support/TestMain.h"
#include "tests/tools/VideoFrames.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>

using namespace zrtest;
using zrtoolstest::SeekLine;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file reads as empty.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Splits on '\n' only, so with CRLF endings each line keeps its trailing '\r'. Only the one empty
// piece after a final newline is dropped.
QList<QByteArray> rawLines(const QString& path)
{
    QList<QByteArray> lines = readAll(path).split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Total bytes the seek lines claim; for an intact recording this equals the data file's size.
qint64 sizeSum(const QList<SeekLine>& lines)
{
    qint64 sum = 0;
    for (const SeekLine& l : lines)
        sum += l.size;
    return sum;
}

// True only when the whole string parses as a 17-digit yyyyMMddHHmmsszzz stamp.
bool validStamp(const QString& s)
{
    return QDateTime::fromString(s, QStringLiteral("yyyyMMddHHmmsszzz")).isValid();
}

// Runs openssl to decrypt the file with AES-256-CBC. The key and IV are given as the hex encoding
// of the two byte strings (32 and 16 bytes, the lengths this cipher needs). It returns the
// plaintext, or whatever openssl printed before failing.
QByteArray opensslDecrypt(const QString& path)
{
    QProcess p;
    p.start("openssl", {"enc", "-d", "-aes-256-cbc", "-K", QByteArray("5e1a9c07b3d24f68a0c19e7d42b8f3a6").toHex(), "-iv",
                        QByteArray("9c4e2a7f1b6d3085").toHex(), "-in", path});
    p.waitForFinished(30000);
    return p.readAllStandardOutput();
}

QString sha256(const QString& path)
{
    QProcess p;
    p.start("sha256sum", {path});
    p.waitForFinished(30000);
    // sha256sum prints the 64-character hex digest first, then the file name.
    return QString::fromLatin1(p.readAllStandardOutput().left(64));
}

} // namespace

// Each --fault variant damages the fault target the way it names, and nothing else.
class TestGeneratorFaults : public QObject
{
    Q_OBJECT

    ExportGenerator gen;

private slots:
    void eachFaultDoesWhatItSays_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* k : {"truncated", "size-nan", "size-negative", "size-too-large", "bad-timestamp", "crlf",
                              "missing-seek", "empty-seek", "no-keyframe", "stream-change", "codec-change",
                              "resolution-change", "hash-corrupt", "garbage-seek", "cut-at-frame", "cut-mid-frame",
                              "damaged-group"})
            QTest::newRow(k) << QString::fromLatin1(k);
    }

    void eachFaultDoesWhatItSays()
    {
        QFETCH(QString, kind);
        // Three minutes of 2-second files give three recordings of 50 frames; the fault is
        // expected on the middle one.
        const GeneratedExport ex = gen.generate({"--minutes", "3", "--file-seconds", "2", "--size", "320x180",
                                                 "--fault", kind, "--seed", "11"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        const QList<GeneratedRecording>& recs = ex.cameras[0].recordings;
        QCOMPARE(recs.size(), 3);
        const GeneratedRecording& t = recs[1];
        QVERIFY(t.faultTarget);
        const GeneratedFault* f = ex.fault(kind);
        QVERIFY(f);
        QCOMPARE(ex.faults.size(), 1);

        // The recordings around the target are sound.
        for (int i : {0, 2}) {
            const QList<SeekLine> lines = zrtoolstest::readSeek(recs[i].seekPath);
            QCOMPARE(lines.size(), 50);
            QCOMPARE(sizeSum(lines), QFileInfo(recs[i].videoPath).size());
            QCOMPARE(lines[0].stream, QStringLiteral("video1"));
            QCOMPARE(lines[0].codec, QStringLiteral("frame/h264"));
            QCOMPARE(lines[0].resolution, QStringLiteral("320x180"));
            QVERIFY(lines[0].key);
        }

        const QList<SeekLine> lines = zrtoolstest::readSeek(t.seekPath);
        const qint64 fileSize = QFileInfo(t.videoPath).size();
        if (kind == "truncated") {
            QCOMPARE(f->file, t.videoPath);
            // The data file is cut to 60% of what the lines declare; for example, 100000 declared
            // bytes leave 60000.
            QCOMPARE(fileSize, sizeSum(lines) * 6 / 10);
        } else if (kind == "size-nan" || kind == "size-negative") {
            const QByteArray want = kind == "size-nan" ? "12a" : "-5";
            const QList<QByteArray> raw = rawLines(t.seekPath);
            QCOMPARE(raw.size(), 50);
            QCOMPARE(f->line, 25);
            QCOMPARE(raw[f->line].split(':').value(5), want);
            qint64 others = 0;
            for (int i = 0; i < raw.size(); ++i)
                if (i != f->line)
                    others += raw[i].split(':').value(5).toLongLong();
            // The other 49 sizes fall short of the file, because the damaged line's frame is still
            // in the data.
            QVERIFY(others < fileSize); // the damaged line's frame is still in the data
        } else if (kind == "size-too-large") {
            QCOMPARE(f->line, 49);
            // Only the last line is damaged, with a size larger than the whole data file.
            QVERIFY(lines.last().size > fileSize);
        } else if (kind == "bad-timestamp") {
            // One extra line with an unparseable stamp is expected at index 1, keeping the year of
            // its neighbour. The valid lines still tile the file, so the extra line's size points
            // at no data.
            QCOMPARE(lines.size(), 51);
            QVERIFY(!validStamp(lines[1].stamp));
            QCOMPARE(lines[1].stamp.left(4), lines[0].stamp.left(4));
            qint64 valid = 0;
            for (const SeekLine& l : lines)
                if (validStamp(l.stamp))
                    valid += l.size;
            QCOMPARE(valid, fileSize);
        } else if (kind == "crlf") {
            const QByteArray text = readAll(t.seekPath);
            // Every newline must belong to a CRLF pair, one per line.
            QCOMPARE(text.count("\r\n"), 50);
            QCOMPARE(text.count('\n'), 50);
            QCOMPARE(sizeSum(lines), fileSize);
        } else if (kind == "missing-seek") {
            QVERIFY(!QFile::exists(t.seekPath));
            QVERIFY(fileSize > 0);
        } else if (kind == "empty-seek") {
            QVERIFY(QFile::exists(t.seekPath));
            QCOMPARE(QFileInfo(t.seekPath).size(), 0);
            QVERIFY(fileSize > 0);
        } else if (kind == "no-keyframe") {
            QCOMPARE(lines.size(), 50);
            for (const SeekLine& l : lines)
                QVERIFY(!l.key);
            QCOMPARE(sizeSum(lines), fileSize);
            // No IDR slice and no SPS anywhere in the data.
            const QByteArray data = readAll(t.videoPath);
            // Scans every three-byte start code; NAL type 5 is an IDR slice and 7 is an SPS, and
            // neither may appear.
            for (int i = 0; i + 3 < data.size(); ++i)
                if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                    const int type = data[i + 3] & 0x1f;
                    QVERIFY(type != 5 && type != 7);
                }
        } else if (kind == "stream-change") {
            for (const SeekLine& l : lines)
                QCOMPARE(l.stream, QStringLiteral("video2"));
            QCOMPARE(t.stream, QStringLiteral("video2"));
            // The lines name video2 and must still decode as that stream.
            QCOMPARE(zrtoolstest::decodeStream(t.videoPath, t.seekPath, "video2").size(), 50);
        } else if (kind == "codec-change") {
            QCOMPARE(lines[0].codec, QStringLiteral("frame/h265"));
            QCOMPARE(t.codec, QStringLiteral("h265"));
            QCOMPARE(zrtoolstest::decodeStream(t.videoPath, t.seekPath, "video1").size(), 50);
        } else if (kind == "resolution-change") {
            QCOMPARE(lines[0].resolution, QStringLiteral("160x90"));
            const QList<QImage> frames = zrtoolstest::decodeStream(t.videoPath, t.seekPath, "video1");
            QCOMPARE(frames.size(), 50);
            QCOMPARE(frames[0].size(), QSize(160, 90));
        } else if (kind == "garbage-seek") {
            // The seek file is 4096 bytes in which no line yields a valid stamp.
            QCOMPARE(QFileInfo(t.seekPath).size(), 4096);
            for (const SeekLine& l : lines)
                QVERIFY(!validStamp(l.stamp));
            QVERIFY(fileSize > 0);
        } else if (kind == "cut-at-frame" || kind == "cut-mid-frame") {
            // The table lists every frame; the data ends at 40 % or before, where the frame of
            // the fault's line ends (at its start for a cut at a frame's end, inside it otherwise).
            QCOMPARE(f->file, t.videoPath);
            QCOMPARE(lines.size(), 50);
            QVERIFY(f->line > 0);
            // `before` is the data offset where the fault line's frame starts.
            const qint64 before = sizeSum(lines.mid(0, f->line));
            if (kind == "cut-at-frame") {
                QCOMPARE(fileSize, before);
                QVERIFY(fileSize <= sizeSum(lines) * 4 / 10);
                // The cut line's frame must be the one straddling 40%. For example, with 100000
                // declared bytes and a frame spanning 39000 to 41000, the file ends at 39000.
                QVERIFY(before + lines[f->line].size > sizeSum(lines) * 4 / 10);
            } else {
                QVERIFY(fileSize > before && fileSize < before + lines[f->line].size);
                QVERIFY(before <= sizeSum(lines) * 4 / 10 && before + lines[f->line].size > sizeSum(lines) * 4 / 10);
            }
        } else if (kind == "damaged-group") {
            // One group, from a key frame to the next, all zeros; the sizes and the rest untouched.
            QCOMPARE(f->file, t.videoPath);
            QCOMPARE(sizeSum(lines), fileSize);
            QVERIFY(lines[f->line].key);
            // Finds the next key line, or the end of the table, which closes the zeroed group.
            int end = f->line + 1;
            while (end < lines.size() && !lines[end].key)
                ++end;
            QCOMPARE(f->detail, QStringLiteral("lines %1 to %2 zeroed").arg(f->line).arg(end - 1));
            const QByteArray data = readAll(t.videoPath);
            const qint64 from = sizeSum(lines.mid(0, f->line));
            const qint64 to = sizeSum(lines.mid(0, end));
            QCOMPARE(data.mid(from, to - from), QByteArray(int(to - from), '\0'));
            // The first packet still holds nonzero bytes, so the zeroing stops short of it.
            QVERIFY(data.left(lines[0].size).count('\0') < lines[0].size);
        } else if (kind == "hash-corrupt") {
            // The first hash file decrypts to a JSON array of entries, each with an absolute path
            // and a SHA-256; exactly one entry, the target's data file, must differ from the
            // file's real digest.
            const QJsonArray list = QJsonDocument::fromJson(opensslDecrypt(ex.hashFiles[0])).array();
            QVERIFY(!list.isEmpty());
            int wrong = 0;
            for (const QJsonValue& v : list) {
                const QJsonObject e = v.toObject();
                const QString path = e.value("absolutepath").toString();
                if (e.value("sha256").toString() != sha256(path)) {
                    ++wrong;
                    QCOMPARE(path, t.videoPath);
                }
            }
            QCOMPARE(wrong, 1);
        }
    }

    void faultsCombine()
    {
        // Three faults hit the same target recording: CRLF endings and two damaged size fields.
        const GeneratedExport ex = gen.generate({"--minutes", "2", "--file-seconds", "1", "--size", "64x36", "--fault",
                                                 "crlf", "--fault", "size-nan", "--fault", "size-negative"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        QCOMPARE(ex.faults.size(), 3);
        const QList<QByteArray> raw = rawLines(ex.cameras[0].recordings[1].seekPath);
        // Because of CRLF, the raw lines keep their '\r', so the damaged size field is followed by
        // it.
        QVERIFY(raw[ex.fault("size-nan")->line].endsWith(":12a\r"));
        QVERIFY(raw[ex.fault("size-negative")->line].endsWith(":-5\r"));
        // The two size faults must land on different lines, so neither overwrites the other.
        QVERIFY(ex.fault("size-nan")->line != ex.fault("size-negative")->line);
    }
};

ZR_TEST_MAIN_GUI(TestGeneratorFaults)
#include "tst_generator_faults.moc"
