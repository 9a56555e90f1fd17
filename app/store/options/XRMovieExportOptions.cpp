#include "app/store/options/XRMovieExportOptions.h"

#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaultsStore.h"

#include "foundation/MVNSErrorBuilder.h"

#include <QFile>

#include <cmath>

namespace {

const QString kAutosaveNameKey = QStringLiteral("autosaveName");
const QString kFileExtensionKey = QStringLiteral("fileExtension");
const QString kExportIdentifierKey = QStringLiteral("exportIdentifier");
const QString kFrameRateKey = QStringLiteral("frameRate");
const QString kIncludeAudioKey = QStringLiteral("includeAudio");
const QString kKeepAudioTracksSeparateKey = QStringLiteral("keepAudioTracksSeparate");
const QString kVideoSizeOptionKey = QStringLiteral("videoSizeOption");
const QString kVideoOriginalSizeKey = QStringLiteral("videoOriginalSize");
const QString kVideoSizeKey = QStringLiteral("videoSize");
const QString kVideoWidthKey = QStringLiteral("videoWidth");
const QString kVideoHeightKey = QStringLiteral("videoHeight");
const QString kHasCustomVideoSizeKey = QStringLiteral("hasCustomVideoSize");
const QString kTimeScaleOptionKey = QStringLiteral("timeScaleOption");
const QString kTimeScaleValueKey = QStringLiteral("timeScaleValue");
const QString kCanIncludeAudioWhenTimeScaledKey = QStringLiteral("canIncludeAudioWhenTimeScaled");
const QString kExportAPIKey = QStringLiteral("exportAPI");

// In the order that decides the export interface.
const QString kDictionaryKeys[] = {QStringLiteral("AVFOptions"),       QStringLiteral("WebMOptions"),
                                   QStringLiteral("GIFOptions"),       QStringLiteral("AudioOnlyOptions"),
                                   QStringLiteral("CameraOnlyOptions"), QStringLiteral("PassthroughOptions")};
constexpr unsigned kDictionaryAPIs[] = {XRExportAPIAVFoundation, XRExportAPIWebM,       XRExportAPIGIF,
                                        XRExportAPIAudioOnly,    XRExportAPICameraOnly, XRExportAPIPassthrough};

// The fixed output sizes of options 1001 to 1008.
constexpr int kFixedSizes[][2] = {{160, 120}, {176, 144}, {320, 240}, {352, 288},
                                  {640, 480}, {768, 576}, {1280, 720}, {1920, 1080}};

bool isNil(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

}  // namespace

XRMovieExportOptions::XRMovieExportOptions() = default;

XRMovieExportOptions::XRMovieExportOptions(const XRMovieExportOptions& other)
    : MVObservable(other), platform::Coding(other)
{
    {
        std::lock_guard lock(other.m_mutex);
        m_autosaveName = other.m_autosaveName;
        m_fileExtension = other.m_fileExtension;
        m_exportIdentifier = other.m_exportIdentifier;
        for (int i = 0; i < DictionaryCount; ++i)
            m_dictionaries[i] = other.m_dictionaries[i];
    }
    m_frameRate = other.m_frameRate;
    m_includeAudio = other.m_includeAudio;
    m_keepAudioTracksSeparate = other.m_keepAudioTracksSeparate;
    m_videoSizeOption = other.m_videoSizeOption;
    m_videoOriginalSize = other.m_videoOriginalSize;
    m_videoSize = other.m_videoSize;
    m_timeScaleOption = other.m_timeScaleOption;
    m_timeScaleValue = other.m_timeScaleValue;
}

const MVObservableClass& XRMovieExportOptions::staticObservableClass()
{
    using C = XRMovieExportOptions;
    static const MVObservableClass cls = [] {
        MVObservableClass c(QStringLiteral("XRMovieExportOptions"), &MVObservable::staticObservableClass());
        c.property(kAutosaveNameKey, &C::autosaveName, &C::setAutosaveName)
            .property(kDictionaryKeys[AVF], &C::AVFOptions, &C::setAVFOptions)
            .property(kDictionaryKeys[WebM], &C::WebMOptions, &C::setWebMOptions)
            .property(kDictionaryKeys[GIF], &C::GIFOptions, &C::setGIFOptions)
            .property(kDictionaryKeys[AudioOnly], &C::AudioOnlyOptions, &C::setAudioOnlyOptions)
            .property(kDictionaryKeys[CameraOnly], &C::CameraOnlyOptions, &C::setCameraOnlyOptions)
            .property(kDictionaryKeys[Passthrough], &C::PassthroughOptions, &C::setPassthroughOptions)
            .property(kExportAPIKey, &C::exportAPI)
            .property(kFileExtensionKey, &C::fileExtension, &C::setFileExtension)
            .property(kExportIdentifierKey, &C::exportIdentifier, &C::setExportIdentifier)
            .property(kFrameRateKey, &C::frameRate, &C::setFrameRate)
            .property(kIncludeAudioKey, &C::includeAudio, &C::setIncludeAudio)
            .property(kKeepAudioTracksSeparateKey, &C::keepAudioTracksSeparate, &C::setKeepAudioTracksSeparate)
            .property(kVideoSizeOptionKey, &C::videoSizeOption, &C::setVideoSizeOption)
            .property(kVideoOriginalSizeKey, &C::videoOriginalSize, &C::setVideoOriginalSize)
            .property(kVideoSizeKey, &C::videoSize)
            .property(kVideoWidthKey, &C::videoWidth, &C::setVideoWidth)
            .property(kVideoHeightKey, &C::videoHeight, &C::setVideoHeight)
            .property(kHasCustomVideoSizeKey, &C::hasCustomVideoSize)
            .property(kTimeScaleOptionKey, &C::timeScaleOption, &C::setTimeScaleOption)
            .property(kTimeScaleValueKey, &C::timeScaleValue, &C::setTimeScaleValue)
            .property(QStringLiteral("timeScalar"), &C::timeScalar)
            .property(QStringLiteral("isUsingTimeScaling"), &C::isUsingTimeScaling)
            .property(kCanIncludeAudioWhenTimeScaledKey, &C::canIncludeAudioWhenTimeScaled)
            .keyPathsForValuesAffecting(kExportAPIKey, QSet<QString>(std::begin(kDictionaryKeys), std::end(kDictionaryKeys)));
        return c;
    }();
    return cls;
}

QStringList XRMovieExportOptions::codingClassHierarchy()
{
    return {QStringLiteral("XRMovieExportOptions"), platform::kNSObjectClass};
}

void XRMovieExportOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeString(fileExtension(), kFileExtensionKey);
    coder.encodeString(exportIdentifier(), kExportIdentifierKey);
    coder.encodeDouble(m_frameRate, kFrameRateKey);
    coder.encodeSize(m_videoOriginalSize, kVideoOriginalSizeKey);
    coder.encodeSize(m_videoSize, kVideoSizeKey);
    coder.encodeInt32(m_videoSizeOption, kVideoSizeOptionKey);
    coder.encodeInt32(m_timeScaleOption, kTimeScaleOptionKey);
    coder.encodeFloat(m_timeScaleValue, kTimeScaleValueKey);
    coder.encodeBool(m_includeAudio, kIncludeAudioKey);
    coder.encodeBool(m_keepAudioTracksSeparate, kKeepAudioTracksSeparateKey);
    for (int i = 0; i < DictionaryCount; ++i) {
        const QVariantMap options = dictionary(Dictionary(i));
        if (!options.isEmpty())
            coder.encodeObject(options, kDictionaryKeys[i]);
    }
}

