#pragma once

// The views the main window shows until the recording interface and the movies window install theirs: a
// recording view with the record button and the update button, and an empty movies view.

#include "app/shell/window/XRMoviesViewBase.h"
#include "app/shell/window/XRRecordingViewBase.h"

#include <QPointer>

class XRRecordingPlaceholderViewController : public XRRecordingViewBase
{
    Q_OBJECT
public:
    using XRRecordingViewBase::XRRecordingViewBase;
    XRToolbarUpdateButton* toolbarUpdateButton() override;

protected:
    QWidget* makeView() override;

private:
    QPointer<XRToolbarUpdateButton> m_updateButton;
};

class XRMoviesPlaceholderViewController : public XRMoviesViewBase
{
    Q_OBJECT
public:
    using XRMoviesViewBase::XRMoviesViewBase;
    bool isResizable() const override { return true; }
    QSize desiredSize() override { return minimumSize() + QSize(100, 100); }

protected:
    QWidget* makeView() override;
};
