#pragma once

// The welcome window: a row of pages (a splash page, the permission pages for what is still missing, a finished
// page and the tour), shown at the first launch and at every launch until the user finishes it; the tour page
// alone from the menus and the About window. Pages change only through their buttons and links, never by
// scrolling. When the window closes, the main window shows. One controller for the application; main thread.

#include "appkit/WindowController.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QStringList>

#include <functional>

class QStackedWidget;
class XRWelcomeButton;
class XRWelcomeFinishedViewController;
class XRWelcomeKeyboardPermissionsViewController;
class XRWelcomePermissionsViewController;
class XRWelcomeWebView;

inline const QString XRWelcomeNeedsToShowAtLaunchKey = QStringLiteral("XRWelcomeNeedsToShowAtLaunch");
inline const QString XRWelcomeTourShowingPermissionsKey = QStringLiteral("XRWelcomeTourShowingPermissions");

class XRWelcomeTour : public appkit::WindowController
{
    Q_OBJECT

public:
    static inline const QString kSplashPage = QStringLiteral("splash");
    static inline const QString kPermissionsPage = QStringLiteral("permissions");
    static inline const QString kKeyboardPage = QStringLiteral("keyboard");
    static inline const QString kFinishedPage = QStringLiteral("finished");
    static inline const QString kTourPage = QStringLiteral("tour");
    static constexpr QSize kSmallSize{600, 400};
    static constexpr QSize kTourContentSize{900, 760};

    // What the welcome asks of the main window; empty members do nothing.
    struct Hooks {
        std::function<bool()> isMainWindowVisible;
        std::function<void()> showMainWindow;
    };
    static void setHooks(Hooks hooks);

    static bool isSupported() { return true; }
    static bool needsToShowAtLaunch();
    static XRWelcomeTour* sharedInstance();

    // The pages of a welcome, the one shown first, whether it is the tour's size and where the tour starts.
    struct Row {
        QStringList pages;
        int selected = 0;
        bool tourMode = false;
        QString tourStart;
        bool operator==(const Row&) const = default;
    };
    static Row welcomeRow(bool permissionsGranted, bool keyboardGranted, bool showingPermissions);
    // The frame (screen coordinates, y up) of a window resized to `size` about its top centre.
    static QRectF frameForSize(const QRectF& frame, QSizeF size);

    explicit XRWelcomeTour(QObject* parent = nullptr);
    ~XRWelcomeTour() override;

    void showWelcome();
    void showTour();
    void showWindow(QObject* sender = nullptr) override;
    void goBack();
    void goNext();
    void takeTour();
    void done();
    // The application quits: a permission page on screen is where the next welcome opens.
    void applicationWillTerminate();

    QStringList row() const { return m_row; }
    QString currentPage() const;
    bool isTourMode() const { return m_tourMode; }
    XRWelcomeButton* backButton() const { return m_backButton; }
    XRWelcomeWebView* splashView() const { return m_splash; }
    XRWelcomeWebView* tourView() const { return m_tour; }
    XRWelcomePermissionsViewController* permissionsViewController() const { return m_permissions; }
    XRWelcomeKeyboardPermissionsViewController* keyboardViewController() const { return m_keyboard; }
    XRWelcomeFinishedViewController* finishedViewController() const { return m_finished; }

private:
    QWidget* pageWidget(const QString& identifier) const;
    void setRow(const QStringList& row, int selected);
    void selectPage(int index);
    void didTransitionToPage(const QString& identifier);
    void updateWindowSizeAndButtons(bool tourMode);
    void windowWillClose();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QStackedWidget* m_container;
    XRWelcomeButton* m_backButton;
    XRWelcomeWebView* m_splash;
    XRWelcomePermissionsViewController* m_permissions;
    XRWelcomeKeyboardPermissionsViewController* m_keyboard;
    XRWelcomeFinishedViewController* m_finished;
    XRWelcomeWebView* m_tour;
    QStringList m_row;
    bool m_tourMode = false;
};
