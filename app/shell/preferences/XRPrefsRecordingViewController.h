#pragma once

// The Recording pane: where recordings are kept, the free space a recording must leave, and what happens to a
// movie after its export. Changing the movies folder leaves the recordings where they are, or copies or moves
// them behind a progress sheet that can be cancelled.
//
// A folder change is refused while an export, a recording or its preparation runs (a package being written
// must not move). A move removes each package's source only once its copy is complete, so at any moment each
// package is whole in one of the two folders; after a cancel or a failure the library also lists the packages
// that stayed in the other folder.

#include "app/shell/preferences/XRPreferencesModule.h"
#include "app/shell/progress/XRProgressPanel.h"

#include "platform/Error.h"
#include "platform/NotificationCenter.h"

#include <QElapsedTimer>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class MVFileOperation;
class QButtonGroup;
class QComboBox;
class QLineEdit;
class QPushButton;
class XRCapturedMovieManager;

class XRPrefsRecordingViewController : public XRPreferencesModule
{
    Q_OBJECT

public:
    enum FolderOption { LeaveRecordings = 0, CopyRecordings = 1, MoveRecordings = 2 };
    static constexpr qint64 kProgressIntervalMs = 100;

    // What the pane asks of the application; empty members take the application's own.
    struct Hooks {
        std::function<int()> numberOfMoviesBeingExported;
        std::function<bool()> isRecordingOrPreparing;
        std::function<XRCapturedMovieManager*()> library;
        // A one-button alert on the preferences window.
        std::function<void(const QString& title, const QString& message)> runAlert;
        // The replace question: true for "Replace".
        std::function<bool(const QString& title, const QString& message)> confirmReplace;
        std::function<void(const platform::Error& error)> presentError;
        // The folder panel: the chosen folder and option, or nothing when cancelled.
        std::function<std::optional<std::pair<QString, int>>(const QString& startFolder)> chooseFolder;
        std::function<void()> beep;
    };
    static void setHooks(Hooks hooks);

    // Disk-space popup tags, in megabytes.
    static const QList<int>& diskSpaceTags();
    // The tag shown for a stored minimum, or nothing when no item has it.
    static std::optional<int> diskSpaceTagForBytes(qint64 bytes);
    // After-export popup: the tag for the two stored booleans, and the booleans for a tag.
    static int afterExportTag(bool openMovie, bool showMovie);
    static std::optional<std::pair<bool, bool>> afterExportValues(int tag);
    // The status line for a file operation's counts.
    static QString progressStatus(quint64 bytesDone, quint64 totalBytes, quint64 bytesRemaining, double throughput);

    explicit XRPrefsRecordingViewController(QWidget* parent = nullptr);
    ~XRPrefsRecordingViewController() override;

    QString identifier() const override { return QStringLiteral("RecordingPreferencesModule"); }
    QString title() const override { return tr("Recording"); }
    QString imageName() const override { return QStringLiteral("Prefs_Recording"); }

    bool moviesFolderIsSetToDefaultLocation() const;
    void chooseMoviesFolder();
    void resetMoviesFolder();
    // The panel's answer: tests the folder, then changes to it.
    void folderChosen(const QString& path, int option);
    void changeMoviesFolderToPath(const QString& path, int option);
    bool isMoving() const { return m_operation != nullptr; }
    XRProgressPanel* progressPanel() const { return m_progressPanel; }
    // The progress sheet's Cancel.
    void cancelMove();

    QLineEdit* pathField() const { return m_pathField; }
    QComboBox* diskSpacePopup() const { return m_diskSpacePopup; }
    QComboBox* afterExportPopup() const { return m_afterExportPopup; }

signals:
    void moviesFolderChanged();

protected:
    void viewDidLoad() override;

private:
    class MoveDelegate;
    friend class MoveDelegate;

    void displayChooseMoviesFolderPanel(const QString& startFolder);
    void didChangeMoviesFolder(const QString& path);
    void updateAfterExportUI();
    void fileOperationStatusChanged(MVFileOperation& operation);
    void fileOperationDidFinish(qint32 status);
    void endMove();
    // After a cancel or a failure: the packages that are in `folder` but not in the movies folder now shown.
    void trackPackagesLeftIn(const QString& folder, const QStringList& names);

    QLineEdit* m_pathField = nullptr;
    QPushButton* m_resetButton = nullptr;
    QComboBox* m_diskSpacePopup = nullptr;
    QComboBox* m_afterExportPopup = nullptr;
    QPointer<XRProgressPanel> m_progressPanel;
    std::unique_ptr<MVFileOperation> m_operation;
    std::shared_ptr<MoveDelegate> m_delegate;
    QString m_newMoviesFolderLocation;
    QString m_oldMoviesFolderLocation;
    QStringList m_movedNames;
    int m_moveOption = LeaveRecordings;
    QElapsedTimer m_progressClock;
    platform::ObserverToken m_observation;
};
