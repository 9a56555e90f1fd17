#include "controls/XRRCTimerView.h"

#include "foundation/MVTimeFormatter.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace {

const QColor kGrey(170, 170, 170);

}  // namespace

XRRCTimerView::XRRCTimerView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QString XRRCTimerView::timeText(double recordingTime)
{
    // Rounded as every duration the suite shows, so the time the controls last show is the length the movies list
    // then gives the recording.
    const auto t = qint64(std::isfinite(recordingTime) ? MVTimeFormatter::roundedSeconds(recordingTime, 0) : 0.0);
    const qint64 m = t / 60;
    const qint64 hours = m >= 60 ? m / 60 : 0;
    const qint64 minutes = m % 60;
    const qint64 seconds = t - 60 * m;
    QString text = QStringLiteral("%1:").arg(hours, 2, 10, QLatin1Char('0'));
    text += minutes == 0 ? QStringLiteral("00:") : QStringLiteral("%1:").arg(minutes, 2, 10, QLatin1Char('0'));
    text += QStringLiteral("%1").arg(seconds, 2, 10, QLatin1Char('0'));
    return text;
}

int XRRCTimerView::greyPrefixLength(const QString& text)
{
    const qsizetype found = text.lastIndexOf(QLatin1String("00"));
    return found < 0 ? 0 : int(found + 2);
}

void XRRCTimerView::setRecordingTime(double seconds)
{
    // Ten statuses a second change the text once: the other nine would repaint the same digits.
    const bool changed = timeText(seconds) != timeText(m_recordingTime);
    m_recordingTime = seconds;
    if (changed)
        update();
}

QFont XRRCTimerView::textFont() const
{
    QFont font = this->font();
    font.setPixelSize(m_controlSize == 0 ? 20 : 18);
    font.setWeight(QFont::Light);
    return font;
}

QSize XRRCTimerView::sizeHint() const
{
    const QSizeF size = QFontMetricsF(textFont()).size(Qt::TextSingleLine, QStringLiteral("00:00:00"));
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

void XRRCTimerView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(textFont());
    const QString text = timeText(m_recordingTime);
    const QFontMetricsF metrics(textFont());
    const QSizeF size = metrics.size(Qt::TextSingleLine, text);
    const double x = std::floor(width() - size.width()) - 2;
    const double y = std::floor((height() - size.height()) * 0.5);
    const int grey = greyPrefixLength(text);
    const QString head = text.left(grey), tail = text.mid(grey);
    const double baseline = y + metrics.ascent();
    painter.setPen(kGrey);
    painter.drawText(QPointF(x, baseline), head);
    painter.setPen(QColor(255, 255, 255, 204));
    painter.drawText(QPointF(x + metrics.horizontalAdvance(head), baseline), tail);
}
