//! labels: unit
// Telling an H.265 stream coded in wavefronts from one without, from the parameter sets a key
// frame carries, in recordings generated both ways (and H.264, which has none); a key frame cut
// short gives the right answer or none, never the other one.
#include "media/HevcWavefronts.h"
#include "media/ZRSeekTable.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QtTest>

#include <algorithm>
#include <vector>

using Coding = HevcWavefronts::Coding;
Q_DECLARE_METATYPE(HevcWavefronts::Coding)

namespace {

// The first key frame of a generated recording.
QByteArray first_key_frame(const zrtest::GeneratedRecording& rec)
{
    const QList<ZRFrame> frames = ZRSeekTable::parse_file(rec.seekPath, "1").frames;
    if (frames.isEmpty() || !frames.first().is_keyframe())
        return {};
    QFile data(rec.videoPath);
    if (!data.open(QIODevice::ReadOnly) || !data.seek(frames.first().get_offset()))
        return {};
    return data.read(frames.first().get_size());
}

Coding coding_of(const QByteArray& bytes)
{
    // An exact-size copy: a read past the end is one past the allocation.
    const std::vector<uint8_t> packet(bytes.begin(), bytes.end());
    return HevcWavefronts::of_packet(packet.data(), packet.size());
}

} // namespace

class TestHevcWavefronts : public QObject
{
    Q_OBJECT

    zrtest::ExportGenerator gen;

private slots:
    void keyFrames_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<Coding>("coding");
        QTest::newRow("H.265 in wavefronts") << QStringList{"--codec", "h265", "--wpp"} << Coding::Wavefronts;
        QTest::newRow("H.265 without") << QStringList{"--codec", "h265"} << Coding::Plain;
        QTest::newRow("H.264") << QStringList{"--codec", "h264"} << Coding::Unknown;
    }

    void keyFrames()
    {
        QFETCH(QStringList, args);
        QFETCH(Coding, coding);
        const zrtest::GeneratedExport ex =
            gen.generate(QStringList{"--cameras", "1", "--minutes", "1", "--file-seconds", "2", "--size", "640x360"} + args);
        QVERIFY2(ex.ok, qPrintable(ex.error));
        const QByteArray key = first_key_frame(ex.cameras.first().recordings.first());
        QVERIFY(key.size() > 100);
        QCOMPARE(coding_of(key), coding);

        // Cut anywhere before its picture (x265 writes its settings there too): the whole
        // answer, or none.
        for (int n = 0; n <= std::min<int>(int(key.size()), 2048); ++n) {
            const Coding c = coding_of(key.left(n));
            QVERIFY2(c == coding || c == Coding::Unknown, qPrintable(QString("cut at %1").arg(n)));
        }
    }
};

ZR_TEST_MAIN_CORE(TestHevcWavefronts)
#include "tst_hevc_wavefronts.moc"
