#include "app/store/library/XRCapturedMovieOptions.h"

#include "foundation/DictionaryAdditions.h"
#include "foundation/FileManagerAdditions.h"
#include "foundation/MVNSErrorBuilder.h"
#include "platform/Bundle.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <limits>
#include <mutex>

namespace {

std::mutex g_styleHookMutex;
XRCapturedMovieOptions::StyleExistsHook g_styleExistsHook;  // guarded by g_styleHookMutex

// The address support answers at; the application sets it in its bundle information at start-up.
QString supportEmailAddress()
{
    const QString address = platform::mainBundleInfoValue(QStringLiteral("TessaroSupportEmailAddress")).toString();
    return address.isEmpty() ? QStringLiteral("support@tessaro.org") : address;
}

template <class T>
bool archiveRecord(QVariantMap& dictionary, const std::shared_ptr<T>& record, const QString& key,
                   platform::Error* error)
{
    if (!record)
        return true;
    platform::Error archiveError;
    const QByteArray data = platform::KeyedArchiver::archivedData(std::static_pointer_cast<platform::Coding>(record),
                                                                  &archiveError);
    if (data.isEmpty())
        return platform::fail(error, archiveError);
    dictionary.insert(key, data);
    return true;
}

// A record from the file, or none when the key holds no data or the data is not an archive of exactly T.
template <class T>
std::shared_ptr<T> unarchiveRecord(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    if (value.metaType() != QMetaType::fromType<QByteArray>())
        return nullptr;
    platform::Error ignored;
    return platform::KeyedUnarchiver::unarchivedObjectOfClass<T>(value.toByteArray(), &ignored);
}

// Truncated toward zero into 32 bits; values outside (and NaN) give 0, so a damaged file cannot overflow.
qint32 truncatedInt32(double value)
{
    if (!(value > double(std::numeric_limits<qint32>::min()) - 1.0 && value < double(std::numeric_limits<qint32>::max()) + 1.0))
        return 0;
    return qint32(std::trunc(value));
}

double nonNegative(double value)
{
    return value < 0.0 ? 0.0 : value;
}

}  // namespace

void XRCapturedMovieOptions::setStyleExistsHook(StyleExistsHook hook)
{
    std::lock_guard lock(g_styleHookMutex);
    g_styleExistsHook = std::move(hook);
}

const MVObservableClass& XRCapturedMovieOptions::staticObservableClass()
{
    static const MVObservableClass cls =
        MVObservableClass(QStringLiteral("XRCapturedMovieOptions"), &MVObservable::staticObservableClass())
            .property(QStringLiteral("displayName"), &XRCapturedMovieOptions::displayName,
                      &XRCapturedMovieOptions::setDisplayName)
            .property(QStringLiteral("copyright"), &XRCapturedMovieOptions::copyright,
                      &XRCapturedMovieOptions::setCopyright)
            .property(QStringLiteral("movieDescription"), &XRCapturedMovieOptions::movieDescription,
                      &XRCapturedMovieOptions::setMovieDescription)
            .property(QStringLiteral("trimStartTime"), &XRCapturedMovieOptions::trimStartTime,
                      &XRCapturedMovieOptions::setTrimStartTime)
            .property(QStringLiteral("trimEndTime"), &XRCapturedMovieOptions::trimEndTime,
                      &XRCapturedMovieOptions::setTrimEndTime)
            .property(QStringLiteral("crop"), &XRCapturedMovieOptions::crop, &XRCapturedMovieOptions::setCrop)
            .property(QStringLiteral("hasCustomCrop"), &XRCapturedMovieOptions::hasCustomCrop)
            .keyPathsForValuesAffecting(QStringLiteral("hasCustomCrop"), {QStringLiteral("crop")});
    return cls;
}

std::shared_ptr<XRCapturedMovieOptions> XRCapturedMovieOptions::initWithPackagePaths(XRCapturedMoviePaths paths,
                                                                                     std::function<void()> previewDidChange,
                                                                                     platform::Error* error)
{
    std::shared_ptr<XRCapturedMovieOptions> options(
        new XRCapturedMovieOptions(std::move(paths), std::move(previewDidChange)));
    options->m_loading = true;
    const bool loaded = options->loadOptionsFromFile(error);
    options->m_loading = false;
    return loaded ? options : nullptr;
}

