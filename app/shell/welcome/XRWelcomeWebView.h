#pragma once

// A page of the welcome window: one of our own HTML files from the "tour" resource folder in a text browser
// (no script, no context menu). Links of the internal "tour:" scheme move the welcome along, and act only while a
// page of the tour folder is shown; any other web link opens in the user's browser and the page stays.

#include <QTextBrowser>

#include <functional>

class XRWelcomeWebView : public QTextBrowser
{
    Q_OBJECT

public:
    static inline const QString kTourFolder = QStringLiteral("qrc:/tour/");
    static inline const QString kScheme = QStringLiteral("tour");

    // "goNext", "goToPage" (with the page name) and "closeTour".
    using MessageHandler = std::function<void(const QString& message, const QString& pageName)>;

    explicit XRWelcomeWebView(QWidget* parent = nullptr);

    void setMessageHandler(MessageHandler handler) { m_handler = std::move(handler); }
    // Loads the page of that name; false (nothing loads) for a name outside [A-Za-z0-9_-] or without a file.
    bool goToPage(const QString& name);
    QString currentPage() const { return m_currentPage; }

    static bool isValidPageName(const QString& name);
    // What a link asks for: the message and the page name, or nothing for a link that is not ours.
    struct Message {
        QString name;
        QString page;
    };
    static std::optional<Message> messageForLink(const QUrl& url);
    // Whether a link leaves for the browser: web and mail addresses only.
    static bool opensInBrowser(const QUrl& url);

    // The browser used for outside links; empty: the desktop's.
    static void setLinkOpener(std::function<void(const QUrl&)> opener);

private:
    void linkActivated(const QUrl& url);

    MessageHandler m_handler;
    QString m_currentPage;
};
