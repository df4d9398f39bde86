//! labels: unit
// The audio player's edges on a machine without sound: SDL's dummy driver opens a device that
// plays into nothing, and a driver that does not exist leaves no device to open, which the
// player reports in red instead of playing silently. The sound of a recording with a gap, and
// pictures that jump, are followed by a video clock fed the way the playback reader feeds it.
#include "media/ff_audio_decoder_sdl_player.h"
#include "tests/media/GeneratedSound.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

using namespace zrtest;

namespace {

const QString kStampFormat = QStringLiteral("yyyyMMddHHmmsszzz");

// A copy of a recording's sound in dir whose lines from `from` on are shifted later by shiftMs:
// the same packets, with a gap in time before line `from`.
QString copyWithGap(const GeneratedRecording& r, const QString& dir, int from, int shiftMs)
{
    const QString audio = dir + QLatin1Char('/') + QFileInfo(r.audioPath).fileName();
    const QString seek = dir + QLatin1Char('/') + QFileInfo(r.audioSeekPath).fileName();
    QFile::remove(audio);
    QFile::copy(r.audioPath, audio);
    QFile src(r.audioSeekPath);
    src.open(QIODevice::ReadOnly);
    QList<QByteArray> lines = src.readAll().split('\n');
    for (int i = from; i < lines.size(); ++i) {
        if (lines[i].size() < 17)
            continue;
        const QDateTime at = QDateTime::fromString(QString::fromLatin1(lines[i].left(17)), kStampFormat);
        lines[i] = at.addMSecs(shiftMs).toString(kStampFormat).toLatin1() + lines[i].mid(17);
    }
    QFile out(seek);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(lines.join('\n'));
    return audio;
}

qint64 msOf(const QString& stamp)
{
    return QDateTime::fromString(stamp, kStampFormat).toMSecsSinceEpoch();
}

} // namespace

class TestAudioEdges : public QObject
{
    Q_OBJECT

    ExportGenerator gen;
    GeneratedRecording rec;

private slots:
    void initTestCase()
    {
        // Twenty seconds: room to play on after a gap or a jump of the pictures.
        const GeneratedExport ex = gen.generate({"--audio", "--file-seconds", "20", "--size", "64x36", "--fps", "5"});
        QVERIFY2(ex.ok, qPrintable(ex.error));
        rec = ex.cameras[0].recordings[0];
    }

    void outputDevice_data()
    {
        QTest::addColumn<QByteArray>("driver");
        QTest::addColumn<QString>("red");
        QTest::newRow("dummy driver plays") << QByteArray("dummy") << QString();
        QTest::newRow("no such driver") << QByteArray("zr-no-such-driver") << "Audio stream error :  Open device";
    }
    void outputDevice()
    {
        QFETCH(QByteArray, driver);
        QFETCH(QString, red);
        qputenv("SDL_AUDIODRIVER", driver);
        LogCatcher log;
        auto p = std::make_unique<ff_audio_decoder_sdl_player>(rec.audioPath);
        QSignalSpy messages(p.get(), &ff_audio_decoder_sdl_player::send_message);
        p->begin_stream();
        if (red.isEmpty()) {
            QVERIFY(log.waitFor(QStringLiteral("[INFO] Audio Streamdecoder :: Init done. Flush audio data"), 30000));
            QVERIFY(log.contains(QStringLiteral("Device open :: ")));
            for (const QList<QVariant>& m : messages)
                QVERIFY2(m.at(0).toString() != QLatin1String("RED"), qPrintable(m.at(1).toString()));
            p->stop_stream();
            QTRY_VERIFY_WITH_TIMEOUT(p->isFinished(), 30000);
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(p->isFinished(), 30000);
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("RED"));
        QCOMPARE(messages.at(0).at(1).toString(), red);
        QVERIFY(log.contains(QStringLiteral("Open device :: ")));
        QVERIFY(!log.contains(QStringLiteral("Init done. Flush audio data")));
        p->stop_stream();
    }

