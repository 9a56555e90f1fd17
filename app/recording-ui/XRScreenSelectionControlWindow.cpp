#include "app/recording-ui/XRScreenSelectionControlWindow.h"

#include "app/recording-ui/XRScreenSelectionWindow.h"
#include "appkit/MVHUDControls.h"
#include "appkit/MVNSSegmentedControl.h"
#include "platform/Log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <functional>

namespace {

QLabel* hudLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    return label;
}

QLineEdit* digitsField(QWidget* parent, const QString& accessibleName)
{
    auto* field = new appkit::MVHUDTextField(parent);
    // Digits only (a leading minus for positions left of or below the main screen).
    field->setValidator(new QIntValidator(-100000, 100000, field));
    field->setAccessibleName(accessibleName);
    field->setFixedWidth(64);
    return field;
}

// A pop-up that closes ends every keyboard grab of the program, this window's too: it takes it back then.
class PopupEndWatcher : public QObject
{
public:
    PopupEndWatcher(std::function<void()> ended, QObject* parent) : QObject(parent), m_ended(std::move(ended)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && watched->isWidgetType() &&
            static_cast<QWidget*>(watched)->windowType() == Qt::Popup)
            QMetaObject::invokeMethod(parent(), m_ended, Qt::QueuedConnection);
        return false;
    }

private:
    std::function<void()> m_ended;
};

// In a Wayland session the selection windows are override-redirect, and the compositor draws those above every
// window it manages, in the order they were mapped, whatever the X stacking says: a managed control window would lie
// under them. So there it is override-redirect too, mapped after them, and of the normal window type, which the
// compositor gives the keyboard when it maps. X focus it cannot take (the window manager hands it back to the window
// it chose), so it holds the keyboard by a grab while shown.
Qt::WindowFlags controlWindowFlags()
{
    if (XRScreenSelectionWindow::isLiveOverlaySession())
        return Qt::Window | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint;
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint;
}

}  // namespace

XRScreenSelectionControlWindow::XRScreenSelectionControlWindow(XRScreenSelectionControlWindowDelegate* delegate)
    : QWidget(nullptr, controlWindowFlags()), m_delegate(delegate)
{
    setWindowTitle(QStringLiteral("Selection Window"));
    setAccessibleName(QStringLiteral("Selection Window"));
    setAutoFillBackground(false);

    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(6);
    xField = digitsField(this, QStringLiteral("Left"));
    yField = digitsField(this, QStringLiteral("Bottom"));
    widthField = digitsField(this, QStringLiteral("Width"));
    heightField = digitsField(this, QStringLiteral("Height"));
    widthSuffixField = hudLabel(QStringLiteral("pt"), this);
    heightSuffixField = hudLabel(QStringLiteral("pt"), this);
    grid->addWidget(hudLabel(QStringLiteral("X:"), this), 0, 0, Qt::AlignRight);
    grid->addWidget(xField, 0, 1);
    grid->addWidget(hudLabel(QStringLiteral("Y:"), this), 0, 3, Qt::AlignRight);
    grid->addWidget(yField, 0, 4);
    grid->addWidget(hudLabel(QStringLiteral("W:"), this), 1, 0, Qt::AlignRight);
    grid->addWidget(widthField, 1, 1);
    grid->addWidget(widthSuffixField, 1, 2);
    grid->addWidget(hudLabel(QStringLiteral("H:"), this), 1, 3, Qt::AlignRight);
    grid->addWidget(heightField, 1, 4);
    grid->addWidget(heightSuffixField, 1, 5);

    auto* type = new appkit::MVHUDPopUpButton(this);
    type->setAccessibleName(QStringLiteral("Selection Type"));
    type->addItem(QStringLiteral("Size"), int(0));
    type->addItem(QStringLiteral("Aspect Ratio"), int(1));
    selectionTypePopup = type;
    auto* presets = new appkit::MVHUDPopUpButton(this);
    // The first item is the pop-up's title; choosing it does nothing.
    presets->addItem(QStringLiteral("Presets"), 0);
    presets->addItem(QStringLiteral("Full Screen"), 100);
    presets->addItem(QStringLiteral("1080p"), 1080);
    presets->addItem(QStringLiteral("720p"), 720);
    presets->addItem(QStringLiteral("75%"), 75);
    presets->addItem(QStringLiteral("50%"), 50);
    presets->addItem(QStringLiteral("25%"), 25);
    selectionPresetsPopup = presets;
    grid->addWidget(type, 2, 0, 1, 3);
    grid->addWidget(presets, 2, 3, 1, 3);

    auto* scale = new appkit::MVHUDPopUpButton(this);
    for (const int tag : {100, 75, 50, 25})
        scale->addItem(QStringLiteral("%1%").arg(tag), tag);
    scale->addItem(QStringLiteral("720p"), 720);
    scale->addItem(QStringLiteral("1080p"), 1080);
    captureScalePopup = scale;
    auto* retina = new appkit::MVHUDCheckbox(this);
    retina->setText(QStringLiteral("Full resolution"));
    retinaCheckbox = retina;
    resolutionField = hudLabel(QString(), this);
    grid->addWidget(hudLabel(QStringLiteral("Scale:"), this), 3, 0, 1, 1, Qt::AlignRight);
    grid->addWidget(scale, 3, 1, 1, 2);
    grid->addWidget(resolutionField, 3, 3, 1, 3);
    grid->addWidget(retina, 4, 0, 1, 6);

    auto* cancel = new appkit::MVHUDButton(this);
    cancel->setText(QStringLiteral("Cancel"));
    cancelButton = cancel;
    recordButtonSegmentedControl = new appkit::MVNSSegmentedControl(this);
    recordButtonSegmentedControl->setSegmentCount(2);
    recordButtonSegmentedControl->setTrackingMode(appkit::MVNSSegmentedControl::TrackingMode::Momentary);
    recordButtonSegmentedControl->setLabel(QStringLiteral("Record"), 0);
    recordButtonSegmentedControl->setLabel(QStringLiteral("Options"), 1);
    recordOptionsMenu = new QMenu(this);
    recordTimerItem = recordOptionsMenu->addAction(QStringLiteral("Record with Timer…"));
    recordFullscreenAfterItem = recordOptionsMenu->addAction(QStringLiteral("Record Full Screen After a Delay…"));
    recordWithRemoteItem = recordOptionsMenu->addAction(QStringLiteral("Record with Tessaro Remote"));
    recordButtonSegmentedControl->setMenu(recordOptionsMenu, 1);
    recordButtonSegmentedControl->setMenuIndicatorShown(true, 1);
    recordButton = recordButtonSegmentedControl->buttonForSegment(0);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(recordButtonSegmentedControl);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->addLayout(grid);
    column->addLayout(buttons);

    // Return must reach the window before a field takes it.
    for (QWidget* child : findChildren<QWidget*>())
        child->installEventFilter(this);
    if (holdsKeyboardByGrab())
        qApp->installEventFilter(new PopupEndWatcher([this] { holdKeyboard(); }, this));
}

