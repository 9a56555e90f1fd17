#pragma once

#include <QByteArray>
#include <QColor>
#include <QRectF>
#include <QString>
#include <QStringList>

// Starts the desktop-hider helper that covers the desktop of the recorded screen, and tells it to go away.
// Main thread.
class XRDesktopHiderProxy
{
public:
    // Starts `pldesktophider` with argumentsForScreen(); the process is not watched. Nothing starts (a line is
    // logged) when the helper is not installed beside the application.
    static void hideDesktopOnScreen(const QRectF& screenFrame);
    // Posts the distributed notification "<bundle id>.desktophider.unhide", covered or not.
    static void unhideDesktop();

    // The helper's arguments, all decimal text: this process's id, the centre of the screen frame (global
    // coordinates, each cut toward zero), then what covers the desktop as the defaults `hideDesktopWith`,
    // `desktopHidingImage` and `desktopHidingColor` say.
    static QStringList argumentsForScreen(const QRectF& screenFrame);

    // The helper program: beside the application, else in ../libexec/tessaro; empty when neither exists.
    static QString helperProgramPath();
    // Tests point the proxy at a program of their own; empty restores the search.
    static void setHelperProgramPath(const QString& path);

    // `desktopHidingColor` holds the colour as the keyed archive of XRDesktopHidingColor (older settings: the
    // UTF-8 text "#rrggbb").
    static QByteArray desktopHidingColorData(const QColor& color);
    // Black when the data is absent or not such a colour.
    static QColor desktopHidingColor(const QByteArray& data);
};
