//! labels: unit
#include "media/FFmpegHolders.h"
#include "media/GroupDecoder.h"
#include "media/PictureBuffers.h"
#include "media/VideoDecoder.h"
#include "platform/LargePages.h"
#include "tests/media/EncodedClip.h"
#include "tests/support/TestMain.h"

#include <QtTest>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace {

struct Segment
{
    int width;
    int height;
};

// Decodes every packet with the codec's own buffers, or with ours; the pictures come back as
// references that outlive the decoder.
std::vector<ff::FramePtr> decodeAll(const QList<zrtest::EncodedPacket>& packets, AVCodecID id, int threads,
                                    bool ours, std::shared_ptr<PictureBuffers> shared = nullptr,
                                    const std::function<void()>& after_first = {})
{
    std::vector<ff::FramePtr> out;
    std::shared_ptr<PictureBuffers> buffers = shared ? shared : ours ? std::make_shared<PictureBuffers>() : nullptr;
    const AVCodec* codec = avcodec_find_decoder(id);
    ff::CodecContextPtr c(avcodec_alloc_context3(codec));
    c->thread_count = threads;
    c->thread_type = FF_THREAD_FRAME;
    if (buffers)
        buffers->install(c.get());
    if (avcodec_open2(c.get(), codec, nullptr) < 0)
        return out;
    ff::PacketPtr packet = ff::make_packet();
    auto receive = [&]() {
        for (;;) {
            ff::FramePtr f = ff::make_frame();
            if (avcodec_receive_frame(c.get(), f.get()) < 0)
                break;
            out.push_back(std::move(f));
        }
    };
    for (const zrtest::EncodedPacket& p : packets) {
        packet->data = reinterpret_cast<uint8_t*>(const_cast<char*>(p.data.constData()));
        packet->size = int(p.data.size());
        while (avcodec_send_packet(c.get(), packet.get()) == AVERROR(EAGAIN))
            receive();
        receive();
        if (after_first && &p == &packets.first())
            after_first();
    }
    avcodec_send_packet(c.get(), nullptr);
    receive();
    // The codec goes first, then the buffers: the pictures keep their memory.
    c.reset();
    buffers.reset();
    return out;
}

// The first plane row, or pixel, where two pictures differ; empty when they are the same.
QString difference(const AVFrame* a, const AVFrame* b)
{
    if (a->format != b->format || a->width != b->width || a->height != b->height)
        return QStringLiteral("format or size differs: %1x%2 vs %3x%4").arg(a->width).arg(a->height).arg(b->width).arg(b->height);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(a->format));
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane ? AV_CEIL_RSHIFT(a->width, desc->log2_chroma_w) : a->width;
        const int h = plane ? AV_CEIL_RSHIFT(a->height, desc->log2_chroma_h) : a->height;
        for (int y = 0; y < h; ++y)
            if (memcmp(a->data[plane] + y * a->linesize[plane], b->data[plane] + y * b->linesize[plane], size_t(w)) != 0)
                return QStringLiteral("plane %1 row %2 differs").arg(plane).arg(y);
    }
    return {};
}

// What a context of the codec asks of every picture block of a stream: the picture as the codec
// allocates it (its coded size), widened and heightened by avcodec_align_dimensions2, and each
// line's alignment. Read from a context of its own that decoded the stream's first picture.
struct Asked
{
    int format = -1;
    int width = 0;
    int height = 0;
    int align[AV_NUM_DATA_POINTERS]{};
};

Asked askedBy(AVCodecID id, const QList<zrtest::EncodedPacket>& packets)
{
    Asked asked;
    const AVCodec* codec = avcodec_find_decoder(id);
    ff::CodecContextPtr c(avcodec_alloc_context3(codec));
    if (!c || avcodec_open2(c.get(), codec, nullptr) < 0)
        return asked;
    ff::PacketPtr packet = ff::make_packet();
    ff::FramePtr f = ff::make_frame();
    for (const zrtest::EncodedPacket& p : packets) {
        QByteArray padded = p.data;
        padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
        packet->data = reinterpret_cast<uint8_t*>(padded.data());
        packet->size = int(p.data.size());
        avcodec_send_packet(c.get(), packet.get());
        if (avcodec_receive_frame(c.get(), f.get()) >= 0)
            break;
    }
    asked.format = c->pix_fmt;
    asked.width = std::max(c->width, c->coded_width);
    asked.height = std::max(c->height, c->coded_height);
    avcodec_align_dimensions2(c.get(), &asked.width, &asked.height, asked.align);
    return asked;
}

