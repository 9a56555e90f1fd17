#include "app/shell/update/PLUpdatePostWindowController.h"

#include "app/shell/support/XRShellStrings.h"
#include "appkit/WorkspaceAdditions.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"
#include "platform/URLTransfer.h"
#include "update/MVUpdatePost.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

std::function<bool(const QUrl&)>& urlOpener()
{
    static std::function<bool(const QUrl&)> opener;
    return opener;
}

std::function<void(const QUrl&, std::function<void(const QString&)>)>& pageFetcher()
{
    static std::function<void(const QUrl&, std::function<void(const QString&)>)> fetcher;
    return fetcher;
}

}  // namespace

void PLUpdatePostWindowController::setURLOpener(std::function<bool(const QUrl&)> opener)
{
    urlOpener() = std::move(opener);
}

void PLUpdatePostWindowController::setPageFetcher(std::function<void(const QUrl&, std::function<void(const QString&)>)> fetcher)
{
    pageFetcher() = std::move(fetcher);
}

PLUpdatePostWindowController::PLUpdatePostWindowController() : QWidget(nullptr, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("updateNews"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_titleField = new QLabel(this);
    m_titleField->setObjectName(QStringLiteral("newsTitle"));
    QFont bold = m_titleField->font();
    bold.setBold(true);
    m_titleField->setFont(bold);
    m_previous = new QPushButton(QStringLiteral("\u25C0"), this);
    m_previous->setObjectName(QStringLiteral("previousPost"));
    m_previous->setAccessibleName(shellString(QStringLiteral("Previous")));
    m_next = new QPushButton(QStringLiteral("\u25B6"), this);
    m_next->setObjectName(QStringLiteral("nextPost"));
    m_next->setAccessibleName(shellString(QStringLiteral("Next")));
    top->addWidget(m_titleField, 1);
    top->addWidget(m_previous);
    top->addWidget(m_next);
    layout->addLayout(top);
    m_page = new QTextBrowser(this);
    m_page->setObjectName(QStringLiteral("newsPage"));
    m_page->setOpenLinks(false);
    m_page->setOpenExternalLinks(false);
    m_page->setContextMenuPolicy(Qt::NoContextMenu);
    layout->addWidget(m_page, 1);
    connect(m_previous, &QPushButton::clicked, this, &PLUpdatePostWindowController::goPrevious);
    connect(m_next, &QPushButton::clicked, this, &PLUpdatePostWindowController::goNext);
    connect(m_page, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { openLink(url); });
    resize(640, 480);
}

PLUpdatePostWindowController::~PLUpdatePostWindowController()
{
    *m_alive = false;
}

void PLUpdatePostWindowController::setPosts(std::vector<std::shared_ptr<MVUpdatePost>> posts)
{
    m_posts = std::move(posts);
    m_currentPostIndex = 0;
    updateForCurrentPost();
}

void PLUpdatePostWindowController::showWindow()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    show();
    raise();
    activateWindow();
}

void PLUpdatePostWindowController::goPrevious()
{
    if (m_currentPostIndex > 0)
        --m_currentPostIndex;
    updateForCurrentPost();
}

void PLUpdatePostWindowController::goNext()
{
    if (m_currentPostIndex + 1 < m_posts.size())
        ++m_currentPostIndex;
    updateForCurrentPost();
}

void PLUpdatePostWindowController::updateForCurrentPost()
{
    m_previous->setEnabled(m_currentPostIndex > 0);
    m_next->setEnabled(m_currentPostIndex + 1 < m_posts.size());
    if (m_currentPostIndex >= m_posts.size()) {
        m_titleField->clear();
        m_page->clear();
        return;
    }
    const std::shared_ptr<MVUpdatePost>& post = m_posts[m_currentPostIndex];
    const QString title = shellString(QStringLiteral("News: %1")).arg(post->title());
    m_titleField->setText(title);
    setWindowTitle(title);
    m_page->clear();
    loadPage(post->postURL());
}

bool PLUpdatePostWindowController::openLink(const QUrl& url)
{
    // The feed is outside input: only a secure web page leaves for the browser.
    if (url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || url.host().isEmpty()) {
        MVLog(kMVLogLevelWarning, "A news link that is not https was not opened: %s", qUtf8Printable(url.toString()));
        return false;
    }
    return urlOpener() ? urlOpener()(url) : appkit::openURLInBackground(url);
}

void PLUpdatePostWindowController::loadPage(const QUrl& url)
{
    std::weak_ptr<bool> alive = m_alive;
    const std::size_t index = m_currentPostIndex;
    auto show = [this, alive, index](const QString& html) {
        const auto living = alive.lock();
        if (!living || !*living || index != m_currentPostIndex)
            return;
        m_page->setHtml(html);
    };
    if (pageFetcher()) {
        pageFetcher()(url, show);
        return;
    }
    if (!url.isValid() || !platform::URLTransfer::isAllowedURL(url)) {
        m_page->setHtml(QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(url.toString().toHtmlEscaped()));
        return;
    }
    platform::DispatchQueue::global().async([url, show] {
        platform::URLTransferRequest request;
        request.url = url;
        request.maximumBytes = kMaximumPageBytes;
        platform::URLTransferResponse response;
        QByteArray body;
        const bool ok = platform::URLTransfer::fetch(request, &response, &body, nullptr) && response.statusCode == 200;
        const QString html = ok ? QString::fromUtf8(body)
                                : QStringLiteral("<p><a href=\"%1\">%1</a></p>").arg(url.toString().toHtmlEscaped());
        platform::DispatchQueue::main().async([show, html] { show(html); });
    });
}
