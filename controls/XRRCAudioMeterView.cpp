#include "controls/XRRCAudioMeterView.h"

#include <QPainter>

#include <cmath>

XRRCAudioMeterView::XRRCAudioMeterView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

int XRRCAudioMeterView::litSquareCount(double decibels)
{
    int lit = 0;
    for (int i = 0; i < kSquareCount; ++i)
        if (decibels >= i * kStepDecibels - 30)
            lit = i + 1;
    return lit;
}

void XRRCAudioMeterView::setIsRecordingAudio(bool recording)
{
    if (recording == m_isRecordingAudio)
        return;
    m_isRecordingAudio = recording;
    requestRedraw();
}

void XRRCAudioMeterView::setAudioDecibels(double decibels)
{
    // NaN never equals itself, so it always counts as a change.
    if (decibels == m_audioDecibels)
        return;
    m_audioDecibels = decibels;
    requestRedraw();
}

void XRRCAudioMeterView::requestRedraw()
{
    ++m_redrawRequests;
    update();
}

void XRRCAudioMeterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int lit = litSquareCount(m_audioDecibels);
    for (int i = 0; i < kSquareCount; ++i)
        painter.fillRect(QRectF(8 * i, 0, 4, 4), i < lit ? QColor::fromRgbF(0.3f, 1.0f, 0.0f)
                                                         : QColor::fromRgbF(0.5f, 0.5f, 0.5f));
}