bool XRCapturedMovieOptions::loadOptionsFromFile(platform::Error* /*error*/)
{
    const QString path = paths().options();
    QVariantMap dictionary;
    if (QFileInfo::exists(path)) {
        platform::Error readError;
        const QVariant root =
            platform::readPropertyListFile(path, nullptr, &readError, XRCapturedMoviePaths::kMaxOptionsFileBytes);
        if (readError.isNull() && root.metaType() == QMetaType::fromType<QVariantMap>()) {
            dictionary = root.toMap();
        } else {
            // Treated as missing, so that one damaged save does not take the whole recording out of the library;
            // the file is kept aside rather than overwritten by the next save.
            const QString aside = foundation::uniquePathForFileWithDesiredPath(
                QFileInfo(path).dir().filePath(kUnreadableOptionsFileName));
            const bool moved = QFile::rename(path, aside);
            MVLogString(kMVLogLevelError,
                        QStringLiteral("The options file %1 cannot be read (%2); the recording opens with default "
                                       "options%3.")
                            .arg(path,
                                 readError.isNull() ? QStringLiteral("not a dictionary") : readError.description(),
                                 moved ? QStringLiteral(" and the file is kept as %1").arg(aside) : QString()));
        }
    }

    m_videoOptions = unarchiveRecord<XRMovieVideoOptions>(dictionary, XRCapturedMovieVideoOptionsKey);
    m_audioOptions = unarchiveRecord<XRMovieAudioOptions>(dictionary, XRCapturedMovieAudioOptionsKey);
    m_timeOptions = unarchiveRecord<XRMovieTimeOptions>(dictionary, XRCapturedMovieTimeOptionsKey);
    m_emblemOptions = unarchiveRecord<XREmblemOptions>(dictionary, XRCapturedMovieEmblemOptionsKey);
    m_cameraOptions = unarchiveRecord<XRCameraOptions>(dictionary, XRCapturedMovieCameraOptionsKey);
    m_mouseOptions = unarchiveRecord<XRMouseOptions>(dictionary, XRCapturedMovieMouseOptionsKey);
    m_keyboardOptions = unarchiveRecord<XRKeyboardOptions>(dictionary, XRCapturedMovieKeyboardOptionsKey);
    std::shared_ptr<XRCapturedMovieCrop> crop = unarchiveRecord<XRCapturedMovieCrop>(dictionary, XRCapturedMovieCropKey);
    if (!m_videoOptions)
        m_videoOptions = std::make_shared<XRMovieVideoOptions>();
    if (!m_audioOptions)
        m_audioOptions = std::make_shared<XRMovieAudioOptions>();
    if (!m_timeOptions)
        m_timeOptions = std::make_shared<XRMovieTimeOptions>();
    if (!m_emblemOptions)
        m_emblemOptions = std::make_shared<XREmblemOptions>();
    if (!m_cameraOptions)
        m_cameraOptions = XRCameraOptions::optionsFromUserDefaults();
    if (!m_mouseOptions)
        m_mouseOptions = XRMouseOptions::optionsFromUserDefaults();
    if (!m_keyboardOptions)
        m_keyboardOptions = XRKeyboardOptions::optionsFromUserDefaults();
    setCrop(crop ? crop : XRCapturedMovieCrop::noCrop());

    setTrimStartTime(foundation::doubleForKey(dictionary, XRCapturedMovieTrimStartTimeKey));
    m_trimEndTime = foundation::doubleForKey(dictionary, XRCapturedMovieTrimEndTimeKey);

    const bool hasTopLevelMetadata = dictionary.contains(XRMovieMetadataDisplayNameKey) ||
                                     dictionary.contains(XRMovieMetadataCopyrightKey) ||
                                     dictionary.contains(QStringLiteral("movieDescription"));
    const QVariant olderMetadata = dictionary.value(XRCapturedMovieMetadataKey);
    const QVariantMap metadata = !hasTopLevelMetadata && olderMetadata.metaType() == QMetaType::fromType<QVariantMap>()
                                     ? olderMetadata.toMap()
                                     : dictionary;
    const auto text = [&metadata](const QString& key) {
        const QVariant value = metadata.value(key);
        return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QStringLiteral("");
    };
    m_displayName = text(XRMovieMetadataDisplayNameKey);
    m_copyright = text(XRMovieMetadataCopyrightKey);
    m_movieDescription = text(QStringLiteral("movieDescription"));

    applyOlderKeys(dictionary);
    return true;
}

void XRCapturedMovieOptions::applyOlderKeys(const QVariantMap& dictionary)
{
    if (dictionary.contains(QStringLiteral("cropRect"))) {
        const QRectF rect = foundation::rectForKey(dictionary, QStringLiteral("cropRect"));
        const XRCropRect cropRect{truncatedInt32(rect.x()), truncatedInt32(rect.y()), truncatedInt32(rect.width()),
                                  truncatedInt32(rect.height())};
        if (cropRect.width > 0 && cropRect.height > 0)
            setCrop(XRCapturedMovieCrop::cropToRect(cropRect));
    }
    if (dictionary.contains(XRCapturedMovieUserGammaValueKey))
        m_videoOptions->setUserGammaValue(foundation::doubleForKey(dictionary, XRCapturedMovieUserGammaValueKey));
    if (dictionary.contains(XRCapturedMovieSystemAudioVolumeKey))
        m_audioOptions->setSystemAudioVolume(
            nonNegative(foundation::doubleForKey(dictionary, XRCapturedMovieSystemAudioVolumeKey)));
    if (dictionary.contains(XRCapturedMovieMicrophoneAudioVolumeKey))
        m_audioOptions->setMicrophoneAudioVolume(
            nonNegative(foundation::doubleForKey(dictionary, XRCapturedMovieMicrophoneAudioVolumeKey)));
    if (dictionary.contains(XRCapturedMovieSystemAudioDelayKey))
        m_audioOptions->setSystemAudioDelay(
            nonNegative(foundation::doubleForKey(dictionary, XRCapturedMovieSystemAudioDelayKey)));
    if (dictionary.contains(XRCapturedMovieMicrophoneAudioDelayKey))
        m_audioOptions->setMicrophoneAudioDelay(
            nonNegative(foundation::doubleForKey(dictionary, XRCapturedMovieMicrophoneAudioDelayKey)));
    if (dictionary.contains(XRCapturedMovieTimeScaleOptionKey))
        m_timeOptions->setTimeScaleOption(foundation::integerForKey(dictionary, XRCapturedMovieTimeScaleOptionKey));
    if (dictionary.contains(XRCapturedMovieTimeScaleValueKey))
        m_timeOptions->setTimeScaleValue(foundation::doubleForKey(dictionary, XRCapturedMovieTimeScaleValueKey));
}

