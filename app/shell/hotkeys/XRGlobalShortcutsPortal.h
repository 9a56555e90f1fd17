#pragma once

// Global hot keys through the desktop's GlobalShortcuts portal, for Wayland sessions whose portal offers it
// (KDE's on Debian 12): one session, the five shortcuts bound with their preferred keys, and the portal's
// Activated signal as the press. The user may change the keys in the desktop's settings; the portal decides.
//
// Main thread only. Every step is asynchronous: the portal may show a dialog before it answers.

#include "app/shell/hotkeys/XRHotKeys.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <functional>

class XRGlobalShortcutsPortal : public QObject
{
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

    // Whether this is a Wayland session whose portal offers the interface.
    static bool isAvailable(QDBusConnection bus = QDBusConnection::sessionBus());

    explicit XRGlobalShortcutsPortal(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    // One shortcut: its id ("1" to "5"), what the portal's dialog shows, and the preferred keys in the portal's
    // form ("LOGO+SHIFT+2").
    struct Shortcut
    {
        XRHotKeyID id;
        QString description;
        QString preferredTrigger;
    };
    // Creates the session and binds the shortcuts; `pressed` is called once per activation.
    void start(const QList<Shortcut>& shortcuts, std::function<void(XRHotKeyID)> pressed);
    bool isBound() const { return m_bound; }

    // The portal's form of a stored shortcut: "LOGO+ALT+CTRL+SHIFT+<key>".
    static QString triggerFor(quint64 modifierFlags, const QString& characters);

private slots:
    void sessionCreated(const QDBusMessage& message);
    void shortcutsBound(const QDBusMessage& message);
    void activated(const QDBusMessage& message);

private:
    QString requestPath(const QString& token) const;
    void bind();

    QDBusConnection m_bus;
    QList<Shortcut> m_shortcuts;
    std::function<void(XRHotKeyID)> m_pressed;
    QString m_session;
    bool m_bound = false;
};
