#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP (a session that ends, `kill`, a closed terminal) reach the event loop as one call
// of `quit` on the main thread, so that a recording is finished and an area selection put away as a Quit from the
// menu would, instead of the process dying with its files half written. A second signal while that quit is under
// way ends the process at once, as the default action would.
class XRTerminationSignals : public QObject
{
public:
    explicit XRTerminationSignals(std::function<void(int signal)> quit, QObject* parent = nullptr);
    ~XRTerminationSignals() override;

private:
    std::function<void(int)> m_quit;
    QSocketNotifier* m_notifier = nullptr;
};
