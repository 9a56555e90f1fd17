#pragma once

#include <QDateTime>
#include <QDialog>

#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QLineEdit;
class QPushButton;

// The panel that schedules a recording: a start time and a duration after which it stops. Made fresh for each
// use. Main thread only.
class XRRecordingTimerPanel : public QDialog
{
    Q_OBJECT
public:
    static XRRecordingTimerPanel* recordingTimerPanel();
    // `clock`: the current time (tests fix it).
    explicit XRRecordingTimerPanel(std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); });
    ~XRRecordingTimerPanel() override;

    // 1 for OK, 0 for cancel.
    int runModal();
    void ok();
    void cancel();

    QDateTime startRecordingAt() const;
    void setStartRecordingAt(const QDateTime& date);
    double stopRecordingAfter() const;
    void setStopRecordingAfter(double seconds);
    bool enableStartRecordingAt() const;
    bool enableStopRecordingAfter() const;

    // The next whole minute after now: the earliest start the picker offers.
    static QDateTime minimumStartDate(const QDateTime& now);
    void willDisplayPanel();
    void validate();

    QLineEdit* hrsField() const { return m_hrsField; }
    QLineEdit* minField() const { return m_minField; }
    QLineEdit* secField() const { return m_secField; }
    QDateTimeEdit* dateTimePicker() const { return m_dateTimePicker; }
    QCheckBox* startCheckbox() const { return m_startCheckbox; }
    QCheckBox* stopCheckbox() const { return m_stopCheckbox; }
    QPushButton* okButton() const { return m_okButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }

private:
    std::function<QDateTime()> m_clock;
    QLineEdit* m_hrsField = nullptr;
    QLineEdit* m_minField = nullptr;
    QLineEdit* m_secField = nullptr;
    QDateTimeEdit* m_dateTimePicker = nullptr;
    QCheckBox* m_startCheckbox = nullptr;
    QCheckBox* m_stopCheckbox = nullptr;
    QPushButton* m_okButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
};
