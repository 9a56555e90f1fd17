#include "app/media-ui/PLRRemoteGroupTableCellView.h"

#include "app/media/remote/XRRemoteController.h"

#include <QHBoxLayout>
#include <QProgressBar>

PLRRemoteGroupTableCellView::PLRRemoteGroupTableCellView(XRRemoteController* link, QWidget* parent)
    : QWidget(parent), m_link(link ? link : XRRemoteController::sharedInstance()),
      m_progressIndicator(new QProgressBar(this))
{
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setMaximumWidth(60);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addStretch(1);
    layout->addWidget(m_progressIndicator);
    setAnimating(false);
}

void PLRRemoteGroupTableCellView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_link || m_binding)
        return;
    m_binding = connect(m_link, &XRRemoteController::advertisingChanged, this, &PLRRemoteGroupTableCellView::setAnimating);
    setAnimating(m_link->advertising());
}

void PLRRemoteGroupTableCellView::hideEvent(QHideEvent* event)
{
    disconnect(m_binding);
    m_binding = {};
    setAnimating(false);
    QWidget::hideEvent(event);
}

void PLRRemoteGroupTableCellView::setAnimating(bool animating)
{
    m_animating = animating;
    // A range of 0 to 0 is the busy indicator.
    m_progressIndicator->setRange(0, animating ? 0 : 1);
    m_progressIndicator->setValue(0);
    // A stopped spinner is not drawn: an empty bar beside "Remotes" read as a control that did nothing.
    m_progressIndicator->setVisible(animating);
}
