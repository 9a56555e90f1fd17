#pragma once

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <memory>

// The tab view that a tab bar shows: an ordered list of items with one selected, and a delegate that is asked
// before and told after each selection and change of the list. Only a model: whoever shows the items' content
// listens to its signals. Items are shared, so one can leave a tab view while it is dragged to another. Main
// thread only.

namespace appkit {

class MVTabView;

class MVTabViewItem : public QObject
{
    Q_OBJECT
public:
    explicit MVTabViewItem(const QString& label = {}, QObject* parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString& label);
    QImage image() const { return m_image; }
    void setImage(const QImage& image);
    // An optional colour for the tab; invalid or fully transparent means none.
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    // A free value for the item's owner.
    QVariant identifier() const { return m_identifier; }
    void setIdentifier(const QVariant& identifier) { m_identifier = identifier; }
    // Whether the item's content reports a processing state at all; a tab shows its spinner only then.
    bool reportsProcessing() const { return m_reportsProcessing; }
    void setReportsProcessing(bool reports);
    bool isProcessing() const { return m_processing; }
    void setProcessing(bool processing);
    // The content widget the owner shows for the item, not owned.
    QWidget* view() const { return m_view; }
    void setView(QWidget* view) { m_view = view; }

    MVTabView* tabView() const { return m_tabView; }

signals:
    void labelChanged(const QString& label);
    void imageChanged();
    void colorChanged();
    void processingChanged(bool processing);

private:
    friend class MVTabView;
    QString m_label;
    QImage m_image;
    QColor m_color;
    QVariant m_identifier;
    bool m_reportsProcessing = false;
    bool m_processing = false;
    QPointer<QWidget> m_view;
    QPointer<MVTabView> m_tabView;
};

using MVTabViewItemPtr = std::shared_ptr<MVTabViewItem>;

// Informal: every method is optional; a delegate that is not one of these hears nothing.
class MVTabViewDelegate
{
public:
    virtual ~MVTabViewDelegate() = default;
    virtual bool tabViewShouldSelectTabViewItem(MVTabView*, MVTabViewItem*) { return true; }
    virtual void tabViewWillSelectTabViewItem(MVTabView*, MVTabViewItem*) {}
    virtual void tabViewDidSelectTabViewItem(MVTabView*, MVTabViewItem*) {}
    virtual void tabViewDidChangeNumberOfTabViewItems(MVTabView*) {}
};

class MVTabView : public QObject
{
    Q_OBJECT
public:
    explicit MVTabView(QObject* parent = nullptr);
    ~MVTabView() override;

    // Not owned; a delegate that goes away is forgotten.
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    int numberOfTabViewItems() const { return static_cast<int>(m_items.size()); }
    const QList<MVTabViewItemPtr>& tabViewItems() const { return m_items; }
    MVTabViewItemPtr tabViewItemAtIndex(int index) const;
    // −1 when the item is not in this tab view.
    int indexOfTabViewItem(const MVTabViewItem* item) const;
    MVTabViewItemPtr sharedItem(const MVTabViewItem* item) const;

    void addTabViewItem(const MVTabViewItemPtr& item);
    // An item already in another tab view leaves it first; the first item of an empty tab view is selected.
    void insertTabViewItem(const MVTabViewItemPtr& item, int index);
    // Removing the selected item selects its neighbour (the next one, else the previous one).
    void removeTabViewItem(const MVTabViewItem* item);

    MVTabViewItem* selectedTabViewItem() const { return m_selected; }
    void selectTabViewItem(MVTabViewItem* item);
    void selectTabViewItemAtIndex(int index);
    void selectFirstTabViewItem();
    void selectLastTabViewItem();
    void selectNextTabViewItem();
    void selectPreviousTabViewItem();

signals:
    void numberOfTabViewItemsChanged();
    void selectionChanged(MVTabViewItem* item);

private:
    MVTabViewDelegate* tabViewDelegate() const;
    void changeSelection(MVTabViewItem* item, bool askDelegate);
    void notifyCountChanged();

    QPointer<QObject> m_delegate;
    QList<MVTabViewItemPtr> m_items;
    MVTabViewItem* m_selected = nullptr;
};

}  // namespace appkit
