#include "app/shell/welcome/XRWelcomeTour.h"

#include "app/shell/welcome/XRWelcomeButton.h"
#include "app/shell/welcome/XRWelcomePermissionPages.h"
#include "app/shell/welcome/XRWelcomeWebView.h"

#include "appkit/WindowAdditions.h"
#include "platform/Assert.h"
#include "platform/Log.h"
#include "platform/UserDefaultsStore.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

XRWelcomeTour::Hooks g_hooks;
XRWelcomeTour* g_shared = nullptr;

platform::UserDefaultsStore& defaults()
{
    return platform::UserDefaultsStore::standard();
}

class WelcomeWindow : public QWidget
{
public:
    WelcomeWindow()
    {
        setObjectName(QStringLiteral("XRWelcomeTour"));
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
        setAutoFillBackground(true);
    }
};

}  // namespace

void XRWelcomeTour::setHooks(Hooks hooks)
{
    g_hooks = std::move(hooks);
}

bool XRWelcomeTour::needsToShowAtLaunch()
{
    return defaults().boolForKey(XRWelcomeNeedsToShowAtLaunchKey);
}

XRWelcomeTour* XRWelcomeTour::sharedInstance()
{
    if (!isSupported())
        return nullptr;
    if (!g_shared)
        new XRWelcomeTour;
    return g_shared;
}

XRWelcomeTour::Row XRWelcomeTour::welcomeRow(bool permissionsGranted, bool keyboardGranted, bool showingPermissions)
{
    if (permissionsGranted && keyboardGranted)
        return {{kTourPage}, 0, true, QStringLiteral("start")};
    Row row;
    row.pages << kSplashPage;
    if (!permissionsGranted)
        row.pages << kPermissionsPage;
    if (!keyboardGranted)
        row.pages << kKeyboardPage;
    row.pages << kFinishedPage << kTourPage;
    row.tourStart = QStringLiteral("first");
    row.selected = !permissionsGranted && showingPermissions ? int(row.pages.indexOf(kPermissionsPage)) : 0;
    return row;
}

QRectF XRWelcomeTour::frameForSize(const QRectF& frame, QSizeF size)
{
    return QRectF(appkit::anchoredOrigin(frame.topLeft(), frame.size(), size, QPointF(0.5, 1.0)), size);
}

XRWelcomeTour::XRWelcomeTour(QObject* parent)
    : appkit::WindowController(new WelcomeWindow, parent),
      m_container(new QStackedWidget(window())),
      m_backButton(new XRWelcomeButton(window())),
      m_splash(new XRWelcomeWebView),
      m_permissions(new XRWelcomePermissionsViewController),
      m_keyboard(new XRWelcomeKeyboardPermissionsViewController),
      m_finished(new XRWelcomeFinishedViewController),
      m_tour(new XRWelcomeWebView)
{
    if (!g_shared)
        g_shared = this;
    QWidget* w = window();
    w->setWindowTitle(tr("Tessaro Tour"));
    QPalette palette = w->palette();
    w->setPalette(palette);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_container);
    m_container->setObjectName(QStringLiteral("containerView"));
    m_backButton->setObjectName(QStringLiteral("backButton"));
    m_backButton->setText(tr("\u2039 Back"));
    m_backButton->setMomentary(true);
    m_backButton->setNormalColors({QColor(), QColor(), QColor(), QColor(0x1f, 0x6f, 0xeb)});
    m_backButton->setHighlightColors({QColor(), QColor(0x1f, 0x6f, 0xeb, 40), QColor(), QColor(0x1f, 0x6f, 0xeb)});
    m_backButton->hide();
    connect(m_backButton, &QAbstractButton::clicked, this, &XRWelcomeTour::goBack);
    for (QWidget* page : {static_cast<QWidget*>(m_splash), static_cast<QWidget*>(m_permissions),
                          static_cast<QWidget*>(m_keyboard), static_cast<QWidget*>(m_finished),
                          static_cast<QWidget*>(m_tour)})
        page->setParent(w);
    m_splash->setObjectName(kSplashPage);
    m_tour->setObjectName(kTourPage);
    m_splash->hide();
    m_permissions->hide();
    m_keyboard->hide();
    m_finished->hide();
    m_tour->hide();
    m_splash->goToPage(QStringLiteral("splash"));
    m_splash->setMessageHandler([this](const QString& message, const QString&) {
        if (message == QLatin1String("goNext"))
            goNext();
    });
    m_tour->setMessageHandler([this](const QString& message, const QString& page) {
        if (message == QLatin1String("goToPage"))
            m_tour->goToPage(page);
        else if (message == QLatin1String("closeTour"))
            done();
    });
    connect(m_permissions, &XRWelcomePermissionsViewController::continueRequested, this, &XRWelcomeTour::goNext);
    connect(m_keyboard, &XRWelcomeKeyboardPermissionsViewController::continueRequested, this, &XRWelcomeTour::goNext);
    connect(m_finished, &XRWelcomeFinishedViewController::takeTourRequested, this, &XRWelcomeTour::takeTour);
    connect(m_finished, &XRWelcomeFinishedViewController::doneRequested, this, &XRWelcomeTour::done);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &XRWelcomeTour::applicationWillTerminate);
    w->installEventFilter(this);
    w->resize(kSmallSize);
}

XRWelcomeTour::~XRWelcomeTour()
{
    if (g_shared == this)
        g_shared = nullptr;
}

QWidget* XRWelcomeTour::pageWidget(const QString& identifier) const
{
    if (identifier == kSplashPage) return m_splash;
    if (identifier == kPermissionsPage) return m_permissions;
    if (identifier == kKeyboardPage) return m_keyboard;
    if (identifier == kFinishedPage) return m_finished;
    if (identifier == kTourPage) return m_tour;
    MV_ASSERT(!"XRWelcomeTour: a page that is not one of the five");
    return nullptr;
}

