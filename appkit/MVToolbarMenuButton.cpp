#include "appkit/MVToolbarMenuButton.h"

#include "appkit/ActionRouter.h"
#include "appkit/ResourceBundle.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace appkit {

MVToolbarMenuButton::MVToolbarMenuButton(QWidget* parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setPopupMode(QToolButton::DelayedPopup);
    m_menuTimer.setSingleShot(true);
    connect(&m_menuTimer, &QTimer::timeout, this, &MVToolbarMenuButton::showMenuTimer);
}

void MVToolbarMenuButton::setShowsMenuIndicator(bool shows)
{
    m_showsMenuIndicator = shows;
    update();
}

QMenu* MVToolbarMenuButton::buttonMenu(bool* isNew)
{
    if (m_menu) {
        *isNew = false;
        return m_menu;
    }
    *isNew = true;
    auto* menu = new QMenu(QString());
    if (auto* delegate = dynamic_cast<MVToolbarMenuButtonDelegate*>(m_delegate.data()))
        delegate->updateToolbarMenuButton(this, menu);
    return menu;
}

void MVToolbarMenuButton::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    m_timerShowsMenu = true;
    setDown(true);
    if (m_menuDelay == 0.0)
        showMenu();
    else
        m_menuTimer.start(static_cast<int>(std::lround(m_menuDelay * 1000.0)));
}

void MVToolbarMenuButton::showMenuTimer()
{
    if (m_timerShowsMenu)
        showMenu();
}

void MVToolbarMenuButton::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_timerShowsMenu)
        return;
    m_timerShowsMenu = false;
    if (isEnabled())
        showMenu();
}

void MVToolbarMenuButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const bool wasPressed = std::exchange(m_timerShowsMenu, false) || isDown();
    setDown(false);
    if (isEnabled() && wasPressed && !(m_shownMenu && m_shownMenu->isVisible()))
        ActionRouter::sendAction(m_action, m_target, this, window());
}

void MVToolbarMenuButton::showMenu()
{
    bool isNew = false;
    QMenu* menu = buttonMenu(&isNew);
    setDown(false);
    m_timerShowsMenu = false;
    if (isNew) {
        menu->setAttribute(Qt::WA_DeleteOnClose);
        connect(menu, &QMenu::aboutToHide, menu, [menu] { menu->close(); });
    }
    m_shownMenu = menu;
    // The menu's top left corner goes 18 points below the button's bottom left corner.
    menu->popup(mapToGlobal(QPoint(0, height() + 18)));
}

QRectF MVToolbarMenuButton::menuIndicatorRect(QSizeF bounds, QSizeF image, QSizeF arrow)
{
    const double x = bounds.width() / 2 + image.width() / 2 + 1;
    const double yUp = bounds.height() / 2 + image.height() / 2 - arrow.height() - 3;
    return QRectF(x, bounds.height() - yUp - arrow.height(), arrow.width(), arrow.height());
}

void MVToolbarMenuButton::paintEvent(QPaintEvent* event)
{
    QToolButton::paintEvent(event);
    if (!m_showsMenuIndicator)
        return;
    const platform::Image arrow = kitImageNamed(QStringLiteral("MVToolbarMenuButtonPulldownArrow"));
    if (arrow.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(isEnabled() ? 1.0 : 0.5);
    painter.drawImage(menuIndicatorRect(size(), iconSize(), arrow.size()), arrow.representations().constLast());
}

MVToolbarMenuButtonItem::MVToolbarMenuButtonItem(const QString& identifier, QObject* parent) : QWidgetAction(parent)
{
    setObjectName(identifier);
    m_button = new MVToolbarMenuButton();
    m_button->resize(48, 32);
    m_button->setEnabled(false);
    setDefaultWidget(m_button);
    QAction::setEnabled(true);
}

QWidget* MVToolbarMenuButtonItem::createWidget(QWidget* parent)
{
    return QWidgetAction::createWidget(parent);
}

void MVToolbarMenuButtonItem::setItemTarget(QObject* target)
{
    m_target = target;
    if (m_button)
        m_button->setTarget(target);
}

void MVToolbarMenuButtonItem::setItemAction(const QByteArray& action)
{
    m_action = action;
    if (m_button)
        m_button->setAction(action);
}

void MVToolbarMenuButtonItem::setItemEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_button)
        m_button->setEnabled(enabled);
}

void MVToolbarMenuButtonItem::setImage(const QIcon& image)
{
    if (m_button)
        m_button->setIcon(image);
}

void MVToolbarMenuButtonItem::setButtonMenu(QMenu* menu)
{
    if (m_button)
        m_button->setButtonMenu(menu);
}

void MVToolbarMenuButtonItem::setMenuDelay(double seconds)
{
    if (m_button)
        m_button->setMenuDelay(seconds);
}

void MVToolbarMenuButtonItem::setShowsMenuIndicator(bool shows)
{
    if (m_button)
        m_button->setShowsMenuIndicator(shows);
}

bool MVToolbarMenuButtonItem::showsMenuIndicator() const
{
    return m_button && m_button->showsMenuIndicator();
}

void MVToolbarMenuButtonItem::validate(QWidget* window)
{
    auto agrees = [](QObject* target, const QByteArray& action, QAction* item) {
        if (auto* validator = dynamic_cast<ActionValidator*>(target))
            return validator->validateAction(action, item);
        return true;
    };
    if (!m_action.isEmpty()) {
        QObject* target = m_target ? m_target.data() : ActionRouter::targetForAction(m_action, this, window);
        setItemEnabled(target && ActionRouter::respondsToAction(target, m_action) && agrees(target, m_action, this));
        return;
    }
    bool enabled = false;
    bool isNew = false;
    QMenu* menu = m_button ? m_button->buttonMenu(&isNew) : nullptr;
    if (menu) {
        for (QAction* item : menu->actions()) {
            const QByteArray action = ActionRouter::boundAction(item);
            if (action.isEmpty())
                continue;
            QObject* target = ActionRouter::boundTarget(item);
            if (!target)
                target = ActionRouter::targetForAction(action, item, window);
            // A target that validates nothing is skipped.
            auto* validator = dynamic_cast<ActionValidator*>(target);
            if (validator && validator->validateAction(action, item)) {
                enabled = true;
                break;
            }
        }
        if (isNew)
            delete menu;
    }
    setItemEnabled(enabled);
}

}  // namespace appkit
