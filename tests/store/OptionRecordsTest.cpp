#include "app/store/options/XRCameraOptions.h"
#include "app/store/model/XRCapturedMovieCrop.h"
#include "app/store/options/XREmblemOptions.h"
#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XRMouseOptions.h"
#include "app/store/options/XRMovieAudioOptions.h"
#include "app/store/options/XRMovieTimeOptions.h"
#include "app/store/options/XRMovieVideoOptions.h"
#include "app/store/options/XROptionRecords.h"

#include "tests/store/TestCaseNames.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaultsStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

// Writes whatever keys a test wants under a record's class name: an older or damaged archive.
class RawRecord : public platform::Coding
{
public:
    RawRecord(QString className, std::function<void(platform::KeyedArchiver&)> encode)
        : m_className(std::move(className)), m_encode(std::move(encode))
    {
    }
    QStringList classHierarchy() const override { return {m_className, platform::kNSObjectClass}; }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override { m_encode(coder); }

private:
    QString m_className;
    std::function<void(platform::KeyedArchiver&)> m_encode;
};

QByteArray rawArchive(const QString& className, std::function<void(platform::KeyedArchiver&)> encode)
{
    platform::Error error;
    const QByteArray data =
        platform::KeyedArchiver::archivedData(std::make_shared<RawRecord>(className, std::move(encode)), &error);
    EXPECT_FALSE(data.isEmpty()) << qPrintable(error.description());
    return data;
}

template <class T>
std::shared_ptr<T> decoded(const QByteArray& data)
{
    platform::Error error;
    auto record = platform::KeyedUnarchiver::unarchivedObjectOfClass<T>(data, &error);
    EXPECT_TRUE(record) << qPrintable(error.description());
    return record;
}

template <class T>
std::shared_ptr<T> roundTrip(const T& record)
{
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(std::make_shared<T>(record), &error);
    EXPECT_FALSE(data.isEmpty()) << qPrintable(error.description());
    return decoded<T>(data);
}

// The "$classname" of the archive's root object and the keys it holds.
struct ArchivedRoot
{
    QString className;
    QStringList keys;
};

ArchivedRoot archivedRoot(const std::shared_ptr<platform::Coding>& record)
{
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(record, &error);
    const QVariantMap tree = platform::readPropertyList(data, nullptr, &error).toMap();
    const QVariantList objects = tree.value(QStringLiteral("$objects")).toList();
    const auto deref = [&](const QVariant& uid) { return objects.value(int(uid.value<platform::PlistUid>().value)); };
    QVariantMap root = deref(tree.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root"))).toMap();
    const QVariantMap cls = deref(root.take(QStringLiteral("$class"))).toMap();
    QStringList keys = root.keys();
    keys.sort();
    return {cls.value(QStringLiteral("$classname")).toString(), keys};
}

class NotificationCounter
{
public:
    explicit NotificationCounter(const QString& name)
        : m_token(platform::NotificationCenter::defaultCenter().addObserver(
              name, nullptr, [this](const platform::Notification& notification) {
                  ++count;
                  lastObject = notification.object();
                  lastUserInfo = notification.userInfo();
              }))
    {
    }
    ~NotificationCounter() { platform::NotificationCenter::defaultCenter().removeObserver(m_token); }

    int count = 0;
    const void* lastObject = nullptr;
    QVariantMap lastUserInfo;

private:
    platform::ObserverToken m_token;
};

}  // namespace

// MARK: - Limits and derived values

struct ClampCase
{
    const char* name;
    std::function<double(double)> setAndGet;
    double input;
    double expected;
};

class OptionLimits : public testing::TestWithParam<ClampCase> {};

TEST_P(OptionLimits, ClampsInsteadOfRefusing)
{
    EXPECT_EQ(GetParam().setAndGet(GetParam().input), GetParam().expected);
}

double systemVolume(double value)
{
    XRMovieAudioOptions options;
    options.setSystemAudioVolume(value);
    return options.systemAudioVolume();
}

double microphoneDelay(double value)
{
    XRMovieAudioOptions options;
    options.setMicrophoneAudioDelay(value);
    return options.microphoneAudioDelay();
}

