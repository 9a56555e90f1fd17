#pragma once

// The owner of the main window. The window shows one of two views at a time, the recording view
// ("recording") and the movies view ("compression"); switching resizes the window, briefly animated, to what
// the new view asks for. Other parts of the application show, hide and switch the window only through here.
//
// The two views come from factories that the recording interface and the movies window install before the
// window is first loaded; until then the window shows stand-ins. Main thread only.

#include "app/shell/window/XRMoviesViewBase.h"
#include "app/shell/window/XRRecordingViewBase.h"
#include "app/shell/window/XRViewController.h"
#include "app/shell/window/XRWindowResize.h"
#include "appkit/ActionRouter.h"
#include "appkit/WindowController.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaultsStore.h"

#include <functional>

class QScrollArea;
class XRMainWindow;
class XRToolbarUpdateButton;

inline const QString NSApplicationEffectiveAppearanceDidChangeNotificationName =
    QStringLiteral("NSApplicationEffectiveAppearanceDidChangeNotificationName");

class XRWindowController : public appkit::WindowController, public appkit::SupplementalTargetProvider
{
    Q_OBJECT
public:
    using RecordingViewFactory = std::function<XRRecordingViewBase*()>;
    using MoviesViewFactory = std::function<XRMoviesViewBase*()>;
    // Installed before the first sharedInstance(); a null factory keeps the stand-in.
    static void setRecordingViewControllerFactory(RecordingViewFactory factory);
    static void setMoviesViewControllerFactory(MoviesViewFactory factory);
    // Whether a recording runs: showWindow() then only centres a hidden window. Default: never.
    static void setIsRecordingQuery(std::function<bool()> isRecording);

    static XRWindowController& sharedInstance();
    // Whether sharedInstance() has made the window yet.
    static bool isLoaded();

    XRMainWindow* mainWindow() const;
    XRRecordingViewBase* recordingViewController() const { return m_recording; }
    XRMoviesViewBase* moviesViewController() const { return m_movies; }
    XRViewController* currentViewController() const { return m_current; }
    // The recording view's update button.
    XRToolbarUpdateButton* toolbarUpdateButton() const;

    QObject* supplementalTargetForAction(const QByteArray& action, QObject* sender) override;

    // Main-window resize for the view, as the window has it now; exposed for the window tests.
    XRWindowResizeInput resizeInputFor(XRViewController* controller) const;

public slots:
    void showWindow(QObject* sender = nullptr) override;
    void hideWindow(QObject* sender = nullptr);
    void displayRecord(QObject* sender = nullptr);
    void displayMovies(QObject* sender = nullptr);
    void setSpacesBehavior();
    void effectiveAppearanceDidChange();

private:
    XRWindowController();
    ~XRWindowController() override;
    void selectView(const QString& identifier);
    void resizeWindowFrameForViewController(XRViewController* controller, bool animated = true);
    void centreWindow();
    // Once the window manager has framed the window, its real frame and menu bar are known (the menus are
    // filled after the first view was sized): the window is sized again for its view, so that the view gets its
    // whole size and the frame stays inside the screen's available area.
    void fitFramedWindowToScreen();
    void pullFrameInsideScreen(int pullsLeft);

    XRRecordingViewBase* m_recording = nullptr;
    XRMoviesViewBase* m_movies = nullptr;
    XRViewController* m_current = nullptr;
    bool m_isSelectingView = false;
    // Holds the view shown. A view that gets less room than its minimum (a small screen, a large scale) scrolls
    // rather than crushing its controls; on a screen that fits it, no scroll bar shows.
    QScrollArea* m_viewHolder = nullptr;
    platform::ObserverToken m_appearanceToken;
    platform::ObserverToken m_spacesToken;
};
