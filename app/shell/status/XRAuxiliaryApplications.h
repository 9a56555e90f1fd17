#pragma once

// "Tessaro Controls" and "Tessaro Painter", started once as children of the application from its own folder
// with the inherited environment (they need the display, the session bus and the runtime folder). Their
// process ids tell their requests from a stranger's. Main thread only.

#include <QString>

#include <functional>

class QProcess;

class XRAuxiliaryApplications
{
public:
    static inline const QString kControlsName = QStringLiteral("Tessaro Controls");
    static inline const QString kPainterName = QStringLiteral("Tessaro Painter");

    static XRAuxiliaryApplications& shared();

    // Starts the program unless it runs; nothing when it is not beside the application. False when it exists but
    // did not start (the error is logged).
    bool launchRecordingControls();
    bool launchScreenMarkup(QString* errorText = nullptr);

    // 0 when that child does not run.
    qint64 controlsProcessId() const;
    qint64 painterProcessId() const;
    // Whether a bus sender is one we trust for the status item's requests: one of the two children, or us.
    bool isTrustedSender(qint64 pid) const;

    // The folder the programs are looked for in; the application's own unless a test says otherwise.
    static void setProgramFolder(const QString& folder);

    // Ends both children (at quit).
    void terminateAll();

private:
    XRAuxiliaryApplications() = default;
    bool launch(const QString& name, QProcess*& process, QString* errorText);

    QProcess* m_controls = nullptr;
    QProcess* m_painter = nullptr;
};