double gamma(double value)
{
    XRMovieVideoOptions options;
    options.setUserGammaValue(value);
    return options.userGammaValue();
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionLimits,
                         testing::Values(ClampCase{"volume above two", systemVolume, 3.5, 2.0},
                                         ClampCase{"volume below zero", systemVolume, -1.0, 0.0},
                                         ClampCase{"volume inside", systemVolume, 1.25, 1.25},
                                         ClampCase{"volume NaN", systemVolume, std::nan(""), 0.0},
                                         ClampCase{"delay below minus four", microphoneDelay, -10.0, -4.0},
                                         ClampCase{"delay above four", microphoneDelay, 4.5, 4.0},
                                         ClampCase{"gamma below half", gamma, 0.1, 0.5},
                                         ClampCase{"gamma above two", gamma, 7.0, 2.0},
                                         ClampCase{"gamma NaN", gamma, std::nan(""), 0.5}),
                         storetest::caseName<ClampCase>);

struct TimeScalarCase
{
    const char* name;
    qint64 option;
    double value;
    double expected;
};

class TimeScalar : public testing::TestWithParam<TimeScalarCase> {};

TEST_P(TimeScalar, FollowsTheOption)
{
    XRMovieTimeOptions options;
    options.setTimeScaleOption(GetParam().option);
    options.setTimeScaleValue(GetParam().value);
    EXPECT_DOUBLE_EQ(options.timeScalar(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TimeScalar,
                         testing::Values(TimeScalarCase{"percent speed", 1, 200.0, 0.5},
                                         TimeScalarCase{"speed factor", 3, 4.0, 0.25},
                                         TimeScalarCase{"duration factor", 2, 3.0, 3.0},
                                         TimeScalarCase{"normal whatever the value", 0, 7.0, 1.0},
                                         TimeScalarCase{"unknown option is a duration factor", 9, 1.5, 1.5}),
                         storetest::caseName<TimeScalarCase>);

TEST(TimeOptions, ValidationReplacesAnEmptyValueWithOne)
{
    XRMovieTimeOptions options;
    QVariant value;
    EXPECT_TRUE(options.validateValue(&value, QStringLiteral("timeScaleValue"), nullptr));
    EXPECT_EQ(value.toInt(), 1);
}

// MARK: - Archives

TEST(OptionArchives, EveryRecordRoundTripsWithItsClassNameAndKeys)
{
    XRMovieAudioOptions audio;
    audio.setSystemAudioVolume(0.25);
    audio.setMicrophoneAudioVolume(1.75);
    audio.setSystemAudioDelay(-1.5);
    audio.setMicrophoneAudioDelay(2.0);
    EXPECT_EQ(*roundTrip(audio), audio);

    XRMovieVideoOptions video;
    video.setUserGammaValue(1.8);
    EXPECT_EQ(*roundTrip(video), video);

    XRMovieTimeOptions time;
    time.setTimeScaleOption(3);
    time.setTimeScaleValue(2.5);
    EXPECT_EQ(*roundTrip(time), time);

    XRCameraOptions camera;
    camera.setShowsCamera(false);
    camera.setPosition(5);
    camera.setEdgePadding(0.3);
    camera.setSize(0.9);
    camera.setCropShape(2);
    camera.setPersonSegmentationOption(3);
    EXPECT_EQ(*roundTrip(camera), camera);

    XRMouseOptions mouse;
    mouse.setShowMouseCursor(false);
    mouse.setShowMouseClicks(true);
    mouse.setShowModifiersHeldDuringClick(true);
    mouse.setOverrideMouseCursorScale(true);
    mouse.setMouseCursorScale(2.5);
    mouse.setVisualizerStyleID(QStringLiteral("Halo"));
    EXPECT_EQ(*roundTrip(mouse), mouse);

    XRKeyboardOptions keyboard;
    keyboard.setShowKeyboardEvents(true);
    keyboard.setShowCommands(false);
    keyboard.setShowOtherKeys(false);
    keyboard.setVisualizerStyleID(QStringLiteral("Bezel"));
    EXPECT_EQ(*roundTrip(keyboard), keyboard);

    XREmblemOptions emblem;
    emblem.setEmblemPosition(1);
    emblem.setEmblemEdgePadding(35);
    emblem.setEmblemDuration(-3);
    emblem.setEmblemScalesWithMovie(false);
    EXPECT_EQ(*roundTrip(emblem), emblem);

    const auto crop = XRCapturedMovieCrop::crop(XRMovieCropModeFollowCursor, XRCameraModeLazyFollowCursor, {-4, 8, 640, 480});
    EXPECT_EQ(*roundTrip(*crop), *crop);

    const ArchivedRoot cropRoot = archivedRoot(crop);
    EXPECT_EQ(cropRoot.className, QStringLiteral("XRCapturedMovieCrop"));
    EXPECT_EQ(cropRoot.keys, (QStringList{"cropRectH", "cropRectW", "cropRectX", "cropRectY", "followCursorMode", "mode"}));
    const ArchivedRoot mouseRoot = archivedRoot(std::make_shared<XRMouseOptions>(mouse));
    EXPECT_EQ(mouseRoot.className, QStringLiteral("XRMouseOptions"));
    EXPECT_EQ(mouseRoot.keys, (QStringList{"mouseCursorScale", "overrideMouseCursorScale", "showModifiersHeldDuringClick",
                                           "showMouseClicks", "showMouseCursor", "visualizerStyleID"}));
    EXPECT_EQ(archivedRoot(std::make_shared<XRCameraOptions>(camera)).keys,
              (QStringList{"cropShape", "edgePadding", "personSegmentationOption", "position", "showsCamera", "size"}));
    EXPECT_EQ(archivedRoot(std::make_shared<XREmblemOptions>(emblem)).keys,
              (QStringList{"emblemDuration", "emblemEdgePadding", "emblemPosition", "emblemScalesWithMovie"}));
}

TEST(OptionArchives, MissingKeysReadAsZeroExceptTheEmblemPadding)
{
    const auto nothing = [](platform::KeyedArchiver&) {};
    const auto audio = decoded<XRMovieAudioOptions>(rawArchive(QStringLiteral("XRMovieAudioOptions"), nothing));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->systemAudioVolume(), 0.0);
    EXPECT_EQ(audio->microphoneAudioVolume(), 0.0);
    const auto video = decoded<XRMovieVideoOptions>(rawArchive(QStringLiteral("XRMovieVideoOptions"), nothing));
    ASSERT_TRUE(video);
    EXPECT_EQ(video->userGammaValue(), 0.5);
    const auto camera = decoded<XRCameraOptions>(rawArchive(QStringLiteral("XRCameraOptions"), nothing));
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->showsCamera());
    EXPECT_EQ(camera->position(), 0);
    EXPECT_EQ(camera->size(), 0.0);
    const auto mouse = decoded<XRMouseOptions>(rawArchive(QStringLiteral("XRMouseOptions"), nothing));
    ASSERT_TRUE(mouse);
    EXPECT_FALSE(mouse->showMouseCursor());
    EXPECT_TRUE(mouse->visualizerStyleID().isEmpty());
    const auto emblem = decoded<XREmblemOptions>(rawArchive(QStringLiteral("XREmblemOptions"), nothing));
    ASSERT_TRUE(emblem);
    EXPECT_EQ(emblem->emblemEdgePadding(), 20u);
    EXPECT_EQ(emblem->emblemPosition(), 0);
    EXPECT_FALSE(emblem->emblemScalesWithMovie());
}