bool XRScreenSelectionControlWindow::handleShortcut(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (m_delegate)
            m_delegate->okButton();
        return true;
    }
    if (event->key() == Qt::Key_F && modifiers == Qt::ControlModifier) {
        if (m_delegate)
            m_delegate->selectFullscreen();
        return true;
    }
    const bool arrow = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Up ||
                       event->key() == Qt::Key_Down;
    // A field the user has typed into keeps its arrows for the caret; one merely holding the focus does not.
    const auto* field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (arrow && modifiers == Qt::NoModifier && !(field && field->isModified())) {
        if (m_delegate)
            m_delegate->nudgeSelection(event);
        return true;
    }
    // Where the compositor keeps the keyboard from the selection windows, Escape here cancels as there.
    if (event->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) {
        if (m_delegate)
            m_delegate->cancelButton();
        return true;
    }
    return false;
}

bool XRScreenSelectionControlWindow::eventFilter(QObject* watched, QEvent* event)
{
    // An open menu keeps its own keys: Return chooses its item, the arrows move in it and Escape closes only it.
    if (qobject_cast<QMenu*>(watched))
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && handleShortcut(static_cast<QKeyEvent*>(event)))
        return true;
    return QWidget::eventFilter(watched, event);
}

void XRScreenSelectionControlWindow::keyPressEvent(QKeyEvent* event)
{
    if (!handleShortcut(event))
        QWidget::keyPressEvent(event);
}

void XRScreenSelectionControlWindow::closeEvent(QCloseEvent* event)
{
    if (event->spontaneous()) {
        event->ignore();
        if (m_delegate)
            m_delegate->screenSelectionWindowWasClosed(this);
        return;
    }
    QWidget::closeEvent(event);
}

void XRScreenSelectionControlWindow::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (m_delegate && isVisible())
        m_delegate->controlWindowDidChangeScreen();
}

bool XRScreenSelectionControlWindow::holdsKeyboardByGrab()
{
    return XRScreenSelectionWindow::isLiveOverlaySession();
}

bool XRScreenSelectionControlWindow::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        // Only a mapped window can hold a grab, and the show event comes before the map.
        if (holdsKeyboardByGrab())
            QMetaObject::invokeMethod(this, [this] { holdKeyboard(); }, Qt::QueuedConnection);
        break;
    case QEvent::Hide:
        if (holdsKeyboardByGrab())
            if (QWindow* handle = windowHandle())
                handle->setKeyboardGrabEnabled(false);
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void XRScreenSelectionControlWindow::holdKeyboard()
{
    // A pop-up of ours that is open holds the keyboard itself, and gives this window its grab back when it closes.
    if (!isVisible() || QApplication::activePopupWidget())
        return;
    QWindow* handle = windowHandle();
    if (handle && !handle->setKeyboardGrabEnabled(true))
        MVLog(kMVLogLevelError, "The selection's control window could not take the keyboard");
}

void XRScreenSelectionControlWindow::paintEvent(QPaintEvent*)
{
    // Opaque: without a compositing manager a translucent panel shows black anyway.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(38, 38, 40));
    painter.setPen(QColor(255, 255, 255, 40));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
