#include "app/shell/about/XRAboutWindowController.h"

#include "app/shell/about/XRAboutViewController.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace {
XRAboutWindowController* g_shared = nullptr;
}

XRAboutWindowController* XRAboutWindowController::sharedInstance()
{
    if (!g_shared)
        new XRAboutWindowController;
    return g_shared;
}

XRAboutWindowController::XRAboutWindowController(QObject* parent)
    : appkit::WindowController(new QWidget, parent), m_viewController(new XRAboutViewController(this))
{
    if (!g_shared)
        g_shared = this;
    QWidget* w = window();
    w->setObjectName(QStringLiteral("XRAboutWindowController"));
    w->setWindowTitle(tr("About Tessaro"));
    w->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    QWidget* view = m_viewController->loadedView();
    layout->addWidget(view);
    w->setFixedSize(view->size());
}

XRAboutWindowController::~XRAboutWindowController()
{
    if (g_shared == this)
        g_shared = nullptr;
}

void XRAboutWindowController::showWindow(QObject*)
{
    QWidget* w = window();
    if (!w->isVisible()) {
        m_viewController->willBeDisplayedInWindow(w, 0.0);
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            w->move(screen->availableGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
    }
    w->show();
    w->raise();
    w->activateWindow();
}
