#pragma once

#include "appkit/WindowController.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QWidget>

// Inspector windows: floating panels that show details of what the user works on in the main window.
//
// Controllers with something to inspect implement MVInspectableController. The shared registry follows the main
// window (the active window that is not a tool window) and the application's activation; at every change it walks
// the main window's responder chain (the action router's) from its far end towards the focus widget, lets each
// inspectable controller on it, and each inspectable "delegate" property of a responder, add its objects to one
// inspection set (each controller once), and hands the set to every registered inspector whose window is visible.
// Main thread only.

namespace appkit {

class MVSection;
class MVSectionView;

class MVInspectableController
{
public:
    virtual ~MVInspectableController() = default;
    virtual void addInspectedObjects(QSet<QObject*>& objects) = 0;
};

// The base of an inspector's window controller.
class MVInspector : public WindowController
{
    Q_OBJECT
public:
    explicit MVInspector(QWidget* window = nullptr, QObject* parent = nullptr);
    QWidget* inspectorWindow() const { return window(); }
    // The registry's call with the inspection set; the base forgets the named objects, subclasses show the set.
    virtual void inspectObjects(const QSet<QObject*>& objects);
    void setName(const QString& name, QObject* inspectedObject);
    QObject* inspectedObjectWithName(const QString& name) const;

protected:
    void windowDidLoad() override;

private:
    QHash<QString, QPointer<QObject>> m_namedInspectedObjects;
};

class MVInspectorRegistry : public QObject
{
    Q_OBJECT
public:
    static MVInspectorRegistry* sharedRegistry();
    // Inspects the main window on the next turn of the loop, only if an inspector is visible.
    static void updateInspectors();

    void registerInspector(MVInspector* inspector);
    void unregisterInspector(MVInspector* inspector);
    bool hasVisibleInspector() const;
    void inspectionSetChanged();
    QSet<QObject*> inspectionSet() const { return m_inspectionSet; }

    // What the registry hears from the application; its event filter calls these.
    void windowDidBecomeMain(QWidget* window);
    void windowDidResignMain(QWidget* window);
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void windowWillClose(QWidget* window);

    // The window made main most recently (null when none is).
    QWidget* mainWindow() const { return m_mainWindow; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MVInspectorRegistry();
    void inspectWindow(QWidget* window, bool queued, bool onlyIfVisible, bool update);
    void recalculate(bool onlyIfVisible, bool update);
    void consider(QObject* object, QSet<QObject*>& seen);

    QList<QPointer<MVInspector>> m_inspectors;
    QSet<QObject*> m_inspectionSet;
    QPointer<QWidget> m_lastWindowAskedToInspect;
    QPointer<QWidget> m_lastMainWindowBeforeAppSwitch;
    QPointer<QWidget> m_mainWindow;
};

// A utility window of collapsible sections (header style 4 at first) that can fit its height to them.
class MVInspectorWindow : public QWidget
{
    Q_OBJECT
public:
    // 246 × 240, titled, a tool window.
    static MVInspectorWindow* inspectorWindow();
    explicit MVInspectorWindow(const QSize& contentSize = QSize(246, 240), QWidget* parent = nullptr);

    MVSectionView* sectionView() const { return m_sectionView; }
    void addSection(MVSection* section, bool expand, bool animate);
    void removeSection(MVSection* section);
    bool resizesToFitInspectors() const { return m_resizesToFitInspectors; }
    void setResizesToFitInspectors(bool resizes) { m_resizesToFitInspectors = resizes; }
    bool needsResizing() const { return m_needsResizing; }
    // Performs a pending resize, then shows the window in front.
    void orderFront();
    // The height that fits the sections: 1 + Σ(section height + 1); `expanding` is counted expanded.
    int fittingHeight(const MVSection* expanding = nullptr) const;

    Q_INVOKABLE void sectionViewWillExpandSection(appkit::MVSectionView* view, appkit::MVSection* section);
    Q_INVOKABLE void sectionViewDidCollapseSection(appkit::MVSectionView* view, appkit::MVSection* section);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void resizeAsNeeded();
    void resizeNow(const MVSection* expanding = nullptr);

    MVSectionView* m_sectionView;
    bool m_resizesToFitInspectors = false;
    bool m_needsResizing = false;
};

}  // namespace appkit
