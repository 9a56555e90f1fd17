#include "app/store/options/XRMouseOptions.h"
#include "app/store/options/XROptionRecords.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace {
const QString kShowMouseCursorKey = QStringLiteral("showMouseCursor");
const QString kShowMouseClicksKey = QStringLiteral("showMouseClicks");
const QString kShowModifiersHeldDuringClickKey = QStringLiteral("showModifiersHeldDuringClick");
const QString kOverrideMouseCursorScaleKey = QStringLiteral("overrideMouseCursorScale");
const QString kMouseCursorScaleKey = QStringLiteral("mouseCursorScale");
const QString kVisualizerStyleIDKey = QStringLiteral("visualizerStyleID");
}  // namespace

const MVObservableClass& XRMouseOptions::staticObservableClass()
{
    static const MVObservableClass cls =
        MVObservableClass(QStringLiteral("XRMouseOptions"), &MVObservable::staticObservableClass())
            .property(kShowMouseCursorKey, &XRMouseOptions::showMouseCursor, &XRMouseOptions::setShowMouseCursor)
            .property(kShowMouseClicksKey, &XRMouseOptions::showMouseClicks, &XRMouseOptions::setShowMouseClicks)
            .property(kShowModifiersHeldDuringClickKey, &XRMouseOptions::showModifiersHeldDuringClick,
                      &XRMouseOptions::setShowModifiersHeldDuringClick)
            .property(kOverrideMouseCursorScaleKey, &XRMouseOptions::overrideMouseCursorScale,
                      &XRMouseOptions::setOverrideMouseCursorScale)
            .property(kMouseCursorScaleKey, &XRMouseOptions::mouseCursorScale, &XRMouseOptions::setMouseCursorScale)
            .property(kVisualizerStyleIDKey, &XRMouseOptions::visualizerStyleID, &XRMouseOptions::setVisualizerStyleID);
    return cls;
}

QStringList XRMouseOptions::codingClassHierarchy()
{
    return {QStringLiteral("XRMouseOptions"), platform::kNSObjectClass};
}

void XRMouseOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeBool(m_showMouseCursor, kShowMouseCursorKey);
    coder.encodeBool(m_showMouseClicks, kShowMouseClicksKey);
    coder.encodeBool(m_showModifiersHeldDuringClick, kShowModifiersHeldDuringClickKey);
    coder.encodeBool(m_overrideMouseCursorScale, kOverrideMouseCursorScaleKey);
    coder.encodeDouble(m_mouseCursorScale, kMouseCursorScaleKey);
    coder.encodeString(visualizerStyleID(), kVisualizerStyleIDKey);
}

std::shared_ptr<XRMouseOptions> XRMouseOptions::decode(platform::KeyedUnarchiver& coder)
{
    auto options = std::make_shared<XRMouseOptions>();
    options->setShowMouseCursor(coder.decodeBool(kShowMouseCursorKey));
    options->setShowMouseClicks(coder.decodeBool(kShowMouseClicksKey));
    options->setShowModifiersHeldDuringClick(coder.decodeBool(kShowModifiersHeldDuringClickKey));
    options->setOverrideMouseCursorScale(coder.decodeBool(kOverrideMouseCursorScaleKey));
    options->setMouseCursorScale(coder.decodeDouble(kMouseCursorScaleKey));
    options->setVisualizerStyleID(coder.decodeString(kVisualizerStyleIDKey));
    return options;
}

void XRMouseOptions::saveAsUserDefaults(const XRMouseOptions& options)
{
    XROptionRecords::saveAsUserDefaults(options, kDefaultsKey);
}

std::shared_ptr<XRMouseOptions> XRMouseOptions::optionsFromUserDefaults()
{
    return XROptionRecords::optionsFromUserDefaults<XRMouseOptions>(kDefaultsKey);
}

void XRMouseOptions::setValue(const QVariant& value, const QString& key)
{
    XROptionRecords::setValueAndPost(*this, value, key, XRMouseOptionsChangedNotification);
}

bool XRMouseOptions::operator==(const XRMouseOptions& other) const
{
    return m_showMouseCursor == other.m_showMouseCursor && m_showMouseClicks == other.m_showMouseClicks
        && m_showModifiersHeldDuringClick == other.m_showModifiersHeldDuringClick
        && m_overrideMouseCursorScale == other.m_overrideMouseCursorScale && m_mouseCursorScale == other.m_mouseCursorScale
        && visualizerStyleID() == other.visualizerStyleID();
}
