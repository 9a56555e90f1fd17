#pragma once

// What the shell asks of the movies view: the base the movies view controller derives from. Until it is
// installed the main window shows a stand-in that exports nothing and selects nothing.
//
// Main thread only.

#include "app/shell/window/XRViewController.h"
#include "platform/Error.h"

#include <QUrl>

#include <memory>

class XRCapturedMovie;
class XRExport;

class XRMoviesViewBase : public XRViewController
{
    Q_OBJECT
public:
    using XRViewController::XRViewController;

    // Selects the recording, selects the preset in its export panel, saves the panel's options and starts the
    // export. Null with *error filled when the recording cannot be selected, the preset does not exist or the
    // export cannot start. The stand-in always fails.
    virtual std::shared_ptr<XRExport> exportMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                                  const QString& presetName, const QUrl& destination,
                                                  platform::Error* error);
    // Selects the recording in the list; false when it is not there.
    virtual bool selectMovie(const std::shared_ptr<XRCapturedMovie>& movie);
    // Applies the movie-options preset of that name to the selected recording; false when nothing is selected
    // or the preset does not exist.
    virtual bool applyMovieSettingsPresetToSelectedMovie(const QString& presetName);
};