TEST(OptionArchives, DecodedValuesPassThroughTheLimits)
{
    const auto audio = decoded<XRMovieAudioOptions>(rawArchive(QStringLiteral("XRMovieAudioOptions"), [](auto& coder) {
        coder.encodeDouble(9.0, QStringLiteral("systemAudioVolume"));
        coder.encodeDouble(-9.0, QStringLiteral("systemAudioDelay"));
    }));
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->systemAudioVolume(), 2.0);
    EXPECT_EQ(audio->systemAudioDelay(), -4.0);
}

struct LegacyCameraCase
{
    const char* name;
    std::function<void(platform::KeyedArchiver&)> encode;
    bool showsCamera;
    quint64 cropShape;
    quint64 personSegmentationOption;
};

class LegacyCameraArchive : public testing::TestWithParam<LegacyCameraCase> {};

TEST_P(LegacyCameraArchive, ReadsTheOlderKeys)
{
    const auto camera = decoded<XRCameraOptions>(rawArchive(QStringLiteral("XRCameraOptions"), GetParam().encode));
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->showsCamera(), GetParam().showsCamera);
    EXPECT_EQ(camera->cropShape(), GetParam().cropShape);
    EXPECT_EQ(camera->personSegmentationOption(), GetParam().personSegmentationOption);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LegacyCameraArchive,
    testing::Values(
        LegacyCameraCase{"usage one hides the camera",
                         [](auto& c) {
                             c.encodeInteger(1, QStringLiteral("usage"));
                             c.encodeBool(true, QStringLiteral("showsCamera"));
                         },
                         false, 0, 0},
        LegacyCameraCase{"usage two shows the camera",
                         [](auto& c) { c.encodeInteger(2, QStringLiteral("usage")); }, true, 0, 0},
        LegacyCameraCase{"person segmentation on",
                         [](auto& c) {
                             c.encodeBool(true, QStringLiteral("showsCamera"));
                             c.encodeBool(true, QStringLiteral("applyPersonSegmentation"));
                             c.encodeInteger(2, QStringLiteral("cropShape"));
                         },
                         true, 0, 1},
        LegacyCameraCase{"person segmentation off",
                         [](auto& c) {
                             c.encodeBool(false, QStringLiteral("applyPersonSegmentation"));
                             c.encodeInteger(3, QStringLiteral("personSegmentationOption"));
                         },
                         false, 0, 0},
        LegacyCameraCase{"current keys",
                         [](auto& c) {
                             c.encodeBool(true, QStringLiteral("showsCamera"));
                             c.encodeInteger(1, QStringLiteral("cropShape"));
                             c.encodeInteger(2, QStringLiteral("personSegmentationOption"));
                         },
                         true, 1, 2}),
    storetest::caseName<LegacyCameraCase>);