// Where the picture's block is smaller than the context asks; empty when it is not. Each plane
// needs lines that meet the alignment and are as long as the aligned width takes, the aligned
// height's rows, and after them the room FFmpeg's own buffers leave for over-reads (16 bytes and
// the line alignment), before the next plane or the block's end.
QString shortfall(const AVFrame* p, const Asked& asked)
{
    if (!p->buf[0] || p->buf[1])
        return QStringLiteral("not in one block");
    const AVPixelFormat format = AVPixelFormat(p->format);
    int lines[4]{};
    if (p->format != asked.format || av_image_fill_linesizes(lines, format, asked.width) < 0)
        return QStringLiteral("format %1, asked %2").arg(p->format).arg(asked.format);
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    const uint8_t* block = p->buf[0]->data;
    const int planes = av_pix_fmt_count_planes(format);
    for (int i = 0; i < planes; ++i) {
        const int rows = i == 1 || i == 2 ? AV_CEIL_RSHIFT(asked.height, desc->log2_chroma_h) : asked.height;
        const std::ptrdiff_t start = p->data[i] - block;
        std::ptrdiff_t room = std::ptrdiff_t(p->buf[0]->size) - start;
        for (int j = 0; j < planes; ++j)
            if (p->data[j] - block > start)
                room = std::min(room, p->data[j] - block - start);
        const std::ptrdiff_t need = std::ptrdiff_t(p->linesize[i]) * rows + 16 + asked.align[i] - 1;
        if (start < 0 || p->linesize[i] < lines[i] || asked.align[i] <= 0 || p->linesize[i] % asked.align[i] != 0
            || room < need)
            return QStringLiteral("plane %1: lines of %2 bytes (asked %3, aligned to %4), room for %5 bytes, asked %6 (%7 rows)")
                .arg(i)
                .arg(p->linesize[i])
                .arg(lines[i])
                .arg(asked.align[i])
                .arg(room)
                .arg(need)
                .arg(rows);
    }
    return {};
}

// Decodes every packet through one of the group workers' decoders, with the given pool: the
// group decoder in the codec's threads (frame threads for H.264, slice threads for HEVC), or the
// one-thread decoder that takes over a group the threads could not give.
std::vector<ff::FramePtr> decodeAsGroup(const QList<zrtest::EncodedPacket>& packets, const char* codec, bool threaded,
                                        const std::shared_ptr<PictureBuffers>& shared)
{
    std::vector<ff::FramePtr> out;
    GroupDecoder group;
    VideoDecoder one;
    one.share_picture_buffers(shared);
    if (threaded ? !group.open(codec, 4, shared) : !one.open_decoder(codec))
        return out;
    const GroupDecoder::Output keep = [&](ff::FramePtr picture, int64_t) {
        if (picture)
            out.push_back(std::move(picture));
    };
    int64_t tag = 0;
    for (const zrtest::EncodedPacket& p : packets) {
        QByteArray padded = p.data;
        padded.append(QByteArray(AV_INPUT_BUFFER_PADDING_SIZE, '\0'));
        auto* data = reinterpret_cast<uint8_t*>(padded.data());
        if (threaded) {
            group.send(data, int(p.data.size()), tag++, keep);
        } else if (const AVFrame* picture = one.decode_frame(data, int(p.data.size()), false)) {
            out.push_back(ff::FramePtr(av_frame_clone(picture)));
        }
    }
    if (threaded)
        group.drain(keep);
    return out;
}

} // namespace

