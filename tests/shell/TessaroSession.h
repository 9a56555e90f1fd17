#pragma once

// The real Tessaro program on an X server, a session bus, XDG folders and a PulseAudio server of the test's
// own, under openbox, with the means to look at it the way a person does: the windows the window manager
// shows, the screen's pixels, keys typed through XTest.

#include "../common/PulseServer.h"

#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <optional>

struct xcb_connection_t;

class TessaroSession
{
public:
    explicit TessaroSession(bool windowManager = true);
    ~TessaroSession();

    // Starts the program with these arguments; QT_QPA_PLATFORM is not set, so it picks X11 itself. Unless
    // `firstLaunch`, the program counts as having run before, so it opens its main window rather than the welcome.
    void start(const QStringList& arguments = {}, bool firstLaunch = false);
    // Runs another program in the session's environment; its exit status, -1 when it did not end in time.
    int run(const QString& program, const QStringList& arguments, QByteArray* output = nullptr, int timeoutMs = 20000);
    // Ends the program with a key (Ctrl+Q) or a signal; its exit status.
    int quitWithControlQ(int timeoutMs = 10000);
    QProcess& process() { return m_app; }

    // The visible top-level client window whose title is `title`, in root coordinates (the client area).
    // `managedOnly` passes over override-redirect windows (overlays, which Qt titles with the program's name).
    std::optional<QRect> visibleWindow(const QString& title, bool managedOnly = false) const;
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000) const;
    QImage screenshot() const;
    QSize screenSize() const;
    // Presses and releases the keys in order (X key codes), the release in reverse order; `repeatPress`
    // presses the last key that many extra times before releasing, as auto-repeat does.
    void typeKeys(const QList<quint8>& keycodes, int repeatPress = 0) const;
    // Moves the pointer there (root coordinates) and clicks the first button.
    void click(QPoint at) const;
    // For the program start()s from now on, such as QT_SCALE_FACTOR.
    void setEnvironmentValue(const QString& name, const QString& value);

    // Grabs the key as another program would (on a connection of its own that stays open); false when refused.
    bool grabKeyElsewhere(quint8 keycode, quint16 modifiers);

    QString dataHome() const { return m_home.filePath(QStringLiteral("data")); }
    QString configHome() const { return m_home.filePath(QStringLiteral("config")); }
    QString runtimeDir() const { return m_home.filePath(QStringLiteral("runtime")); }
    QString homeDir() const { return m_home.filePath(QStringLiteral("home")); }
    QString pasteboardPath() const { return runtimeDir() + QStringLiteral("/tessaro/pasteboards/org.tessaro.Tessaro"); }
    QString defaultsPath() const { return configHome() + QStringLiteral("/tessaro/org.tessaro.Tessaro.plist"); }
    // The reply text of the pasteboard as plistutil reads it, and its change count.
    QString pasteboardReply(qint64* changeCount = nullptr);
    // HandleURL over the bus, through gdbus; the reply text.
    QString automation(const QString& url);
    const QProcessEnvironment& environment() const { return m_environment; }

private:
    QTemporaryDir m_home;
    QProcess m_xvfb;
    QProcess m_wm;
    QProcess m_bus;
    QProcess m_app;
    PulseServer m_pulse;
    QProcessEnvironment m_environment;
    xcb_connection_t* m_x = nullptr;
    xcb_connection_t* m_otherClient = nullptr;
    QString m_display;
};
