#include "controls/XRRCButtons.h"

#include "controls/ControlsImages.h"

#include <QPainter>

XRRCButton::XRRCButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

void XRRCButton::setRecordingState(std::int64_t state)
{
    m_recordingState = state;
    updateImages();
}

void XRRCButton::setImages(const QString& image, const QString& alternate)
{
    m_imageName = image;
    m_alternateImageName = alternate;
    update();
}

void XRRCButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QString name = isDown() && isEnabled() ? m_alternateImageName : m_imageName;
    painter.drawPixmap(0, 0, controls::controlsImageNamed(name, devicePixelRatioF()));
}

XRRCRecordButton::XRRCRecordButton(QWidget* parent) : XRRCButton(parent)
{
    updateImages();
}

void XRRCRecordButton::updateImages()
{
    switch (recordingState()) {
    case 0:
        setImages(QStringLiteral("RecCntrlsWindow_Record"), QStringLiteral("RecCntrlsWindow_Record_Down"));
        break;
    case 1:
    case 2:
        setImages(QStringLiteral("RecCntrlsWindow_RecordingStarted"),
                  QStringLiteral("RecCntrlsWindow_RecordingStarted_Down"));
        break;
    case 3:
    case 4:
        setImages(QStringLiteral("RecCntrlsWindow_Stop"), QStringLiteral("RecCntrlsWindow_Stop_Down"));
        break;
    default:
        break;
    }
}

XRRCPauseResumeButton::XRRCPauseResumeButton(QWidget* parent) : XRRCButton(parent)
{
    updateImages();
}

void XRRCPauseResumeButton::updateImages()
{
    switch (recordingState()) {
    case 0:
    case 1:
    case 2:
        // The pressed image stays what it was: a disabled button never shows it.
        setImages(QStringLiteral("RecCntrlsWindow_Pause_Disabled"), alternateImageName());
        setEnabled(false);
        break;
    case 3:
        setImages(QStringLiteral("RecCntrlsWindow_Pause"), QStringLiteral("RecCntrlsWindow_Pause_Down"));
        setEnabled(true);
        break;
    case 4:
        setImages(QStringLiteral("RecCntrlsWindow_Resume"), QStringLiteral("RecCntrlsWindow_Resume_Down"));
        setEnabled(true);
        break;
    default:
        break;
    }
}
