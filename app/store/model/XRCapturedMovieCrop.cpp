#include "app/store/model/XRCapturedMovieCrop.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

namespace {
const QString kModeKey = QStringLiteral("mode");
const QString kCropRectXKey = QStringLiteral("cropRectX");
const QString kCropRectYKey = QStringLiteral("cropRectY");
const QString kCropRectWKey = QStringLiteral("cropRectW");
const QString kCropRectHKey = QStringLiteral("cropRectH");
const QString kFollowCursorModeKey = QStringLiteral("followCursorMode");

QString modeName(qint64 mode)
{
    switch (mode) {
    case XRMovieCropModeNone:
        return QStringLiteral("XRMovieCropModeNone");
    case XRMovieCropModeFixed:
        return QStringLiteral("XRMovieCropModeFixed");
    case XRMovieCropModeFollowCursor:
        return QStringLiteral("XRMovieCropModeFollowCursor");
    default:
        return QString::number(mode);
    }
}

QString cameraModeName(qint32 mode)
{
    switch (mode) {
    case XRCameraModeFixed:
        return QStringLiteral("XRCameraModeFixed");
    case XRCameraModeSmoothFollowCursor:
        return QStringLiteral("XRCameraModeSmoothFollowCursor");
    case XRCameraModeScaledScreenFollowCursor:
        return QStringLiteral("XRCameraModeScaledScreenFollowCursor");
    case XRCameraModeLazyFollowCursor:
        return QStringLiteral("XRCameraModeLazyFollowCursor");
    case XRCameraModeFollowCursor:
        return QStringLiteral("XRCameraModeFollowCursor");
    default:
        return QString::number(mode);
    }
}
}  // namespace

std::shared_ptr<XRCapturedMovieCrop> XRCapturedMovieCrop::noCrop()
{
    return crop(XRMovieCropModeNone, XRCameraModeFixed, XRCropRect());
}

std::shared_ptr<XRCapturedMovieCrop> XRCapturedMovieCrop::cropToRect(const XRCropRect& rect)
{
    return crop(XRMovieCropModeFixed, XRCameraModeFixed, rect);
}

std::shared_ptr<XRCapturedMovieCrop> XRCapturedMovieCrop::cropToFollowCursor(qint32 followCursorMode, qint32 width,
                                                                             qint32 height)
{
    return crop(XRMovieCropModeFollowCursor, followCursorMode, XRCropRect{0, 0, width, height});
}

std::shared_ptr<XRCapturedMovieCrop> XRCapturedMovieCrop::crop(qint64 mode, qint32 followCursorMode, const XRCropRect& cropRect)
{
    auto crop = std::make_shared<XRCapturedMovieCrop>();
    crop->m_mode = mode;
    crop->m_followCursorMode = followCursorMode;
    crop->m_cropRect = cropRect;
    return crop;
}

const MVObservableClass& XRCapturedMovieCrop::staticObservableClass()
{
    static const MVObservableClass cls =
        MVObservableClass(QStringLiteral("XRCapturedMovieCrop"), &MVObservable::staticObservableClass())
            .property(kModeKey, &XRCapturedMovieCrop::mode, &XRCapturedMovieCrop::setMode)
            .property(QStringLiteral("cropRect"), &XRCapturedMovieCrop::cropRect, &XRCapturedMovieCrop::setCropRect)
            .property(kFollowCursorModeKey, &XRCapturedMovieCrop::followCursorMode, &XRCapturedMovieCrop::setFollowCursorMode);
    return cls;
}

QStringList XRCapturedMovieCrop::codingClassHierarchy()
{
    return {QStringLiteral("XRCapturedMovieCrop"), platform::kNSObjectClass};
}

void XRCapturedMovieCrop::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeInteger(m_mode, kModeKey);
    coder.encodeInteger(m_cropRect.x, kCropRectXKey);
    coder.encodeInteger(m_cropRect.y, kCropRectYKey);
    coder.encodeInteger(m_cropRect.width, kCropRectWKey);
    coder.encodeInteger(m_cropRect.height, kCropRectHKey);
    coder.encodeInteger(m_followCursorMode, kFollowCursorModeKey);
}

std::shared_ptr<XRCapturedMovieCrop> XRCapturedMovieCrop::decode(platform::KeyedUnarchiver& coder)
{
    const qint64 mode = coder.decodeInteger(kModeKey);
    const XRCropRect rect{coder.decodeInt32(kCropRectXKey), coder.decodeInt32(kCropRectYKey), coder.decodeInt32(kCropRectWKey),
                          coder.decodeInt32(kCropRectHKey)};
    return crop(mode, coder.decodeInt32(kFollowCursorModeKey), rect);
}

QString XRCapturedMovieCrop::debugDescription() const
{
    return QStringLiteral("%1 - %2 - %3")
        .arg(modeName(m_mode), cameraModeName(m_followCursorMode), platform::KeyedArchiver::stringFromRect(QRectF(m_cropRect.x, m_cropRect.y, m_cropRect.width, m_cropRect.height)));
}
