#include "app/movies-ui/XRExportListWindowController.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/recording-ui/XRRecordingUIServices.h"
#include "app/recording-ui/XRScreenSelectionController.h"
#include "app/recording-ui/XRRecordingViewController.h"
#include "app/shell/XRController.h"
#include "app/shell/startup/XRApplicationMain.h"
#include "app/shell/window/XRMoviesViewBase.h"
#include "app/shell/window/XRRecordingViewBase.h"
#include "app/shell/window/XRToolbarUpdateButton.h"
#include "app/shell/window/XRWindowController.h"

namespace {

// The main window's movies view: the movies window's controller seen through the shell's movies-view base.
class XRMoviesView : public XRMoviesViewBase
{
public:
    XRMoviesView() : m_movies(new XRMoviesViewController(this)) { setUseFullSizeContentView(true); }
    // The controller goes first, with its view: its areas call back into it while they go.
    ~XRMoviesView() override { delete m_movies; }

    QSize minimumSize() override { return m_movies->minimumSize(); }
    QSize desiredSize() override { return m_movies->desiredSize(); }
    bool isResizable() const override { return m_movies->isResizable(); }
    Appearance appearance() const override { return Appearance::Dark; }
    std::optional<QColor> toolbarBackgroundColor() const override { return m_movies->toolbarBackgroundColor(); }
    void willBeDisplayedInWindow(QWidget* window, double toolbarHeight) override
    {
        m_movies->willBeDisplayedInWindow(window, toolbarHeight);
    }
    void willBeRemoved() override { m_movies->willBeRemoved(); }
    std::shared_ptr<XRExport> exportMovie(const std::shared_ptr<XRCapturedMovie>& movie, const QString& presetName,
                                          const QUrl& destination, platform::Error* error) override
    {
        return m_movies->exportMovie(movie, presetName, destination, error);
    }
    bool selectMovie(const std::shared_ptr<XRCapturedMovie>& movie) override { return m_movies->selectMovie(movie); }
    bool applyMovieSettingsPresetToSelectedMovie(const QString& presetName) override
    {
        return m_movies->applyMovieSettingsPresetToSelectedMovie(presetName);
    }

protected:
    QWidget* makeView() override
    {
        return m_movies->view();
    }

private:
    XRMoviesViewController* m_movies;
};

// The main window's record view: the record pane seen through the shell's recording-view base, with the shell's
// update button at the right end of its title area.
class XRRecordingView : public XRRecordingViewBase
{
public:
    XRRecordingView() : m_pane(new XRRecordingViewController(this))
    {
        // The recording controller skips its own input-monitoring alert while the pane shows the keyboard section.
        XRRecordingUIServices::shared()->setKeyboardPermissionRequestQuery(
            [pane = QPointer<XRRecordingViewController>(m_pane)] { return pane && pane->isShowingKeyboardPermissionRequest(); });
    }
    ~XRRecordingView() override
    {
        XRRecordingUIServices::shared()->setKeyboardPermissionRequestQuery({});
        delete m_pane;
    }

    QSize minimumSize() override { return m_pane->minimumSize(); }
    QSize desiredSize() override { return m_pane->desiredSize(); }
    void windowDidBecomeKey() override { m_pane->windowDidBecomeKey(); }
    XRToolbarUpdateButton* toolbarUpdateButton() override
    {
        loadedView();
        return m_updateButton;
    }

protected:
    QWidget* makeView() override
    {
        QWidget* view = m_pane->loadedView();
        m_updateButton = new XRToolbarUpdateButton(view);
        m_updateButton->setObjectName(QStringLiteral("updateButton"));
        m_updateButton->hide();
        m_pane->setTitlebarAccessory(m_updateButton);
        return view;
    }

private:
    XRRecordingViewController* m_pane;
    XRToolbarUpdateButton* m_updateButton = nullptr;
};

}  // namespace

int main(int argc, char** argv)
{
    XRWindowController::setMoviesViewControllerFactory([] { return new XRMoviesView; });
    XRWindowController::setRecordingViewControllerFactory([] { return new XRRecordingView; });
    XRController::hooks().showExports = [] { XRExportListWindowController::sharedInstance()->showWindow(); };
    XRController::hooks().cancelAreaSelection = [] {
        if (XRScreenSelectionController* selection = XRRecordingUIServices::shared()->currentSelection())
            selection->cancelButton();
    };
    return tessaroMain(argc, argv);
}
