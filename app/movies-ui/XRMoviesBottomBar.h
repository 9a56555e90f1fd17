#pragma once

#include <QString>

// The movies view's bottom bar for the selected recording and its exports: the export button (Export or
// Cancel), the delete button, the progress indicator and the status field.
struct XRMoviesBottomBarState
{
    enum class Action { Export, CancelCompression };
    enum class Progress { Hidden, Indeterminate, Determinate };

    bool exportEnabled = false;
    Action action = Action::Export;
    bool deleteEnabled = false;
    Progress progress = Progress::Hidden;
    double progressValue = 0;
    bool statusShown = false;
    bool statusChanged = false;  // false: the field keeps whatever it showed
    QString status;

    // `exportStatus` 0 none, 1 queued only, 2 one running; `exportCount` the recording's exports. A status 2
    // without any export is an answer of the export manager we do not expect: it is logged and shown as none.
    static XRMoviesBottomBarState forSelection(bool hasMovie, bool multipleSelected, unsigned exportStatus,
                                               std::size_t exportCount, double progress, const QString& statusMessage);
};
