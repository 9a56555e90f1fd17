#pragma once

#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QWidgetAction>

#include <optional>

// A menu whose first item can be a search field; what is typed there goes to the menu's delegate, which hides
// and shows the items. The field is there at every opening (initiallyShowsSearch) or appears when a printable
// character other than a space is typed into the open menu without Ctrl. The delegate is not owned. Main thread
// only.

namespace appkit {

inline constexpr int MVFilteringMenuSearchItemTag = -987654321;

class MVFilteringMenu;

// Informal: each method is called only when the delegate says it answers it.
class MVFilteringMenuDelegate
{
public:
    virtual ~MVFilteringMenuDelegate() = default;
    virtual bool respondsToFilterItems() const { return true; }
    // `searchString` is none at each opening (show everything).
    virtual void filterItems(const QList<QAction*>& items, MVFilteringMenu* menu, const std::optional<QString>& searchString) = 0;
    virtual void menuWillOpen(QMenu*) {}
    virtual void menuDidClose(QMenu*) {}
};

// The search field's holder: 29 points high, the field 8 points in from each side.
class MVFilteringMenuSearchView : public QWidget
{
    Q_OBJECT
public:
    explicit MVFilteringMenuSearchView(QWidget* parent = nullptr);
    QLineEdit* searchField() const { return m_field; }
    QString initialStringValue() const { return m_initial; }
    void setInitialStringValue(const QString& value) { m_initial = value; }
    // The filter glass of the field: 18 × 12 points.
    static QImage filterImage(qreal devicePixelRatio = 2.0);

signals:
    void enteredMenu();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QLineEdit* m_field;
    QString m_initial;
};

class MVFilteringMenu : public QMenu
{
    Q_OBJECT
public:
    explicit MVFilteringMenu(const QString& title, bool initiallyShowsSearch = true, QWidget* parent = nullptr);

    QObject* filteringDelegate() const { return m_delegate; }
    void setFilteringDelegate(QObject* delegate) { m_delegate = delegate; }
    bool initiallyShowsSearch() const { return m_initiallyShowsSearch; }
    void setInitiallyShowsSearch(bool shows) { m_initiallyShowsSearch = shows; }

    QWidgetAction* searchItem() const;
    MVFilteringMenuSearchView* searchView() const;
    void setUpSearchFieldInMenu(const QString& string);
    void performSearchWithString(const std::optional<QString>& string);

    // Items a Return in the field can choose: not the search item, visible, not separators, enabled.
    QList<QAction*> qualifyingItems() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void menuWillOpen();
    void menuDidClose();
    bool handleFieldKey(QKeyEvent* event);
    bool startsSearch(const QKeyEvent* event) const;

    QPointer<QObject> m_delegate;
    bool m_initiallyShowsSearch;
};

}  // namespace appkit
