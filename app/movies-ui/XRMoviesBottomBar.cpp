#include "app/movies-ui/XRMoviesBottomBar.h"

#include "platform/Log.h"

XRMoviesBottomBarState XRMoviesBottomBarState::forSelection(bool hasMovie, bool multipleSelected, unsigned exportStatus,
                                                            std::size_t exportCount, double progress,
                                                            const QString& statusMessage)
{
    XRMoviesBottomBarState s;
    if (!hasMovie) {
        s.deleteEnabled = multipleSelected;
        return s;
    }
    if (exportStatus == 2 && exportCount == 0) {
        MVLog(kMVLogLevelError, "inconsistent status and exports count");
        exportStatus = 0;
    }
    s.statusChanged = true;
    switch (exportStatus) {
    case 1:
        s.exportEnabled = true;
        s.action = Action::CancelCompression;
        s.progress = Progress::Indeterminate;
        s.statusShown = true;
        s.status = QStringLiteral("Waiting to export…");
        return s;
    case 2:
        s.statusShown = true;
        if (exportCount == 1) {
            s.exportEnabled = true;
            s.action = Action::CancelCompression;
            s.progress = Progress::Determinate;
            s.progressValue = progress;
            s.status = statusMessage.isEmpty() ? QStringLiteral("Exporting…") : statusMessage;
        } else {
            s.progress = Progress::Indeterminate;
            s.status = QStringLiteral("Exporting multiple…");
        }
        return s;
    default:
        s.exportEnabled = true;
        s.deleteEnabled = true;
        return s;
    }
}