struct EmblemDurationCase
{
    const char* name;
    float archived;
    qint64 expected;
};

class EmblemDuration : public testing::TestWithParam<EmblemDurationCase> {};

TEST_P(EmblemDuration, RoundsHalvesAwayFromZero)
{
    const float archived = GetParam().archived;
    const auto emblem = decoded<XREmblemOptions>(rawArchive(
        QStringLiteral("XREmblemOptions"), [archived](auto& c) { c.encodeFloat(archived, QStringLiteral("emblemDuration")); }));
    ASSERT_TRUE(emblem);
    EXPECT_EQ(emblem->emblemDuration(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmblemDuration,
                         testing::Values(EmblemDurationCase{"plus four and a half", 4.5f, 5},
                                         EmblemDurationCase{"minus four and a half", -4.5f, -5},
                                         EmblemDurationCase{"below a half", 2.49f, 2},
                                         EmblemDurationCase{"not a number", std::numeric_limits<float>::quiet_NaN(), 0},
                                         EmblemDurationCase{"too large", 1e30f, 0}),
                         storetest::caseName<EmblemDurationCase>);

TEST(OptionArchives, TheEmblemImageTravelsAsAnImageOnly)
{
    QImage pixels(4, 3, QImage::Format_ARGB32_Premultiplied);
    pixels.fill(QColor(10, 200, 30));
    XREmblemOptions emblem;
    emblem.setEmblemImage(std::make_shared<const platform::Image>(platform::Image::withRepresentation(pixels)));
    const auto back = roundTrip(emblem);
    ASSERT_TRUE(back && back->emblemImage());
    EXPECT_EQ(back->emblemImage()->size(), QSizeF(4, 3));
    ASSERT_EQ(back->emblemImage()->representations().size(), 1);
    EXPECT_EQ(back->emblemImage()->representations().first().pixelColor(2, 1), QColor(10, 200, 30));

    // Any other object under the image's key fails the decoding instead of reaching the compositor.
    platform::Error error;
    const QByteArray foreign = rawArchive(QStringLiteral("XREmblemOptions"), [](auto& c) {
        c.encodeObject(std::make_shared<XRMouseOptions>(), QStringLiteral("emblemImage"));
    });
    EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObjectOfClass<XREmblemOptions>(foreign, &error));
    EXPECT_FALSE(error.isNull());
}

TEST(OptionArchives, AWideEmblemReadsBackAndADamagedOneFailsTheRecord)
{
    // Logos may be wider than any cursor picture; what is saved must read back.
    QImage wide(5000, 8, QImage::Format_ARGB32_Premultiplied);
    wide.fill(Qt::red);
    XREmblemOptions emblem;
    emblem.setEmblemImage(std::make_shared<const platform::Image>(platform::Image::withRepresentation(wide)));
    const auto back = roundTrip(emblem);
    ASSERT_TRUE(back && back->emblemImage());
    EXPECT_EQ(back->emblemImage()->representations().first().size(), QSize(5000, 8));

    class DamagedImage : public platform::Coding
    {
    public:
        QStringList classHierarchy() const override { return {QStringLiteral("NSImage"), platform::kNSObjectClass}; }
        void encodeWithCoder(platform::KeyedArchiver& coder) const override
        {
            coder.encodeObject(QVariantList{QByteArray("\x89PNG\r\n\x1a\n damaged")}, QStringLiteral("NSPNGRepresentations"));
        }
    };
    const QByteArray damaged = rawArchive(QStringLiteral("XREmblemOptions"), [](auto& c) {
        c.encodeObject(std::make_shared<DamagedImage>(), QStringLiteral("emblemImage"));
    });
    platform::Error error;
    EXPECT_FALSE(platform::KeyedUnarchiver::unarchivedObjectOfClass<XREmblemOptions>(damaged, &error));
}

// MARK: - Notifications of changes made by key

struct ChangeCase
{
    const char* name;
    std::function<std::shared_ptr<MVObservable>()> make;
    QString notification;
    QString key;
    QVariant newValue;
    // Changes the same property through its plain setter.
    std::function<void(MVObservable&)> plainSet;
};

class ChangeByKey : public testing::TestWithParam<ChangeCase> {};

TEST_P(ChangeByKey, PostsOnceOnARealChangeOnly)
{
    const auto record = GetParam().make();
    NotificationCounter counter(GetParam().notification);

    record->setValue(record->valueForKey(GetParam().key), GetParam().key);
    EXPECT_EQ(counter.count, 0) << "an equal value posts nothing";

    record->setValue(GetParam().newValue, GetParam().key);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.lastObject, static_cast<const void*>(record.get()));
    EXPECT_TRUE(counter.lastUserInfo.isEmpty());
    EXPECT_TRUE(XROptionRecords::isSameValue(record->valueForKey(GetParam().key), GetParam().newValue));

    GetParam().plainSet(*record);
    EXPECT_EQ(counter.count, 1) << "plain setters post nothing";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeByKey,
    testing::Values(
        ChangeCase{"mouse clicks", [] { return std::make_shared<XRMouseOptions>(); }, XRMouseOptionsChangedNotification,
                   QStringLiteral("showMouseClicks"), QVariant(true),
                   [](MVObservable& r) { static_cast<XRMouseOptions&>(r).setShowMouseClicks(false); }},
        ChangeCase{"mouse style", [] { return std::make_shared<XRMouseOptions>(); }, XRMouseOptionsChangedNotification,
                   QStringLiteral("visualizerStyleID"), QVariant(QStringLiteral("Ripple")),
                   [](MVObservable& r) { static_cast<XRMouseOptions&>(r).setVisualizerStyleID(QString()); }},
        ChangeCase{"keyboard events", [] { return std::make_shared<XRKeyboardOptions>(); },
                   XRKeyboardOptionsChangedNotification, QStringLiteral("showKeyboardEvents"), QVariant(true),
                   [](MVObservable& r) { static_cast<XRKeyboardOptions&>(r).setShowKeyboardEvents(false); }},
        ChangeCase{"camera size", [] { return std::make_shared<XRCameraOptions>(); }, XRCameraOptionsChangedNotification,
                   QStringLiteral("size"), QVariant(0.75),
                   [](MVObservable& r) { static_cast<XRCameraOptions&>(r).setSize(0.1); }},
        ChangeCase{"camera position as another number type", [] { return std::make_shared<XRCameraOptions>(); },
                   XRCameraOptionsChangedNotification, QStringLiteral("position"), QVariant(qint64(3)),
                   [](MVObservable& r) { static_cast<XRCameraOptions&>(r).setPosition(7); }},
        ChangeCase{"emblem padding", [] { return std::make_shared<XREmblemOptions>(); }, XREmblemOptionsChangedNotification,
                   QStringLiteral("emblemEdgePadding"), QVariant(quint64(40)),
                   [](MVObservable& r) { static_cast<XREmblemOptions&>(r).setEmblemEdgePadding(10); }}),
    storetest::caseName<ChangeCase>);

