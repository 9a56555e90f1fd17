#pragma once

#include <QByteArray>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidgetAction>

#include <QMenu>

// A borderless image button that sends its action on a click and pops up a menu below itself when the mouse is
// held for the menu delay (0.5 s; 0 opens it at once) or dragged, with an optional pull-down arrow; and the
// toolbar item that shows one. Targets and the delegate are not owned. Main thread only.

namespace appkit {

class MVToolbarMenuButton;

// Informal: fills a new empty menu each time the button needs one and has none set.
class MVToolbarMenuButtonDelegate
{
public:
    virtual ~MVToolbarMenuButtonDelegate() = default;
    virtual void updateToolbarMenuButton(MVToolbarMenuButton* button, QMenu* menu) = 0;
};

class MVToolbarMenuButton : public QToolButton
{
    Q_OBJECT
public:
    static constexpr double kDefaultMenuDelay = 0.5;

    explicit MVToolbarMenuButton(QWidget* parent = nullptr);

    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }
    double menuDelay() const { return m_menuDelay; }
    void setMenuDelay(double seconds) { m_menuDelay = seconds; }
    bool showsMenuIndicator() const { return m_showsMenuIndicator; }
    void setShowsMenuIndicator(bool shows);
    QObject* target() const { return m_target; }
    void setTarget(QObject* target) { m_target = target; }
    QByteArray action() const { return m_action; }
    void setAction(const QByteArray& action) { m_action = action; }
    // The menu set on the button (not owned), else a new one the delegate fills; the caller owns a new one.
    QMenu* buttonMenu(bool* isNew);
    void setButtonMenu(QMenu* menu) { m_menu = menu; }
    // The menu on screen, if any.
    QMenu* shownMenu() const { return m_shownMenu; }
    bool isMenuTimerPending() const { return m_menuTimer.isActive(); }
    // Where the arrow goes for bounds, icon and arrow sizes, in Qt's y-down coordinates.
    static QRectF menuIndicatorRect(QSizeF bounds, QSizeF image, QSizeF arrow);

public slots:
    void showMenu();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showMenuTimer();

    QPointer<QObject> m_delegate;
    QPointer<QObject> m_target;
    QByteArray m_action;
    QPointer<QMenu> m_menu;
    QPointer<QMenu> m_shownMenu;
    double m_menuDelay = kDefaultMenuDelay;
    bool m_showsMenuIndicator = false;
    bool m_timerShowsMenu = false;
    QTimer m_menuTimer;
};

class MVToolbarMenuButtonItem : public QWidgetAction
{
    Q_OBJECT
public:
    explicit MVToolbarMenuButtonItem(const QString& identifier, QObject* parent = nullptr);

    MVToolbarMenuButton* button() const { return m_button; }
    void setItemTarget(QObject* target);
    void setItemAction(const QByteArray& action);
    void setItemEnabled(bool enabled);
    bool isItemEnabled() const { return m_enabled; }
    void setImage(const QIcon& image);
    void setButtonMenu(QMenu* menu);
    void setMenuDelay(double seconds);
    void setShowsMenuIndicator(bool shows);
    bool showsMenuIndicator() const;
    // Enabled when the action has a target that agrees, or, without an action, when any menu item validates.
    void validate(QWidget* window = nullptr);

protected:
    QWidget* createWidget(QWidget* parent) override;

private:
    QPointer<MVToolbarMenuButton> m_button;
    QPointer<QObject> m_target;
    QByteArray m_action;
    bool m_enabled = false;
};

}  // namespace appkit
