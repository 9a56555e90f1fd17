#include "app/shell/welcome/XRWelcomeWebView.h"

#include "appkit/WorkspaceAdditions.h"
#include "platform/Log.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>

namespace {

std::function<void(const QUrl&)> g_linkOpener;

}  // namespace

XRWelcomeWebView::XRWelcomeWebView(QWidget* parent) : QTextBrowser(parent)
{
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFrameShape(QFrame::NoFrame);
    setSearchPaths({QStringLiteral(":/tour")});
    connect(this, &QTextBrowser::anchorClicked, this, &XRWelcomeWebView::linkActivated);
}

void XRWelcomeWebView::setLinkOpener(std::function<void(const QUrl&)> opener)
{
    g_linkOpener = std::move(opener);
}

bool XRWelcomeWebView::isValidPageName(const QString& name)
{
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return kName.match(name).hasMatch();
}

bool XRWelcomeWebView::goToPage(const QString& name)
{
    if (!isValidPageName(name))
        return false;
    const QString resource = QStringLiteral(":/tour/%1.html").arg(name);
    if (!QFile::exists(resource))
        return false;
    m_currentPage = name;
    setSource(QUrl(kTourFolder + name + QStringLiteral(".html")));
    return true;
}

std::optional<XRWelcomeWebView::Message> XRWelcomeWebView::messageForLink(const QUrl& url)
{
    if (url.scheme() != kScheme)
        return std::nullopt;
    const QString name = url.path();
    if (name == QLatin1String("goNext") || name == QLatin1String("closeTour"))
        return Message{name, {}};
    if (name == QLatin1String("goToPage")) {
        const QString page = QUrlQuery(url).queryItemValue(QStringLiteral("page"));
        if (isValidPageName(page))
            return Message{name, page};
    }
    return std::nullopt;
}

bool XRWelcomeWebView::opensInBrowser(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("https") || scheme == QLatin1String("http")
                             || scheme == QLatin1String("mailto"));
}

void XRWelcomeWebView::linkActivated(const QUrl& url)
{
    if (url.scheme() == kScheme) {
        // Messages count only from our own pages.
        if (!source().toString().startsWith(kTourFolder))
            return;
        if (const std::optional<Message> message = messageForLink(url); message && m_handler)
            m_handler(message->name, message->page);
        return;
    }
    if (!opensInBrowser(url)) {
        MVLogString(kMVLogLevelWarning, QStringLiteral("A welcome page link was not opened: %1").arg(url.toString()));
        return;
    }
    if (g_linkOpener)
        g_linkOpener(url);
    else
        appkit::openURLInBackground(url);
}
