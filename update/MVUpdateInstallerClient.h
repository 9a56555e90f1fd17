#pragma once

#include "platform/Error.h"

#include <QString>

// Hands a checked, unpacked update to the installer program and lets the application end.
//
// The installer is the installed folder's own MVUpdateInstaller (nothing is copied: a running program survives
// its folder's replacement here). It gets four arguments: this process's id, the unpacked application, the host's
// folder (the place to replace) and the downloaded archive. When the user may write the folder and its parent it
// runs as the user with the single environment variable HostApplicationName; otherwise it runs through pkexec and
// our polkit action, and, trusting nothing from us, checks and unpacks the archive itself. The installer reports
// on its standard output once it has accepted the job; then a relaunch job waits for it and opens the new version.
//
// Main thread.
class MVUpdateInstallerClient
{
public:
    static MVUpdateInstallerClient& sharedInstance();

    // Answers true once the installer has accepted the job (the caller then ends the application through its
    // normal termination), or false with an error, and the running application untouched.
    bool installUnarchivedApp(const QString& applicationPath, const QString& downloadPath, platform::Error* error);

    // True when the folder or its parent is not writable by this user.
    static bool needsAuthorizationToInstall(const QString& destination);

    // The helper program of this name in the application folder (or beside this program outside one).
    static QString helperProgramPath(const QString& name);

    // Moves a folder: a rename when it can, otherwise a copy beside the target that is renamed into place, then
    // the source removed. The target never holds half a copy.
    static bool moveTree(const QString& source, const QString& target, platform::Error* error);

    // pkexec's statuses: the user dismissed the prompt, or is not allowed.
    static constexpr int kPkexecDismissed = 126;
    static constexpr int kPkexecNotAuthorized = 127;

    static QString pkexecPath();
    // Tests point this at a stand-in.
    static void setPkexecPathForTesting(const QString& path);
};
