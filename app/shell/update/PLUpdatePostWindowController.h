#pragma once

// The news window: the posts an update check recommends, one at a time, with previous and next. A post's page
// is fetched over https (capped in size) and shown in a QTextBrowser that runs no scripts and loads nothing by
// itself; a clicked link opens in the user's browser, https only.
//
// The window deletes itself when closed. Main thread only.

#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class MVUpdatePost;
class QLabel;
class QPushButton;
class QTextBrowser;

class PLUpdatePostWindowController : public QWidget
{
    Q_OBJECT
public:
    PLUpdatePostWindowController();
    ~PLUpdatePostWindowController() override;

    void setPosts(std::vector<std::shared_ptr<MVUpdatePost>> posts);
    const std::vector<std::shared_ptr<MVUpdatePost>>& posts() const { return m_posts; }
    std::size_t currentPostIndex() const { return m_currentPostIndex; }

    // Centres the window and shows it.
    void showWindow();
    void goPrevious();
    void goNext();
    void updateForCurrentPost();
    // What a clicked link does: opens an https address in the browser; refuses every other one.
    bool openLink(const QUrl& url);

    // Stand-ins for tests: the browser, and the page fetch (null: the post's page over https).
    static void setURLOpener(std::function<bool(const QUrl&)> opener);
    static void setPageFetcher(std::function<void(const QUrl&, std::function<void(const QString& html)>)> fetcher);

    QLabel* titleField() const { return m_titleField; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }
    QTextBrowser* pageView() const { return m_page; }

    static constexpr qint64 kMaximumPageBytes = 2 << 20;

private:
    void loadPage(const QUrl& url);

    std::vector<std::shared_ptr<MVUpdatePost>> m_posts;
    std::size_t m_currentPostIndex = 0;
    QLabel* m_titleField = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QTextBrowser* m_page = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
