#pragma once

// The preferences window: one pane at a time, chosen from a tool bar of pane icons. A pane change resizes the
// window to fit the pane keeping its top edge in place, and is remembered under "XRPreferencesSelection", so the
// window opens at the last pane shown, also after a relaunch. One controller for the application, made on first
// use; main thread only.

#include "appkit/WindowController.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>

class QAction;
class QActionGroup;
class QMainWindow;
class QScrollArea;
class QToolBar;
class XRPreferencesModule;

inline const QString XRPreferencesSelectionAutosaveKey = QStringLiteral("XRPreferencesSelection");

class XRPrefsWindowController : public appkit::WindowController
{
    Q_OBJECT

public:
    static inline const QString kToolbarIdentifier = QStringLiteral("PreferencesToolbar");

    // The controller, with one pane of each kind in tool-bar order.
    static XRPrefsWindowController* sharedInstance();
    // Whether the shared controller exists yet (nothing makes it).
    static bool hasSharedInstance();

    // Takes ownership of the panes. Shows the stored pane, or the first when none matches.
    explicit XRPrefsWindowController(QList<XRPreferencesModule*> modules = {}, QObject* parent = nullptr);
    ~XRPrefsWindowController() override;

    void setModules(QList<XRPreferencesModule*> modules);
    const QList<XRPreferencesModule*>& modules() const { return m_modules; }
    XRPreferencesModule* moduleForIdentifier(const QString& identifier) const;
    XRPreferencesModule* currentModule() const { return m_currentModule; }
    void switchToModule(const QString& identifier);

    QMainWindow* preferencesWindow() const;
    QToolBar* toolbar() const { return m_toolbar; }
    QAction* toolbarActionForIdentifier(const QString& identifier) const;

    // The window frame (screen coordinates, y up) that fits content of `newContentSize` where the frame
    // `frame` holds content of `contentSize`: the same x, the same top edge.
    static QRectF frameKeepingTopEdge(const QRectF& frame, QSizeF contentSize, QSizeF newContentSize);

public slots:
    void showWindow(QObject* sender = nullptr) override;

private:
    void changeToModule(XRPreferencesModule* module);
    // The window's size for a pane, no larger than the screen's available area leaves beside the frame.
    QSize fittedToScreen(QSize frameSize) const;
    void windowWillClose();
    bool eventFilter(QObject* watched, QEvent* event) override;

    QList<XRPreferencesModule*> m_modules;
    QPointer<XRPreferencesModule> m_currentModule;
    QToolBar* m_toolbar = nullptr;
    QActionGroup* m_actions = nullptr;
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
};
