#include "app/capture/input/XRFrameCursor.h"
#include "app/capture/session-driven/XRScreenFrameStreamAVF.h"
#include "app/pixels/XRColorSpaces.h"
#include "platform/Bundle.h"
#include "platform/X11Screens.h"
#include "tests/capture/RecordingStreamDelegate.h"
#include "tests/capture/X11TestScreen.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>

namespace {

struct IntervalCase {
    double frameRate;
    std::int64_t expectedNs;
};

class MinimumFrameDuration : public testing::TestWithParam<IntervalCase>
{
};

TEST_P(MinimumFrameDuration, RoundsToThreeThousandthsAndRefusesRatesBelowOne)
{
    EXPECT_EQ(XRMinimumFrameDurationNsForFrameRate(GetParam().frameRate), GetParam().expectedNs);
}

INSTANTIATE_TEST_SUITE_P(Rates, MinimumFrameDuration,
                         testing::Values(IntervalCase{60, 16'666'667}, IntervalCase{30, 33'333'333},
                                         IntervalCase{24, 41'666'667}, IntervalCase{7, 143'000'000},
                                         IntervalCase{1, 1'000'000'000}, IntervalCase{0.5, 0}, IntervalCase{0, 0},
                                         IntervalCase{-5, 0},
                                         IntervalCase{std::numeric_limits<double>::quiet_NaN(), 0}));

std::uint32_t primaryDisplayID()
{
    auto screens = platform::X11Screens::open(nullptr);
    return screens ? screens->monitors().front().displayID : 0;
}

TEST(ScreenFrameStreamAVF, SetUpFailuresReportTheirCodes)
{
    const QByteArray savedDisplay = qgetenv("DISPLAY");
    struct Case {
        const char* name;
        bool withDisplay;
        std::uint32_t displayID;
        double frameRate;
        qint64 code;
        const char* reason;
    };
    const Case cases[] = {
        {"no X server", false, 1, 30, -302, "Could not create input for capture session."},
        {"unknown display", true, 0xfffffff0u, 30, -302, "Could not create input for capture session."},
        {"rate below one", true, 1, 0.5, 0, "The frame rate is below one frame per second."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.withDisplay && savedDisplay.isEmpty())
            continue;
        if (!c.withDisplay)
            qunsetenv("DISPLAY");
        platform::Error error;
        auto stream = XRScreenFrameStreamAVF::create(std::make_shared<XRCaptureSession>(), c.displayID, c.frameRate,
                                                     &error);
        if (!savedDisplay.isEmpty())
            qputenv("DISPLAY", savedDisplay);
        EXPECT_FALSE(stream);
        EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
        EXPECT_EQ(error.code(), c.code);
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Tessaro failed to create a frame reader."));
        EXPECT_EQ(error.localizedFailureReason(), QString::fromUtf8(c.reason));
    }
}

class ScreenFrameStreamAVFCapture : public testing::Test
{
protected:
    void SetUp() override
    {
        SKIP_WITHOUT_DISPLAY();
        ASSERT_TRUE(m_screen.isOpen());
        m_displayID = primaryDisplayID();
        auto screens = platform::X11Screens::open(nullptr);
        m_primary = screens->primaryGeometry();
        m_session = std::make_shared<XRCaptureSession>();
        platform::Error error;
        m_stream = XRScreenFrameStreamAVF::create(m_session, m_displayID, 30, &error);
        ASSERT_TRUE(m_stream) << error.description().toStdString();
        m_stream->setDelegate(&m_delegate);
    }
    void TearDown() override
    {
        if (m_session)
            m_session->stopRunning();
        m_stream.reset();
    }
    // The screen-local (bottom-left) crop of an X11 rectangle on the primary monitor.
    QRectF cropOf(const QRect& x11Rect) const
    {
        return platform::X11Screens::globalRectFromX11(QRectF(x11Rect), m_primary);
    }

    X11TestScreen m_screen;
    std::uint32_t m_displayID = 0;
    QRect m_primary;
    std::shared_ptr<XRCaptureSession> m_session;
    std::unique_ptr<XRScreenFrameStreamAVF> m_stream;
    RecordingDelegate m_delegate;
};

TEST_F(ScreenFrameStreamAVFCapture, DeliversThePaintedPictureWithTheCursorProperties)
{
    const QRect x11Rect(40, 700, 90, 60);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < x11Rect.height(); ++y)
        for (int x = 0; x < x11Rect.width(); ++x)
            pixels.push_back(std::uint32_t(x * 2) << 16 | std::uint32_t(y * 3) << 8 | 0x40);
    m_screen.putImage(x11Rect, pixels);

    m_stream->setCaptureScaleFactor(1.0, cropOf(x11Rect));
    EXPECT_EQ(m_stream->expectedDimensions(), QSize(90, 60));
    EXPECT_EQ(m_stream->colorProfileData(), ICCProfileForRec709WithGamma1_96());
    bool prepared = false;
    m_stream->prepare([&](std::optional<platform::Error> error) { prepared = !error; });
    EXPECT_TRUE(prepared);
    m_stream->startIfNeeded();
    m_session->startRunning();
    ASSERT_TRUE(m_delegate.waitFor([&] { return m_delegate.started == 1 && m_delegate.frameMessages >= 2; }));

    const XRScreenFrameRef frame = m_stream->screenFrameQueue().frameForHostTimestamp(0);
    ASSERT_TRUE(frame);
    const platform::PixelBuffer& image = *frame->pixelBufferRGB();
    ASSERT_EQ(QSize(image.width(), image.height()), QSize(90, 60));
    for (int y = 0; y < 60; y += 7)
        for (int x = 0; x < 90; x += 5) {
            const std::uint8_t* p = image.baseAddress() + image.bytesPerRow() * y + 4 * x;
            ASSERT_EQ(p[0], 0x40);
            ASSERT_EQ(p[1], y * 3);
            ASSERT_EQ(p[2], x * 2);
        }
    EXPECT_GT(frame->hostTimestamp(), 0u);
    const QVariantMap& properties = frame->mouseAndKeyboardProperties();
    EXPECT_TRUE(properties.contains(MouseAndKeyboardPropertiesKeyCursorReference));
    EXPECT_TRUE(properties.contains(MouseAndKeyboardPropertiesKeyCursorVisible));
    EXPECT_TRUE(properties.contains(MouseAndKeyboardPropertiesKeyCursorPositionX));
    EXPECT_TRUE(m_delegate.errors.empty());
    EXPECT_GT(m_stream->numberOfFramesReceived(), 1u);

    // stop() alone ends nothing; the session's stop ends the stream, once.
    m_stream->stop();
    EXPECT_FALSE(m_delegate.waitFor([&] { return m_delegate.stopped > 0; }, 200));
    m_session->stopRunning();
    EXPECT_TRUE(m_delegate.waitFor([&] { return m_delegate.stopped == 1; }));
    m_session->stopRunning();
    m_stream->streamWorkQueue().sync([] {});
    EXPECT_EQ(m_delegate.stopped, 1);
}

TEST_F(ScreenFrameStreamAVFCapture, ScalesTheCropToTheExpectedSize)
{
    const QRect x11Rect(200, 700, 120, 80);
    m_screen.fill(x11Rect, 0x3366cc);
    m_stream->setCaptureScaleFactor(0.5, cropOf(x11Rect));
    EXPECT_EQ(m_stream->expectedDimensions(), QSize(60, 40));
    m_session->startRunning();
    ASSERT_TRUE(m_delegate.waitFor([&] { return m_delegate.frameMessages >= 1; }));
    const XRScreenFrameRef frame = m_stream->screenFrameQueue().frameForHostTimestamp(0);
    ASSERT_TRUE(frame);
    const platform::PixelBuffer& image = *frame->pixelBufferRGB();
    ASSERT_EQ(QSize(image.width(), image.height()), QSize(60, 40));
    const std::uint8_t* p = image.baseAddress() + image.bytesPerRow() * 20 + 4 * 30;
    EXPECT_NEAR(p[0], 0xcc, 2);
    EXPECT_NEAR(p[1], 0x66, 2);
    EXPECT_NEAR(p[2], 0x33, 2);
}

TEST_F(ScreenFrameStreamAVFCapture, ImagesOfAnotherSizeAreReportedAndNotQueued)
{
    struct Case {
        const char* name;
        bool setCrop;
        QRectF crop;
    };
    // Without a crop every image is the whole screen against an expected 0 × 0; a crop reaching past the
    // screen's right edge is clipped by the input, so its images are narrower than expected.
    const Case cases[] = {{"before the crop is set", false, {}},
                          {"crop past the edge", true, QRectF(m_primary.width() - 50, 100, 100, 40)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = std::make_shared<XRCaptureSession>();
        RecordingDelegate delegate;
        auto stream = XRScreenFrameStreamAVF::create(session, m_displayID, 30, nullptr);
        ASSERT_TRUE(stream);
        stream->setDelegate(&delegate);
        if (c.setCrop)
            stream->setCaptureScaleFactor(1.0, c.crop);
        session->startRunning();
        ASSERT_TRUE(delegate.waitFor([&] { return !delegate.errors.empty(); }));
        session->stopRunning();
        const platform::Error error = delegate.firstError();
        EXPECT_EQ(error.code(), -304);
        EXPECT_EQ(error.userInfo().value("expected").toString(),
                  c.setCrop ? QStringLiteral("100 x 40") : QStringLiteral("0 x 0"));
        EXPECT_EQ(stream->screenFrameQueue().count(), 0u);
        EXPECT_EQ(stream->numberOfFramesReceived(), 0u);
    }
}

TEST_F(ScreenFrameStreamAVFCapture, ASecondStreamCannotAddItsInputToTheSameSession)
{
    platform::Error error;
    EXPECT_FALSE(XRScreenFrameStreamAVF::create(m_session, m_displayID, 30, &error));
    EXPECT_EQ(error.code(), -302);
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("Could not add input to capture session."));
}

}  // namespace
