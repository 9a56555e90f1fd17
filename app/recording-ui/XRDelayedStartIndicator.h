#pragma once

#include <QDateTime>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

// The small window that says what a delayed or scheduled recording waits for, with a button to cancel it. A
// managed, frameless dialog kept above others, which takes the keyboard; a window manager's close leaves it.
// Main thread only.
class XRDelayedStartIndicator : public QObject
{
    Q_OBJECT
public:
    enum WaitingFor : std::int64_t {
        WaitingForScreenChange = 1,
        WaitingForDelay = 2,
        WaitingForScheduledDate = 3,
        WaitingForRemote = 4,
    };

    static XRDelayedStartIndicator& sharedInstance();
    XRDelayedStartIndicator();
    ~XRDelayedStartIndicator() override;

    std::int64_t waitingFor() const { return m_waitingFor; }
    void setWaitingFor(std::int64_t code) { m_waitingFor = code; }
    QDateTime startRecordingAt() const { return m_startRecordingAt; }
    void setStartRecordingAt(const QDateTime& date) { m_startRecordingAt = date; }

    // The line for a reason, the distance to the start measured at `now`; nothing for an unknown reason.
    static std::optional<QString> textForReason(std::int64_t code, const QDateTime& startAt, const QDateTime& now,
                                                const QLocale& locale = QLocale());

    // Sets the text, centres the window on the primary screen and brings it front with the keyboard. Reason 0 is
    // a broken invariant: the recording controller sets the reason first.
    void showWindow();
    // Only when the window was ever made.
    void hideWindow();
    void cancelRecording();

    // What cancelling does (the recording controller's stopRecording by default), and the clock (tests).
    void setCancelHandler(std::function<void()> handler) { m_cancel = std::move(handler); }
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    QWidget* window() const { return m_window; }
    QString text() const;
    QPushButton* cancelButton() const { return m_cancelButton; }

private:
    void loadWindow();

    std::int64_t m_waitingFor = 0;
    QDateTime m_startRecordingAt;
    QPointer<QWidget> m_window;
    QLabel* m_textField = nullptr;
    QPushButton* m_cancelButton = nullptr;
    std::function<void()> m_cancel;
    std::function<QDateTime()> m_clock;
};
