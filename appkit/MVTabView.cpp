#include "appkit/MVTabView.h"

#include <algorithm>

namespace appkit {

MVTabViewItem::MVTabViewItem(const QString& label, QObject* parent) : QObject(parent), m_label(label) {}

void MVTabViewItem::setLabel(const QString& label)
{
    if (label == m_label)
        return;
    m_label = label;
    emit labelChanged(label);
}

void MVTabViewItem::setImage(const QImage& image)
{
    m_image = image;
    emit imageChanged();
}

void MVTabViewItem::setColor(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    emit colorChanged();
}

void MVTabViewItem::setReportsProcessing(bool reports)
{
    m_reportsProcessing = reports;
}

void MVTabViewItem::setProcessing(bool processing)
{
    if (processing == m_processing)
        return;
    m_processing = processing;
    emit processingChanged(processing);
}

MVTabView::MVTabView(QObject* parent) : QObject(parent) {}

MVTabView::~MVTabView()
{
    for (const MVTabViewItemPtr& item : m_items)
        item->m_tabView = nullptr;
}

MVTabViewDelegate* MVTabView::tabViewDelegate() const
{
    return dynamic_cast<MVTabViewDelegate*>(m_delegate.data());
}

MVTabViewItemPtr MVTabView::tabViewItemAtIndex(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items[index] : nullptr;
}

int MVTabView::indexOfTabViewItem(const MVTabViewItem* item) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (m_items[i].get() == item)
            return static_cast<int>(i);
    return -1;
}

MVTabViewItemPtr MVTabView::sharedItem(const MVTabViewItem* item) const
{
    return tabViewItemAtIndex(indexOfTabViewItem(item));
}

void MVTabView::addTabViewItem(const MVTabViewItemPtr& item)
{
    insertTabViewItem(item, numberOfTabViewItems());
}

void MVTabView::insertTabViewItem(const MVTabViewItemPtr& item, int index)
{
    if (!item || item->m_tabView == this)
        return;
    if (MVTabView* other = item->m_tabView)
        other->removeTabViewItem(item.get());
    index = std::clamp(index, 0, numberOfTabViewItems());
    m_items.insert(index, item);
    item->m_tabView = this;
    notifyCountChanged();
    if (!m_selected)
        changeSelection(item.get(), false);
}

void MVTabView::removeTabViewItem(const MVTabViewItem* item)
{
    const int index = indexOfTabViewItem(item);
    if (index < 0)
        return;
    const MVTabViewItemPtr kept = m_items.takeAt(index);
    kept->m_tabView = nullptr;
    if (m_selected == item) {
        m_selected = nullptr;
        if (!m_items.isEmpty())
            changeSelection(m_items[std::min<qsizetype>(index, m_items.size() - 1)].get(), false);
        else
            emit selectionChanged(nullptr);
    }
    notifyCountChanged();
}

void MVTabView::selectTabViewItem(MVTabViewItem* item)
{
    if (indexOfTabViewItem(item) < 0 || item == m_selected)
        return;
    changeSelection(item, true);
}

void MVTabView::selectTabViewItemAtIndex(int index)
{
    if (MVTabViewItemPtr item = tabViewItemAtIndex(index))
        selectTabViewItem(item.get());
}

void MVTabView::selectFirstTabViewItem()
{
    selectTabViewItemAtIndex(0);
}

void MVTabView::selectLastTabViewItem()
{
    selectTabViewItemAtIndex(numberOfTabViewItems() - 1);
}

void MVTabView::selectNextTabViewItem()
{
    selectTabViewItemAtIndex(indexOfTabViewItem(m_selected) + 1);
}

void MVTabView::selectPreviousTabViewItem()
{
    const int index = indexOfTabViewItem(m_selected);
    if (index > 0)
        selectTabViewItemAtIndex(index - 1);
}

void MVTabView::changeSelection(MVTabViewItem* item, bool askDelegate)
{
    QPointer<MVTabView> self(this);
    MVTabViewDelegate* delegate = tabViewDelegate();
    if (askDelegate && delegate && !delegate->tabViewShouldSelectTabViewItem(this, item))
        return;
    if (delegate)
        delegate->tabViewWillSelectTabViewItem(this, item);
    if (!self || indexOfTabViewItem(item) < 0)
        return;
    m_selected = item;
    emit selectionChanged(item);
    if (MVTabViewDelegate* after = tabViewDelegate())
        after->tabViewDidSelectTabViewItem(this, item);
}

void MVTabView::notifyCountChanged()
{
    emit numberOfTabViewItemsChanged();
    if (MVTabViewDelegate* delegate = tabViewDelegate())
        delegate->tabViewDidChangeNumberOfTabViewItems(this);
}

}  // namespace appkit
