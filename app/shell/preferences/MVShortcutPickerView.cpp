#include "app/shell/preferences/MVShortcutPickerView.h"

#include "foundation/MVKeyTranslation.h"
#include "platform/KeyCodes.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionFrame>

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

}  // namespace

MVShortcutPickerView::MVShortcutPickerView(QWidget* parent) : QWidget(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_MouseTracking, false);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize MVShortcutPickerView::sizeHint() const
{
    return {160, fontMetrics().height() + 10};
}

QRect MVShortcutPickerView::rectForClearButton(const QRect& bounds)
{
    return {bounds.x() + bounds.width() - 18, bounds.y() + bounds.height() / 2 - 7, 14, 14};
}

std::shared_ptr<MVShortcut> MVShortcutPickerView::shortcutFromKey(quint32 x11Keycode, Qt::KeyboardModifiers modifiers,
                                                                  const QString& text)
{
    const std::optional<quint16> keyCode = platform::keycodes::virtualKeyCodeFromX11Keycode(x11Keycode);
    if (!keyCode)
        return nullptr;
    switch (*keyCode) {
    case platform::VirtualKey::Command:
    case platform::VirtualKey::RightCommand:
    case platform::VirtualKey::Shift:
    case platform::VirtualKey::RightShift:
    case platform::VirtualKey::Option:
    case platform::VirtualKey::RightOption:
    case platform::VirtualKey::Control:
    case platform::VirtualKey::RightControl:
    case platform::VirtualKey::CapsLock:
    case platform::VirtualKey::Function:
        return nullptr;
    default:
        break;
    }
    // Super is the command key, Alt the option key.
    quint64 flags = 0;
    if (modifiers & Qt::MetaModifier)
        flags |= platform::kModifierFlagCommand;
    if (modifiers & Qt::AltModifier)
        flags |= platform::kModifierFlagOption;
    if (modifiers & Qt::ControlModifier)
        flags |= platform::kModifierFlagControl;
    if (modifiers & Qt::ShiftModifier)
        flags |= platform::kModifierFlagShift;
    QString characters = LiDTS_CopyTranslateHotKey(*keyCode).value_or(QString());
    if (characters.isEmpty())
        characters = text.toLower();
    return MVShortcut::shortcutWithName(QString(), flags, *keyCode, characters);
}

bool MVShortcutPickerView::strictPickerRefuses(const MVShortcut& shortcut)
{
    return shortcut.modifiers() == 0 && !MVShortcut::isFunctionKey(shortcut.keyCode(), shortcut.characters());
}

void MVShortcutPickerView::setShortcut(std::shared_ptr<MVShortcut> shortcut, bool sendAction)
{
    m_shortcut = std::move(shortcut);
    if (sendAction)
        emit shortcutChanged(this);
    update();
}

void MVShortcutPickerView::clearShortcut()
{
    setShortcut(nullptr, true);
    endRecording();
}

QString MVShortcutPickerView::stringValue() const
{
    return m_shortcut ? m_shortcut->desktopDisplayString() : QString();
}

void MVShortcutPickerView::endRecording()
{
    // The window takes the focus back, as its content view becoming first responder does.
    if (QWidget* top = window(); top && top != this) {
        top->setFocus(Qt::OtherFocusReason);
        if (hasFocus())
            clearFocus();
    } else {
        clearFocus();
    }
    update();
}

bool MVShortcutPickerView::event(QEvent* event)
{
    // Tab and Backtab are recorded like any other key, not used to move the focus.
    if (event->type() == QEvent::KeyPress && hasFocus()) {
        keyPressEvent(static_cast<QKeyEvent*>(event));
        return true;
    }
    // Keys that would be shortcuts of the window (Escape, menu keys) reach the picker while it records.
    if (event->type() == QEvent::ShortcutOverride && hasFocus()) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void MVShortcutPickerView::keyPressEvent(QKeyEvent* event)
{
    if (!hasFocus() || isModifierKey(event->key()) || event->isAutoRepeat())
        return;
    const std::shared_ptr<MVShortcut> recorded =
        shortcutFromKey(event->nativeScanCode(), event->modifiers() & ~Qt::KeypadModifier, event->text());
    if (!recorded) {
        QApplication::beep();
        return;
    }
    if (m_isStrict && strictPickerRefuses(*recorded)) {
        QApplication::beep();
        return;
    }
    setShortcut(recorded, true);
    endRecording();
}

void MVShortcutPickerView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    setFocus(Qt::MouseFocusReason);
    m_pressStartedInClearButton = true;
    setClearHighlighted(rectForClearButton(rect()).contains(event->position().toPoint()));
    update();
}

void MVShortcutPickerView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressStartedInClearButton)
        return;
    setClearHighlighted(rectForClearButton(rect()).contains(event->position().toPoint()));
}

void MVShortcutPickerView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressStartedInClearButton = false;
    const bool inClearButton = rectForClearButton(rect()).contains(event->position().toPoint());
    setClearHighlighted(false);
    if (inClearButton)
        clearShortcut();
}

void MVShortcutPickerView::setClearHighlighted(bool highlighted)
{
    if (m_clearHighlighted == highlighted)
        return;
    m_clearHighlighted = highlighted;
    update();
}

void MVShortcutPickerView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void MVShortcutPickerView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

void MVShortcutPickerView::paintEvent(QPaintEvent*)
{
    const qreal ratio = devicePixelRatioF();
    const QString key = QStringLiteral("%1x%2@%3|%4|%5|%6|%7|%8|%9")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(hasFocus())
                            .arg(m_clearHighlighted)
                            .arg(palette().cacheKey())
                            .arg(font().key(), stringValue())
                            .arg(quintptr(style()));
    if (m_picture.isNull() || key != m_pictureKey) {
        QPixmap picture(size() * ratio);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter into(&picture);
        drawPicker(into);
        into.end();
        m_picture = picture;
        m_pictureKey = key;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
}

void MVShortcutPickerView::drawPicker(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette& colors = palette();
    const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(hasFocus() ? colors.color(QPalette::Highlight) : colors.color(QPalette::Mid), hasFocus() ? 2 : 1));
    painter.setBrush(colors.color(QPalette::Base));
    painter.drawRect(hasFocus() ? frame.adjusted(0.5, 0.5, -0.5, -0.5) : frame);

    const QRect clear = rectForClearButton(rect());
    QRect textRect = rect().adjusted(clear.width() + 8, 0, -(clear.width() + 8), 0);
    painter.setPen(colors.color(QPalette::Text));
    painter.drawText(textRect, Qt::AlignCenter, stringValue());

    // The clear button: a grey disc with a white cross, darker while pressed.
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_clearHighlighted ? QColor(90, 90, 90) : QColor(160, 160, 160));
    painter.drawEllipse(QRectF(clear));
    painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QRectF cross = QRectF(clear).adjusted(4.2, 4.2, -4.2, -4.2);
    painter.drawLine(cross.topLeft(), cross.bottomRight());
    painter.drawLine(cross.topRight(), cross.bottomLeft());
}
