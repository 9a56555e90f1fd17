#include "app/store/options/MVShortcut.h"

#include "app/store/model/XREvent.h"

#include "platform/KeyCodes.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include "foundation/MVKeyTranslation.h"

namespace {

const QString kModifiersKey = QStringLiteral("modifiers");
const QString kKeyCodeDictionaryKey = QStringLiteral("keyCode");
// The archive spells it in lower case, unlike the dictionary.
const QString kKeyCodeArchiveKey = QStringLiteral("keycode");
const QString kNameKey = QStringLiteral("name");
const QString kCharactersKey = QStringLiteral("characters");

// Characters the platform gives keys that type nothing.
constexpr char16_t kF16 = 0xF713, kF17 = 0xF714, kF18 = 0xF715, kF19 = 0xF716;
constexpr char16_t kHome = 0xF729, kBegin = 0xF72A, kEnd = 0xF72B, kPageUp = 0xF72C, kPageDown = 0xF72D;
constexpr char16_t kHelp = 0xF746;

bool isCharacter(const QString& characters, char16_t character)
{
    return characters.size() == 1 && characters.at(0).unicode() == character;
}

// The modifier words of the dictionary and the description, in their fixed order.
QString modifierWords(quint64 modifiers, bool trailingSeparatorAfterShift)
{
    QString words;
    if (modifiers & platform::kModifierFlagCommand)
        words += QStringLiteral("Command-");
    if (modifiers & platform::kModifierFlagOption)
        words += QStringLiteral("Option-");
    if (modifiers & platform::kModifierFlagControl)
        words += QStringLiteral("Control-");
    if (modifiers & platform::kModifierFlagShift)
        words += trailingSeparatorAfterShift ? QStringLiteral("Shift-") : QStringLiteral("Shift");
    return words;
}

}  // namespace

MVShortcut::MVShortcut(const QString& name, quint64 modifiers, quint64 keyCode, const QString& characters)
    : m_name(name), m_modifiers(modifiers), m_keyCode(keyCode), m_characters(characters)
{
}

std::shared_ptr<MVShortcut> MVShortcut::shortcutWithName(const QString& name, quint64 modifiers, quint64 keyCode,
                                                         const QString& characters)
{
    return std::make_shared<MVShortcut>(name, modifiers, keyCode, characters);
}

std::shared_ptr<MVShortcut> MVShortcut::shortcutFromEvent(const XREvent& event, const QString& name)
{
    QString characters = LiDTS_CopyTranslateHotKey(event.keyCode).value_or(QString());
    if (characters.isEmpty())
        characters = event.charactersIgnoringModifiers;
    return shortcutWithName(name, event.modifierFlags & platform::kShortcutModifierFlagsMask, event.keyCode, characters);
}

std::shared_ptr<MVShortcut> MVShortcut::shortcutFromDictionary(const QVariantMap& dictionary)
{
    if (!dictionary.contains(kModifiersKey) || !dictionary.contains(kKeyCodeDictionaryKey)
        || !dictionary.contains(kCharactersKey))
        return nullptr;
    // Substring searches, so older strings with other separators still read.
    const QString words = dictionary.value(kModifiersKey).toString();
    quint64 modifiers = 0;
    if (words.contains(QLatin1String("Command")))
        modifiers |= platform::kModifierFlagCommand;
    if (words.contains(QLatin1String("Option")))
        modifiers |= platform::kModifierFlagOption;
    if (words.contains(QLatin1String("Control")))
        modifiers |= platform::kModifierFlagControl;
    if (words.contains(QLatin1String("Shift")))
        modifiers |= platform::kModifierFlagShift;
    return shortcutWithName(dictionary.value(kNameKey).toString(), modifiers,
                            dictionary.value(kKeyCodeDictionaryKey).toULongLong(),
                            dictionary.value(kCharactersKey).toString());
}

QStringList MVShortcut::codingClassHierarchy()
{
    return {QStringLiteral("MVShortcut"), platform::kNSObjectClass};
}

void MVShortcut::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeString(m_name, kNameKey);
    coder.encodeInt32(qint32(m_modifiers), kModifiersKey);
    coder.encodeInt32(qint32(m_keyCode), kKeyCodeArchiveKey);
    coder.encodeString(m_characters, kCharactersKey);
}

std::shared_ptr<MVShortcut> MVShortcut::decode(platform::KeyedUnarchiver& coder)
{
    const QString name = coder.decodeString(kNameKey);
    const quint64 modifiers = quint32(coder.decodeInt32(kModifiersKey));
    const quint64 keyCode = quint32(coder.decodeInt32(kKeyCodeArchiveKey));
    return shortcutWithName(name, modifiers, keyCode, coder.decodeString(kCharactersKey));
}

QVariantMap MVShortcut::dictionary() const
{
    QVariantMap dictionary{{kModifiersKey, modifierWords(m_modifiers, false)}, {kKeyCodeDictionaryKey, m_keyCode}};
    if (dictionary.value(kModifiersKey).toString().endsWith(QLatin1Char('-')))
        dictionary[kModifiersKey] = dictionary.value(kModifiersKey).toString().chopped(1);
    if (!m_name.isEmpty())
        dictionary.insert(kNameKey, m_name);
    if (!m_characters.isEmpty())
        dictionary.insert(kCharactersKey, m_characters);
    return dictionary;
}

QString MVShortcut::description() const
{
    const unsigned firstCharacter = m_characters.isEmpty() ? 0u : m_characters.at(0).unicode();
    return QStringLiteral("<MVShortcut: 0x%1>: %2%3 (0x%4), %5")
        .arg(quintptr(this), 0, 16)
        .arg(modifierWords(m_modifiers, true), m_characters)
        .arg(firstCharacter, 0, 16)
        .arg(m_keyCode);
}