class TestPictureBuffers : public QObject
{
    Q_OBJECT

private slots:
    // Our buffers decode to what the codec's own give, picture by picture, with frame threads or
    // not, across a change of picture size, and the pictures stay whole after the decoder and its
    // buffers are gone (AddressSanitizer or a fault would catch memory handed back too early).
    void sameAsCodecBuffers_data()
    {
        QTest::addColumn<QString>("encoder");
        QTest::addColumn<int>("threads");
        QTest::addColumn<QList<QPoint>>("segments");
        const QList<QPoint> small{{64, 48}};
        const QList<QPoint> large{{1920, 1080}};
        const QList<QPoint> changing{{64, 48}, {1920, 1080}, {176, 144}};
        QTest::newRow("h264 small") << "libx264" << 1 << small;
        QTest::newRow("h264 1080p threads") << "libx264" << 4 << large;
        QTest::newRow("h264 size change") << "libx264" << 1 << changing;
        QTest::newRow("h264 size change threads") << "libx264" << 4 << changing;
        QTest::newRow("h265 small threads") << "libx265" << 4 << small;
        QTest::newRow("h265 1080p") << "libx265" << 1 << large;
    }
    void sameAsCodecBuffers()
    {
        QFETCH(QString, encoder);
        QFETCH(int, threads);
        QFETCH(QList<QPoint>, segments);
        QList<zrtest::EncodedPacket> packets;
        for (const QPoint& s : segments)
            packets += zrtest::encodeClip(qPrintable(encoder), s.x(), s.y(), 5, 3, -1, 128, 128, 0, true);
        QVERIFY(!packets.isEmpty());
        const AVCodecID id = encoder == "libx264" ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC;

        const std::vector<ff::FramePtr> theirs = decodeAll(packets, id, threads, false);
        const std::vector<ff::FramePtr> ours = decodeAll(packets, id, threads, true);
        QCOMPARE(int(theirs.size()), 5 * int(segments.size()));
        QCOMPARE(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            const QString diff = difference(theirs[i].get(), ours[i].get());
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("picture %1: %2").arg(i).arg(diff)));
            const QPoint expected = segments[int(i / 5)];
            QCOMPARE(QPoint(ours[i]->width, ours[i]->height), expected);
        }
    }

    // One pool serves every decoder of the group workers, whatever their codec: each block it
    // hands a decoder is as large as that decoder's own context asks (avcodec_align_dimensions2),
    // when a group of the other codec at the same size was decoded from the same pool before
    // (a camera whose codec changes within a day, played backward across the change). With
    // yuv420p, H.264 asks for two rows more than HEVC; a block short of them is read past.
    void sharedPoolFitsEveryCodec_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("then");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("threaded");
        for (const QSize size : {QSize(704, 576), QSize(960, 544), QSize(1920, 1080)})
            for (const auto& [first, then] : {std::pair{"hevc", "h264"}, std::pair{"h264", "hevc"}})
                for (const bool threaded : {true, false})
                    QTest::newRow(qPrintable(QStringLiteral("%1 then %2 %3x%4, %5")
                                                 .arg(first, then)
                                                 .arg(size.width())
                                                 .arg(size.height())
                                                 .arg(threaded ? "group decoder" : "one-thread decoder")))
                        << QString(first) << QString(then) << size << threaded;
    }
    void sharedPoolFitsEveryCodec()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        QFETCH(QSize, size);
        QFETCH(bool, threaded);
        // Encoded once for every row.
        static std::map<std::tuple<QString, int, int>, QList<zrtest::EncodedPacket>> clips;
        const auto clip = [&](const QString& codec) -> const QList<zrtest::EncodedPacket>& {
            QList<zrtest::EncodedPacket>& packets = clips[{codec, size.width(), size.height()}];
            if (packets.isEmpty())
                packets = zrtest::encodeClip(codec == "h264" ? "libx264" : "libx265", size.width(), size.height(), 8, 8,
                                             -1, 128, 128, 0, true);
            return packets;
        };
        auto pool = std::make_shared<PictureBuffers>();
        std::vector<ff::FramePtr> held;
        for (const QString& codec : {first, then}) {
            const QList<zrtest::EncodedPacket>& packets = clip(codec);
            QCOMPARE(packets.size(), 8);
            const Asked asked = askedBy(AVCodecID(VideoDecoder::codec_id_for(codec.toStdString())), packets);
            QVERIFY(asked.width > 0 && asked.height > 0);
            std::vector<ff::FramePtr> pictures = decodeAsGroup(packets, qPrintable(codec), threaded, pool);
            QCOMPARE(int(pictures.size()), 8);
            int short_blocks = 0;
            QString what;
            for (const ff::FramePtr& p : pictures) {
                QCOMPARE(QSize(p->width, p->height), size);
                const QString s = shortfall(p.get(), asked);
                if (!s.isEmpty() && short_blocks++ == 0)
                    what = s;
            }
            QVERIFY2(short_blocks == 0, qPrintable(QStringLiteral("%1: %2 of %3 blocks smaller than asked (%4x%5); first: %6")
                                                      .arg(codec)
                                                      .arg(short_blocks)
                                                      .arg(pictures.size())
                                                      .arg(asked.width)
                                                      .arg(asked.height)
                                                      .arg(what)));
            // The first codec's pictures are still held while the other decodes, as a group's are.
            for (ff::FramePtr& p : pictures)
                held.push_back(std::move(p));
        }
    }

    // Memory made ready on another thread serves the codec's next pictures: made once the codec's
    // first picture gives the size, as many as asked for (or as fit in the bytes allowed), taken
    // by the codec one by one, and never handed out at another size. The pictures are the
    // codec's own, whole after everything is gone.
    void memoryMadeReady_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("maxPictures"); // the bytes allowed, in pictures; -1: no limit
        QTest::addColumn<bool>("stopped");
        QTest::addColumn<bool>("sizeChange"); // the stream changes size after its first pictures
        QTest::addColumn<int>("made");
        QTest::newRow("fewer than the codec takes") << 3 << -1 << false << false << 3;
        QTest::newRow("more than the codec takes") << 12 << -1 << false << false << 12;
        QTest::newRow("bytes for two") << 12 << 2 << false << false << 2;
        QTest::newRow("stopped") << 12 << -1 << true << false << 0;
        QTest::newRow("size change") << 12 << -1 << false << true << 12;
    }
    void memoryMadeReady()
    {
        QFETCH(int, count);
        QFETCH(int, maxPictures);
        QFETCH(bool, stopped);
        QFETCH(bool, sizeChange);
        QFETCH(int, made);
        // Large enough for large-page blocks.
        QList<zrtest::EncodedPacket> packets = zrtest::encodeClip("libx265", 1280, 720, 5, 3, -1, 128, 128, 0, true);
        if (sizeChange)
            packets += zrtest::encodeClip("libx265", 176, 144, 5, 3, -1, 128, 128, 0, true);
        QVERIFY(!packets.isEmpty());
        const std::vector<ff::FramePtr> theirs = decodeAll(packets, AV_CODEC_ID_HEVC, 1, false);

        auto buffers = std::make_shared<PictureBuffers>();
        // Before any picture the size is unknown: nothing is made, and the wait is bounded.
        QCOMPARE(buffers->make_ready(count, 0, -1, [] { return false; }), 0);
        const qint64 picture = qint64(1280) * 720 * 3 / 2;
        int made_ready = -1, ready_then = -1;
        // Once the codec has its first picture, another thread makes the memory ready.
        const std::vector<ff::FramePtr> ours = decodeAll(packets, AV_CODEC_ID_HEVC, 1, true, buffers, [&]() {
            std::thread helper([&]() {
                made_ready = buffers->make_ready(count, 20000,
                                                 maxPictures < 0 ? -1 : maxPictures * picture + picture / 2,
                                                 [&]() { return stopped; });
            });
            helper.join();
            ready_then = buffers->ready_count();
        });
        QCOMPARE(made_ready, made);
        QCOMPARE(ready_then, made);
        // Each later picture of the first size took one; none of another size did.
        const int taken_later = (sizeChange ? 5 : int(packets.size())) - 1;
        QCOMPARE(buffers->ready_count(), sizeChange ? 0 : std::max(made - taken_later, 0));
        buffers.reset();
        QCOMPARE(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            const QString diff = difference(theirs[i].get(), ours[i].get());
            QVERIFY2(diff.isEmpty(), qPrintable(QStringLiteral("picture %1: %2").arg(i).arg(diff)));
        }
    }

    // A single picture (the converters' destination) gets the line sizes FFmpeg's own would
    // have, and planes that fit their block without overlapping; what cannot be laid out is
    // refused.
    void singlePicture_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        for (const auto& [name, format] : {std::pair{"bgra", AV_PIX_FMT_BGRA}, std::pair{"yuv420p", AV_PIX_FMT_YUV420P},
                                            std::pair{"nv12", AV_PIX_FMT_NV12}}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 1x1").arg(name))) << int(format) << 1 << 1;
            QTest::newRow(qPrintable(QStringLiteral("%1 63x17").arg(name))) << int(format) << 63 << 17;
            QTest::newRow(qPrintable(QStringLiteral("%1 4K").arg(name))) << int(format) << 3840 << 2160;
        }
    }
    void singlePicture()
    {
        QFETCH(int, format);
        QFETCH(int, width);
        QFETCH(int, height);
        ff::FramePtr theirs = ff::make_frame();
        ff::FramePtr ours = ff::make_frame();
        for (AVFrame* f : {theirs.get(), ours.get()}) {
            f->format = format;
            f->width = width;
            f->height = height;
        }
        QCOMPARE(av_frame_get_buffer(theirs.get(), 32), 0);
        QVERIFY(PictureBuffers::allocate(ours.get(), 32));
        QVERIFY(ours->buf[0]);
        const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(format));
        const uint8_t* block = ours->buf[0]->data;
        const uint8_t* end = block + ours->buf[0]->size;
        const uint8_t* previous_end = block;
        for (int plane = 0; plane < av_pix_fmt_count_planes(AVPixelFormat(format)); ++plane) {
            QCOMPARE(ours->linesize[plane], theirs->linesize[plane]);
            QCOMPARE(reinterpret_cast<std::uintptr_t>(ours->data[plane]) % 64, std::uintptr_t(0));
            const int rows = plane ? AV_CEIL_RSHIFT(height, desc->log2_chroma_h) : height;
            QVERIFY(ours->data[plane] >= previous_end);
            previous_end = ours->data[plane] + size_t(ours->linesize[plane]) * rows;
            QVERIFY(previous_end <= end);
            memset(ours->data[plane], 0x5a, size_t(ours->linesize[plane]) * rows);
        }
        QCOMPARE(av_frame_is_writable(ours.get()), 1);

        ff::FramePtr refused = ff::make_frame();
        refused->format = format;
        refused->width = 0;
        refused->height = height;
        QVERIFY(!PictureBuffers::allocate(refused.get(), 32));
        refused->format = AV_PIX_FMT_NONE;
        refused->width = width;
        QVERIFY(!PictureBuffers::allocate(refused.get(), 32));
    }

    // Blocks come zeroed, writable to their last byte and aligned for the widest vector loads,
    // at every size on both sides of the large page.
    void largePageBlocks()
    {
        for (std::size_t size : {std::size_t(1), std::size_t(4095), std::size_t(2 << 20) - 1, std::size_t(2 << 20),
                                 std::size_t(12'441'600 + 79)}) {
            auto* block = static_cast<uint8_t*>(zrplatform::large_pages_allocate(size));
            QVERIFY(block);
            QCOMPARE(reinterpret_cast<std::uintptr_t>(block) % 64, std::uintptr_t(0));
            QCOMPARE(block[0], uint8_t(0));
            QCOMPARE(block[size / 2], uint8_t(0));
            QCOMPARE(block[size - 1], uint8_t(0));
            block[0] = block[size - 1] = 0xa5;
            zrplatform::large_pages_release(block, size);
        }
        QVERIFY(!zrplatform::large_pages_allocate(0));
        zrplatform::large_pages_release(nullptr, 10);
    }
};

ZR_TEST_MAIN_CORE(TestPictureBuffers)
#include "tst_picture_buffers.moc"
