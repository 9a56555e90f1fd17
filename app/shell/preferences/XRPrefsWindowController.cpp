#include "app/shell/preferences/XRPrefsWindowController.h"

#include "app/shell/preferences/XRPaintCache.h"
#include "app/shell/preferences/XRPreferencesModule.h"
#include "app/shell/preferences/XRPrefsAudioViewController.h"
#include "app/shell/preferences/XRPrefsGeneralViewController.h"
#include "app/shell/preferences/XRPrefsQualityViewController.h"
#include "app/shell/preferences/XRPrefsRecordingViewController.h"
#include "app/shell/preferences/XRPrefsRemoteViewController.h"
#include "app/shell/preferences/XRPrefsVisualizersViewController.h"

#include "app/media/remote/XRRemoteController.h"
#include "appkit/WindowAdditions.h"
#include "platform/UserDefaultsStore.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QToolBar>

#include <algorithm>
#include <mutex>

namespace {

XRPrefsWindowController* g_shared = nullptr;

class PreferencesWindow : public QMainWindow
{
public:
    PreferencesWindow()
    {
        setObjectName(QStringLiteral("PreferencesWindow"));
        setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
        setAttribute(Qt::WA_DeleteOnClose, false);
    }

protected:
    // Closing a window gives up its native window, which the next opening would make again; hiding keeps it, so
    // a reopening only maps and paints.
    void closeEvent(QCloseEvent* event) override
    {
        event->ignore();
        hide();
    }
};

// Paints the pane bar as one flat band with a line under it. The style's own tool-bar panel is a gradient with
// edge lines that the raster engine spreads over the GUI thread pool, and every reopening repaints it: waking
// those threads cost more than the rest of the window together.
class FlatToolbarPainter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto* bar = static_cast<QWidget*>(watched);
        QPainter painter(bar);
        const QRect area = static_cast<QPaintEvent*>(event)->rect();
        painter.fillRect(area, bar->palette().color(QPalette::Window));
        painter.fillRect(QRect(0, bar->height() - 1, bar->width(), 1), bar->palette().color(QPalette::Mid));
        return true;
    }
};

}  // namespace

XRPrefsWindowController* XRPrefsWindowController::sharedInstance()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QList<XRPreferencesModule*> modules{new XRPrefsGeneralViewController, new XRPrefsRecordingViewController,
                                            new XRPrefsQualityViewController, new XRPrefsVisualizersViewController,
                                            new XRPrefsAudioViewController};
        if (XRRemoteController::isSupported())
            modules.append(new XRPrefsRemoteViewController);
        new XRPrefsWindowController(modules);
    });
    return g_shared;
}

bool XRPrefsWindowController::hasSharedInstance()
{
    return g_shared != nullptr;
}

