#pragma once

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QWidgetAction>

#include <optional>

// A menu item that gives any menu type-to-filter: while the menu is open, the first ordinary key typed shows a
// small search field in the item, and every change of its text asks the menu's delegate to rebuild the menu
// (the delegate reads filterString()). Arrow, Return, Escape, Space, Tab, Home, End, Page, Forward Delete, Help,
// keypad Clear and Enter and the function keys are left to the menu, as are keys held with Ctrl, Alt or Super;
// Shift is allowed. Main thread only.

namespace appkit {

// The menu's delegate as this item sees it: rebuilds the menu for the item's filter string.
class MVMenuNeedsUpdateDelegate
{
public:
    virtual ~MVMenuNeedsUpdateDelegate() = default;
    virtual void menuNeedsUpdate(QMenu* menu) = 0;
};

class MVMenuFilteringMenuItemView : public QWidget
{
    Q_OBJECT
public:
    explicit MVMenuFilteringMenuItemView(QWidget* parent = nullptr);
    QLineEdit* filterField() const { return m_field; }
    bool showsFilterField() const { return m_showsFilterField; }
    void setShowsFilterField(bool shows);

private:
    QLineEdit* m_field;
    bool m_showsFilterField = false;
};

class MVMenuFilteringMenuItem : public QWidgetAction
{
    Q_OBJECT
public:
    explicit MVMenuFilteringMenuItem(QObject* parent = nullptr);
    ~MVMenuFilteringMenuItem() override;
    // A menu item belongs to one menu and one view: copying it is not supported.
    MVMenuFilteringMenuItem(const MVMenuFilteringMenuItem&) = delete;
    MVMenuFilteringMenuItem& operator=(const MVMenuFilteringMenuItem&) = delete;

    // Puts the item into `menu` (or takes it out with null) and follows the menu's opening and closing.
    void setMenu(QMenu* menu);
    QMenu* itemMenu() const { return m_menu; }
    void setMenuDelegate(QObject* delegate) { m_menuDelegate = delegate; }

    bool isMenuOpen() const { return m_isMenuOpen; }
    QString filterString() const;
    void setFilterString(const std::optional<QString>& string);
    bool alwaysShowsFilterField() const { return m_alwaysShowsFilterField; }
    void setAlwaysShowsFilterField(bool always);
    MVMenuFilteringMenuItemView* view() const { return m_view; }

    // Whether a key typed into the open menu starts filtering: by the platform key code (from the X11 key code
    // when there is one) and the modifier bits.
    static bool shouldInterceptKey(int qtKey, quint32 nativeScanCode, Qt::KeyboardModifiers modifiers, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void menuDidBeginTracking();
    void menuDidEndTracking();
    void filter();
    bool moveHighlight(int step);

    QPointer<MVMenuFilteringMenuItemView> m_view;
    QPointer<QMenu> m_menu;
    // The menu as the object whose key events are filtered: read without the cast to QMenu, which is undefined
    // while the menu is being destroyed (an item that is the menu's child goes then).
    QPointer<QObject> m_filtered;
    QPointer<QObject> m_menuDelegate;
    bool m_isMenuOpen = false;
    bool m_alwaysShowsFilterField = false;
};

}  // namespace appkit
