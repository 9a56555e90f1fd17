#include "app/store/options/XRKeyboardOptions.h"
#include "app/store/options/XROptionRecords.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace {
const QString kShowKeyboardEventsKey = QStringLiteral("showKeyboardEvents");
const QString kShowCommandsKey = QStringLiteral("showCommands");
const QString kShowCharactersKey = QStringLiteral("showCharacters");
const QString kShowOtherKeysKey = QStringLiteral("showOtherKeys");
const QString kVisualizerStyleIDKey = QStringLiteral("visualizerStyleID");
}  // namespace

const MVObservableClass& XRKeyboardOptions::staticObservableClass()
{
    static const MVObservableClass cls =
        MVObservableClass(QStringLiteral("XRKeyboardOptions"), &MVObservable::staticObservableClass())
            .property(kShowKeyboardEventsKey, &XRKeyboardOptions::showKeyboardEvents, &XRKeyboardOptions::setShowKeyboardEvents)
            .property(kShowCommandsKey, &XRKeyboardOptions::showCommands, &XRKeyboardOptions::setShowCommands)
            .property(kShowCharactersKey, &XRKeyboardOptions::showCharacters, &XRKeyboardOptions::setShowCharacters)
            .property(kShowOtherKeysKey, &XRKeyboardOptions::showOtherKeys, &XRKeyboardOptions::setShowOtherKeys)
            .property(kVisualizerStyleIDKey, &XRKeyboardOptions::visualizerStyleID, &XRKeyboardOptions::setVisualizerStyleID);
    return cls;
}

QStringList XRKeyboardOptions::codingClassHierarchy()
{
    return {QStringLiteral("XRKeyboardOptions"), platform::kNSObjectClass};
}

void XRKeyboardOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeBool(m_showKeyboardEvents, kShowKeyboardEventsKey);
    coder.encodeBool(m_showCommands, kShowCommandsKey);
    coder.encodeBool(m_showCharacters, kShowCharactersKey);
    coder.encodeBool(m_showOtherKeys, kShowOtherKeysKey);
    coder.encodeString(visualizerStyleID(), kVisualizerStyleIDKey);
}

std::shared_ptr<XRKeyboardOptions> XRKeyboardOptions::decode(platform::KeyedUnarchiver& coder)
{
    auto options = std::make_shared<XRKeyboardOptions>();
    options->setShowKeyboardEvents(coder.decodeBool(kShowKeyboardEventsKey));
    options->setShowCommands(coder.decodeBool(kShowCommandsKey));
    options->setShowCharacters(coder.decodeBool(kShowCharactersKey));
    options->setShowOtherKeys(coder.decodeBool(kShowOtherKeysKey));
    options->setVisualizerStyleID(coder.decodeString(kVisualizerStyleIDKey));
    return options;
}

void XRKeyboardOptions::saveAsUserDefaults(const XRKeyboardOptions& options)
{
    XROptionRecords::saveAsUserDefaults(options, kDefaultsKey);
}

std::shared_ptr<XRKeyboardOptions> XRKeyboardOptions::optionsFromUserDefaults()
{
    return XROptionRecords::optionsFromUserDefaults<XRKeyboardOptions>(kDefaultsKey);
}

void XRKeyboardOptions::setValue(const QVariant& value, const QString& key)
{
    XROptionRecords::setValueAndPost(*this, value, key, XRKeyboardOptionsChangedNotification);
}

bool XRKeyboardOptions::operator==(const XRKeyboardOptions& other) const
{
    return m_showKeyboardEvents == other.m_showKeyboardEvents && m_showCommands == other.m_showCommands
        && m_showCharacters == other.m_showCharacters && m_showOtherKeys == other.m_showOtherKeys
        && visualizerStyleID() == other.visualizerStyleID();
}
