#include "app/shell/about/XRReleaseNotesWindowController.h"

#include "app/shell/welcome/XRWelcomeWebView.h"

#include "appkit/WorkspaceAdditions.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {
XRReleaseNotesWindowController* g_shared = nullptr;
}

XRReleaseNotesWindowController* XRReleaseNotesWindowController::sharedInstance()
{
    if (!g_shared)
        new XRReleaseNotesWindowController;
    return g_shared;
}

XRReleaseNotesWindowController::XRReleaseNotesWindowController(QObject* parent)
    : appkit::WindowController(new QWidget, parent)
{
    if (!g_shared)
        g_shared = this;
    QWidget* w = window();
    w->setObjectName(QStringLiteral("XRReleaseNotesWindowController"));
    w->setWindowTitle(tr("Release Notes"));
    w->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(0, 0, 0, 0);
    w->resize(620, 520);
    w->installEventFilter(this);
}

XRReleaseNotesWindowController::~XRReleaseNotesWindowController()
{
    if (g_shared == this)
        g_shared = nullptr;
}

bool XRReleaseNotesWindowController::loadsInPlace(const QUrl& link)
{
    return link.isRelative() ? !link.path().contains(QLatin1String("..")) && link.scheme().isEmpty()
                             : link.toString().startsWith(kChangesFolder) && !link.path().contains(QLatin1String(".."));
}

void XRReleaseNotesWindowController::showWindow(QObject*)
{
    showPage(QStringLiteral("changes.html"));
}

void XRReleaseNotesWindowController::showPage(const QString& fileName)
{
    displayWebView(fileName);
    QWidget* w = window();
    if (!w->isVisible()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            w->move(screen->availableGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void XRReleaseNotesWindowController::displayWebView(const QString& fileName)
{
    if (!m_webView) {
        m_webView = new QTextBrowser(window());
        m_webView->setObjectName(QStringLiteral("releaseNotesView"));
        m_webView->setOpenLinks(false);
        m_webView->setContextMenuPolicy(Qt::NoContextMenu);
        m_webView->setFrameShape(QFrame::NoFrame);
        window()->layout()->addWidget(m_webView);
        connect(m_webView, &QTextBrowser::anchorClicked, this, [this](const QUrl& link) {
            if (loadsInPlace(link)) {
                m_webView->setSource(m_webView->source().resolved(link));
                return;
            }
            if (XRWelcomeWebView::opensInBrowser(link))
                appkit::openURLInBackground(link);
        });
        m_webView->setSource(QUrl(kChangesFolder + fileName));
        return;
    }
    if (m_webView->source() != QUrl(kChangesFolder + fileName))
        m_webView->setSource(QUrl(kChangesFolder + fileName));
}

void XRReleaseNotesWindowController::removeWebView()
{
    // The next opening builds a fresh view and starts at the first page again.
    delete m_webView;
}

bool XRReleaseNotesWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::Close)
        removeWebView();
    return appkit::WindowController::eventFilter(watched, event);
}
