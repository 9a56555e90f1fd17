#include "app/store/options/XRMovieVideoOptions.h"
#include "app/store/options/XROptionRecords.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace {
const QString kUserGammaValueKey = QStringLiteral("userGammaValue");
}  // namespace

const MVObservableClass& XRMovieVideoOptions::staticObservableClass()
{
    static const MVObservableClass cls =
        MVObservableClass(QStringLiteral("XRMovieVideoOptions"), &MVObservable::staticObservableClass())
            .property(kUserGammaValueKey, &XRMovieVideoOptions::userGammaValue, &XRMovieVideoOptions::setUserGammaValue);
    return cls;
}

QStringList XRMovieVideoOptions::codingClassHierarchy()
{
    return {QStringLiteral("XRMovieVideoOptions"), platform::kNSObjectClass};
}

void XRMovieVideoOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeDouble(m_userGammaValue, kUserGammaValueKey);
}

std::shared_ptr<XRMovieVideoOptions> XRMovieVideoOptions::decode(platform::KeyedUnarchiver& coder)
{
    auto options = std::make_shared<XRMovieVideoOptions>();
    options->setUserGammaValue(coder.decodeDouble(kUserGammaValueKey));
    return options;
}

void XRMovieVideoOptions::setUserGammaValue(double gamma)
{
    m_userGammaValue = XROptionRecords::clamped(gamma, kMinimumGamma, kMaximumGamma);
}