TEST(ChangeByKey, ObserversOfTheRecordHearTheChange)
{
    XRCameraOptions camera;
    int heard = 0;
    camera.addObserver(QStringLiteral("showsCamera"), 0, [&heard](const QString&, MVObservable*, const QVariantMap&) { ++heard; });
    camera.setValue(false, QStringLiteral("showsCamera"));
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(XRCameraOptions::keyPathsOfInterestForObserving(),
              (QSet<QString>{"showsCamera", "position", "edgePadding", "size", "cropShape", "personSegmentationOption"}));
    EXPECT_EQ(XREmblemOptions::keyPathsOfInterestForObserving(),
              (QSet<QString>{"emblemImage", "emblemPosition", "emblemEdgePadding", "emblemDuration", "emblemScalesWithMovie"}));
}

// MARK: - Copies and equality

TEST(OptionCopies, AreEqualValuesThatShareTheEmblemImage)
{
    XREmblemOptions emblem;
    EXPECT_EQ(*emblem.copy(), emblem);

    emblem.setEmblemImage(std::make_shared<const platform::Image>(QSizeF(2, 2)));
    const auto copy = emblem.copy();
    EXPECT_EQ(copy->emblemImage(), emblem.emblemImage());
    EXPECT_EQ(*copy, emblem);

    // An image with the same pixels that is another object makes another emblem.
    XREmblemOptions other = emblem;
    other.setEmblemImage(std::make_shared<const platform::Image>(*emblem.emblemImage()));
    EXPECT_FALSE(other == emblem);

    XRMouseOptions mouse;
    mouse.setVisualizerStyleID(QStringLiteral("Halo"));
    const auto mouseCopy = mouse.copy();
    mouse.setVisualizerStyleID(QStringLiteral("Ripple"));
    EXPECT_EQ(mouseCopy->visualizerStyleID(), QStringLiteral("Halo"));
}

