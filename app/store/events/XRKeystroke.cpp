#include "app/store/events/XRKeystroke.h"

#include "app/store/events/XRKeyCodeStrings.h"

#include <QCoreApplication>
#include <QHash>

namespace {

constexpr std::uint64_t kShortcutModifiers = 0x1E0000;  // shift, control, option, command
constexpr std::uint64_t kCommandOptionControl = 0x1C0000;

struct SpecialKeyNames {
    QHash<std::uint16_t, QString> byKeyCode;
    QHash<QString, QString> byCharacter;
};

// Built on first use, once for the process even when several compositing threads ask at the same moment.
const SpecialKeyNames& specialKeyNames()
{
    static const SpecialKeyNames names = [] {
        SpecialKeyNames n;
        n.byKeyCode.insert(51, QStringLiteral("delete"));
        n.byKeyCode.insert(117, QStringLiteral("%1 delete").arg(QChar(0x2326)));
        n.byKeyCode.insert(48, QStringLiteral("tab"));
        n.byKeyCode.insert(53, QStringLiteral("esc"));
        n.byKeyCode.insert(36, QStringLiteral("return"));
        n.byKeyCode.insert(76, QStringLiteral("enter"));
        n.byKeyCode.insert(49, QStringLiteral("space"));
        const std::uint16_t functionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113};
        for (int i = 0; i < 15; ++i)
            n.byKeyCode.insert(functionKeys[i], QStringLiteral("F%1").arg(i + 1));
        for (int i = 0; i < 4; ++i)
            n.byCharacter.insert(QString(QChar(0xF713 + i)), QStringLiteral("F%1").arg(16 + i));
        const char* navigation[] = {"home", "begin", "end", "pg up", "pg down"};
        for (int i = 0; i < 5; ++i)
            n.byCharacter.insert(QString(QChar(0xF729 + i)), QString::fromLatin1(navigation[i]));
        n.byCharacter.insert(QString(QChar(0xF746)), QStringLiteral("Help"));
        n.byKeyCode.insert(126, QString(QChar(0x2191)));
        n.byKeyCode.insert(125, QString(QChar(0x2193)));
        n.byKeyCode.insert(123, QString(QChar(0x2190)));
        n.byKeyCode.insert(124, QString(QChar(0x2192)));
        n.byKeyCode.insert(115, QStringLiteral("home"));
        n.byKeyCode.insert(119, QStringLiteral("end"));
        n.byKeyCode.insert(116, QStringLiteral("pg up"));
        n.byKeyCode.insert(121, QStringLiteral("pg down"));
        return n;
    }();
    return names;
}

// The platform's modifier-key state for layout translation: command 0x01, shift 0x02, option 0x08,
// control 0x10.
quint32 layoutModifierState(std::uint64_t flags)
{
    quint32 state = 0;
    if (flags & XREventModifierCommand)
        state |= 0x01;
    if (flags & XREventModifierShift)
        state |= 0x02;
    if (flags & XREventModifierOption)
        state |= 0x08;
    if (flags & XREventModifierControl)
        state |= 0x10;
    return state;
}

}  // namespace

XRKeystroke XRKeystroke::keystrokeFromEvent(const XREvent& event)
{
    const SpecialKeyNames& names = specialKeyNames();
    XRKeystroke keystroke;
    keystroke.m_recordingTimestamp = event.timestamp;
    keystroke.m_keyCode = event.keyCode;
    keystroke.m_modifiers = event.modifierFlags & kShortcutModifiers;

    const QString translated = XRCreateStringToDisplayForKeyCode(event.keyCode, layoutModifierState(event.modifierFlags));

    QString prefix;
    if (event.modifierFlags & XREventModifierCommand)
        prefix += QChar(0x2318);
    if (event.modifierFlags & XREventModifierOption)
        prefix += QChar(0x2325);
    if (event.modifierFlags & XREventModifierControl)
        prefix += QChar(0x2303);
    if (event.modifierFlags & XREventModifierShift)
        prefix += QChar(0x21E7);

    QString display;
    if (const auto byCode = names.byKeyCode.constFind(event.keyCode); byCode != names.byKeyCode.constEnd()) {
        display = *byCode;
    } else if (const auto byCharacter = names.byCharacter.constFind(translated);
               byCharacter != names.byCharacter.constEnd()) {
        display = *byCharacter;
    } else if (event.modifierFlags & kCommandOptionControl) {
        display = XRCreateStringToDisplayForKeyCode(event.keyCode, 0).toUpper();
    } else {
        // A plain or shifted key shows what it typed, without a prefix.
        display = event.characters;
        prefix.clear();
    }

    keystroke.m_type = display.isEmpty() ? NotFound : Found;
    keystroke.m_stringWithoutModifiers = display;
    keystroke.m_stringWithModifiers = prefix + display;
    return keystroke;
}

QString XRKeystroke::glyphForModifier(std::uint64_t flags)
{
    if (flags & XREventModifierCommand)
        return QString(QChar(0x2318));
    if (flags & XREventModifierOption)
        return QString(QChar(0x2325));
    if (flags & XREventModifierControl)
        return QString(QChar(0x2303));
    if (flags & XREventModifierShift)
        return QString(QChar(0x21E7));
    return QString();
}

// The caps say what this desktop's keyboards print on the keys: the recorded command flag is the Super key,
// option is Alt.
QString XRKeystroke::titleForModifier(std::uint64_t flags)
{
    if (flags & XREventModifierCommand)
        return QCoreApplication::translate("Localizable", "super");
    if (flags & XREventModifierOption)
        return QCoreApplication::translate("Localizable", "alt");
    if (flags & XREventModifierControl)
        return QCoreApplication::translate("Localizable", "ctrl");
    if (flags & XREventModifierShift)
        return QCoreApplication::translate("Localizable", "shift");
    return QString();
}
