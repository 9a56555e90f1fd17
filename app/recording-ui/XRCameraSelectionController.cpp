#include "app/recording-ui/XRCameraSelectionController.h"

#include "app/recording-ui/XRRootGeometry.h"
#include "app/store/model/XRScreenCamera.h"
#include "appkit/X11FloatingWindow.h"
#include "appkit/WindowAdditions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int kCornerRadius = 10;

class ChooserWindow final : public QWidget
{
public:
    explicit ChooserWindow(std::function<void()> closedByUser)
        : QWidget(nullptr, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
          m_closedByUser(std::move(closedByUser))
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setWindowTitle(QStringLiteral("Camera Mode"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().window());
        painter.drawRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    }
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        appkit::x11::updateRoundedOutline(this, kCornerRadius);
    }
    void closeEvent(QCloseEvent* event) override
    {
        if (event->spontaneous()) {
            event->ignore();
            m_closedByUser();
            return;
        }
        QWidget::closeEvent(event);
    }

private:
    std::function<void()> m_closedByUser;
};

struct ModeItem {
    std::int32_t mode;
    const char* title;
};
constexpr ModeItem kModes[] = {
    {XRCameraModeSmoothFollowCursor, "Follow the Mouse Smoothly"},
    {XRCameraModeScaledScreenFollowCursor, "Show the Whole Screen Scaled"},
    {XRCameraModeLazyFollowCursor, "Follow the Mouse Near the Edges"},
    {XRCameraModeFollowCursor, "Keep the Mouse in the Middle"},
};

}  // namespace

XRCameraSelectionController::XRCameraSelectionController() = default;

XRCameraSelectionController::~XRCameraSelectionController()
{
    delete m_window;
}

void XRCameraSelectionController::setCameraMode(std::int32_t mode)
{
    m_cameraMode = mode;
    if (m_modes) {
        if (QAbstractButton* button = m_modes->button(mode))
            button->setChecked(true);
    }
}

void XRCameraSelectionController::setMoveCursorToSuitCamera(bool move)
{
    m_moveCursorToSuitCamera = move;
    if (m_moveCursor)
        m_moveCursor->setChecked(move);
}

QPointF XRCameraSelectionController::windowOriginForCaptureRect(const QRectF& captureRect, QSizeF windowSize)
{
    return QPointF(captureRect.center().x() - windowSize.width() / 2, captureRect.center().y() - windowSize.height() / 2);
}

void XRCameraSelectionController::loadWindow()
{
    if (m_window)
        return;
    auto* window = new ChooserWindow([this] { okButton(); });
    m_window = window;
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(20, 16, 20, 14);
    auto* title = new QLabel(QStringLiteral("Choose how the recording follows the mouse:"), window);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);
    m_modes = new QButtonGroup(window);
    for (const ModeItem& item : kModes) {
        auto* radio = new QRadioButton(QString::fromUtf8(item.title), window);
        m_modes->addButton(radio, item.mode);
        layout->addWidget(radio);
        radio->setChecked(item.mode == m_cameraMode);
    }
    connect(m_modes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            m_cameraMode = id;
    });
    m_moveCursor = new QCheckBox(QStringLiteral("Move the pointer to suit the camera"), window);
    m_moveCursor->setChecked(m_moveCursorToSuitCamera);
    connect(m_moveCursor, &QCheckBox::toggled, this, [this](bool on) { m_moveCursorToSuitCamera = on; });
    layout->addSpacing(6);
    layout->addWidget(m_moveCursor);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    m_ok = new QPushButton(QStringLiteral("OK"), window);
    m_ok->setDefault(true);
    m_ok->setAutoDefault(true);
    connect(m_ok, &QPushButton::clicked, this, [this] { okButton(); });
    buttons->addWidget(m_ok);
    layout->addLayout(buttons);
    window->setFixedSize(window->sizeHint());
}

void XRCameraSelectionController::displayWindowWithDelegate(XRCameraSelectionDelegate* delegate,
                                                             const QRectF& captureRect)
{
    m_delegate = delegate;
    loadWindow();
    // The area is in X pixels; the window's size in logical ones on the area's monitor.
    const QRect rootArea = xrroot::rootRectFromScreenRect(captureRect);
    QScreen* screen = xrroot::screenForRootRect(rootArea);
    const double scale = screen ? screen->devicePixelRatio() : 1.0;
    const QSizeF nativeSize = QSizeF(m_window->size()) * scale;
    const QPointF origin = windowOriginForCaptureRect(captureRect, nativeSize);
    const QRect rootWindow = xrroot::rootRectFromScreenRect(QRectF(origin, nativeSize));
    m_window->winId();
    if (screen && m_window->windowHandle())
        m_window->windowHandle()->setScreen(screen);
    m_window->move(xrroot::qtGeometryCovering(rootWindow, screen).topLeft());
    m_window->setWindowOpacity(0.0);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    m_ok->setFocus();
    auto* fadeIn = new QPropertyAnimation(m_window, "windowOpacity", m_window);
    fadeIn->setDuration(200);
    fadeIn->setStartValue(0.0);
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
}

void XRCameraSelectionController::okButton()
{
    if (m_window)
        m_window->hide();
    XRCameraSelectionDelegate* delegate = m_delegate;
    m_delegate = nullptr;
    if (delegate)
        delegate->cameraSelectionDidEnd(this);
}
