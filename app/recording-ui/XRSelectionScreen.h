#pragma once

#include <QRect>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <vector>

class QScreen;

// A screen as a plain value: Qt deletes its QScreen when the monitor goes, so windows and controllers keep this
// and look the QScreen up again by name when they need it. Main thread only.
struct XRSelectionScreen {
    std::uint32_t displayID = 0;
    QString name;
    // Global screen coordinates (y up, points = X pixels on X11).
    QRectF frame;
    // Where Qt puts a window that covers the screen (Qt's logical global geometry), and the monitor in device
    // pixels (X11 root coordinates).
    QRect qtGeometry;
    QRect nativeGeometry;
    double devicePixelRatio = 1.0;

    // The screens now, in Qt's order (the primary one is not moved first).
    static std::vector<XRSelectionScreen> current();
    // The QScreen of this monitor now, or null when it is gone.
    QScreen* qtScreen() const;

    friend bool operator==(const XRSelectionScreen&, const XRSelectionScreen&) = default;
};
