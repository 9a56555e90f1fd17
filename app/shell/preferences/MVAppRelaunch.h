#pragma once

// The relauncher: a helper program beside the application ("MVAppRelaunch") that is started with a process id
// and a path, waits until that process has ended and then starts the application at the path. The helper
// itself belongs to the helper processes; until it is installed beside the application, starting it fails and
// says so.

#include "platform/Error.h"

#include <QString>

namespace relaunch {

// Where the helper is looked for: beside the running program.
QString relauncherPath();
// Starts the helper as a direct child with the decimal process id and the path; false with *error when it cannot
// be started (it is missing, or the system refused).
bool startRelauncher(qint64 processID, const QString& applicationPath, platform::Error* error);

}  // namespace relaunch
