#pragma once

// The About window; its content is the about view. One controller for the application; main thread.

#include "appkit/WindowController.h"

class XRAboutViewController;

class XRAboutWindowController : public appkit::WindowController
{
    Q_OBJECT

public:
    static XRAboutWindowController* sharedInstance();
    explicit XRAboutWindowController(QObject* parent = nullptr);
    ~XRAboutWindowController() override;

    // From hidden: the view hears that it is displayed (and so reads the keys held), then the window is
    // centred; in every case it comes to the front.
    void showWindow(QObject* sender = nullptr) override;
    XRAboutViewController* viewController() const { return m_viewController; }

private:
    XRAboutViewController* m_viewController;
};
