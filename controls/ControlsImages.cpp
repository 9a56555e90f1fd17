#include "controls/ControlsImages.h"

#include <QPainter>
#include <QPainterPath>

namespace controls {
namespace {

constexpr int kSide = 24;

enum class Glyph { Record, RecordingStarted, Stop, Pause, Resume };

void drawGlyph(QPainter& p, Glyph glyph, bool down, bool disabled)
{
    const QColor white = disabled ? QColor(255, 255, 255, 70) : QColor(255, 255, 255, down ? 150 : 230);
    const QColor red = down ? QColor(170, 30, 30) : QColor(235, 50, 45);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    switch (glyph) {
    case Glyph::Record:
        p.setBrush(red);
        p.drawEllipse(QRectF(5, 5, 14, 14));
        break;
    case Glyph::RecordingStarted:
        // The ring says the start is accepted and the recording is about to begin.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(red, 2));
        p.drawEllipse(QRectF(3, 3, 18, 18));
        p.setPen(Qt::NoPen);
        p.setBrush(red.lighter(115));
        p.drawEllipse(QRectF(8, 8, 8, 8));
        break;
    case Glyph::Stop:
        p.setBrush(white);
        p.drawRoundedRect(QRectF(6, 6, 12, 12), 2, 2);
        break;
    case Glyph::Pause:
        p.setBrush(white);
        p.drawRoundedRect(QRectF(7, 6, 3.5, 12), 1, 1);
        p.drawRoundedRect(QRectF(13.5, 6, 3.5, 12), 1, 1);
        break;
    case Glyph::Resume: {
        QPainterPath path;
        path.moveTo(8, 5.5);
        path.lineTo(18.5, 12);
        path.lineTo(8, 18.5);
        path.closeSubpath();
        p.fillPath(path, white);
        break;
    }
    }
}

}  // namespace

QPixmap controlsImageNamed(const QString& name, qreal devicePixelRatio)
{
    static const QString prefix = QStringLiteral("RecCntrlsWindow_");
    if (!name.startsWith(prefix))
        return {};
    QString base = name.mid(prefix.size());
    const bool down = base.endsWith(QLatin1String("_Down"));
    const bool disabled = base.endsWith(QLatin1String("_Disabled"));
    if (down)
        base.chop(5);
    if (disabled)
        base.chop(9);
    Glyph glyph;
    if (base == QLatin1String("Record"))
        glyph = Glyph::Record;
    else if (base == QLatin1String("RecordingStarted"))
        glyph = Glyph::RecordingStarted;
    else if (base == QLatin1String("Stop"))
        glyph = Glyph::Stop;
    else if (base == QLatin1String("Pause"))
        glyph = Glyph::Pause;
    else if (base == QLatin1String("Resume"))
        glyph = Glyph::Resume;
    else
        return {};
    QPixmap pixmap(QSize(kSide, kSide) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    drawGlyph(painter, glyph, down, disabled);
    return pixmap;
}

}  // namespace controls
