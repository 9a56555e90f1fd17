#pragma once

#include "appkit/WindowController.h"

#include <QList>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

class QTableWidget;

// A debugging window that lists the responder chain of the active window twice a second, each entry with
// "className" and "pointer". Its panel never takes focus, so the chain shown stays that of the window that was
// active. One per process, made on first use. Main thread only.

namespace appkit {

class MVResponderChainWindowController : public WindowController
{
    Q_OBJECT
public:
    static MVResponderChainWindowController* sharedInstance();
    static constexpr int kRefreshIntervalMs = 500;

    QList<QVariantMap> responderChain() const { return m_responderChain; }
    bool isRefreshing() const { return m_timer.isActive(); }

public slots:
    void showWindow(QObject* sender = nullptr) override;
    void refresh(QObject* sender = nullptr);

signals:
    void responderChainChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    MVResponderChainWindowController();
    void windowDidUpdate();
    void windowWillClose();

    QList<QVariantMap> m_responderChain;
    QTimer m_timer;
    QPointer<QTableWidget> m_table;
};

}  // namespace appkit
