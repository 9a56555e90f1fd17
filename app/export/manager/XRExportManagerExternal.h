#pragma once

// The export-process runner: each export runs in its own plexporter process, started with the connection name
// and the export identifier, which connects back over the named connection this runner registers. The runner
// serves the application's side of the export protocol (PLExporterApp) and calls the process's tool object
// (PLExporterTool) through a proxy.
//
// Only a process this runner started may talk to it: a connection is accepted when its peer has our uid and the
// pid of a plexporter started for a current record, and a readiness call is answered only for the record whose
// process that is. Main thread only.

#include "app/export/manager/XRExportManager.h"

#include <QHash>
#include <QProcess>
#include <QString>

#include <memory>
#include <vector>

namespace platform {
class NamedConnection;
class NamedConnectionServer;
}

class XRExportManagerExternal : public XRExportManager
{
public:
    // Exporting failed because the export process could not be started, ended early, or stopped answering.
    static constexpr qint64 kErrorLaunchFailed = -1901;
    static constexpr qint64 kErrorProcessTerminated = -1902;
    static constexpr qint64 kErrorProcessExited = -1903;

    XRExportManagerExternal();
    ~XRExportManagerExternal() override;

    // "<bundle id>.plexporter.<our pid>".
    static QString connectionServerName();
    // The plexporter program: beside our own executable unless set (tests, the build tree).
    static QString exporterExecutablePath();
    static void setExporterExecutablePath(const QString& path);
    // The updater's log, read into the error of an export process that aborted.
    static QString updateLogPath();

    // Registers the connection under connectionServerName(), replacing a socket an earlier process left there.
    // Once per runner. false when it cannot listen.
    bool setupServerConnection();
    bool isServerRunning() const override;
    // The registered connection stopped: this runner serves no more; the next sharedInstance() replaces it.
    void connectionDidDie();

    bool setupExport(const std::shared_ptr<XRExport>& record, platform::Error* error) override;
    bool beginExport(const std::shared_ptr<XRExport>& record, platform::Error* error) override;
    void finalizeMovieExport(const std::shared_ptr<XRExport>& record) override;
    void abandonAllExports(const platform::Error& error) override;

    // The error an export process's end maps to, for a process that ended before its finish message.
    static platform::Error errorForTermination(QProcess::ExitStatus exitStatus, int exitCode, const QString& launchPath);
    // Called on the main thread when a watched export process ends.
    void taskDidTerminate(QProcess* task, int exitCode, QProcess::ExitStatus exitStatus);

private:
    struct PeerConnection;

    QVariant handleCall(const std::shared_ptr<platform::NamedConnection>& connection, const QString& method,
                        const QVariantList& arguments);
    bool exporterReadyToBeginExporting(const std::shared_ptr<platform::NamedConnection>& connection,
                                       const QString& exportIdentifier);
    void exporterExportDidFinish(const std::shared_ptr<XRExport>& record, const platform::Error& error);
    // The record the connection's process was started for, if it names it.
    std::shared_ptr<XRExport> recordForConnection(const std::shared_ptr<platform::NamedConnection>& connection,
                                                  const QString& exportIdentifier) const;
    bool isPidOfCurrentTask(qint64 pid) const;
    platform::Error rebuiltError(const platform::Error& received, const std::shared_ptr<XRExport>& record) const;

    // The destination's file as each export began (its identity; 0 and 0 when there was none): a process that
    // ends after its finished movie was renamed into place, but before it could say so, has still exported.
    struct FileIdentity {
        quint64 device = 0;
        quint64 inode = 0;
    };
    static FileIdentity identityOfFile(const QString& path);
    bool destinationWasReplaced(const std::shared_ptr<XRExport>& record) const;
    QHash<QString, FileIdentity> m_destinationsAtBegin;  // by export identifier; main thread

    std::unique_ptr<platform::NamedConnectionServer> mConnection;
    // Connections of export processes, kept until they close so that a reply in flight is still delivered.
    std::vector<std::shared_ptr<platform::NamedConnection>> m_peerConnections;
};
