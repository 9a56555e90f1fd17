#include "appkit/MVInspectors.h"

#include "appkit/ActionRouter.h"
#include "appkit/MVSection.h"
#include "appkit/MVSectionView.h"
#include "appkit/WindowAdditions.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>

#include <algorithm>

namespace appkit {

MVInspector::MVInspector(QWidget* window, QObject* parent) : WindowController(nullptr, parent)
{
    if (window)
        setWindow(window);
}

void MVInspector::windowDidLoad()
{
    // The inspector becomes key only when needed: showing it leaves the main window's focus alone.
    if (window())
        window()->setAttribute(Qt::WA_ShowWithoutActivating);
}

void MVInspector::inspectObjects(const QSet<QObject*>&)
{
    m_namedInspectedObjects.clear();
}

void MVInspector::setName(const QString& name, QObject* inspectedObject)
{
    m_namedInspectedObjects.insert(name, inspectedObject);
}

QObject* MVInspector::inspectedObjectWithName(const QString& name) const
{
    return m_namedInspectedObjects.value(name).data();
}

MVInspectorRegistry::MVInspectorRegistry()
{
    if (qApp) {
        qApp->installEventFilter(this);
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                applicationDidBecomeActive();
            else
                applicationWillResignActive();
        });
    }
}

MVInspectorRegistry* MVInspectorRegistry::sharedRegistry()
{
    static MVInspectorRegistry* registry = new MVInspectorRegistry;
    return registry;
}

void MVInspectorRegistry::updateInspectors()
{
    MVInspectorRegistry* registry = sharedRegistry();
    registry->inspectWindow(registry->m_mainWindow, true, true, true);
}

void MVInspectorRegistry::registerInspector(MVInspector* inspector)
{
    m_inspectors.append(inspector);
}

void MVInspectorRegistry::unregisterInspector(MVInspector* inspector)
{
    m_inspectors.removeAll(QPointer<MVInspector>(inspector));
}

bool MVInspectorRegistry::hasVisibleInspector() const
{
    return std::any_of(m_inspectors.begin(), m_inspectors.end(), [](const QPointer<MVInspector>& inspector) {
        return inspector && inspector->window() && inspector->window()->isVisible();
    });
}

void MVInspectorRegistry::inspectionSetChanged()
{
    const QList<QPointer<MVInspector>> inspectors = m_inspectors;
    for (const QPointer<MVInspector>& inspector : inspectors) {
        if (inspector && inspector->window() && inspector->window()->isVisible())
            inspector->inspectObjects(m_inspectionSet);
    }
}

void MVInspectorRegistry::windowDidBecomeMain(QWidget* window)
{
    m_mainWindow = window;
    if (window != m_lastMainWindowBeforeAppSwitch)
        inspectWindow(window, true, true, true);
}

void MVInspectorRegistry::windowDidResignMain(QWidget* window)
{
    if (m_mainWindow == window)
        m_mainWindow = nullptr;
    if (!m_lastMainWindowBeforeAppSwitch)
        inspectWindow(nullptr, true, true, true);
}

void MVInspectorRegistry::applicationWillResignActive()
{
    m_lastMainWindowBeforeAppSwitch = m_mainWindow;
}

void MVInspectorRegistry::applicationDidBecomeActive()
{
    if (QWidget* remembered = m_lastMainWindowBeforeAppSwitch) {
        m_lastMainWindowBeforeAppSwitch = nullptr;
        inspectWindow(remembered, true, true, true);
    }
}

void MVInspectorRegistry::windowWillClose(QWidget* window)
{
    if (window && window == m_lastWindowAskedToInspect) {
        inspectWindow(nullptr, false, false, true);
        m_lastMainWindowBeforeAppSwitch = nullptr;
    } else if (window && window == m_lastMainWindowBeforeAppSwitch) {
        m_lastMainWindowBeforeAppSwitch = nullptr;
    }
}

void MVInspectorRegistry::inspectWindow(QWidget* window, bool queued, bool onlyIfVisible, bool update)
{
    m_lastWindowAskedToInspect = window;
    if (!queued) {
        recalculate(onlyIfVisible, update);
        return;
    }
    QTimer::singleShot(0, this, [this, onlyIfVisible, update] { recalculate(onlyIfVisible, update); });
}

