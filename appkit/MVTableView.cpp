#include "appkit/MVTableView.h"

namespace appkit {
namespace {

// Keys with a modifier other than Shift are key equivalents; the rest are typed keys.
bool isKeyEquivalent(const QKeyEvent* event)
{
    return event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

}  // namespace

MVTableView::MVTableView(QWidget* parent) : QTableView(parent) {}

KeyDelegation::Offer MVTableView::keyDownOffer()
{
    return [this](QKeyEvent* event) {
        auto* delegate = dynamic_cast<MVTableViewDelegate*>(m_delegate.data());
        return delegate && delegate->respondsToKeyDown() && delegate->keyDownInTableView(event, this);
    };
}

KeyDelegation::Offer MVTableView::keyEquivalentOffer()
{
    return [this](QKeyEvent* event) {
        auto* delegate = dynamic_cast<MVTableViewDelegate*>(m_delegate.data());
        return isKeyEquivalent(event) && delegate && delegate->respondsToPerformKeyEquivalent()
               && delegate->performKeyEquivalentInTableView(event, this);
    };
}

bool MVTableView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride
        && m_keys.shortcutOverride(static_cast<QKeyEvent*>(event), keyEquivalentOffer(), keyDownOffer()))
        return true;
    return QTableView::event(event);
}

void MVTableView::keyPressEvent(QKeyEvent* event)
{
    if (m_keys.keyPress(event, keyDownOffer()))
        return;
    QTableView::keyPressEvent(event);
}

MVOutlineView::MVOutlineView(QWidget* parent) : QTreeView(parent) {}

KeyDelegation::Offer MVOutlineView::keyDownOffer()
{
    return [this](QKeyEvent* event) {
        auto* delegate = dynamic_cast<MVOutlineViewDelegate*>(m_delegate.data());
        return delegate && delegate->respondsToKeyDown() && delegate->keyDownInOutlineView(event, this);
    };
}

KeyDelegation::Offer MVOutlineView::keyEquivalentOffer()
{
    return [this](QKeyEvent* event) {
        auto* delegate = dynamic_cast<MVOutlineViewDelegate*>(m_delegate.data());
        return isKeyEquivalent(event) && delegate && delegate->respondsToPerformKeyEquivalent()
               && delegate->performKeyEquivalentInOutlineView(event, this);
    };
}

bool MVOutlineView::event(QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride
        && m_keys.shortcutOverride(static_cast<QKeyEvent*>(event), keyEquivalentOffer(), keyDownOffer()))
        return true;
    return QTreeView::event(event);
}

void MVOutlineView::keyPressEvent(QKeyEvent* event)
{
    if (m_keys.keyPress(event, keyDownOffer()))
        return;
    QTreeView::keyPressEvent(event);
}

}  // namespace appkit
