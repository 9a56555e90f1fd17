#include "app/store/options/XREmblemOptions.h"
#include "app/store/options/XRCodedImage.h"
#include "app/store/options/XROptionRecords.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <cmath>
#include <limits>

namespace {
const QString kEmblemImageKey = QStringLiteral("emblemImage");
const QString kEmblemPositionKey = QStringLiteral("emblemPosition");
const QString kEmblemEdgePaddingKey = QStringLiteral("emblemEdgePadding");
const QString kEmblemDurationKey = QStringLiteral("emblemDuration");
const QString kEmblemScalesWithMovieKey = QStringLiteral("emblemScalesWithMovie");

// The duration is archived as a float; halves round away from zero. A value no integer can hold reads as 0.
qint64 roundedDuration(float archived)
{
    const double rounded = std::round(double(archived));
    if (!std::isfinite(rounded) || rounded < double(std::numeric_limits<qint64>::min())
        || rounded >= double(std::numeric_limits<qint64>::max()))
        return 0;
    return qint64(rounded);
}
}  // namespace

const MVObservableClass& XREmblemOptions::staticObservableClass()
{
    static const MVObservableClass cls =
        MVObservableClass(QStringLiteral("XREmblemOptions"), &MVObservable::staticObservableClass())
            .property(kEmblemImageKey, &XREmblemOptions::emblemImage, &XREmblemOptions::setEmblemImage)
            .property(kEmblemPositionKey, &XREmblemOptions::emblemPosition, &XREmblemOptions::setEmblemPosition)
            .property(kEmblemEdgePaddingKey, &XREmblemOptions::emblemEdgePadding, &XREmblemOptions::setEmblemEdgePadding)
            .property(kEmblemDurationKey, &XREmblemOptions::emblemDuration, &XREmblemOptions::setEmblemDuration)
            .property(kEmblemScalesWithMovieKey, &XREmblemOptions::emblemScalesWithMovie,
                      &XREmblemOptions::setEmblemScalesWithMovie)
            .property(QStringLiteral("fadeDuration"), &XREmblemOptions::fadeDuration)
            .keyPathsOfInterestForObserving({kEmblemImageKey, kEmblemPositionKey, kEmblemEdgePaddingKey, kEmblemDurationKey,
                                             kEmblemScalesWithMovieKey});
    return cls;
}

QSet<QString> XREmblemOptions::keyPathsOfInterestForObserving()
{
    return staticObservableClass().keyPathsOfInterestForObserving();
}

QStringList XREmblemOptions::codingClassHierarchy()
{
    return {QStringLiteral("XREmblemOptions"), platform::kNSObjectClass};
}

void XREmblemOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    if (m_emblemImage)
        coder.encodeObject(std::make_shared<XRCodedImage>(m_emblemImage), kEmblemImageKey);
    coder.encodeInt32(m_emblemPosition, kEmblemPositionKey);
    coder.encodeInt32(qint32(m_emblemEdgePadding), kEmblemEdgePaddingKey);
    coder.encodeFloat(float(m_emblemDuration), kEmblemDurationKey);
    coder.encodeBool(m_emblemScalesWithMovie, kEmblemScalesWithMovieKey);
}

std::shared_ptr<XREmblemOptions> XREmblemOptions::decode(platform::KeyedUnarchiver& coder)
{
    auto options = std::make_shared<XREmblemOptions>();
    if (auto image = coder.decodeObjectOfClass<XRCodedImage>(kEmblemImageKey))
        options->setEmblemImage(image->image());
    options->setEmblemPosition(coder.decodeInt32(kEmblemPositionKey));
    if (coder.containsValueForKey(kEmblemEdgePaddingKey))
        options->setEmblemEdgePadding(quint64(qint64(coder.decodeInt32(kEmblemEdgePaddingKey))));
    options->setEmblemDuration(roundedDuration(coder.decodeFloat(kEmblemDurationKey)));
    options->setEmblemScalesWithMovie(coder.decodeBool(kEmblemScalesWithMovieKey));
    return options;
}

void XREmblemOptions::setValue(const QVariant& value, const QString& key)
{
    XROptionRecords::setValueAndPost(*this, value, key, XREmblemOptionsChangedNotification);
}

bool XREmblemOptions::operator==(const XREmblemOptions& other) const
{
    return m_emblemImage == other.m_emblemImage && m_emblemPosition == other.m_emblemPosition
        && m_emblemEdgePadding == other.m_emblemEdgePadding && m_emblemDuration == other.m_emblemDuration
        && m_emblemScalesWithMovie == other.m_emblemScalesWithMovie;
}
