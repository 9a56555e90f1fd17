#pragma once

#include "AppKitTestSupport.h"

#include "appkit/MVTabBarControl.h"
#include "appkit/MVTabView.h"

#include <QSet>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

namespace appkit::test {

// A tab bar's delegate that implements what a test asks for and writes down every call it gets.
class RecordingTabBarDelegate : public QObject, public MVTabBarControlDelegate
{
public:
    using Method = MVTabBarControlDelegate::Method;

    QSet<Method> implemented;
    QStringList calls;
    bool allowClose = true;
    bool acceptDrops = true;
    // Windows made for torn-off tabs, each with a bar over a tab view of its own.
    std::vector<std::unique_ptr<QWidget>> createdWindows;

    bool implements(Method method) const override { return implemented.contains(method); }
    bool tabViewShouldCloseTabViewItem(MVTabView*, MVTabViewItem* item) override
    {
        calls << QStringLiteral("shouldClose ") + item->label();
        return allowClose;
    }
    void tabViewWillCloseTabViewItem(MVTabView*, MVTabViewItem* item) override { calls << QStringLiteral("willClose ") + item->label(); }
    void tabViewDidCloseTabViewItem(MVTabView*, MVTabViewItem* item) override { calls << QStringLiteral("didClose ") + item->label(); }
    void tabViewDidReorderTabs(MVTabView*) override { calls << QStringLiteral("didReorder"); }
    void addNewTabInTabView(MVTabView* tabView) override
    {
        calls << QStringLiteral("addNewTab");
        tabView->addTabViewItem(std::make_shared<MVTabViewItem>(QStringLiteral("New")));
    }
    // Given to the delegate's caller when a tear-off begins; none unless a test sets one.
    QWidget* untitledWindow = nullptr;
    QWidget* untitledWindowForTabView(MVTabView*, MVTabView**) override
    {
        calls << QStringLiteral("untitledWindow");
        return untitledWindow;
    }
    QVariant tabViewContextForTabViewItem(MVTabView*, MVTabViewItem*) override { return QStringLiteral("context"); }
    void tabViewWillRemoveTabViewItem(MVTabView*, MVTabViewItem* item, const QVariant& context, QWidget*) override
    {
        calls << QStringLiteral("willRemove %1 %2").arg(item->label(), context.toString());
    }
    QWidget* tabViewCreateWindowForTabViewItem(MVTabView*, const MVTabViewItemPtr& item, const QVariant&) override;
    void tabViewDidDisplayWindow(MVTabView*, QWidget*, MVTabViewItem* item, const QVariant&) override
    {
        calls << QStringLiteral("didDisplayWindow ") + item->label();
    }
    bool tabViewValidateDrop(MVTabView*, const MVTabDraggingInfo&, MVTabViewItem* item, const QVariant&, QWidget*) override
    {
        calls << QStringLiteral("validateDrop ") + item->label();
        return acceptDrops;
    }
    void tabViewWillInsertTabViewItem(MVTabView*, MVTabViewItem* item, const QVariant&, QWidget*) override
    {
        calls << QStringLiteral("willInsert ") + item->label();
    }
    void tabViewDidInsertTabViewItem(MVTabView*, MVTabViewItem* item, const QVariant&, QWidget*) override
    {
        calls << QStringLiteral("didInsert ") + item->label();
    }
};

// A frameless window holding a tab bar `width` points wide at its top, over a tab view of `labels`.
struct TabBarWindow
{
    TabBarWindow(const QStringList& labels, int width, QPoint position = QPoint(0, 0), int height = 22);
    ~TabBarWindow();
    QStringList labels() const;

    std::unique_ptr<QWidget> window;
    MVTabView tabView;
    MVTabBarControl* bar = nullptr;
    RecordingTabBarDelegate delegate;
};

}  // namespace appkit::test
