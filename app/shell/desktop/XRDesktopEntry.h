#pragma once

// The desktop entry that makes Tessaro the handler of tessaro: links and gives it the "record" and "pause"
// actions: $XDG_DATA_HOME/applications/org.tessaro.Tessaro.desktop. Written only when missing or different,
// replaced whole (a kill leaves the old entry or the new one); then the desktop's database is refreshed, and
// the handler is claimed only when there is none or it is already ours.
//
// Any thread: the application writes it off the main thread once its window has mapped.

#include "platform/Error.h"

#include <QString>

namespace desktopentry {

inline const QString kFileName = QStringLiteral("org.tessaro.Tessaro.desktop");
inline const QString kSchemeHandlerType = QStringLiteral("x-scheme-handler/tessaro");

// The entry's text for the program at `executable`.
QString entryText(const QString& executable);
// The Exec key's form of the path: as it is when it holds no reserved character, else in double quotes with
// ", `, $ and \ escaped.
QString quotedExec(const QString& executable);
QString entryPath(const QString& dataHome);

enum class Outcome { Unchanged, Written, Failed };
// Writes the entry when missing or different; runs update-desktop-database and, when no handler or ours is
// set, xdg-mime default. `runTools` false leaves the two programs out (tests of the file alone).
Outcome install(const QString& executable, const QString& dataHome, bool runTools, platform::Error* error = nullptr);

}  // namespace desktopentry
