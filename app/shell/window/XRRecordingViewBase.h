#pragma once

// What the shell asks of the recording view: the base the recording view controller derives from. Its
// title-bar area carries the update button, which the update glue shows, hides and animates.
//
// Main thread only.

#include "app/shell/window/XRViewController.h"

class XRToolbarUpdateButton;

class XRRecordingViewBase : public XRViewController
{
    Q_OBJECT
public:
    using XRViewController::XRViewController;
    // The button in the view's title-bar area; loads the view.
    virtual XRToolbarUpdateButton* toolbarUpdateButton() = 0;
};
