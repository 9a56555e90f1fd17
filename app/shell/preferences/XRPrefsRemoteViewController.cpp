#include "app/shell/preferences/XRPrefsRemoteViewController.h"

#include "app/shell/preferences/XRRemoteSetupViewController.h"

#include <QVBoxLayout>

XRPrefsRemoteViewController::XRPrefsRemoteViewController(XRRemoteController* link, QWidget* parent)
    : XRPreferencesModule(parent), m_link(link)
{
    setObjectName(identifier());
}

void XRPrefsRemoteViewController::viewDidLoad()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 16, 24, 16);
    m_remoteSetupViewController = new XRRemoteSetupViewController(m_link, this);
    layout->addWidget(m_remoteSetupViewController);
    setMinimumSize(520, 340);
}
