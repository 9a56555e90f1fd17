#pragma once

// A keyboard shortcut: a virtual key code, the modifier keys held with it, the character the key shows and an
// optional name. The global hot keys are kept in the user defaults in its dictionary form; pickers and menus
// show it with displayString(); the keystroke visualizers build it from recorded key events.
//
// Immutable but for the name. Used on the main thread and read on compositing threads.

#include "platform/Coding.h"

#include <QString>
#include <QVariantMap>

#include <memory>

struct XREvent;

class MVShortcut : public platform::Coding
{
public:
    MVShortcut(const QString& name, quint64 modifiers, quint64 keyCode, const QString& characters);
    static std::shared_ptr<MVShortcut> shortcutWithName(const QString& name, quint64 modifiers, quint64 keyCode,
                                                        const QString& characters);
    // From a key event: its shortcut modifiers (shift, control, option, command), its key code and the character
    // the current layout shows for the key, else the event's characters ignoring modifiers.
    static std::shared_ptr<MVShortcut> shortcutFromEvent(const XREvent& event, const QString& name);
    // Null unless the dictionary holds "modifiers", "keyCode" and "characters".
    static std::shared_ptr<MVShortcut> shortcutFromDictionary(const QVariantMap& dictionary);

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<MVShortcut> decode(platform::KeyedUnarchiver& coder);

    std::shared_ptr<MVShortcut> copy() const { return std::make_shared<MVShortcut>(*this); }

    QString name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    quint64 modifiers() const { return m_modifiers; }
    quint64 keyCode() const { return m_keyCode; }
    QString characters() const { return m_characters; }

    // The user-defaults form: {"modifiers": "Command-Shift", "keyCode": 19, "name": ..., "characters": ...}.
    QVariantMap dictionary() const;
    // For logs: "<MVShortcut: 0x…>: Command-Shift-2 (0x32), 19".
    QString description() const;
    // What a menu or field shows: the modifier symbols, then the key ("⇧⌘2", "⌥F12").
    QString displayString() const;
    // The same in this desktop's words, as its own settings write shortcuts: the modifiers Super (the stored
    // Command), Ctrl, Alt (Option) and Shift in that order, then the key's name, joined by "+" ("Super+Shift+2",
    // "Alt+F12", "Ctrl+Backspace"). What the application's windows and pickers show.
    QString desktopDisplayString() const;

    // Whether the key may serve as a shortcut without modifiers (return, tab, space, escape, function keys,
    // arrows, navigation keys); delete may not.
    static bool isFunctionKey(quint64 keyCode, const QString& characters);

    // Key code, modifiers and characters; the name is not compared.
    bool operator==(const MVShortcut& other) const
    {
        return m_keyCode == other.m_keyCode && m_modifiers == other.m_modifiers && m_characters == other.m_characters;
    }

private:
    QString m_name;
    quint64 m_modifiers = 0;
    quint64 m_keyCode = 0;
    QString m_characters;
};