bool XRCapturedMovieOptions::save(platform::Error* error) const
{
    QVariantMap dictionary;
    dictionary.insert(XRMovieMetadataDisplayNameKey, m_displayName.isNull() ? QStringLiteral("") : m_displayName);
    dictionary.insert(XRMovieMetadataCopyrightKey, m_copyright.isNull() ? QStringLiteral("") : m_copyright);
    dictionary.insert(QStringLiteral("movieDescription"),
                      m_movieDescription.isNull() ? QStringLiteral("") : m_movieDescription);
    dictionary.insert(XRCapturedMovieTrimStartTimeKey, m_trimStartTime);
    dictionary.insert(XRCapturedMovieTrimEndTimeKey, m_trimEndTime);
    if (!archiveRecord(dictionary, m_videoOptions, XRCapturedMovieVideoOptionsKey, error) ||
        !archiveRecord(dictionary, m_audioOptions, XRCapturedMovieAudioOptionsKey, error) ||
        !archiveRecord(dictionary, m_timeOptions, XRCapturedMovieTimeOptionsKey, error) ||
        !archiveRecord(dictionary, m_emblemOptions, XRCapturedMovieEmblemOptionsKey, error) ||
        !archiveRecord(dictionary, m_cameraOptions, XRCapturedMovieCameraOptionsKey, error) ||
        !archiveRecord(dictionary, m_mouseOptions, XRCapturedMovieMouseOptionsKey, error) ||
        !archiveRecord(dictionary, m_keyboardOptions, XRCapturedMovieKeyboardOptionsKey, error) ||
        !archiveRecord(dictionary, m_crop, XRCapturedMovieCropKey, error))
        return false;

    platform::Error writeError;
    if (platform::writePropertyListFile(paths().options(), dictionary, platform::PropertyListFormat::Xml,
                                        &writeError))
        return true;
    return platform::fail(error, MVMakeError([&](MVNSErrorBuilder& builder) {
        builder.setDomain(platform::kApplicationErrorDomain);
        builder.setCode(kErrorCannotSaveOptions);
        builder.setLocalizedDescription(
            QStringLiteral("Tessaro could not save options for the recording because of an error."));
        builder.setUnderlyingError(writeError);
        builder.setLocalizedRecoverySuggestion(
            QStringLiteral("Please click \"Email Support\" and send an email to %1 so we can find the cause of this "
                           "issue and help you work around it. We'll get back to you quickly.")
                .arg(supportEmailAddress()));
    }));
}

void XRCapturedMovieOptions::packageDidMove(const XRCapturedMoviePaths& paths)
{
    std::lock_guard lock(m_pathsMutex);
    m_paths = paths;
}

XRCapturedMoviePaths XRCapturedMovieOptions::paths() const
{
    std::lock_guard lock(m_pathsMutex);
    return m_paths;
}

void XRCapturedMovieOptions::previewDidChange() const
{
    if (!m_loading && m_previewDidChange)
        m_previewDidChange();
}

void XRCapturedMovieOptions::setTrimStartTime(double seconds)
{
    if (seconds == m_trimStartTime)
        return;
    m_trimStartTime = seconds;
    previewDidChange();
}

void XRCapturedMovieOptions::setCrop(const std::shared_ptr<XRCapturedMovieCrop>& crop)
{
    if (!crop && !m_crop)
        return;
    if (crop && m_crop && *crop == *m_crop)
        return;
    m_crop = crop ? crop->copy() : nullptr;
    previewDidChange();
}

bool XRCapturedMovieOptions::usesVisualizerStyleWithID(const QString& styleID, const QString& styleType) const
{
    StyleExistsHook styleExists;
    {
        std::lock_guard lock(g_styleHookMutex);
        styleExists = g_styleExistsHook;
    }
    if (!styleExists || !styleExists(styleID, styleType))
        return false;
    const auto uses = [&styleID](const QString& chosen) {
        return chosen.isEmpty() ? styleID == QStringLiteral("default") : chosen == styleID;
    };
    if (styleType == QStringLiteral("mouse"))
        return m_mouseOptions && uses(m_mouseOptions->visualizerStyleID());
    if (styleType == QStringLiteral("keyboard"))
        return m_keyboardOptions && uses(m_keyboardOptions->visualizerStyleID());
    return false;
}
