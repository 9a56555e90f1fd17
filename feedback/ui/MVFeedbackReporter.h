#pragma once

#include "feedback/MVFeedbackReport.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPropertyAnimation;
class QPushButton;
class MVFeedbackReporter;

// Lets the application adjust a report and the window before they are shown, and veto showing or sending.
class MVFeedbackReporterDelegate
{
public:
    virtual ~MVFeedbackReporterDelegate() = default;
    virtual bool shouldDisplayFeedbackReport(MVFeedbackReport&) { return true; }
    virtual void willDisplayFeedbackReport(MVFeedbackReport&, MVFeedbackReporter&) {}
    virtual bool willSendFeedbackReport(MVFeedbackReport&) { return true; }
};

// The window that shows a crash or feedback report: the user may give an e-mail address and comments, look at
// exactly what would be sent ("Show Log"), and send, decline (Don't Send) or postpone (Later: the window's close
// button or Escape). Send and Don't Send mark the crash as seen; Later does not, so it is offered again.
//
// Without a parent window it runs application-modal and returns when it ends; with one it is window-modal and
// returns at once. ended() and ending() tell the caller how it ended, so the caller may drop what it attached
// (the previous log) only once it was sent or declined.
//
// Main thread only.
class MVFeedbackReporter : public QObject
{
    Q_OBJECT
public:
    enum class Ending { None, Sent, NotSent, Later };

    MVFeedbackReporter();
    ~MVFeedbackReporter() override;
    static MVFeedbackReporter* sharedReporter();

    // "MVFeedbackCompanyName" of the main bundle information, else our own name.
    static QString companyName();

    void setDelegate(MVFeedbackReporterDelegate* delegate) { m_delegate = delegate; }
    void setMessage(const QString& message) { m_message = message; }
    QString message() const { return m_message; }
    void setShowComments(bool show) { m_showComments = show; }
    void setAllowsDontSend(bool allows) { m_allowsDontSend = allows; }
    // With false, Send does everything but submit.
    void setAllowSending(bool allows) { m_allowSending = allows; }
    // With true, the window offers the choice of sending the recent messages (when the report has any).
    void setDisplayLogPermission(bool display) { m_displayLogPermission = display; }

    // False when a report is already shown, there is no report, or the delegate vetoed it (which marks the crash
    // as seen).
    bool beginModalForWindow(QWidget* parent, std::shared_ptr<MVFeedbackReport> report);

    // The fields Send submits for `report` as it stands, after the opt-out of the recent messages: without
    // "MVFeedbackShouldSubmitLogs" neither the journal lines nor the additional information (the previous log)
    // leave the machine.
    static MVFeedbackReport::Fields fieldsToSend(const MVFeedbackReport& report);
    // How Show Log writes the fields: "<name>:" on a line, the value, an empty line.
    static QString textOfFields(const MVFeedbackReport::Fields& fields);

    // Where "Show Log" writes and how it opens the file; tests replace both. The folder is made once per process
    // (mkdtemp, 0700) in $XDG_RUNTIME_DIR.
    static void setLogOpener(std::function<bool(const QUrl&)> opener);
    static QString logFolder();

    // What the buttons do (public for the tests and the delegate).
    void send();
    void cancel();
    void later();
    bool showLog();

    QString email() const { return m_email; }
    QString comments() const { return m_comments; }
    bool isWindowDisplayed() const { return m_isWindowDisplayed; }
    Ending ending() const { return m_ending; }
    QDialog* window() const { return m_window; }
    QWidget* indicatorWindow() const { return m_indicator; }
    // The indicator's resting opacity once its fade has run.
    double indicatorTargetOpacity() const { return m_indicatorTarget; }
    std::shared_ptr<MVFeedbackReport> report() const { return m_report; }

signals:
    void ended(MVFeedbackReporter::Ending ending);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void registerDefaultsOnFirstUse();
    void loadWindow();
    void sendReport();
    void end(Ending ending);
    void attachIndicator();
    void placeIndicator();
    void displayIndicator();
    void detachIndicator();
    void fadeIndicatorTo(double opacity);
    void emailChanged(const QString& text);

    MVFeedbackReporterDelegate* m_delegate = nullptr;
    QString m_message;
    QString m_email;
    QString m_comments;
    bool m_showComments = true;
    bool m_allowsDontSend = true;
    bool m_allowSending = true;
    bool m_displayLogPermission = false;
    bool m_isWindowDisplayed = false;
    bool m_isShownAsSheet = false;
    Ending m_ending = Ending::None;
    std::shared_ptr<MVFeedbackReport> m_report;

    QPointer<QDialog> m_window;
    QLabel* m_mainImage = nullptr;
    QLabel* m_title = nullptr;
    QLabel* m_messageLabel = nullptr;
    QLineEdit* m_emailField = nullptr;
    QLabel* m_commentsLabel = nullptr;
    QPlainTextEdit* m_commentsField = nullptr;
    QWidget* m_logRow = nullptr;
    QCheckBox* m_logsCheckBox = nullptr;
    QPushButton* m_sendButton = nullptr;
    QPushButton* m_dontSendButton = nullptr;
    QPointer<QWidget> m_indicator;
    QPropertyAnimation* m_indicatorFade = nullptr;
    double m_indicatorTarget = 0.0;
};
