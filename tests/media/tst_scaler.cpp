//! labels: unit
#include "media/DecodingCores.h"
#include "media/ZRScaler.h"
#include "tests/media/RefusedStarts.h"
#include "tests/support/LogCatcher.h"
#include "tests/support/TestMain.h"

#include <QtTest>

#include <memory>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace {

// Owns one AVFrame, filled with a constant Y, U and V value. The chroma loops assume 4:2:0 planes
// of (w+1)/2 by (h+1)/2 bytes, so a 321x181 picture gets 161x91 chroma planes. The destructor
// frees the frame.
struct FrameHolder
{
    AVFrame* f = nullptr;
    // The defaults u = v = 128 give neutral chroma, so only y sets the brightness. The range is
    // stored on the frame for the scaler to read.
    FrameHolder(int w, int h, AVPixelFormat fmt, int y, int u = 128, int v = 128,
                AVColorRange range = AVCOL_RANGE_UNSPECIFIED)
    {
        f = av_frame_alloc();
        f->width = w;
        f->height = h;
        f->format = fmt;
        f->color_range = range;
        // The planes are allocated with 32-byte alignment, so linesize can exceed the width. That
        // is why each row is filled on its own at data + r * linesize, rather than with one memset
        // over the plane.
        av_frame_get_buffer(f, 32);
        for (int r = 0; r < h; ++r)
            memset(f->data[0] + r * f->linesize[0], y, w);
        // Rounding up gives odd sizes their last half-covered chroma row and column.
        for (int r = 0; r < (h + 1) / 2; ++r) {
            memset(f->data[1] + r * f->linesize[1], u, (w + 1) / 2);
            memset(f->data[2] + r * f->linesize[2], v, (w + 1) / 2);
        }
    }
    ~FrameHolder() { av_frame_free(&f); }
};

} // namespace

