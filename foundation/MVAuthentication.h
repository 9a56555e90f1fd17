#pragma once

// File operations with administrator rights, for folders the user cannot change: one `pkexec` run per
// operation of a fixed tool (/bin/mkdir, /bin/mv, /bin/cp, /bin/rm), with an argument list and never a shell.
//
// No right is kept between operations: every run asks polkit on its own, so no code path can reuse an earlier
// grant to run something else. Only the four tools and their few options are accepted, paths must be absolute
// and normalised (no ".", "..", "//" or trailing "/"), and "--" always separates the options from the paths,
// so no path is ever read as an option.
//
// Results are the platform's authorisation statuses (0 for success, errAuthorizationCanceled when the user
// dismissed the password request, ...). A tool that ran and failed gives errAuthorizationInternal; its
// message goes to the log.

#include "platform/Error.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace foundation {

inline constexpr qint32 errAuthorizationSuccess = 0;
inline constexpr qint32 errAuthorizationInvalidSet = -60001;
inline constexpr qint32 errAuthorizationInvalidRef = -60002;
inline constexpr qint32 errAuthorizationInvalidTag = -60003;
inline constexpr qint32 errAuthorizationInvalidPointer = -60004;
inline constexpr qint32 errAuthorizationDenied = -60005;
inline constexpr qint32 errAuthorizationCanceled = -60006;
inline constexpr qint32 errAuthorizationInteractionNotAllowed = -60007;
inline constexpr qint32 errAuthorizationInternal = -60008;
inline constexpr qint32 errAuthorizationExternalizeNotAllowed = -60009;
inline constexpr qint32 errAuthorizationInternalizeNotAllowed = -60010;
inline constexpr qint32 errAuthorizationInvalidFlags = -60011;
inline constexpr qint32 errAuthorizationToolExecuteFailure = -60031;
inline constexpr qint32 errAuthorizationToolEnvironmentError = -60032;
inline constexpr qint32 errAuthorizationBadAddress = -60033;

// How one run of a program ended.
struct MVPrivilegedRun
{
    enum class Outcome { Exited, Crashed, FailedToStart };
    Outcome outcome = Outcome::FailedToStart;
    int exitCode = 0;
    QString standardError;
};

}  // namespace foundation

class MVAuthentication
{
public:
    // Runs `program` with `arguments` and waits for it to end. The default starts the real process.
    using Runner = std::function<foundation::MVPrivilegedRun(const QString& program, const QStringList& arguments)>;

    static MVAuthentication& sharedInstance();

    // The platform's text for an authorisation status; the empty string for any other status.
    static QString authorizationErrorString(qint32 status);

    // Runs one of the fixed tools with administrator rights: `arguments` are the tool's options first, then
    // its paths. Anything outside the fixed set (another tool, another option, a relative or unnormalised
    // path, the wrong number of paths) is refused with errAuthorizationToolExecuteFailure before anything
    // runs. A tool that crashed is run once more after 2 seconds. `options` is kept for callers; none are
    // defined. Blocks until the tool is done (the password request included). Thread-safe.
    qint32 executeTask(const QString& toolPath, const QStringList& arguments, quint32 options);

    // True when the path exists; otherwise runs /bin/mkdir. A cancelled request gives false silently; other
    // failures are logged ("Could not create folder. ..."). `error` is not set.
    bool createFolderAtPath(const QString& path, platform::Error* error);
    // Creates each missing folder from the top of the path down; the first failure gives false.
    bool createFoldersInPath(const QString& path, platform::Error* error);
    // /bin/mv -f. A cancelled request gives false without an error; other failures an NSOSStatusErrorDomain
    // error "Could not move the file." with the status text as recovery suggestion.
    bool movePath(const QString& fromPath, const QString& toPath, platform::Error* error);
    // /bin/rm -f (-R for a folder). False without asking when nothing is at the path; otherwise as movePath,
    // with "Could not remove the file.".
    bool removeItemAtPath(const QString& path, platform::Error* error);

    // Replaces how programs are run (tests record the command lines and play the tools' answers); an empty
    // runner restores the real one.
    void setRunner(Runner runner);

private:
    MVAuthentication() = default;
    // The program and arguments executeTask runs, or false when it refuses them.
    static bool commandLineForTask(const QString& toolPath, const QStringList& arguments, QString* program,
                                   QStringList* programArguments);
    qint32 runOnce(const QString& program, const QStringList& arguments);

    std::mutex m_mutex;  // guards m_runner
    Runner m_runner;
};

namespace foundation {

// A path the privileged tools accept: absolute and already in its shortest form.
bool isAbsoluteNormalizedPath(const QString& path);

// The privileged file-manager operations: each asks for the right on its own and returns its status.
// /bin/rm with "-R" when recursive, "-d" when removing folders, then "-f", "--" and the path.
qint32 authorizedRemoveFileAtPath(const QString& path, bool removeDirectories, bool recursive);
// /bin/cp or /bin/mv with "-f" first when replacing, then "--", source and destination.
qint32 authorizedCopyPath(const QString& fromPath, const QString& toPath, bool replace);
qint32 authorizedMovePath(const QString& fromPath, const QString& toPath, bool replace);
// For every entry of the source folder whose name does not begin with "." (listed with the user's own
// rights): when replacing and the destination entry exists, removes it (folders recursively); then, when the
// destination entry does not exist, moves the entry there. The first failure's status is returned at once;
// a source folder that cannot be listed gives errAuthorizationInternal.
qint32 authorizedMoveContentsOfDirectoryAtPath(const QString& fromFolder, const QString& intoFolder, bool replace);

}  // namespace foundation