XRPrefsWindowController::XRPrefsWindowController(QList<XRPreferencesModule*> modules, QObject* parent)
    : appkit::WindowController(new PreferencesWindow, parent)
{
    if (!g_shared)
        g_shared = this;
    QMainWindow* window = preferencesWindow();
    window->setWindowTitle(tr("Preferences"));
    window->installEventFilter(this);
    // A pane taller or wider than the screen leaves (a small screen, a large scale) scrolls inside a window that
    // fits; on a screen that holds it, the window is the pane's size and no scroll bar shows.
    m_scroll = new QScrollArea(window);
    m_scroll->setObjectName(QStringLiteral("PreferencesScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Every pane is narrower than the smallest screen; the vertical bar covers only the pane's right margin, so
    // the window keeps one width for every pane.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("PreferencesContent"));
    m_scroll->setWidget(m_content);
    window->setCentralWidget(m_scroll);
    window->resize(300, 200);
    if (!modules.isEmpty())
        setModules(std::move(modules));
}

XRPrefsWindowController::~XRPrefsWindowController()
{
    if (g_shared == this)
        g_shared = nullptr;
}

QMainWindow* XRPrefsWindowController::preferencesWindow() const
{
    return static_cast<QMainWindow*>(window());
}

void XRPrefsWindowController::setModules(QList<XRPreferencesModule*> modules)
{
    QMainWindow* window = preferencesWindow();
    delete m_toolbar;
    m_modules = std::move(modules);
    m_toolbar = new QToolBar(window);
    m_toolbar->setObjectName(kToolbarIdentifier);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->toggleViewAction()->setEnabled(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->installEventFilter(new FlatToolbarPainter(m_toolbar));
    m_actions = new QActionGroup(m_toolbar);
    m_actions->setExclusive(true);
    // Flexible spaces on both sides keep the icons centred.
    auto spacer = [this] {
        auto* space = new QWidget(m_toolbar);
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        return space;
    };
    m_toolbar->addWidget(spacer());
    for (XRPreferencesModule* module : m_modules) {
        module->setParent(m_content);
        module->hide();
        QAction* action = m_toolbar->addAction(module->image(), module->title());
        action->setObjectName(module->identifier());
        action->setCheckable(true);
        m_actions->addAction(action);
        connect(action, &QAction::triggered, this, [this, id = module->identifier()] {
            if (XRPreferencesModule* target = moduleForIdentifier(id))
                changeToModule(target);
        });
    }
    m_toolbar->addWidget(spacer());
    paintcache::installBelow(m_toolbar);
    window->addToolBar(Qt::TopToolBarArea, m_toolbar);
    if (m_modules.isEmpty())
        return;
    const QString stored = platform::UserDefaultsStore::standard().stringForKey(XRPreferencesSelectionAutosaveKey);
    XRPreferencesModule* module = moduleForIdentifier(stored);
    changeToModule(module ? module : m_modules.first());
}

XRPreferencesModule* XRPrefsWindowController::moduleForIdentifier(const QString& identifier) const
{
    for (XRPreferencesModule* module : m_modules) {
        if (module->identifier() == identifier)
            return module;
    }
    return nullptr;
}

QAction* XRPrefsWindowController::toolbarActionForIdentifier(const QString& identifier) const
{
    if (!m_actions)
        return nullptr;
    for (QAction* action : m_actions->actions()) {
        if (action->objectName() == identifier)
            return action;
    }
    return nullptr;
}

void XRPrefsWindowController::switchToModule(const QString& identifier)
{
    if (XRPreferencesModule* module = moduleForIdentifier(identifier))
        changeToModule(module);
}

QRectF XRPrefsWindowController::frameKeepingTopEdge(const QRectF& frame, QSizeF contentSize, QSizeF newContentSize)
{
    const double growth = newContentSize.height() - contentSize.height();
    return QRectF(frame.x(), frame.y() - growth, frame.width() + newContentSize.width() - contentSize.width(),
                  frame.height() + growth);
}

QSize XRPrefsWindowController::fittedToScreen(QSize frameSize) const
{
    QMainWindow* window = preferencesWindow();
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return frameSize;
    // The window manager's frame comes on top: what it is once the window was shown, a title bar's worth before.
    const QSize decoration = window->isVisible() ? window->frameGeometry().size() - window->size() : QSize(8, 40);
    const QSize room = screen->availableGeometry().size() - decoration.expandedTo(QSize(0, 0));
    return frameSize.boundedTo(room);
}

void XRPrefsWindowController::changeToModule(XRPreferencesModule* module)
{
    QMainWindow* window = preferencesWindow();
    if (m_currentModule) {
        if (window->isVisible())
            m_currentModule->willBeHidden();
        m_currentModule->hide();
    }
    module->loadViewIfNeeded();
    const QSize size = module->paneSize();
    // Qt counts y down from the top, so keeping the top edge is keeping y.
    const QSize toolbars(0, m_toolbar ? m_toolbar->sizeHint().height() : 0);
    const QSize frameSize(std::max(size.width(), m_toolbar ? m_toolbar->sizeHint().width() : 0),
                          size.height() + toolbars.height());
    m_content->resize(frameSize.width(), size.height());
    window->setFixedSize(fittedToScreen(frameSize));
    module->setGeometry(0, 0, frameSize.width(), size.height());
    if (QAction* action = toolbarActionForIdentifier(module->identifier()))
        action->setChecked(true);
    window->setWindowTitle(tr("Preferences"));
    m_currentModule = module;
    module->show();
    if (window->isVisible())
        module->willBeDisplayed();
    platform::UserDefaultsStore::standard().setValue(XRPreferencesSelectionAutosaveKey, module->identifier());
}

void XRPrefsWindowController::showWindow(QObject*)
{
    QMainWindow* window = preferencesWindow();
    if (window->isVisible()) {
        window->raise();
        window->activateWindow();
        return;
    }
    if (m_currentModule)
        m_currentModule->willBeDisplayed();
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        QPoint topLeft = available.center() - QPoint(window->width() / 2, window->height() / 2);
        // On a screen the window only just fits, the title bar above it must not push its bottom off.
        const QSize outer = window->size() + QSize(8, 40);
        topLeft.ry() = std::max(available.top(), std::min(topLeft.y(), available.bottom() + 1 - outer.height()));
        topLeft.rx() = std::max(available.left(), std::min(topLeft.x(), available.right() + 1 - outer.width()));
        window->move(topLeft);
    }
    window->show();
    window->raise();
    window->activateWindow();
    window->setFocus(Qt::OtherFocusReason);
}

void XRPrefsWindowController::windowWillClose()
{
    appkit::mv_endTextEditing(preferencesWindow());
    if (m_currentModule)
        m_currentModule->willBeHidden();
}

bool XRPrefsWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::Close && window()->isVisible())
        windowWillClose();
    return appkit::WindowController::eventFilter(watched, event);
}
