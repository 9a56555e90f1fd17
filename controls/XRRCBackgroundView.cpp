#include "controls/XRRCBackgroundView.h"

#include <QMouseEvent>
#include <QWindow>

XRRCBackgroundView::XRRCBackgroundView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

void XRRCBackgroundView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}
