#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <cstdint>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QPushButton;

class XRCameraSelectionController;

class XRCameraSelectionDelegate
{
public:
    virtual ~XRCameraSelectionDelegate() = default;
    virtual void cameraSelectionDidEnd(XRCameraSelectionController* chooser) = 0;
};

// The chooser of a follow-the-mouse camera mode shown while a recording is paused for it: a managed, frameless
// dialog above others, centred on the recorded area, which takes the keyboard. OK reports to the delegate; so does
// a window manager's close, the chooser's only way out (else the recording would stay paused). One per change of
// mode. Main thread only.
class XRCameraSelectionController : public QObject
{
    Q_OBJECT
public:
    XRCameraSelectionController();
    ~XRCameraSelectionController() override;

    std::int32_t cameraMode() const { return m_cameraMode; }
    void setCameraMode(std::int32_t mode);
    bool moveCursorToSuitCamera() const { return m_moveCursorToSuitCamera; }
    void setMoveCursorToSuitCamera(bool move);

    // `captureRect`: the recorded area in screen coordinates (y up), the window's centre. The delegate is not
    // owned and is held only while the window shows.
    void displayWindowWithDelegate(XRCameraSelectionDelegate* delegate, const QRectF& captureRect);
    void okButton();

    // The window's top left corner in screen coordinates (y up: its bottom left) for a rectangle and window size.
    static QPointF windowOriginForCaptureRect(const QRectF& captureRect, QSizeF windowSize);

    QWidget* window() const { return m_window; }
    QPushButton* okPushButton() const { return m_ok; }

private:
    void loadWindow();

    std::int32_t m_cameraMode = 0;
    bool m_moveCursorToSuitCamera = true;
    XRCameraSelectionDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_window;
    QButtonGroup* m_modes = nullptr;
    QCheckBox* m_moveCursor = nullptr;
    QPushButton* m_ok = nullptr;
};
