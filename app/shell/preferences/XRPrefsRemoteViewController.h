#pragma once

// The Remote pane: whether Tessaro Remote may connect, its help, and the list of phones.

#include "app/shell/preferences/XRPreferencesModule.h"

class XRRemoteController;
class XRRemoteSetupViewController;

class XRPrefsRemoteViewController : public XRPreferencesModule
{
    Q_OBJECT

public:
    // `link` null: the application's link, reached when the pane is first shown.
    explicit XRPrefsRemoteViewController(XRRemoteController* link = nullptr, QWidget* parent = nullptr);

    QString identifier() const override { return QStringLiteral("RemotePreferencesModule"); }
    QString title() const override { return tr("Remote"); }
    QString imageName() const override { return QStringLiteral("Prefs_Remote"); }

    XRRemoteSetupViewController* remoteSetupViewController() const { return m_remoteSetupViewController; }

protected:
    void viewDidLoad() override;

private:
    XRRemoteController* m_link;
    XRRemoteSetupViewController* m_remoteSetupViewController = nullptr;
};
