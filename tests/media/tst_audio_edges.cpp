//! labels: unit
// The audio player's output on a machine without sound: SDL's dummy driver opens a device that
// plays into nothing, and a driver that does not exist leaves no device to open, which the
// player reports in red instead of playing silently.
#include "media/ff_audio_decoder_sdl_player.h"
#include "tests/media/GeneratedSound.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace zrtest;

class TestAudioEdges : public QObject
{
    Q_OBJECT

    ExportGenerator gen;
    GeneratedRecording rec;

private slots:
    void initTestCase()
    {
        const GeneratedExport ex = generateWithSound(gen);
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
};

ZR_TEST_MAIN_CORE(TestAudioEdges)
#include "tst_audio_edges.moc"