QString XRWelcomeTour::currentPage() const
{
    QWidget* page = m_container->currentWidget();
    return page ? page->objectName() : QString();
}

void XRWelcomeTour::showWelcome()
{
    defaults().setValue(XRWelcomeNeedsToShowAtLaunchKey, true);
    const bool permissions = m_permissions->checkForPermissions();
    const bool keyboard = m_keyboard->checkForPermissions();
    const Row row = welcomeRow(permissions, keyboard, defaults().boolForKey(XRWelcomeTourShowingPermissionsKey));
    m_tour->goToPage(row.tourStart);
    updateWindowSizeAndButtons(row.tourMode);
    setRow(row.pages, row.selected);
    showWindow();
}

void XRWelcomeTour::showTour()
{
    m_tour->goToPage(QStringLiteral("start"));
    updateWindowSizeAndButtons(true);
    setRow({kTourPage}, 0);
    showWindow();
}

void XRWelcomeTour::setRow(const QStringList& row, int selected)
{
    m_keyboard->setVisibleInWelcome(false);
    m_permissions->setVisibleInWelcome(false);
    while (m_container->count() > 0) {
        QWidget* page = m_container->widget(0);
        m_container->removeWidget(page);
        page->hide();
    }
    m_row = row;
    for (const QString& identifier : row)
        m_container->addWidget(pageWidget(identifier));
    selectPage(selected);
}

void XRWelcomeTour::selectPage(int index)
{
    if (index < 0 || index >= m_container->count())
        return;
    const QString leaving = currentPage();
    if (leaving == kKeyboardPage)
        m_keyboard->setVisibleInWelcome(false);
    if (leaving == kPermissionsPage)
        m_permissions->setVisibleInWelcome(false);
    m_container->setCurrentIndex(index);
    didTransitionToPage(currentPage());
}

void XRWelcomeTour::didTransitionToPage(const QString& identifier)
{
    m_backButton->setVisible(identifier != kSplashPage && identifier != kTourPage);
    m_backButton->raise();
    m_backButton->adjustSize();
    m_backButton->move(16, window()->height() - m_backButton->height() - 24);
    if (identifier == kPermissionsPage) {
        m_permissions->checkForPermissions();
        m_permissions->setVisibleInWelcome(true);
    } else if (identifier == kKeyboardPage) {
        m_keyboard->setVisibleInWelcome(true);
    }
    updateWindowSizeAndButtons(identifier == kTourPage);
}

void XRWelcomeTour::goBack()
{
    selectPage(m_container->currentIndex() - 1);
}

void XRWelcomeTour::goNext()
{
    selectPage(m_container->currentIndex() + 1);
}

void XRWelcomeTour::takeTour()
{
    selectPage(int(m_row.indexOf(kTourPage)));
}

void XRWelcomeTour::done()
{
    window()->close();
    defaults().setValue(XRWelcomeNeedsToShowAtLaunchKey, false);
}

void XRWelcomeTour::updateWindowSizeAndButtons(bool tourMode)
{
    m_tourMode = tourMode;
    QWidget* w = window();
    const bool wasVisible = w->isVisible();
    const QRect before = w->geometry();
    // Only the tour can be closed with the window's button; the other pages end through their own buttons.
    if (w->testAttribute(Qt::WA_WState_Created) && bool(w->windowFlags() & Qt::WindowCloseButtonHint) != tourMode) {
        w->setWindowFlag(Qt::WindowCloseButtonHint, tourMode);
    } else if (!w->testAttribute(Qt::WA_WState_Created)) {
        w->setWindowFlag(Qt::WindowCloseButtonHint, tourMode);
    }
    const QSize size = tourMode ? kTourContentSize : kSmallSize;
    w->setFixedSize(size);
    if (wasVisible) {
        // About the top centre: Qt's y runs down, so the top stays and x moves by half the change.
        w->move(before.x() - (size.width() - before.width()) / 2, before.y());
        if (!w->isVisible())
            w->show();
    }
}

void XRWelcomeTour::showWindow(QObject*)
{
    QWidget* w = window();
    if (!w->isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect available = screen->availableGeometry();
            w->move(available.center() - QPoint(w->width() / 2, w->height() / 2));
        }
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void XRWelcomeTour::windowWillClose()
{
    m_keyboard->setVisibleInWelcome(false);
    m_permissions->setVisibleInWelcome(false);
    if (g_hooks.isMainWindowVisible && g_hooks.showMainWindow && !g_hooks.isMainWindowVisible())
        g_hooks.showMainWindow();
}

void XRWelcomeTour::applicationWillTerminate()
{
    if (m_permissions->isVisibleInWelcome() || m_keyboard->isVisibleInWelcome())
        defaults().setValue(XRWelcomeTourShowingPermissionsKey, true);
}

bool XRWelcomeTour::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window()) {
        if (event->type() == QEvent::Close)
            windowWillClose();
        else if (event->type() == QEvent::WindowActivate) {
            // A permission granted elsewhere shows as soon as the user comes back.
            if (m_permissions->isVisibleInWelcome())
                m_permissions->checkForPermissions();
            if (m_keyboard->isVisibleInWelcome())
                m_keyboard->checkForPermissions();
        } else if (event->type() == QEvent::Resize && m_backButton->isVisible()) {
            m_backButton->move(16, window()->height() - m_backButton->height() - 24);
        }
    }
    return appkit::WindowController::eventFilter(watched, event);
}
