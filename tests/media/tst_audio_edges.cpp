//! labels: unit net
// The audio player's edges on a machine without sound: SDL's dummy driver opens a device that
// plays into nothing, and a driver that does not exist leaves no device to open, which the
// player reports in red instead of playing silently. The sound of a recording with a gap, and
// pictures that jump, are followed by a video clock fed the way the playback reader feeds it.
#include "media/ff_audio_decoder_sdl_player.h"
#include "tests/media/GeneratedSound.h"
#include "tests/support/ExportGenerator.h"
#include "tests/support/HttpServer.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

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

// A transport stream as a camera's live feed sends it: large pictures (MJPEG of noise,
// well over the 10,000 bytes the player probes) and then the recording's sound, one ADTS packet
// per seek line. The probe sees no sound packet, so the sound stream's rate and channels read 0.
QByteArray pictureThenSound(const GeneratedRecording& r)
{
    QByteArray result;
    const AVCodec* jpeg = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    AVCodecContext* enc = jpeg ? avcodec_alloc_context3(jpeg) : nullptr;
    AVFormatContext* mux = nullptr;
    AVFrame* picture = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    auto cleanup = qScopeGuard([&] {
        if (mux) {
            uint8_t* left = nullptr;
            if (mux->pb)
                avio_close_dyn_buf(mux->pb, &left);
            av_free(left);
            avformat_free_context(mux);
        }
        avcodec_free_context(&enc);
        av_frame_free(&picture);
        av_packet_free(&packet);
    });
    if (!enc || !picture || !packet)
        return {};
    enc->width = 640;
    enc->height = 480;
    enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
    enc->time_base = {1, 5};
    if (avcodec_open2(enc, jpeg, nullptr) < 0)
        return {};
    picture->width = enc->width;
    picture->height = enc->height;
    picture->format = enc->pix_fmt;
    if (av_frame_get_buffer(picture, 0) < 0)
        return {};
    quint32 noise = 12345;
    for (int plane = 0; plane < 3; ++plane) {
        const int h = plane ? enc->height / 2 : enc->height, w = plane ? enc->width / 2 : enc->width;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                picture->data[plane][y * picture->linesize[plane] + x] = uint8_t((noise = noise * 1103515245u + 12345u) >> 24);
    }
    picture->pts = 0;
    if (avcodec_send_frame(enc, picture) < 0 || avcodec_receive_packet(enc, packet) < 0)
        return {};

    if (avformat_alloc_output_context2(&mux, nullptr, "mpegts", nullptr) < 0 || avio_open_dyn_buf(&mux->pb) < 0)
        return {};
    AVStream* video = avformat_new_stream(mux, nullptr);
    AVStream* sound = avformat_new_stream(mux, nullptr);
    if (!video || !sound || avcodec_parameters_from_context(video->codecpar, enc) < 0)
        return {};
    sound->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
    sound->codecpar->codec_id = AV_CODEC_ID_AAC;
    sound->codecpar->sample_rate = 16000;
    av_channel_layout_default(&sound->codecpar->ch_layout, 1);
    if (avformat_write_header(mux, nullptr) < 0)
        return {};
    // A picture's packet is complete for the demuxer only when the next one starts: two of them.
    for (int i = 0; i < 2; ++i) {
        AVPacket* copy = av_packet_clone(packet);
        if (!copy)
            return {};
        copy->stream_index = video->index;
        copy->pts = copy->dts = av_rescale_q(i, {1, 5}, video->time_base);
        copy->flags |= AV_PKT_FLAG_KEY;
        const int written = av_write_frame(mux, copy);
        av_packet_free(&copy);
        if (written < 0)
            return {};
    }

    QFile seek(r.audioSeekPath), data(r.audioPath);
    if (!seek.open(QIODevice::ReadOnly) || !data.open(QIODevice::ReadOnly))
        return {};
    int line = 0;
    for (const QByteArray& l : seek.readAll().split('\n')) {
        const QByteArray bytes = data.read(l.split(':').value(3).toLongLong());
        if (bytes.isEmpty())
            continue;
        av_packet_unref(packet);
        if (av_new_packet(packet, int(bytes.size())) < 0)
            return {};
        memcpy(packet->data, bytes.constData(), size_t(bytes.size()));
        packet->stream_index = sound->index;
        packet->pts = packet->dts = av_rescale_q(qint64(line++) * 1024, {1, 16000}, sound->time_base);
        if (av_write_frame(mux, packet) < 0)
            return {};
    }
    if (av_write_trailer(mux) < 0)
        return {};
    uint8_t* bytes = nullptr;
    const int size = avio_close_dyn_buf(mux->pb, &bytes);
    mux->pb = nullptr;
    result = QByteArray(reinterpret_cast<const char*>(bytes), size);
    av_free(bytes);
    return result;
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

    // A stream whose sound reads 0 Hz and 0 channels when it is opened: the player opens its
    // resampler and the device at 8000 Hz mono and, as the decoded packets carry their own rate,
    // converts from that rate: every line is heard at its own pitch, in order.
    void aStreamReadingZeroHzPlaysAtItsPitch()
    {
        const QByteArray ts = pictureThenSound(rec);
        QVERIFY(ts.size() > 100000);
        HttpServer server;
        server.route("/live.ts", HttpReply::text(ts, 200, "video/mp2t"));
        DiskAudioOutput out;
        const QString heardPath = out.next();
        LogCatcher log;
        auto p = std::make_unique<ff_audio_decoder_sdl_player>(QString(), server.url(QStringLiteral("/live.ts")));
        QSignalSpy messages(p.get(), &ff_audio_decoder_sdl_player::send_message);
        p->begin_stream();
        QTRY_VERIFY_WITH_TIMEOUT(p->isFinished(), 60000);
        for (const QList<QVariant>& m : messages)
            QVERIFY2(m.at(0).toString() != QLatin1String("RED"), qPrintable(m.at(1).toString()));
        QVERIFY2(log.contains(QStringLiteral("[INFO] Audio Streamdecoder :: in sample rate 8000")), qPrintable(log.texts().join('\n')));
        QVERIFY(log.contains(QStringLiteral("[INFO] Audio Streamdecoder :: in_channels 1")));
        QVERIFY(log.contains(QStringLiteral("[INFO] Audio Streamdecoder :: Device open :: ")));
        // Heard at 8000 Hz.
        const QList<int> lines = linesHeardAt(heardPath, 8000);
        QStringList heard;
        for (int line : lines)
            heard << QString::number(line);
        int run = 0, best = 0;
        for (int i = 1; i < lines.size(); ++i) {
            run = lines[i] == (lines[i - 1] + 1) % 100 ? run + 1 : 0;
            best = qMax(best, run);
        }
        // Read at the wrong rate, every tone would be heard at half its pitch: lines 0 to 44
        // at most. At their own pitch they run through the whole cycle of 100 lines.
        QVERIFY2(best >= 90, qPrintable(heard.join(QLatin1Char(' '))));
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
