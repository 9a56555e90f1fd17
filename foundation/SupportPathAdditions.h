#pragma once

#include <QString>

#include <functional>

// The application's own folder inside an Application Support directory, and paths in it (the user-interface
// kit's support-path additions). Application Support of the user domain is $XDG_DATA_HOME/tessaro; the
// application's folder inside it is named by the application delegate's answer, else the bundle identifier:
// $XDG_DATA_HOME/tessaro/org.tessaro.Tessaro for the application.
//
// QtCore only, so that the export process can use it. Nothing is cached: every call asks the delegate answer,
// the main-bundle information and the environment afresh. Thread-safe. Paths are plain path strings; a null
// QString stands for "none" (no folder name, or no Application Support directory in the domain).

namespace appkit {

// Search-path domain masks, with the platform's values.
enum SearchPathDomainMask : unsigned {
    NSUserDomainMask = 1,
    NSLocalDomainMask = 2,
    NSNetworkDomainMask = 4,
    NSSystemDomainMask = 8,
    NSAllDomainsMask = 0x0FFFF,
};

// The application delegate's applicationSupportFolderName, installed by a program whose delegate answers it
// (the application does; the export process does not). An empty function means "does not answer"; a function
// returning a null QString answers nil, which passes through.
void setApplicationSupportFolderNameDelegate(std::function<QString()> answer);

// The delegate's answer, else the bundle identifier (never the information-list key below).
QString applicationSupportFolderName();
// The delegate's answer, else the information-list value "MVApplicationSupportFolderName", else the bundle
// identifier.
QString mv_applicationSupportFolderName();

// The first Application Support directory of the domains in the mask (user: $XDG_DATA_HOME/tessaro; local: the
// first of $XDG_DATA_DIRS, default /usr/local/share, then tessaro; system: /usr/share/tessaro; network: none)
// with the folder name appended. Null when no domain gives one or there is no folder name. Creates nothing.
QString applicationSupportDirectory(unsigned domainMask);
QString mv_applicationSupportDirectory(unsigned domainMask);

// The application's folder with `name` appended; with the flag, that folder (and what leads to it) is created
// when nothing exists at its path. Creation failures are ignored.
QString directoryInApplicationSupportDirectory(const QString& name, unsigned domainMask, bool createDirectories);
// The application's folder with `name` appended; with the flag, only the application's folder is created.
QString pathInApplicationSupportDirectory(const QString& name, unsigned domainMask, bool createDirectories);
// The mv_ folder with `name` appended; with the create flag the mv_ folder is created, and with both flags the
// path itself too.
QString mv_pathInApplicationSupportDirectory(const QString& name, unsigned domainMask, bool isDirectory,
                                             bool createDirectories);

}  // namespace appkit