class TestScaler : public QObject
{
    Q_OBJECT

private slots:
    void outputSize_data()
    {
        QTest::addColumn<int>("sw");
        QTest::addColumn<int>("sh");
        QTest::addColumn<int>("rw");
        QTest::addColumn<int>("rh");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<int>("ow");
        QTest::addColumn<int>("oh");
        // Keeping the aspect, 1920x1080 into 960x960 is scaled by the smaller ratio, 960/1920 =
        // 0.5, which gives 960x540.
        QTest::newRow("fit wide into square") << 1920 << 1080 << 960 << 960 << true << 960 << 540;
        // With keep set, a 1920x1080 request for a 640x480 source gives the source size, not an
        // enlarged one.
        QTest::newRow("never enlarged") << 640 << 480 << 1920 << 1080 << true << 640 << 480;
        QTest::newRow("source size when 0x0") << 640 << 480 << 0 << 0 << false << 640 << 480;
        QTest::newRow("stretch without keep") << 640 << 480 << 320 << 100 << false << 320 << 100;
        // 480x640 into 300x300 is scaled by 300/640 = 0.46875, which gives 225x300.
        QTest::newRow("fit tall") << 480 << 640 << 300 << 300 << true << 225 << 300;
    }
    // Checks the size the scaler reports after setup and the size of the frame that scale()
    // returns. Both must match, and the output must be BGRA.
    void outputSize()
    {
        QFETCH(int, sw);
        QFETCH(int, sh);
        QFETCH(int, rw);
        QFETCH(int, rh);
        QFETCH(bool, keep);
        QFETCH(int, ow);
        QFETCH(int, oh);
        ZRScaler s;
        s.setup_scaler(sw, sh, rw, rh, keep, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
        QVERIFY(s.is_ready());
        QCOMPARE(s.get_output_width(), ow);
        QCOMPARE(s.get_output_height(), oh);
        FrameHolder src(sw, sh, AV_PIX_FMT_YUV420P, 100);
        AVFrame* out = s.scale(src.f);
        QVERIFY(out);
        QCOMPARE(out->width, ow);
        QCOMPARE(out->height, oh);
        QCOMPARE(out->format, int(AV_PIX_FMT_BGRA));
    }

    // A zero source width leaves the scaler not ready and logs a warning tagged with its name.
    // After that, scale() returns null for a real frame and for null alike.
    void invalidSourceSize()
    {
        zrtest::LogCatcher log;
        ZRScaler s;
        s.set_name("cam");
        s.setup_scaler(0, 480, 0, 0, false, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
        QVERIFY(!s.is_ready());
        QVERIFY(log.texts().contains("[WARN] ZRScaler [cam] :: setup_scaler invalid src size"));
        FrameHolder src(64, 48, AV_PIX_FMT_YUV420P, 100);
        QVERIFY(!s.scale(src.f));
        QVERIFY(!s.scale(nullptr));
    }

    // A second setup_scaler with the same arguments keeps the existing context: "setup OK" is
    // logged once, not twice.
    void sameSetupKeepsContext()
    {
        zrtest::LogCatcher log;
        ZRScaler s;
        s.setup_scaler(64, 48, 0, 0, false, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
        s.setup_scaler(64, 48, 0, 0, false, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
        QCOMPARE(log.count("setup OK"), 1);
    }

    // A picture of another size rebuilds the context; the output keeps the requested size,
    // or follows the source when none was requested.
    void sourceSizeChange()
    {
        // An explicit 640x480 request with keep off: the 1280x720 picture is stretched to exactly
        // the requested size.
        ZRScaler fixed;
        fixed.setup_scaler(640, 480, 640, 480, false, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
        FrameHolder big(1280, 720, AV_PIX_FMT_YUV420P, 100);
        AVFrame* out = fixed.scale(big.f);
        QVERIFY(out);
        QCOMPARE(out->width, 640);
        QCOMPARE(out->height, 480);

        // With 0x0 requested, the output takes the new source size, 1280x720, not the 640x480
        // given at setup.
        ZRScaler follow;
        follow.setup_scaler(640, 480, 0, 0, false, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
        out = follow.scale(big.f);
        QVERIFY(out);
        QCOMPARE(out->width, 1280);
        QCOMPARE(out->height, 720);
    }

    // Full-range formats (and pictures marked full range) convert Y=16 to a grey well above
    // black; limited range maps Y=16 to black. Details are sent once per change.
    void colourRange_data()
    {
        QTest::addColumn<int>("fmt");
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("full");
        QTest::newRow("yuvj420p unspecified is full") << int(AV_PIX_FMT_YUVJ420P) << int(AVCOL_RANGE_UNSPECIFIED) << true;
        QTest::newRow("yuvj420p marked mpeg is limited") << int(AV_PIX_FMT_YUVJ420P) << int(AVCOL_RANGE_MPEG) << false;
        QTest::newRow("yuv420p unspecified is limited") << int(AV_PIX_FMT_YUV420P) << int(AVCOL_RANGE_UNSPECIFIED) << false;
        QTest::newRow("yuv420p marked jpeg is full") << int(AV_PIX_FMT_YUV420P) << int(AVCOL_RANGE_JPEG) << true;
    }
    void colourRange()
    {
        QFETCH(int, fmt);
        QFETCH(int, range);
        QFETCH(bool, full);
        zrtest::LogCatcher log;
        ZRScaler s;
        // The pixel format comes from the row, so the YUVJ rows set up a full-range source at
        // setup time, not only through the frame's range.
        s.setup_scaler(32, 32, 0, 0, false, fmt, AV_PIX_FMT_BGRA);
        FrameHolder src(32, 32, AVPixelFormat(fmt), 16, 128, 128, AVColorRange(range));
        AVFrame* out = s.scale(src.f);
        QVERIFY(out);
        // Byte 1 of pixel (16,16) in the BGRA row at row 16 is its green channel. For a grey
        // picture it stands for the converted brightness of Y = 16.
        const int grey = out->data[0][16 * out->linesize[0] + 16 * 4 + 1];
        if (full)
            QVERIFY2(grey >= 12 && grey <= 22, qPrintable(QString::number(grey)));
        else
            QVERIFY2(grey <= 3, qPrintable(QString::number(grey)));
        QVERIFY(log.contains(full ? "colorspace range set: src=full dst=limited"
                                  : "colorspace range set: src=limited dst=limited"));
        // Scaling the same frame again, with the same format and range, must not log the range a
        // second time.
        const int before = log.count("colorspace range set");
        QVERIFY(s.scale(src.f));
        QCOMPARE(log.count("colorspace range set"), before);
    }

    // The conversion in slices on several threads gives the pixels of one thread, at sizes the
    // slices do not divide evenly and in both ranges; a picture of another size changes it. Where
    // the threads cannot be made, it converts in one thread.
    void threadsGiveOneThreadsPixels_data()
    {
        QTest::addColumn<int>("fmt");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("refused");
        const int none = AVCOL_RANGE_UNSPECIFIED;
        QTest::newRow("yuv420p 320x180") << int(AV_PIX_FMT_YUV420P) << 320 << 180 << none << false;
        QTest::newRow("yuv420p 330x182") << int(AV_PIX_FMT_YUV420P) << 330 << 182 << none << false;
        QTest::newRow("yuv420p odd 321x181") << int(AV_PIX_FMT_YUV420P) << 321 << 181 << none << false;
        QTest::newRow("yuvj420p full range 322x186") << int(AV_PIX_FMT_YUVJ420P) << 322 << 186 << none << false;
        QTest::newRow("yuv420p marked full 322x186") << int(AV_PIX_FMT_YUV420P) << 322 << 186 << int(AVCOL_RANGE_JPEG)
                                                     << false;
        QTest::newRow("yuv420p 1920x1080") << int(AV_PIX_FMT_YUV420P) << 1920 << 1080 << none << false;
        QTest::newRow("yuv420p 330x182, threads refused") << int(AV_PIX_FMT_YUV420P) << 330 << 182 << none << true;
    }
    void threadsGiveOneThreadsPixels()
    {
        QFETCH(int, fmt);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, range);
        QFETCH(bool, refused);
        // Held for the whole test. Rows marked refused set it up so thread starts are refused, and
        // the final get_threads check then expects 1.
        const zrtest::RefusedStarts refusals(refused ? 1000 : 0);
        // Every pixel different from its neighbours, in every plane.
        const auto pattern = [range](int w, int h, int f) {
            auto p = std::make_unique<FrameHolder>(w, h, AVPixelFormat(f), 0, 128, 128, AVColorRange(range));
            for (int plane = 0; plane < 3; ++plane) {
                const int pw = plane ? (w + 1) / 2 : w, ph = plane ? (h + 1) / 2 : h;
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x)
                        p->f->data[plane][y * p->f->linesize[plane] + x] = uint8_t((x * 7 + y * 13 + plane * 61) ^ (x * y));
            }
            return p;
        };
        // Compares only the BGRA bytes of plane 0, width*4 per row, which ignores row padding. On
        // the first differing row it logs that row's first differing byte, then fails.
        const auto same = [](const AVFrame* a, const AVFrame* b) {
            if (!a || !b || a->width != b->width || a->height != b->height)
                return false;
            for (int y = 0; y < a->height; ++y)
                if (memcmp(a->data[0] + y * a->linesize[0], b->data[0] + y * b->linesize[0], size_t(a->width) * 4) != 0) {
                    for (int x = 0; x < a->width * 4; ++x)
                        if (a->data[0][y * a->linesize[0] + x] != b->data[0][y * b->linesize[0] + x]) {
                            qWarning("row %d byte %d: %d vs %d", y, x, a->data[0][y * a->linesize[0] + x], b->data[0][y * b->linesize[0] + x]);
                            break;
                        }
                    return false;
                }
            return true;
        };
        // "one" keeps its default thread count and "four" asks for 4. Both are set up at the row's
        // first size, so the second size in the loop forces each to rebuild its context.
        ZRScaler one, four;
        four.set_threads(4);
        for (ZRScaler* s : {&one, &four})
            s->setup_scaler(width, height, 0, 0, false, fmt, AV_PIX_FMT_BGRA);
        // The second size rounds down to even and then grows: 321x181 becomes 384x216. With 0x0
        // requested, the output follows it, so the context is rebuilt at a size different from
        // setup.
        for (const auto& [w, h] : {std::pair{width, height}, std::pair{width / 2 * 2 + 64, height / 2 * 2 + 36}}) {
            const auto src = pattern(w, h, fmt);
            AVFrame* a = one.scale(src->f);
            AVFrame* b = four.scale(src->f);
            QVERIFY(a && b);
            QCOMPARE(b->width, w);
            QVERIFY2(same(a, b), qPrintable(QString("%1x%2").arg(w).arg(h)));
        }
        // Full-range pictures are converted in one thread (libswscale 6's slices do not all
        // take the range).
        const bool full = fmt == AV_PIX_FMT_YUVJ420P || range == AVCOL_RANGE_JPEG;
        // Checked after both scales, so the count shows what the scaler settled on: 1 for
        // full-range or refused rows, 4 otherwise.
        QCOMPARE(four.get_threads(), full || refused ? 1 : 4);
        // However many are asked for, no more than the decoding's cores.
        ZRScaler many;
        many.set_threads(32);
        // Checked without any setup: the cap applies as soon as set_threads is called.
        QCOMPARE(many.get_threads(), DecodingCores::kMost);
    }

    // A holder of a reference to the last picture keeps its pixels: the next conversion
    // writes into other buffers, whole, whatever they held before; after a holder lets go, the
    // pictures that follow are whole too.
    void referencedPictureSurvives()
    {
        ZRScaler s;
        s.setup_scaler(64, 48, 0, 0, false, AV_PIX_FMT_YUV420P, AV_PIX_FMT_BGRA);
        FrameHolder a(64, 48, AV_PIX_FMT_YUV420P, 200);
        FrameHolder b(64, 48, AV_PIX_FMT_YUV420P, 30);
        FrameHolder c(64, 48, AV_PIX_FMT_YUV420P, 120);
        // A picture counts as uniform when every row's bytes match, channel by channel, those of
        // its first pixel (x % 4 picks B, G, R or A). Any write left half done breaks that.
        const auto uniform = [](const AVFrame* f) {
            for (int y = 0; y < f->height; ++y)
                for (int x = 0; x < f->width * 4; ++x)
                    if (f->data[0][y * f->linesize[0] + x] != f->data[0][x % 4])
                        return false;
            return true;
        };
        AVFrame* out = s.scale(a.f);
        QVERIFY(out);
        AVFrame* kept = av_frame_alloc();
        // kept takes its own reference to the output's buffers. A return of 0 means the reference
        // was made, so the next scale must not write into them.
        QCOMPARE(av_frame_ref(kept, out), 0);
        const uint8_t before = kept->data[0][0];
        out = s.scale(b.f);
        QVERIFY(out);
        QVERIFY(out->data[0] != kept->data[0]);
        QCOMPARE(kept->data[0][0], before);
        QVERIFY(uniform(kept));
        // b's Y = 30 is darker than a's Y = 200, so the blue byte of the new output is smaller
        // than the kept one.
        QVERIFY(uniform(out) && out->data[0][0] < before);
        const uint8_t dark = out->data[0][0];
        // Both holders at once, then the first lets go: the pictures after it are whole too.
        AVFrame* second = av_frame_alloc();
        // The second holder now references b's output. Dropping kept next frees a's buffers while
        // b's stay held.
        QCOMPARE(av_frame_ref(second, out), 0);
        av_frame_unref(kept);
        // The order c, a, c (Y = 120, 200, 120) makes each output differ from the one before it.
        // Each must avoid second's buffer and come out whole, while second keeps its dark pixels.
        for (FrameHolder* f : {&c, &a, &c}) {
            out = s.scale(f->f);
            QVERIFY(out && out->data[0] != second->data[0]);
            QVERIFY(uniform(out));
            QCOMPARE(second->data[0][0], dark);
            QVERIFY(uniform(second));
        }
        // The last output is c's (Y = 120), so it lies between b's dark value (Y = 30) and a's
        // value (Y = 200).
        QVERIFY(out->data[0][0] > dark && out->data[0][0] < before);
        av_frame_free(&kept);
        av_frame_free(&second);
    }
};

ZR_TEST_MAIN_CORE(TestScaler)
#include "tst_scaler.moc"
