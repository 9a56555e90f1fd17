#include "app/capture/core/XRScreenRecordingOptions.h"
#include "app/store/options/XRExportDataRates.h"
#include "app/store/codec/XRVTFormatDescription.h"
#include "platform/Bundle.h"
#include "platform/Exception.h"
#include "platform/UserDefaultsStore.h"
#include "tests/store/TestCaseNames.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace {

const XRScreen kScreen1x{1, QRectF(0, 0, 2560, 1600), 1.0};
const XRScreen kScreen2x{2, QRectF(0, 0, 1440, 900), 2.0};
// A second monitor to the right of the primary one, its own origin away from the global origin.
const XRScreen kScreenRight{3, QRectF(1920, -200, 1920, 1080), 1.0};

struct GeometryCase {
    const char* name;
    XRScreen screen;
    QRectF area;
    bool recordFullRetina;
    double captureScalePref;
    std::int32_t initialCameraMode;
    double expectedScale;
    QRectF expectedGlobal;
    QRectF expectedBacking;
    QSize expectedDimensions;
};

const GeometryCase kGeometryCases[] = {
    {"retina area at full resolution", kScreen2x, QRectF(100, 50, 1000, 600), true, 1.0, 0, 1.0,
     QRectF(100, 50, 1000, 600), QRectF(200, 100, 2000, 1200), QSize(2000, 1200)},
    {"retina area in points", kScreen2x, QRectF(100, 50, 1000, 600), false, 1.0, 0, 1.0, QRectF(100, 50, 1000, 600),
     QRectF(100, 50, 1000, 600), QSize(1000, 600)},
    {"720p preset halves a 1440p area", kScreen1x, QRectF(0, 0, 2560, 1440), false, 720.0, 0, 0.5,
     QRectF(0, 0, 2560, 1440), QRectF(0, 0, 1280, 720), QSize(1280, 720)},
    {"720p preset keeps an area that fits", kScreen1x, QRectF(0, 0, 1200, 700), false, 720.0, 0, 1.0,
     QRectF(0, 0, 1200, 700), QRectF(0, 0, 1200, 700), QSize(1200, 700)},
    // The ratio of the heights gives 568 columns, whose rows round up to 721: seven steps down reach 567 × 719.
    {"720p preset steps down until the rounded size fits", kScreen1x, QRectF(0, 0, 1281, 1625), false, 720.0, 0,
     720.0 / 1625 - 7 * 0.00001, QRectF(0, 0, 1281, 1625), QRectF(0, 0, 567, 719), QSize(567, 719)},
    {"1080p preset on a retina area at full resolution", kScreen2x, QRectF(0, 0, 1280, 720), true, 1080.0, 0, 0.75,
     QRectF(0, 0, 1280, 720), QRectF(0, 0, 1920, 1080), QSize(1920, 1080)},
    {"1080p preset measures a retina area in points", kScreen2x, QRectF(0, 0, 1280, 720), false, 1080.0, 0, 1.0,
     QRectF(0, 0, 1280, 720), QRectF(0, 0, 1280, 720), QSize(1280, 720)},
    {"half scale preference", kScreen1x, QRectF(10, 20, 1000, 600), false, 0.5, 0, 0.5, QRectF(10, 20, 1000, 600),
     QRectF(5, 10, 500, 300), QSize(500, 300)},
    {"fractional area is made whole", kScreen1x, QRectF(10.7, 20.2, 333.4, 200.5), false, 1.0, 0, 1.0,
     QRectF(10, 20, 333, 201), QRectF(10, 20, 333, 201), QSize(333, 201)},
    {"area on a second screen is relative to it", kScreenRight, QRectF(2000, -100, 400, 300), false, 1.0, 0, 1.0,
     QRectF(2000, -100, 400, 300), QRectF(80, 100, 400, 300), QSize(400, 300)},
    {"moving camera captures the whole screen", kScreen1x, QRectF(0, 0, 640, 480), false, 0.5, 2, 0.5,
     QRectF(0, 0, 640, 480), QRectF(0, 0, 320, 240), QSize(1280, 800)},
    // Stored preferences the area selection never writes are user data: recorded at 1.0.
    {"preference above one", kScreen1x, QRectF(0, 0, 800, 600), false, 1.5, 0, 1.0, QRectF(0, 0, 800, 600),
     QRectF(0, 0, 800, 600), QSize(800, 600)},
    {"preference of zero", kScreen1x, QRectF(0, 0, 800, 600), false, 0.0, 0, 1.0, QRectF(0, 0, 800, 600),
     QRectF(0, 0, 800, 600), QSize(800, 600)},
    {"negative preference", kScreen1x, QRectF(0, 0, 800, 600), false, -0.5, 0, 1.0, QRectF(0, 0, 800, 600),
     QRectF(0, 0, 800, 600), QSize(800, 600)},
    {"unknown preset number", kScreen1x, QRectF(0, 0, 800, 600), false, 480.0, 0, 1.0, QRectF(0, 0, 800, 600),
     QRectF(0, 0, 800, 600), QSize(800, 600)},
    {"not a number", kScreen1x, QRectF(0, 0, 800, 600), false, std::numeric_limits<double>::quiet_NaN(), 0, 1.0,
     QRectF(0, 0, 800, 600), QRectF(0, 0, 800, 600), QSize(800, 600)},
    {"empty area", kScreen1x, QRectF(0, 0, 0, 0), false, 1080.0, 0, 1.0, QRectF(0, 0, 0, 0), QRectF(0, 0, 0, 0),
     QSize(0, 0)},
};

class ScreenRecordingGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(ScreenRecordingGeometry, ScaleRectanglesAndFrameSizeFollowTheScreenAndPreference)
{
    const GeometryCase& c = GetParam();
    XRScreenRecordingOptions options;
    options.setInitialCameraMode(c.initialCameraMode);
    options.setScreen(c.screen, c.area, c.recordFullRetina, c.captureScalePref);

    EXPECT_NEAR(options.captureScale(), c.expectedScale, 1e-12);
    EXPECT_EQ(options.initialScreenFrame(), c.screen.frame);
    EXPECT_EQ(options.captureRect().globalCaptureRect, c.expectedGlobal);
    EXPECT_EQ(options.captureRect().captureRectInScreenBacking, c.expectedBacking);
    EXPECT_EQ(options.expectedPixelDimensions(), c.expectedDimensions);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenRecordingGeometry, testing::ValuesIn(kGeometryCases),
                         storetest::caseName<GeometryCase>);

TEST(ScreenRecordingOptions, AMissingScreenIsAProgrammingError)
{
    XRScreenRecordingOptions options;
    for (const auto& call : {std::function<void()>([&] { options.setScreen(std::nullopt, QRectF(), false, 1.0); }),
                             std::function<void()>([&] { options.updateGlobalCaptureRectTo(QRectF(0, 0, 10, 10)); })}) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const platform::Exception& exception) {
            EXPECT_EQ(exception.name(), platform::NSInternalInconsistencyException);
            EXPECT_EQ(exception.reason(), QStringLiteral("Screen cannot be nil."));
        }
    }
}

TEST(ScreenRecordingOptions, MovingTheAreaKeepsTheScaleAndTellsObservers)
{
    XRScreenRecordingOptions options;
    options.setScreen(kScreen2x, QRectF(0, 0, 400, 300), true, 0.5);
    int changes = 0;
    QVariant newValue;
    const MVObservation observation = options.addObserver(
        XRScreenRecordingOptions::kCaptureRectKey, foundation::NSKeyValueObservingOptionNew,
        [&](const QString&, MVObservable*, const QVariantMap& change) {
            ++changes;
            newValue = change.value(foundation::NSKeyValueChangeNewKey);
        });

    options.updateGlobalCaptureRectTo(QRectF(100.6, 200, 400, 300));

    EXPECT_EQ(changes, 1);
    EXPECT_EQ(newValue.toMap().value(QStringLiteral("globalCaptureRect")).toRectF(), QRectF(100, 200, 400, 300));
    EXPECT_EQ(options.captureRect().captureRectInScreenBacking, QRectF(100, 200, 400, 300));
    EXPECT_EQ(options.captureScale(), 0.5);
    options.removeObserver(observation);
}