std::shared_ptr<XRMovieExportOptions> XRMovieExportOptions::decode(platform::KeyedUnarchiver& coder)
{
    auto options = std::make_shared<XRMovieExportOptions>();
    bool hasInterface = false;
    for (int i = 0; i < DictionaryCount; ++i) {
        const QVariantMap dictionary = coder.decodeObjectOfClasses(platform::plistClasses(), kDictionaryKeys[i]).toMap();
        if (!hasInterface && !dictionary.isEmpty()) {
            options->m_dictionaries[i] = dictionary;
            hasInterface = true;
        }
    }
    if (!hasInterface) {
        coder.failWithError(platform::Error(QStringLiteral("NSCocoaErrorDomain"), platform::kCoderReadCorruptError,
                                            {{QStringLiteral("NSDebugDescription"),
                                              QStringLiteral("The export options name no export interface.")}}));
        return nullptr;
    }
    options->m_fileExtension = coder.decodeString(kFileExtensionKey);
    options->m_exportIdentifier = coder.decodeString(kExportIdentifierKey);
    options->m_frameRate = coder.decodeDouble(kFrameRateKey);
    options->m_videoOriginalSize = coder.decodeSize(kVideoOriginalSizeKey);
    options->m_videoSize = coder.decodeSize(kVideoSizeKey);
    options->m_videoSizeOption = coder.decodeInt32(kVideoSizeOptionKey);
    options->m_timeScaleOption = coder.decodeInt32(kTimeScaleOptionKey);
    options->m_timeScaleValue = coder.decodeFloat(kTimeScaleValueKey);
    options->m_includeAudio = coder.decodeBool(kIncludeAudioKey);
    options->m_keepAudioTracksSeparate = coder.decodeBool(kKeepAudioTracksSeparateKey);
    return options;
}

