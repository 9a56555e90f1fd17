#include "app/store/library/XRCapturedMovieRepairProgressPanel.h"

std::shared_ptr<XRCapturedMovieRepairProgressPanel> XRCapturedMovieRepairProgressPanel::progressPanel()
{
    return std::make_shared<XRCapturedMovieRepairProgressPanel>();
}

XRCapturedMovieRepairProgressPanel::Button& XRCapturedMovieRepairProgressPanel::addButtonWithTitle(const QString& title)
{
    m_buttons.push_back(Button{title, true, false});
    return m_buttons.back();
}

void XRCapturedMovieRepairProgressPanel::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_animating = false;
    if (auto handler = std::move(m_closeHandler))
        handler(kCloseResponse);
}