QString MVShortcut::displayString() const
{
    QString prefix;
    if (m_modifiers & platform::kModifierFlagControl)
        prefix += QChar(0x2303);
    if (m_modifiers & platform::kModifierFlagOption)
        prefix += QChar(0x2325);
    if (m_modifiers & platform::kModifierFlagShift)
        prefix += QChar(0x21E7);
    if (m_modifiers & platform::kModifierFlagCommand)
        prefix += QChar(0x2318);

    static constexpr quint64 kFunctionKeyCodes[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113};

    switch (m_keyCode) {
    case 51:
        return prefix + QChar(0x232B);
    case 117:
        return prefix + QChar(0x2326);
    case 48:
        return prefix + QChar(0x21E5);
    case 53:
        return prefix + QChar(0x238B);
    case 36:
        return prefix + QChar(0x21A9);
    case 76:
        return prefix + QChar(0x2305);
    case 49:
        return prefix + QStringLiteral("Space");
    default:
        break;
    }
    for (std::size_t i = 0; i < std::size(kFunctionKeyCodes); ++i) {
        if (m_keyCode == kFunctionKeyCodes[i])
            return prefix + QStringLiteral("F%1").arg(i + 1);
    }
    for (char16_t c : {kF16, kF17, kF18, kF19}) {
        if (isCharacter(m_characters, c))
            return prefix + QStringLiteral("F%1").arg(16 + (c - kF16));
    }
    if (isCharacter(m_characters, kHome) || isCharacter(m_characters, kBegin))
        return prefix + QChar(0x2196);
    if (isCharacter(m_characters, kEnd))
        return prefix + QChar(0x2198);
    if (isCharacter(m_characters, kPageUp))
        return prefix + QChar(0x21DE);
    if (isCharacter(m_characters, kPageDown))
        return prefix + QChar(0x21DF);
    switch (m_keyCode) {
    case 126:
        return prefix + QChar(0x2191);
    case 125:
        return prefix + QChar(0x2193);
    case 123:
        return prefix + QChar(0x2190);
    case 124:
        return prefix + QChar(0x2192);
    default:
        break;
    }
    if (isCharacter(m_characters, kHelp))
        return prefix + QStringLiteral("Help");
    return prefix + m_characters.toUpper();
}

QString MVShortcut::desktopDisplayString() const
{
    QStringList parts;
    if (m_modifiers & platform::kModifierFlagCommand)
        parts += QStringLiteral("Super");
    if (m_modifiers & platform::kModifierFlagControl)
        parts += QStringLiteral("Ctrl");
    if (m_modifiers & platform::kModifierFlagOption)
        parts += QStringLiteral("Alt");
    if (m_modifiers & platform::kModifierFlagShift)
        parts += QStringLiteral("Shift");

    static constexpr quint64 kFunctionKeyCodes[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113};
    QString key;
    switch (m_keyCode) {
    case 51: key = QStringLiteral("Backspace"); break;
    case 117: key = QStringLiteral("Delete"); break;
    case 48: key = QStringLiteral("Tab"); break;
    case 53: key = QStringLiteral("Escape"); break;
    case 36: key = QStringLiteral("Return"); break;
    case 76: key = QStringLiteral("Enter"); break;
    case 49: key = QStringLiteral("Space"); break;
    case 126: key = QStringLiteral("Up"); break;
    case 125: key = QStringLiteral("Down"); break;
    case 123: key = QStringLiteral("Left"); break;
    case 124: key = QStringLiteral("Right"); break;
    default: break;
    }
    for (std::size_t i = 0; key.isEmpty() && i < std::size(kFunctionKeyCodes); ++i) {
        if (m_keyCode == kFunctionKeyCodes[i])
            key = QStringLiteral("F%1").arg(i + 1);
    }
    for (char16_t c : {kF16, kF17, kF18, kF19}) {
        if (key.isEmpty() && isCharacter(m_characters, c))
            key = QStringLiteral("F%1").arg(16 + (c - kF16));
    }
    if (key.isEmpty()) {
        if (isCharacter(m_characters, kHome) || isCharacter(m_characters, kBegin))
            key = QStringLiteral("Home");
        else if (isCharacter(m_characters, kEnd))
            key = QStringLiteral("End");
        else if (isCharacter(m_characters, kPageUp))
            key = QStringLiteral("Page Up");
        else if (isCharacter(m_characters, kPageDown))
            key = QStringLiteral("Page Down");
        else if (isCharacter(m_characters, kHelp))
            key = QStringLiteral("Help");
        else
            key = m_characters.toUpper();
    }
    // A shortcut of modifiers alone (a picker while keys are held) ends without a "+".
    if (!key.isEmpty())
        parts += key;
    return parts.join(QLatin1Char('+'));
}

bool MVShortcut::isFunctionKey(quint64 keyCode, const QString& characters)
{
    switch (keyCode) {
    case 36: case 48: case 49: case 53: case 57: case 76:
    case 96: case 97: case 98: case 99: case 100: case 101: case 103: case 105: case 107: case 109: case 111:
    case 113: case 117: case 118: case 120: case 122:
    case 123: case 124: case 125: case 126:
        return true;
    default:
        break;
    }
    for (char16_t c : {kF16, kF17, kF18, kF19, kHome, kBegin, kEnd, kPageUp, kPageDown, kHelp}) {
        if (isCharacter(characters, c))
            return true;
    }
    return false;
}
