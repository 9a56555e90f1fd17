#pragma once

#include <QString>

#include <functional>

// Offers, at launch, to move the application folder into an Applications folder when it runs from somewhere else,
// and performs the move: a copy beside the destination renamed into place (never a removal first), the new copy
// opened once this process has ended, the old one put in the Trash.
//
// The "Applications folder" is ~/Applications when it holds an application folder, else /opt; under either, or
// under any folder named "Applications", the application is in one. An application that does not run from an
// application folder (a build tree, a distribution's package) has nothing to move: the answers are 1.
//
// Main thread.
class MVUpdateAppMover
{
public:
    struct Question {
        QString messageText;
        QString informativeText;
        QString moveButton;
        QString declineButton;
    };
    // Asks the user; answers true to move. *suppress receives the "do not ask again" check box.
    using AskHandler = std::function<bool(const Question& question, bool* suppress)>;
    struct Hooks {
        AskHandler ask;
        std::function<void(const QString& message, const QString& informative)> showAlert;
        // Ends the application through its normal termination (default: QCoreApplication::quit()).
        std::function<void()> terminateApplication;
    };
    static void setHooks(Hooks hooks);
    static Hooks currentHooks();

    // 1 nothing to do, 0 the user declined, -1 the move failed. A successful move ends the application.
    static int moveToApplicationsFolderIfNecessary();
    static int moveToApplicationsFolderWithoutAsking();

    // The parts of the decision, on explicit paths so that they can be tried on any tree.
    // ~/Applications when it is a folder holding an application folder (*isUserFolder set), else /opt.
    static QString preferredInstallLocation(const QString& home, bool* isUserFolder);
    static bool isInApplicationsFolder(const QString& bundlePath, const QString& home);
    static bool isInDownloadsFolder(const QString& bundlePath);
    static bool isInDesktopFolder(const QString& bundlePath);
    // The texts of the question for a bundle in that place.
    static Question questionFor(const QString& name, const QString& bundlePath, bool userFolder, bool needsAuthorization);
    // A disk image here is a read-only loop mount: the mount point that holds the bundle, or empty when it is not
    // one; and the image file behind it (from /sys/block/loopN/loop/backing_file), or empty.
    static QString diskImageVolumePath(const QString& bundlePath);
    static QString diskImageFileForVolumePath(const QString& volumePath);
    // Whether a process of this user runs an executable inside the folder.
    static bool isRunningFromFolder(const QString& folder);
    // Resolves every link and alias (link entry) of an absolute path, component by component; empty when a
    // component does not exist (update/MVUpdatePathResolution.h).
    static QString stringByResolvingSymlinksAndAliases(const QString& path);

    static inline const QString kAlertSuppressionKey = QStringLiteral("MVUpdateAppMoverAlertSuppression");
    static inline const QString kPreviousParentKey =
        QStringLiteral("MVUpdateAppMover.PreviousParentDirectoryOfApplication");
};
