#include "app/recording-ui/XRLevelMeterView.h"

#include <QPainter>

#include <cmath>

void XRAudioMeterView::setAudioDecibels(double decibels)
{
    if (decibels == m_audioDecibels && !std::isnan(decibels))
        return;
    m_audioDecibels = decibels;
    update();
}

void XRAudioMeterView::setIsRecordingAudio(bool recording)
{
    if (recording == m_isRecordingAudio)
        return;
    m_isRecordingAudio = recording;
    update();
}

int XRAudioMeterView::numberOfBlocksForWidth(double width)
{
    if (!(width > 0))
        return 10;
    int blocks = 11;
    for (int k = 0; width > 92.0 + 8.0 * k; ++k)
        ++blocks;
    return blocks;
}

bool XRAudioMeterView::isBlockLit(int index, int blocks, double decibels)
{
    return decibels >= (30.0 / blocks) * index - 30.0;
}

void XRAudioMeterView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int blocks = numberOfBlocks();
    const QColor lit = QColor::fromRgbF(0.3f, 1.0f, 0.0f);
    const QColor unlit = QColor::fromRgbF(0.5f, 0.5f, 0.5f);
    for (int i = 0; i < blocks; ++i)
        painter.fillRect(blockRect(i), isBlockLit(i, blocks, m_audioDecibels) ? lit : unlit);
}