TEST(ScreenRecordingOptions, ReadersOnOtherThreadsAlwaysSeeAMatchingPairOfRectangles)
{
    XRScreenRecordingOptions options;
    options.setScreen(kScreen2x, QRectF(0, 0, 100, 100), true, 1.0);
    std::atomic<bool> done{false};
    std::atomic<int> mismatches{0};
    std::thread reader([&] {
        while (!done.load()) {
            const XRCaptureRect rect = options.captureRect();
            if (rect.captureRectInScreenBacking != options.screen()->convertRectToBacking(rect.globalCaptureRect))
                ++mismatches;
        }
    });
    for (int i = 0; i < 20000; ++i)
        options.updateGlobalCaptureRectTo(QRectF(i % 500, i % 300, 100 + i % 200, 100 + i % 150));
    done = true;
    reader.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// The codec choice reads the standard user defaults and the processor family; each case sets both and puts
// them back. The defaults are a store of this process's own, so tests running beside it cannot change the value
// between its write and its read.
struct CodecCase {
    const char* name;
    const char* processorFamily;
    const char* compressionArgument;  // null: no launch argument
    QSize area;
    std::uint32_t expectedCodec;
};

const CodecCase kCodecCases[] = {
    {"stored ProRes choice is reset to dirty rectangles", "i7", nullptr, QSize(1920, 1080),
     XRVTFormatDescription::kCodecTypePLJ1},
    {"argument zero with hardware up to 4K records H.264", "i9", "0", QSize(3840, 2160),
     XRVTFormatDescription::kCodecTypeH264},
    {"argument zero above 4K without HEVC hardware falls back", "i7", "0", QSize(5120, 2880),
     XRVTFormatDescription::kCodecTypePLJ1},
    {"argument zero without hardware falls back", "i5", "0", QSize(1920, 1080), XRVTFormatDescription::kCodecTypePLJ1},
    {"argument three with hardware records ProRes", "Xeon", "3", QSize(1920, 1080),
     XRVTFormatDescription::kCodecTypeProRes4444},
    {"argument three without hardware falls back", "i3", "3", QSize(1920, 1080),
     XRVTFormatDescription::kCodecTypePLJ1},
};

class ScreenRecordingCodec : public testing::TestWithParam<CodecCase>
{
protected:
    void SetUp() override
    {
        static QTemporaryDir directory;
        // Never destroyed, as a standard store must not be.
        static auto* store = new platform::UserDefaultsStore(platform::mainBundleIdentifier(), directory.path());
        ASSERT_TRUE(directory.isValid());
        m_previous = &platform::UserDefaultsStore::standard();
        platform::UserDefaultsStore::setStandard(*store);
    }
    void TearDown() override
    {
        platform::UserDefaultsStore::standard().setArguments({});
        platform::UserDefaultsStore::setStandard(*m_previous);
        XRSetProcessorFamilyProvider(nullptr);
    }

    platform::UserDefaultsStore* m_previous = nullptr;
};

TEST_P(ScreenRecordingCodec, ChoiceFollowsLaunchArgumentsHardwareAndFrameSize)
{
    const CodecCase& c = GetParam();
    auto& defaults = platform::UserDefaultsStore::standard();
    const QString family = QString::fromLatin1(c.processorFamily);
    XRSetProcessorFamilyProvider([family] { return family; });
    ASSERT_TRUE(defaults.setValue(XRScreenRecordingOptions::kVideoRecordingCompressionKey, 3));
    ASSERT_TRUE(defaults.setValue(XRScreenRecordingOptions::kRecordingQualityLevelKey, 4));
    if (c.compressionArgument)
        defaults.setArguments(
            {QStringLiteral("-videoRecordingCompression"), QString::fromLatin1(c.compressionArgument)});

    XRScreenRecordingOptions options;
    options.setScreen(XRScreen{1, QRectF(0, 0, 6000, 4000), 1.0}, QRectF(QPointF(0, 0), c.area), false, 1.0);

    EXPECT_EQ(options.videoCodec(), c.expectedCodec);
    const QVariantMap codecOptions = options.videoCodecOptions();
    if (c.expectedCodec == XRVTFormatDescription::kCodecTypePLJ1)
        EXPECT_EQ(codecOptions, (QVariantMap{{QStringLiteral("recordingQualityLevel"), 4}}));
    else
        EXPECT_TRUE(codecOptions.isEmpty());
    const QString& domain = defaults.applicationDomain();
    EXPECT_EQ(defaults.valueInDomain(XRScreenRecordingOptions::kVideoRecordingCompressionKey, domain).toLongLong(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScreenRecordingCodec, testing::ValuesIn(kCodecCases), storetest::caseName<CodecCase>);

TEST(ScreenRecordingOptions, ACodecSetByHandIsKept)
{
    XRScreenRecordingOptions options;
    options.setVideoCodec(XRVTFormatDescription::kCodecTypeH264, {{QStringLiteral("bitrate"), 5}});
    // No screen is needed: the preferences are not consulted.
    EXPECT_EQ(options.videoCodec(), XRVTFormatDescription::kCodecTypeH264);
    EXPECT_EQ(options.videoCodecOptions().value(QStringLiteral("bitrate")).toInt(), 5);
}

TEST(ScreenContentFilterOptions, InterfaceServicesGroupAndCaseInsensitiveLookup)
{
    EXPECT_EQ(XRRecordApplicationsMacOSUIServicesIdentifier, QStringLiteral("TESSARO.MacOSUIServicesIdentifier"));
    const QStringList& group = XRRecordApplicationsMacOSUIServicesBundleIdentifiers();
    ASSERT_EQ(group.size(), 11);
    EXPECT_TRUE(group.front().isEmpty());
    EXPECT_EQ(group.at(4), QStringLiteral("com.apple.Spotlight"));
    EXPECT_EQ(group.back(), QStringLiteral("com.apple.notificationcenterui"));

    EXPECT_TRUE(XRRecordApplicationsListContainsIdentifier(group, QStringLiteral("COM.APPLE.spotlight")));
    EXPECT_TRUE(XRRecordApplicationsListContainsIdentifier(group, QString()));
    EXPECT_FALSE(XRRecordApplicationsListContainsIdentifier(group, QStringLiteral("com.apple.Spotlight2")));
    EXPECT_FALSE(XRRecordApplicationsListContainsIdentifier({}, QStringLiteral("x")));

    XRScreenContentFilterOptions filter;
    filter.setRecordApplicationsMode(XRScreenContentFilterOptions::RecordListedApplications);
    filter.setRecordApplicationsList({QStringLiteral("org.example.Editor")});
    XRScreenContentFilterOptions copy = filter;
    EXPECT_EQ(copy, filter);
    XRScreenRecordingOptions options;
    options.setScreenContentFilterOptions(filter);
    filter.setRecordApplicationsList({});
    EXPECT_EQ(options.screenContentFilterOptions(), copy);
}

}  // namespace
