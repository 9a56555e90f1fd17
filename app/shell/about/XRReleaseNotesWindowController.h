#pragma once

// The release notes that ship with the application, in a text browser (no script). Links to pages of the
// release notes' own folder load in place; any other web link opens in the user's browser. The browser exists
// only while the window is open, so every opening starts again at the first page. Main thread.

#include "appkit/WindowController.h"

#include <QPointer>
#include <QTextBrowser>

class QTextBrowser;

class XRReleaseNotesWindowController : public appkit::WindowController
{
    Q_OBJECT

public:
    static inline const QString kChangesFolder = QStringLiteral("qrc:/Changes/");

    static XRReleaseNotesWindowController* sharedInstance();
    explicit XRReleaseNotesWindowController(QObject* parent = nullptr);
    ~XRReleaseNotesWindowController() override;

    void showWindow(QObject* sender = nullptr) override;
    // Opens at another page of the folder (the acknowledgements).
    void showPage(const QString& fileName);
    QTextBrowser* webView() const { return m_webView; }
    // Whether a link loads in place (a page of the folder) rather than in the browser.
    static bool loadsInPlace(const QUrl& link);

private:
    void displayWebView(const QString& fileName);
    void removeWebView();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QPointer<QTextBrowser> m_webView;
};
