#pragma once

#include "app/movies-ui/XRMovieListViewController.h"
#include "app/movies-ui/XRMoviePreviewAreaViewController.h"
#include "app/movies-ui/XRMoviesBottomBar.h"
#include "appkit/MVHierarchalViewController.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"

#include <QColor>
#include <QSet>
#include <QSize>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace appkit {
class MVNSSegmentedControl;
}
class QLabel;
class QProgressBar;
class QPushButton;
class XRExport;
class XRMovieExportOptions;
class XRMovieExportPanel;
class XRMovieOptionsAreaViewController;

// The movies view of the main window: the list of recordings on the left, the preview above and the movie
// options beside it, and the bottom bar with the export and delete buttons, the progress and the status. It
// follows the library, keeps one recording selected and hands it to the three areas, starts exports, shows the
// progress of the selected recording's exports, deletes recordings and saves and applies movie-settings presets.
//
// GUI thread only. The shell creates it with the plain constructor, shows view() and asks the sizes and the
// appearance below; the program's entry adapts it to the main window's movies-view base.
class XRMoviesViewController : public appkit::MVRespondingViewController,
                               public XRMovieListDelegate,
                               public XRMoviePreviewAreaDelegate
{
    Q_OBJECT
public:
    static constexpr QSize kMinimumSize{940, 540};

    explicit XRMoviesViewController(QObject* parent = nullptr);
    ~XRMoviesViewController() override;

    // What the main window asks of its views.
    QSize minimumSize() const { return kMinimumSize; }
    QSize desiredSize() const { return kMinimumSize + QSize(100, 100); }
    bool isResizable() const { return true; }
    bool useFullSizeContentView() const { return true; }
    // Always dark.
    bool prefersDarkAppearance() const { return true; }
    QColor toolbarBackgroundColor() const { return QColor::fromRgbF(0.15, 0.15, 0.15, 0.35); }
    void willBeDisplayedInWindow(QWidget* window, double fullSizeContentToolbarHeight);
    // Leaving the movies view ends a trim or crop in progress without committing it.
    void willBeRemoved();

    // The intents' and the URL scheme's entries. selectMovie answers whether the recording is now selected;
    // applying a preset answers false without a selected recording or without a stored preset of that name.
    bool selectMovie(const std::shared_ptr<XRCapturedMovie>& movie);
    bool applyMovieSettingsPresetToSelectedMovie(const QString& presetName);
    // Null with an error in the application's domain (code 0) when the recording cannot be selected or the
    // preset does not exist; the export manager's error (with e-mail support) when it refuses.
    std::shared_ptr<XRExport> exportMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QString& presetName,
                                          const QUrl& url, platform::Error* error);
    std::shared_ptr<XRExport> exportSelectedMovieWithCurrentExportOptionsToURL(const QUrl& url, platform::Error* error);

    // The export button runs the export panel; the preset road asks a panel that is never shown. A hook, when
    // set, answers the preset road's options in its place (tests without the export pages' defaults).
    using ExportPresetOptions = std::function<std::shared_ptr<XRMovieExportOptions>(const QString& presetName)>;
    static void setExportPresetOptionsHook(ExportPresetOptions hook);
    // The panel for the selected recording with the options area's compositor options and its gamma.
    XRMovieExportPanel* movieExportPanelForSelectedMovie();

    const std::shared_ptr<XRCapturedMovie>& selectedMovie() const { return m_selectedMovie; }
    const std::shared_ptr<XRMovieExportOptions>& exportOptions() const { return m_exportOptions; }
    const XRMovieListViewController::Movies& capturedMovies() const { return m_capturedMovies; }
    const QStringList& pathsOfMoviesNeedingReindexing() const { return m_paths; }
    XRMoviePreviewAreaViewController* moviePreviewAreaViewController() const { return m_previewArea; }
    XRMovieListViewController* movieListViewController() const { return m_list; }
    XRMovieOptionsAreaViewController* movieOptionsAreaViewController() const { return m_optionsArea; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* deleteButton() const { return m_deleteButton; }
    QProgressBar* progressIndicator() const { return m_progress; }
    QLabel* statusField() const { return m_status; }

    // Actions.
    void saveRecording();
    void cancelCompression();
    void deleteRecording() override;
    void saveMovieOptionsAsPreset();
    void editMovieOptionsPresets();
    // The movie-settings menu: its first four items stay, one item per preset follows.
    void menuNeedsUpdate(QMenu& movieSettingsMenu);

    // From the areas.
    void updateSelectedMovieFromTableSelection(const std::shared_ptr<XRCapturedMovie>& movie) override;
    bool movieListShouldEditRecordingName() override;
    void capturedMovieOptionsDidChange(const std::shared_ptr<XRCapturedMovie>& movie) override;
    void capturedMovieAudibleOptionsDidChange(const std::shared_ptr<XRCapturedMovie>& movie);
    void switchToCropOptions() override;
    void switchToEmblemOptions() override;
    void moviePreviewShouldUseEmblemImage(const QImage& image) override;
    unsigned exportStatusForMovie(const XRCapturedMovie& movie) override;

    void updateCapturedMovies();
    // The title area's switch: its first segment goes to the record view.
    appkit::MVNSSegmentedControl* recordExportSwitch() const { return m_switch; }
    void switchToRecordView();
    // Writes every options change still waiting; a failure is presented and the edit stays in memory.
    bool flushPendingSaves();

signals:
    void selectedMovieChanged();
    void switchToRecordViewRequested();
    // The sheets and alerts this view opens (tests answer them).
    void sheetOpened(QWidget* sheet);

private:
    class ExportObserver;
    void saveExportOptionsFromExportPanel(XRMovieExportPanel& panel);
    void askForExportDestination();
    void setSelectedMovie(const std::shared_ptr<XRCapturedMovie>& movie);
    void updateInterfaceForSelectedMovie();
    void applyBottomBar(const XRMoviesBottomBarState& state);
    void deleteMovie(const std::shared_ptr<XRCapturedMovie>& movie);
    void scheduleSave(const std::shared_ptr<XRCapturedMovie>& movie);
    QWidget* makeView();
    void exportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl& url, const platform::Error& error);
    void exportDidProgress(const std::shared_ptr<XRExport>& record);

    XRMovieListViewController* m_list = nullptr;
    XRMoviePreviewAreaViewController* m_previewArea = nullptr;
    XRMovieOptionsAreaViewController* m_optionsArea = nullptr;
    QPushButton* m_saveButton = nullptr;
    appkit::MVNSSegmentedControl* m_switch = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QProgressBar* m_progress = nullptr;
    QLabel* m_status = nullptr;
    XRMoviesBottomBarState::Action m_saveAction = XRMoviesBottomBarState::Action::Export;

    XRMovieListViewController::Movies m_capturedMovies;
    QStringList m_paths;
    std::shared_ptr<XRCapturedMovie> m_selectedMovie;
    std::shared_ptr<XRMovieExportOptions> m_exportOptions;
    std::shared_ptr<ExportObserver> m_exportObserver;
    std::vector<platform::ObserverToken> m_observers;
    double m_lastListProgressUpdate = 0;

    std::vector<std::shared_ptr<XRCapturedMovie>> m_pendingSaves;
    QTimer m_saveTimer;
};
