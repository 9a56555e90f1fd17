#pragma once

#include <QString>

// The per-user folders of the XDG base-directory rules, computed the same way in every program of the suite.
// An environment variable counts only when it holds an absolute path; otherwise the rule's default under the
// home folder applies. Nothing here creates a folder. Thread-safe (reads the environment and nothing else).

namespace platform {

// $HOME, or the password database's home folder when HOME is unset or relative.
QString homeFolder();

// $XDG_STATE_HOME, default ~/.local/state. Qt has no state location, so it is computed here.
QString stateHome();
// $XDG_CONFIG_HOME, default ~/.config.
QString configHome();
// $XDG_DATA_HOME, default ~/.local/share.
QString dataHome();
// $XDG_RUNTIME_DIR; without it, Qt's fallback runtime folder (a private folder it creates under the temporary
// folder), so callers always get a folder only this user can reach.
QString runtimeDir();

// The user's logs folder: $XDG_STATE_HOME/tessaro. Application logs and crash-info logs live here.
QString userLogsFolder();

}  // namespace platform
