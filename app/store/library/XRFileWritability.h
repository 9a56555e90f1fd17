#pragma once

#include "foundation/URLAdditions.h"
#include "platform/Error.h"

#include <QUrl>
#include <QVariantMap>

#include <optional>
#include <vector>

// Whether a place the user chose can be written, and why not: the recording session before it makes the package
// folder, the exporters before they create a movie, the preferences before they accept a movies folder. Plain
// functions without state; safe on any thread.

// True for the errors that mean "no permission to write": Cocoa 513, POSIX 13, URL -3000, OSStatus -12143.
// Only the error itself is looked at, not its underlying errors.
bool XRIsFilePermissionsError(const platform::Error& error);

// Nothing when a file can be written at the URL. A file already there is refused (516) unless `overwrite`, and
// then must be writable (513). Otherwise an empty file is made there and removed again; the test never follows a
// symbolic link planted at the name and never touches a file that appears meanwhile.
std::optional<platform::Error> XRTestWritingToURL(const QUrl& url, bool overwrite);

// Nothing when files can be written inside the folder. Something at the folder's path is refused (516) unless
// `allowExisting`.
std::optional<platform::Error> XRTestWritabilityOfFolder(const QUrl& folderURL, bool allowExisting);

// Facts about the URL and its volume for the error report: "fileExists", "NSURL", and when the volume is known
// "volumeDesc", "volumeType", "volumeWritable", "volumeRemovable", "volumeAttribs".
QVariantMap XRExtraUserInfoForFilePermissionsError(const QUrl& url);
// The same over a given mount table. A volume that no mount of the table covers (a process whose root is not a
// mount point, as in a chroot) is described from the file system itself (statfs).
QVariantMap XRExtraUserInfoForFilePermissionsError(const QUrl& url,
                                                   const std::vector<foundation::volumedetail::Mount>& mounts);
