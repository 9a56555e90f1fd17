#include "appkit/MVResponderChainWindowController.h"

#include "appkit/ActionRouter.h"

#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QTableWidget>
#include <QVBoxLayout>

namespace appkit {

MVResponderChainWindowController* MVResponderChainWindowController::sharedInstance()
{
    // Lives as long as the application; its window goes with it.
    static QPointer<MVResponderChainWindowController> instance;
    if (!instance)
        instance = new MVResponderChainWindowController();
    return instance;
}

MVResponderChainWindowController::MVResponderChainWindowController() : WindowController(nullptr, qApp)
{
    // A tool window that does not accept focus: showing it leaves the active window active.
    auto* panel = new QWidget(nullptr, Qt::Tool | Qt::WindowDoesNotAcceptFocus);
    panel->setObjectName(QStringLiteral("MVResponderChainPanel"));
    panel->setAttribute(Qt::WA_ShowWithoutActivating);
    panel->setFocusPolicy(Qt::NoFocus);
    panel->setWindowTitle(QStringLiteral("Responder Chain"));
    panel->resize(420, 300);
    m_table = new QTableWidget(0, 2, panel);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setHorizontalHeaderLabels({QStringLiteral("className"), QStringLiteral("pointer")});
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    panel->installEventFilter(this);
    setWindow(panel);

    m_timer.setInterval(kRefreshIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] { refresh(); });
}

void MVResponderChainWindowController::showWindow(QObject*)
{
    if (!window())
        return;
    window()->show();
    window()->raise();
    windowDidUpdate();
}

void MVResponderChainWindowController::refresh(QObject*)
{
    QWidget* panel = window();
    QWidget* active = QApplication::activeWindow();
    if (active == panel)
        active = nullptr;
    QList<QVariantMap> entries;
    const QList<QObject*> chain = ActionRouter::responderChain(active);
    for (QObject* responder : chain) {
        entries.append(QVariantMap{
            {QStringLiteral("className"), QString::fromLatin1(responder->metaObject()->className())},
            {QStringLiteral("pointer"), QString::asprintf("%p", static_cast<void*>(responder))},
        });
    }
    m_responderChain = entries;
    if (m_table) {
        m_table->setRowCount(static_cast<int>(entries.size()));
        for (int row = 0; row < entries.size(); ++row) {
            m_table->setItem(row, 0, new QTableWidgetItem(entries[row].value(QStringLiteral("className")).toString()));
            m_table->setItem(row, 1, new QTableWidgetItem(entries[row].value(QStringLiteral("pointer")).toString()));
        }
    }
    emit responderChainChanged();
}

void MVResponderChainWindowController::windowDidUpdate()
{
    if (m_timer.isActive())
        return;
    refresh();
    m_timer.start();
}

void MVResponderChainWindowController::windowWillClose()
{
    m_timer.stop();
}

bool MVResponderChainWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window()) {
        if (event->type() == QEvent::Show)
            windowDidUpdate();
        else if (event->type() == QEvent::Close || event->type() == QEvent::Hide)
            windowWillClose();
    }
    return WindowController::eventFilter(watched, event);
}

}  // namespace appkit