std::shared_ptr<XRMovieExportOptions> XRMovieExportOptions::decodeData(const QVariant& data)
{
    if (data.metaType() != QMetaType::fromType<QByteArray>())
        return nullptr;
    platform::Error error;
    return platform::KeyedUnarchiver::unarchivedObjectOfClass<XRMovieExportOptions>(data.toByteArray(), &error);
}

std::shared_ptr<XRMovieExportOptions> XRMovieExportOptions::optionsWithAutosaveName(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    std::shared_ptr<XRMovieExportOptions> options;
    const QVariant stored = platform::UserDefaultsStore::standard().valueForKey(name);
    if (!isNil(stored)) {
        options = decodeData(stored);
        if (!options)
            MVLog(2, "The saved export settings \"%s\" no longer read; using the starting settings.", qPrintable(name));
    }
    if (!options) {
        platform::Error error;
        const QVariantMap resource =
            platform::readPropertyListFile(kExportSettingsResourcePath, nullptr, &error).toMap();
        options = decodeData(resource.value(name));
    }
    if (options)
        options->setAutosaveName(name);
    return options;
}

std::shared_ptr<XRMovieExportOptions> XRMovieExportOptions::defaultOptions()
{
    auto options = optionsWithAutosaveName(kDefaultSettingsAutosaveName);
    if (!options)
        options = optionsWithAutosaveName(kH264SettingsAutosaveName);
    // The compiled-in resource always holds the H.264 entry; without it the program itself is broken.
    MV_ASSERT(options);
    return options;
}

void XRMovieExportOptions::updateUserDefaults() const
{
    const QString name = autosaveName();
    if (name.isEmpty())
        return;
    platform::Error error;
    const QByteArray data = platform::KeyedArchiver::archivedData(copy(), &error);
    if (data.isEmpty() || !platform::UserDefaultsStore::standard().setValue(name, data, &error))
        MVLog(1, "Cannot save the export settings \"%s\": %s", qPrintable(name), qPrintable(error.description()));
}

QString XRMovieExportOptions::autosaveName() const
{
    std::lock_guard lock(m_mutex);
    return m_autosaveName;
}

void XRMovieExportOptions::setAutosaveName(const QString& name)
{
    std::lock_guard lock(m_mutex);
    m_autosaveName = name;
}

