#pragma once

#include <QAbstractButton>
#include <QString>

#include <cstdint>

// The record/stop and pause/resume buttons of the controls: each draws the named image of its recording state,
// and its pressed image while held down. They never take the keyboard focus.
class XRRCButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit XRRCButton(QWidget* parent = nullptr);

    std::int64_t recordingState() const { return m_recordingState; }
    void setRecordingState(std::int64_t state);
    QString imageName() const { return m_imageName; }
    QString alternateImageName() const { return m_alternateImageName; }

    QSize sizeHint() const override { return {24, 24}; }

protected:
    virtual void updateImages() = 0;
    void setImages(const QString& image, const QString& alternate);
    void paintEvent(QPaintEvent* event) override;

private:
    std::int64_t m_recordingState = 0;
    QString m_imageName;
    QString m_alternateImageName;
};

class XRRCRecordButton : public XRRCButton
{
    Q_OBJECT
public:
    explicit XRRCRecordButton(QWidget* parent = nullptr);

protected:
    void updateImages() override;
};

class XRRCPauseResumeButton : public XRRCButton
{
    Q_OBJECT
public:
    explicit XRRCPauseResumeButton(QWidget* parent = nullptr);

protected:
    void updateImages() override;
};
