#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// The recording time as HH:MM:SS, right-aligned, with the leading zeros in grey.
class XRRCTimerView : public QWidget
{
    Q_OBJECT
public:
    explicit XRRCTimerView(QWidget* parent = nullptr);

    // Whole seconds; hours take as many digits as they need past 99.
    static QString timeText(double recordingTime);
    // How many characters from the start are grey: through the last "00", or 0 without one.
    static int greyPrefixLength(const QString& text);

    double recordingTime() const { return m_recordingTime; }
    void setRecordingTime(double seconds);
    unsigned controlSize() const { return m_controlSize; }
    void setControlSize(unsigned size) { m_controlSize = size; }
    QFont textFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_recordingTime = 0.0;
    unsigned m_controlSize = 0;
};