TEST(Crop, FactoriesEqualityAndDescription)
{
    EXPECT_EQ(*XRCapturedMovieCrop::noCrop(), *XRCapturedMovieCrop::noCrop());
    EXPECT_FALSE(*XRCapturedMovieCrop::cropToRect({}) == *XRCapturedMovieCrop::noCrop());

    const auto follow = XRCapturedMovieCrop::cropToFollowCursor(XRCameraModeSmoothFollowCursor, 1280, 720);
    EXPECT_EQ(follow->mode(), XRMovieCropModeFollowCursor);
    EXPECT_EQ(follow->cropRect(), (XRCropRect{0, 0, 1280, 720}));
    EXPECT_EQ(*follow->copy(), *follow);
    EXPECT_EQ(follow->debugDescription(),
              QStringLiteral("XRMovieCropModeFollowCursor - XRCameraModeSmoothFollowCursor - {{0, 0}, {1280, 720}}"));
    EXPECT_EQ(XRCapturedMovieCrop::cropToRect({10, 20, 30, 40})->debugDescription(),
              QStringLiteral("XRMovieCropModeFixed - XRCameraModeFixed - {{10, 20}, {30, 40}}"));
}

// MARK: - User defaults

TEST(OptionDefaults, SavedRecordReadsBack)
{
    XRMouseOptions mouse;
    mouse.setShowMouseClicks(true);
    mouse.setMouseCursorScale(1.5);
    XRMouseOptions::saveAsUserDefaults(mouse);
    EXPECT_EQ(*XRMouseOptions::optionsFromUserDefaults(), mouse);
}

TEST(OptionDefaults, UnrelatedOrMissingDataGivesTheDefaults)
{
    auto& defaults = platform::UserDefaultsStore::standard();
    ASSERT_TRUE(defaults.setValue(XRKeyboardOptions::kDefaultsKey, QByteArray("not an archive")));
    EXPECT_EQ(*XRKeyboardOptions::optionsFromUserDefaults(), XRKeyboardOptions());

    // An archive of another record under the key is just as unrelated.
    platform::Error error;
    ASSERT_TRUE(defaults.setValue(XRCameraOptions::kDefaultsKey,
                                  platform::KeyedArchiver::archivedData(std::make_shared<XRMouseOptions>(), &error)));
    EXPECT_EQ(*XRCameraOptions::optionsFromUserDefaults(), XRCameraOptions());
    ASSERT_TRUE(defaults.setValue(XRCameraOptions::kDefaultsKey, QStringLiteral("text")));
    EXPECT_EQ(*XRCameraOptions::optionsFromUserDefaults(), XRCameraOptions());
}
