#include "TabBarTestSupport.h"

namespace appkit::test {

QWidget* RecordingTabBarDelegate::tabViewCreateWindowForTabViewItem(MVTabView*, const MVTabViewItemPtr& item, const QVariant&)
{
    calls << QStringLiteral("createWindow ") + item->label();
    auto window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->resize(300, 100);
    auto* tabView = new MVTabView(window.get());
    auto* bar = new MVTabBarControl(window.get());
    bar->setGeometry(0, 0, 300, 22);
    tabView->addTabViewItem(item);
    bar->setTabView(tabView);
    createdWindows.push_back(std::move(window));
    return createdWindows.back().get();
}

TabBarWindow::TabBarWindow(const QStringList& names, int width, QPoint position, int height)
{
    application();
    window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window->setGeometry(QRect(position, QSize(width, 200)));
    bar = new MVTabBarControl(window.get());
    bar->setGeometry(0, 0, width, height);
    for (const QString& name : names)
        tabView.addTabViewItem(std::make_shared<MVTabViewItem>(name));
    bar->setDelegate(&delegate);
    bar->setTabView(&tabView);
}

TabBarWindow::~TabBarWindow()
{
    delete bar;
}

QStringList TabBarWindow::labels() const
{
    QStringList result;
    for (const MVTabViewItemPtr& item : tabView.tabViewItems())
        result << item->label();
    return result;
}

}  // namespace appkit::test
