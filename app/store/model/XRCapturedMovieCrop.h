#pragma once

// How a recording is cropped: not at all, to a fixed rectangle, or to a window that follows the cursor (the
// rectangles of that window are in the recording's crop movement file). Rectangles are in frame pixels with the
// origin at the lower left. A copyable value, archived into the recording's Options file and movie-options presets.

#include "app/store/model/XRScreenCamera.h"
#include "platform/Coding.h"
#include "foundation/MVObservable.h"

#include <QMetaType>

#include <memory>

enum XRMovieCropMode : qint64 {
    XRMovieCropModeNone = 0,
    XRMovieCropModeFixed = 1,
    XRMovieCropModeFollowCursor = 2,
};

// Four signed 32-bit integers as the archive keeps them. Not a QRect: a QRect stores its far edge, which a
// damaged archive's extreme width would overflow.
struct XRCropRect
{
    qint32 x = 0;
    qint32 y = 0;
    qint32 width = 0;
    qint32 height = 0;
    bool operator==(const XRCropRect&) const = default;
};
Q_DECLARE_METATYPE(XRCropRect)

class XRCapturedMovieCrop : public MVObservable, public platform::Coding
{
public:
    XRCapturedMovieCrop() = default;

    static std::shared_ptr<XRCapturedMovieCrop> noCrop();
    static std::shared_ptr<XRCapturedMovieCrop> cropToRect(const XRCropRect& rect);
    // A window of the given size at the origin, following the cursor with the given camera mode.
    static std::shared_ptr<XRCapturedMovieCrop> cropToFollowCursor(qint32 followCursorMode, qint32 width, qint32 height);
    static std::shared_ptr<XRCapturedMovieCrop> crop(qint64 mode, qint32 followCursorMode, const XRCropRect& cropRect);

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<XRCapturedMovieCrop> decode(platform::KeyedUnarchiver& coder);

    std::shared_ptr<XRCapturedMovieCrop> copy() const { return crop(m_mode, m_followCursorMode, m_cropRect); }

    qint64 mode() const { return m_mode; }
    void setMode(qint64 mode) { m_mode = mode; }
    XRCropRect cropRect() const { return m_cropRect; }
    void setCropRect(const XRCropRect& rect) { m_cropRect = rect; }
    qint32 followCursorMode() const { return m_followCursorMode; }
    void setFollowCursorMode(qint32 mode) { m_followCursorMode = mode; }

    // "<mode> - <camera mode> - {{x, y}, {w, h}}", with the enumerator names.
    QString debugDescription() const;

    bool operator==(const XRCapturedMovieCrop& other) const
    {
        return m_mode == other.m_mode && m_followCursorMode == other.m_followCursorMode && m_cropRect == other.m_cropRect;
    }

private:
    qint64 m_mode = XRMovieCropModeNone;
    XRCropRect m_cropRect;
    qint32 m_followCursorMode = XRCameraModeFixed;
};
