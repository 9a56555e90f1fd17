#include "app/store/options/XRCameraOptions.h"
#include "app/store/options/XROptionRecords.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace {
const QString kShowsCameraKey = QStringLiteral("showsCamera");
const QString kPositionKey = QStringLiteral("position");
const QString kEdgePaddingKey = QStringLiteral("edgePadding");
const QString kSizeKey = QStringLiteral("size");
const QString kCropShapeKey = QStringLiteral("cropShape");
const QString kPersonSegmentationOptionKey = QStringLiteral("personSegmentationOption");
// Keys of older archives.
const QString kUsageKey = QStringLiteral("usage");
const QString kApplyPersonSegmentationKey = QStringLiteral("applyPersonSegmentation");
}  // namespace

const MVObservableClass& XRCameraOptions::staticObservableClass()
{
    static const MVObservableClass cls =
        MVObservableClass(QStringLiteral("XRCameraOptions"), &MVObservable::staticObservableClass())
            .property(kShowsCameraKey, &XRCameraOptions::showsCamera, &XRCameraOptions::setShowsCamera)
            .property(kPositionKey, &XRCameraOptions::position, &XRCameraOptions::setPosition)
            .property(kEdgePaddingKey, &XRCameraOptions::edgePadding, &XRCameraOptions::setEdgePadding)
            .property(kSizeKey, &XRCameraOptions::size, &XRCameraOptions::setSize)
            .property(kCropShapeKey, &XRCameraOptions::cropShape, &XRCameraOptions::setCropShape)
            .property(kPersonSegmentationOptionKey, &XRCameraOptions::personSegmentationOption,
                      &XRCameraOptions::setPersonSegmentationOption)
            .keyPathsOfInterestForObserving({kShowsCameraKey, kPositionKey, kEdgePaddingKey, kSizeKey, kCropShapeKey,
                                             kPersonSegmentationOptionKey});
    return cls;
}

QSet<QString> XRCameraOptions::keyPathsOfInterestForObserving()
{
    return staticObservableClass().keyPathsOfInterestForObserving();
}

QStringList XRCameraOptions::codingClassHierarchy()
{
    return {QStringLiteral("XRCameraOptions"), platform::kNSObjectClass};
}

void XRCameraOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeBool(m_showsCamera, kShowsCameraKey);
    coder.encodeInteger(m_position, kPositionKey);
    coder.encodeDouble(m_edgePadding, kEdgePaddingKey);
    coder.encodeDouble(m_size, kSizeKey);
    coder.encodeInteger(qint64(m_cropShape), kCropShapeKey);
    coder.encodeInteger(qint64(m_personSegmentationOption), kPersonSegmentationOptionKey);
}

std::shared_ptr<XRCameraOptions> XRCameraOptions::decode(platform::KeyedUnarchiver& coder)
{
    auto options = std::make_shared<XRCameraOptions>();
    // Older archives lack keys that newer ones have; a missing key reads as zero, not as the default.
    options->m_showsCamera = false;
    options->m_position = 0;
    options->m_edgePadding = 0.0;
    options->m_size = 0.0;

    if (coder.containsValueForKey(kUsageKey))
        options->setShowsCamera(coder.decodeInteger(kUsageKey) == 2);
    else
        options->setShowsCamera(coder.decodeBool(kShowsCameraKey));
    options->setPosition(qint32(coder.decodeInteger(kPositionKey)));
    options->setEdgePadding(coder.decodeDouble(kEdgePaddingKey));
    options->setSize(coder.decodeDouble(kSizeKey));
    if (coder.containsValueForKey(kApplyPersonSegmentationKey)) {
        options->setCropShape(0);
        options->setPersonSegmentationOption(coder.decodeBool(kApplyPersonSegmentationKey) ? 1 : 0);
    } else {
        options->setCropShape(quint64(coder.decodeInteger(kCropShapeKey)));
        options->setPersonSegmentationOption(quint64(coder.decodeInteger(kPersonSegmentationOptionKey)));
    }
    return options;
}

void XRCameraOptions::saveAsUserDefaults(const XRCameraOptions& options)
{
    XROptionRecords::saveAsUserDefaults(options, kDefaultsKey);
}

std::shared_ptr<XRCameraOptions> XRCameraOptions::optionsFromUserDefaults()
{
    return XROptionRecords::optionsFromUserDefaults<XRCameraOptions>(kDefaultsKey);
}

void XRCameraOptions::setValue(const QVariant& value, const QString& key)
{
    XROptionRecords::setValueAndPost(*this, value, key, XRCameraOptionsChangedNotification);
}

bool XRCameraOptions::operator==(const XRCameraOptions& other) const
{
    return m_showsCamera == other.m_showsCamera && m_position == other.m_position && m_edgePadding == other.m_edgePadding
        && m_size == other.m_size && m_cropShape == other.m_cropShape
        && m_personSegmentationOption == other.m_personSegmentationOption;
}