    // The sound is positioned on the line before `gapLine` while the pictures run at rate 1 from
    // videoBehindMs before it; the lines from gapLine on come gapMs later than they were recorded.
    // After a gap of two whole seconds or more the next sound waits until the pictures are within
    // a second of it (one whole second is no gap); everything played stays within 3 s of the
    // pictures, also when the pictures jump ahead while the sound waits for them.
    void followsThePicturesAcrossAGap_data()
    {
        QTest::addColumn<int>("gapMs");         // added before gapLine's sound
        QTest::addColumn<int>("videoBehindMs"); // pictures start this far before the sound
        QTest::addColumn<int>("jumpMs");        // pictures jump ahead once the sound is waiting
        QTest::addColumn<bool>("heldAtGap");    // the sound after the gap waits for the pictures
        QTest::addColumn<bool>("gapLinePlaysNext");

        QTest::newRow("no gap") << 0 << 0 << 0 << false << true;
        QTest::newRow("5 s gap, pictures before it") << 5000 << 0 << 0 << true << true;
        // 1.9 s from the sound played last to the next: one whole second, no gap.
        QTest::newRow("one whole second is no gap") << 1836 << 2000 << 0 << false << true;
        QTest::newRow("two whole seconds are a gap") << 1936 << 2000 << 0 << true << true;
        // 3.6 s ahead of the pictures the sound waits for them; the pictures then jump 8 s
        // ahead (a gap in the video recording): the sound must follow them, not wait for ever.
        QTest::newRow("pictures jump ahead while the sound waits") << 0 << 4500 << 8000 << false << false;
    }
    void followsThePicturesAcrossAGap()
    {
        QFETCH(int, gapMs);
        QFETCH(int, videoBehindMs);
        QFETCH(int, jumpMs);
        QFETCH(bool, heldAtGap);
        QFETCH(bool, gapLinePlaysNext);
        constexpr int gapLine = 48; // line 47 is the first of its second: the lookup finds it

        qputenv("SDL_AUDIODRIVER", "dummy");
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString audio = copyWithGap(rec, dir.path(), gapLine, gapMs);
        LogCatcher log;
        auto p = std::make_unique<ff_audio_decoder_sdl_player>(audio);
        QSignalSpy messages(p.get(), &ff_audio_decoder_sdl_player::send_message);
        p->begin_stream();
        QVERIFY(log.waitFor(QStringLiteral("[INFO] Audio Streamdecoder :: Init done. Flush audio data"), 30000));
        p->change_audio_file(audio);

        // The video clock: what the playback reader last told the player, every 20 ms.
        const QString before = rec.start.addMSecs((gapLine - 1) * 64).toString(kStampFormat);
        const qint64 videoStart = msOf(before) - videoBehindMs;
        qint64 jumped = 0;
        qint64 fed = videoStart;
        QElapsedTimer clock;
        QList<QPair<QString, qint64>> plays; // played line's stamp, video time at that tick
        QList<int> indexes;
        connect(p.get(), &ff_audio_decoder_sdl_player::send_slidervalue, this, [&](int index, const QString& stamp) {
            indexes << index;
            plays << qMakePair(stamp, fed);
        });
        QTimer feed;
        int startIndex = -1;
        connect(&feed, &QTimer::timeout, this, [&] {
            if (jumpMs && !jumped && p->get_current_index() > startIndex)
                jumped = jumpMs; // the sound has passed a line while waiting
            fed = videoStart + clock.elapsed() + jumped;
            p->get_video_frame_timestamp(QDateTime::fromMSecsSinceEpoch(fed).toString(kStampFormat));
        });
        clock.start();
        p->set_new_timestamp(before, QDateTime::fromMSecsSinceEpoch(videoStart).toString(kStampFormat));
        startIndex = p->get_current_index();
        QCOMPARE(startIndex, gapLine - 1);
        feed.start(20);

        QTRY_VERIFY_WITH_TIMEOUT(plays.size() >= 8, 40000);
        feed.stop();
        QStringList seen;
        for (int i = 0; i < plays.size(); ++i)
            seen << QStringLiteral("%1@%2").arg(indexes[i]).arg(plays[i].second - msOf(plays[i].first));
        const QString what = seen.join(QLatin1Char(' '));
        for (const auto& play : plays) {
            const qint64 d = play.second - msOf(play.first);
            QVERIFY2(d >= -3000 && d <= 3000, qPrintable(what));
        }
        if (gapLinePlaysNext) {
            QCOMPARE(indexes[0], gapLine - 1);
            QVERIFY2(indexes[1] == gapLine, qPrintable(what));
            const qint64 d = plays[1].second - msOf(plays[1].first);
            if (heldAtGap)
                QVERIFY2(d >= -1000, qPrintable(what));
            else if (videoBehindMs > 0)
                QVERIFY2(d < -1000, qPrintable(what));
        } else {
            QVERIFY(jumped);
            QVERIFY2(plays[0].second >= videoStart + jumpMs, qPrintable(what));
        }
        for (const QList<QVariant>& m : messages)
            QVERIFY2(m.at(0).toString() != QLatin1String("RED"), qPrintable(m.at(1).toString()));
        p->stop_stream();
        QTRY_VERIFY_WITH_TIMEOUT(p->isFinished(), 30000);
    }
};

ZR_TEST_MAIN_CORE(TestAudioEdges)
#include "tst_audio_edges.moc"
