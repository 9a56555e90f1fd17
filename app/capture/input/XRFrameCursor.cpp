#include "app/capture/input/XRFrameCursor.h"

#include "foundation/MVDispatchHelpers.h"

#include "app/capture/input/XRCursorSource.h"
#include "app/store/support/XRHostTime.h"
#include "platform/Log.h"
#include "platform/X11Screens.h"

#include <QPointF>

#include <atomic>

namespace XRFrameCursor {

namespace {

const QString kReferenceImageKey = QStringLiteral("image");
const QString kReferenceHotspotKey = QStringLiteral("hotspot");

std::optional<XRCursor> cursorFromProperties(const QVariantMap& properties, double mainDisplayHeight, bool* usable)
{
    *usable = false;
    const auto reference = properties.constFind(MouseAndKeyboardPropertiesKeyCursorReference);
    const auto visible = properties.constFind(MouseAndKeyboardPropertiesKeyCursorVisible);
    if (reference == properties.constEnd() || visible == properties.constEnd())
        return std::nullopt;
    *usable = true;
    const QVariantMap referenceMap = reference->toMap();
    const QImage image = referenceMap.value(kReferenceImageKey).value<QImage>();
    if (image.isNull())
        return std::nullopt;
    const QPointF hotspot = referenceMap.value(kReferenceHotspotKey).toPointF();
    const double x = properties.value(MouseAndKeyboardPropertiesKeyCursorPositionX).toDouble();
    const double y = properties.value(MouseAndKeyboardPropertiesKeyCursorPositionY).toDouble();
    // The position counts from the main display's top left with y down; the cursor's rectangle is global, y up.
    const QRectF displayRect(x - hotspot.x(), y - hotspot.y(), image.width(), image.height());
    const QRectF rect = platform::X11Screens::globalRectFromDisplay(displayRect, mainDisplayHeight);
    XRCursor cursor(image, hotspot, rect, visible->toBool(),
                    properties.value(MouseAndKeyboardPropertiesKeyCursorIsInFrameBuffer, false).toBool());
    cursor.setScale(properties.value(MouseAndKeyboardPropertiesKeyCursorScale, 1.0).toDouble());
    return cursor;
}

foundation::OnceEvery gImageFailureLog{1000};

}  // namespace

QVariant cursorReference(const QImage& image, QPoint hotspot)
{
    return QVariantMap{{kReferenceImageKey, image}, {kReferenceHotspotKey, QPointF(hotspot)}};
}

std::optional<XRCursor> cursorForFrame(const QVariantMap& mouseAndKeyboardProperties, std::uint64_t hostTime,
                                       const QRectF& globalCaptureRect, XRCursorSource* source,
                                       double mainDisplayHeight)
{
    bool usable = false;
    std::optional<XRCursor> cursor;
    if (!mouseAndKeyboardProperties.isEmpty()) {
        cursor = cursorFromProperties(mouseAndKeyboardProperties, mainDisplayHeight, &usable);
        if (usable && !cursor) {
            if (gImageFailureLog.allow())
                MVLog(2, "XRFrameReader can't get cursor image from NSCursor");
        }
    }
    if (!cursor && source)
        cursor = source->cursorForHostTimestamp(XRConvertHostTimeToSeconds(hostTime));
    if (cursor)
        cursor->updateRelativeToCaptureRect(globalCaptureRect);
    return cursor;
}

}  // namespace XRFrameCursor