QVariantMap XRMovieExportOptions::dictionary(Dictionary which) const
{
    std::lock_guard lock(m_mutex);
    return m_dictionaries[which];
}

void XRMovieExportOptions::setDictionary(Dictionary which, const QVariantMap& options)
{
    std::lock_guard lock(m_mutex);
    m_dictionaries[which] = options;
}

QVariantMap XRMovieExportOptions::AVFOptions() const { return dictionary(AVF); }
void XRMovieExportOptions::setAVFOptions(const QVariantMap& options) { setDictionary(AVF, options); }
QVariantMap XRMovieExportOptions::WebMOptions() const { return dictionary(WebM); }
void XRMovieExportOptions::setWebMOptions(const QVariantMap& options) { setDictionary(WebM, options); }
QVariantMap XRMovieExportOptions::GIFOptions() const { return dictionary(GIF); }
void XRMovieExportOptions::setGIFOptions(const QVariantMap& options) { setDictionary(GIF, options); }
QVariantMap XRMovieExportOptions::AudioOnlyOptions() const { return dictionary(AudioOnly); }
void XRMovieExportOptions::setAudioOnlyOptions(const QVariantMap& options) { setDictionary(AudioOnly, options); }
QVariantMap XRMovieExportOptions::CameraOnlyOptions() const { return dictionary(CameraOnly); }
void XRMovieExportOptions::setCameraOnlyOptions(const QVariantMap& options) { setDictionary(CameraOnly, options); }
QVariantMap XRMovieExportOptions::PassthroughOptions() const { return dictionary(Passthrough); }
void XRMovieExportOptions::setPassthroughOptions(const QVariantMap& options) { setDictionary(Passthrough, options); }

unsigned XRMovieExportOptions::exportAPI() const
{
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < DictionaryCount; ++i) {
        if (!m_dictionaries[i].isEmpty())
            return kDictionaryAPIs[i];
    }
    MV_ASSERT(!"export options without an export interface");
    return 0;
}

QString XRMovieExportOptions::fileExtension() const
{
    std::lock_guard lock(m_mutex);
    return m_fileExtension;
}

void XRMovieExportOptions::setFileExtension(const QString& extension)
{
    std::lock_guard lock(m_mutex);
    m_fileExtension = extension;
}

QString XRMovieExportOptions::exportIdentifier() const
{
    std::lock_guard lock(m_mutex);
    return m_exportIdentifier;
}

void XRMovieExportOptions::setExportIdentifier(const QString& identifier)
{
    std::lock_guard lock(m_mutex);
    m_exportIdentifier = identifier;
}

void XRMovieExportOptions::postChange()
{
    platform::NotificationCenter::defaultCenter().post(XRMovieExportOptionsChangedNotification, static_cast<const void*>(this));
}

void XRMovieExportOptions::setVideoSizeOption(qint32 option)
{
    if (option == m_videoSizeOption)
        return;
    m_videoSizeOption = option;
    recomputeVideoSize();
    postChange();
}

void XRMovieExportOptions::setVideoOriginalSize(const QSizeF& size)
{
    m_videoOriginalSize = size;
    recomputeVideoSize();
}

void XRMovieExportOptions::setVideoWidth(float width)
{
    if (width == videoWidth())
        return;
    m_videoSize.setWidth(width);
    postChange();
}

void XRMovieExportOptions::setVideoHeight(float height)
{
    if (height == videoHeight())
        return;
    m_videoSize.setHeight(height);
    postChange();
}

