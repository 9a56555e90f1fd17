#pragma once

#include "appkit/KeyDelegation.h"

#include <QPointer>
#include <QTableView>
#include <QTreeView>

// A table and an outline view that offer every key press and key equivalent to their delegate first (the movies
// list deletes on Backspace and renames on Return this way). The delegate is not owned; one that went away is
// skipped. Main thread only.

namespace appkit {

class MVTableView;
class MVOutlineView;

// Informal: each method is asked only when the delegate says it answers it.
class MVTableViewDelegate
{
public:
    virtual ~MVTableViewDelegate() = default;
    virtual bool respondsToKeyDown() const { return false; }
    virtual bool keyDownInTableView(QKeyEvent*, MVTableView*) { return false; }
    virtual bool respondsToPerformKeyEquivalent() const { return false; }
    virtual bool performKeyEquivalentInTableView(QKeyEvent*, MVTableView*) { return false; }
};

class MVOutlineViewDelegate
{
public:
    virtual ~MVOutlineViewDelegate() = default;
    virtual bool respondsToKeyDown() const { return false; }
    virtual bool keyDownInOutlineView(QKeyEvent*, MVOutlineView*) { return false; }
    virtual bool respondsToPerformKeyEquivalent() const { return false; }
    virtual bool performKeyEquivalentInOutlineView(QKeyEvent*, MVOutlineView*) { return false; }
};

class MVTableView : public QTableView
{
    Q_OBJECT
public:
    explicit MVTableView(QWidget* parent = nullptr);
    // A QObject that implements MVTableViewDelegate.
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    KeyDelegation::Offer keyDownOffer();
    KeyDelegation::Offer keyEquivalentOffer();

    QPointer<QObject> m_delegate;
    KeyDelegation m_keys;
};

class MVOutlineView : public QTreeView
{
    Q_OBJECT
public:
    explicit MVOutlineView(QWidget* parent = nullptr);
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    KeyDelegation::Offer keyDownOffer();
    KeyDelegation::Offer keyEquivalentOffer();

    QPointer<QObject> m_delegate;
    KeyDelegation m_keys;
};

}  // namespace appkit
