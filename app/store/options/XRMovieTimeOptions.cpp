#include "app/store/options/XRMovieTimeOptions.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace {
const QString kTimeScaleOptionKey = QStringLiteral("timeScaleOption");
const QString kTimeScaleValueKey = QStringLiteral("timeScaleValue");
}  // namespace

const MVObservableClass& XRMovieTimeOptions::staticObservableClass()
{
    static const MVObservableClass cls =
        MVObservableClass(QStringLiteral("XRMovieTimeOptions"), &MVObservable::staticObservableClass())
            .property(kTimeScaleOptionKey, &XRMovieTimeOptions::timeScaleOption, &XRMovieTimeOptions::setTimeScaleOption)
            .property(kTimeScaleValueKey, &XRMovieTimeOptions::timeScaleValue, &XRMovieTimeOptions::setTimeScaleValue)
            .property(QStringLiteral("timeScalar"), &XRMovieTimeOptions::timeScalar)
            .keyPathsForValuesAffecting(QStringLiteral("timeScalar"), {kTimeScaleOptionKey, kTimeScaleValueKey});
    return cls;
}

QStringList XRMovieTimeOptions::codingClassHierarchy()
{
    return {QStringLiteral("XRMovieTimeOptions"), platform::kNSObjectClass};
}

void XRMovieTimeOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeInteger(m_timeScaleOption, kTimeScaleOptionKey);
    coder.encodeDouble(m_timeScaleValue, kTimeScaleValueKey);
}

std::shared_ptr<XRMovieTimeOptions> XRMovieTimeOptions::decode(platform::KeyedUnarchiver& coder)
{
    auto options = std::make_shared<XRMovieTimeOptions>();
    options->setTimeScaleOption(coder.decodeInteger(kTimeScaleOptionKey));
    options->setTimeScaleValue(coder.decodeDouble(kTimeScaleValueKey));
    return options;
}

double XRMovieTimeOptions::timeScalar() const
{
    switch (m_timeScaleOption) {
    case 0:
        return 1.0;
    case 1:
        return 1.0 / (m_timeScaleValue / 100.0);
    case 3:
        return 1.0 / m_timeScaleValue;
    default:
        return m_timeScaleValue;
    }
}

bool XRMovieTimeOptions::validateValue(QVariant* value, const QString& key, platform::Error* error)
{
    if (key == kTimeScaleValueKey && value && (!value->isValid() || value->isNull()))
        *value = 1;
    return MVObservable::validateValue(value, key, error);
}
