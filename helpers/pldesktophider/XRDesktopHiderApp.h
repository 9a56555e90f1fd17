#pragma once

#include "platform/NotificationCenter.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <optional>

// The desktop cover's program: reads what to cover from its arguments, covers it, and ends when the application
// says so (the unhide notification, taken only from the owner of the application's bus name) or a second after
// the application has gone. Main thread.
class XRDesktopHiderApp : public QObject
{
    Q_OBJECT
public:
    // The status for a point on no screen (199 as the shell sees it).
    static constexpr int kNoScreenStatus = -12345;

    struct Arguments
    {
        int x = 0;
        int y = 0;
        int mode = 0;
        int red = 0, green = 0, blue = 0;
        QString imagePath;
    };
    // PID X Y MODE [R G B | PATH], numbers as decimal text, the colour's parts 0 to 255. Nullopt when one is
    // missing or malformed.
    static std::optional<Arguments> parseArguments(const QStringList& arguments);

    static XRDesktopHiderApp& sharedInstance();

    // Covers the screen; a status to end with at once, or nullopt to run.
    std::optional<int> applicationDidFinishLaunching(const Arguments& arguments);
    void unhideDesktop();

private:
    XRDesktopHiderApp() = default;
    void checkApplication();

    QTimer m_timer;
    platform::ObserverToken m_unhideObserver;
};
