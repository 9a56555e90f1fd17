#include "app/movies-ui/XRExportListWindowController.h"
#include "app/movies-ui/XRMoviesViewController.h"
#include "app/shell/XRController.h"
#include "app/shell/XRApplicationMain.h"
#include "app/shell/window/XRMoviesViewBase.h"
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

}  // namespace

int main(int argc, char** argv)
{
    XRWindowController::setMoviesViewControllerFactory([] { return new XRMoviesView; });
    XRController::hooks().showExports = [] { XRExportListWindowController::sharedInstance()->showWindow(); };
    return tessaroMain(argc, argv);
}