void MVInspectorRegistry::recalculate(bool onlyIfVisible, bool update)
{
    if (onlyIfVisible && !hasVisibleInspector())
        return;
    m_inspectionSet.clear();
    QSet<QObject*> seen;
    if (QWidget* window = m_lastWindowAskedToInspect) {
        QWidget* start = window->focusWidget() ? window->focusWidget() : window;
        // From the far end of the chain back towards the first responder.
        const QList<QObject*> chain = ActionRouter::chainFrom(start);
        for (auto it = chain.crbegin(); it != chain.crend(); ++it) {
            consider(*it, seen);
            const QVariant delegate = (*it)->property("delegate");
            if (delegate.isValid())
                consider(delegate.value<QObject*>(), seen);
        }
    }
    if (update)
        inspectionSetChanged();
}

void MVInspectorRegistry::consider(QObject* object, QSet<QObject*>& seen)
{
    auto* controller = dynamic_cast<MVInspectableController*>(object);
    if (!controller || seen.contains(object))
        return;
    seen.insert(object);
    controller->addInspectedObjects(m_inspectionSet);
}

bool MVInspectorRegistry::eventFilter(QObject* watched, QEvent* event)
{
    auto* window = qobject_cast<QWidget*>(watched);
    // Tool windows (inspectors, palettes) never become main.
    if (window && window->isWindow() && window->windowType() != Qt::Tool && window->windowType() != Qt::Popup
        && window->windowType() != Qt::ToolTip) {
        switch (event->type()) {
        case QEvent::WindowActivate:
            if (m_mainWindow != window)
                windowDidBecomeMain(window);
            break;
        case QEvent::WindowDeactivate: {
            // A panel taking the keyboard (an inspector) leaves the main window main.
            const QWidget* active = QApplication::activeWindow();
            const bool panel = active && (active->windowType() == Qt::Tool || active->windowType() == Qt::Popup);
            if (m_mainWindow == window && !panel)
                windowDidResignMain(window);
            break;
        }
        case QEvent::Close:
            windowWillClose(window);
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

MVInspectorWindow* MVInspectorWindow::inspectorWindow()
{
    return new MVInspectorWindow(QSize(246, 240));
}

MVInspectorWindow::MVInspectorWindow(const QSize& contentSize, QWidget* parent) : QWidget(parent, Qt::Tool)
{
    resize(contentSize);
    m_sectionView = new MVSectionView(this);
    m_sectionView->setGeometry(rect());
    m_sectionView->setDelegate(this);
}

void MVInspectorWindow::addSection(MVSection* section, bool expand, bool animate)
{
    m_sectionView->addSection(section);
    if (expand)
        m_sectionView->expandSection(section, animate);
    resizeAsNeeded();
}

void MVInspectorWindow::removeSection(MVSection* section)
{
    m_sectionView->removeSection(section);
    resizeAsNeeded();
}

void MVInspectorWindow::orderFront()
{
    if (m_needsResizing) {
        m_needsResizing = false;
        resizeNow();
    }
    show();
    raise();
}

int MVInspectorWindow::fittingHeight(const MVSection* expanding) const
{
    double height = 1;
    for (const MVSection* section : m_sectionView->sections()) {
        const QSizeF size = section == expanding ? m_sectionView->sizeForSection(section, true) : section->currentSize();
        height += size.height() + 1;
    }
    return int(std::lround(height));
}

void MVInspectorWindow::resizeAsNeeded()
{
    if (!m_resizesToFitInspectors)
        return;
    if (isVisible())
        resizeNow();
    else
        m_needsResizing = true;
}

void MVInspectorWindow::resizeNow(const MVSection* expanding)
{
    if (!m_resizesToFitInspectors)
        return;
    resizeForContentSize(this, QSize(m_sectionView->width(), fittingHeight(expanding)));
    m_sectionView->tile();
}

void MVInspectorWindow::sectionViewWillExpandSection(appkit::MVSectionView*, appkit::MVSection* section)
{
    if (isVisible())
        resizeNow(section);
}

void MVInspectorWindow::sectionViewDidCollapseSection(appkit::MVSectionView*, appkit::MVSection*)
{
    resizeAsNeeded();
}

void MVInspectorWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_sectionView->setGeometry(rect());
}

}  // namespace appkit