void XRMovieExportOptions::recomputeVideoSize()
{
    const QString announced[] = {kHasCustomVideoSizeKey, kVideoHeightKey, kVideoWidthKey, kVideoSizeKey};
    for (const QString& key : announced)
        willChangeValueForKey(key);

    const qint32 option = m_videoSizeOption;
    if (option < kVideoSizeOptionSource) {
        // A third and two thirds are kept as the four-digit factors the size menu has always used.
        const float factor = option == 33 ? 0.3333f : option == 66 ? 0.6666f : float(option) / 100.0f;
        m_videoSize = QSizeF(std::round(m_videoOriginalSize.width() * double(factor)),
                             std::round(m_videoOriginalSize.height() * double(factor)));
    } else if (option == kVideoSizeOptionSource) {
        m_videoSize = m_videoOriginalSize;
    } else if (option > kVideoSizeOptionCustom && option <= kVideoSizeOptionCustom + 8) {
        const auto& fixed = kFixedSizes[option - kVideoSizeOptionCustom - 1];
        m_videoSize = QSizeF(fixed[0], fixed[1]);
    }

    for (auto it = std::rbegin(announced); it != std::rend(announced); ++it)
        didChangeValueForKey(*it);
}

void XRMovieExportOptions::setTimeScaleOption(qint32 option)
{
    if (option == m_timeScaleOption)
        return;
    willChangeValueForKey(kCanIncludeAudioWhenTimeScaledKey);
    m_timeScaleOption = option;
    if (option == 0)
        m_timeScaleValue = 1.0f;
    didChangeValueForKey(kCanIncludeAudioWhenTimeScaledKey);
    postChange();
}

void XRMovieExportOptions::setTimeScaleValue(float value)
{
    if (value == m_timeScaleValue)
        return;
    willChangeValueForKey(kCanIncludeAudioWhenTimeScaledKey);
    m_timeScaleValue = value;
    didChangeValueForKey(kCanIncludeAudioWhenTimeScaledKey);
    postChange();
}

double XRMovieExportOptions::timeScalar() const
{
    const double value = m_timeScaleValue;
    switch (m_timeScaleOption) {
    case 0:
        return 1.0;
    case 1:
        return 1.0 / (value / 100.0);
    case 3:
        return 1.0 / value;
    default:
        return value;
    }
}

bool XRMovieExportOptions::canIncludeAudioWhenTimeScaled() const
{
    switch (m_timeScaleOption) {
    case 0:
        return true;
    case 1:
        return m_timeScaleValue >= 25.0f && m_timeScaleValue <= 400.0f;
    case 2:
    case 3:
        return m_timeScaleValue <= 4.0f;
    default:
        return false;
    }
}

bool XRMovieExportOptions::validateValue(QVariant* value, const QString& key, platform::Error* error)
{
    if (value && isNil(*value)) {
        if (key == kVideoWidthKey) {
            *value = float(m_videoOriginalSize.width());
            return true;
        }
        if (key == kVideoHeightKey) {
            *value = float(m_videoOriginalSize.height());
            return true;
        }
        if (key == kTimeScaleValueKey) {
            if (error) {
                *error = MVMakeError([](MVNSErrorBuilder& builder) {
                    builder.setDomain(platform::kApplicationErrorDomain);
                    builder.setCode(0);
                    builder.setLocalizedDescription(QStringLiteral("The time scale value cannot be empty."));
                    builder.setLocalizedRecoverySuggestion(QStringLiteral("Enter a value that is not blank or zero."));
                });
            }
            return false;
        }
    }
    return MVObservable::validateValue(value, key, error);
}

bool XRMovieExportOptions::operator==(const XRMovieExportOptions& other) const
{
    if (exportIdentifier() != other.exportIdentifier())
        return false;
    for (Dictionary which : {AVF, WebM, GIF, AudioOnly}) {
        const QVariantMap mine = dictionary(which);
        const QVariantMap theirs = other.dictionary(which);
        if ((!mine.isEmpty() || !theirs.isEmpty()) && mine != theirs)
            return false;
    }
    if (m_timeScaleOption != other.m_timeScaleOption || m_timeScaleValue != other.m_timeScaleValue)
        return false;
    if (m_videoSizeOption != other.m_videoSizeOption)
        return false;
    return !hasCustomVideoSize() || m_videoSize == other.m_videoSize;
}
