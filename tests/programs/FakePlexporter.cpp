// A stand-in for plexporter in the runner's tests: speaks the export protocol and follows a script from the
// environment, so a test can make it exit with any status, die by a signal, or report progress and a finish.
//
// TESSARO_FAKE_PLEXPORTER_SCRIPT: steps separated by ';':
//   exit:N  signal:N  connect  ready  progress:P:TEXT  begin  finish  finish:error  finish:file  wait  sleep:MS
//   partial (writes the export's temporary file, as a real export does while it runs)
//   commit (renames it over the destination, as a finished export does before it reports)
// "wait" serves the application until it cancels (then reports the cancel and exits 0) or the connection dies.
// TESSARO_FAKE_PLEXPORTER_BEGIN: "fail" makes the begin call answer NO with an error; "stall" makes it sleep
// for a minute without answering; otherwise it answers YES.
// TESSARO_FAKE_PLEXPORTER_LOG: a file that gets one line per call from the application.

#include "app/export/manager/PLExporterProtocol.h"
#include "app/export/support/XRExportDestination.h"
#include "platform/NamedConnection.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QUrl>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

void log(const QString& line)
{
    const QString path = qEnvironmentVariable("TESSARO_FAKE_PLEXPORTER_LOG");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (file.open(QIODevice::Append))
        file.write(line.toUtf8() + '\n');
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    const QString name = arguments.value(1);
    const QString identifier = arguments.value(2);
    std::shared_ptr<platform::NamedConnection> connection;
    QUrl destination;
    bool cancelled = false;

    auto send = [&](const QString& method, const QVariantList& args, QVariant* result = nullptr) {
        platform::Error error;
        if (!connection || !connection->call(method, args, result, plexporter::kSendTimeoutMs, &error))
            std::exit(plexporter::kExitSendFailed);
    };

    for (const QString& step : qEnvironmentVariable("TESSARO_FAKE_PLEXPORTER_SCRIPT").split(QLatin1Char(';'))) {
        const QStringList parts = step.split(QLatin1Char(':'));
        const QString verb = parts.value(0);
        if (verb == QLatin1String("exit")) {
            return parts.value(1).toInt();
        } else if (verb == QLatin1String("signal")) {
            std::raise(parts.value(1).toInt());
        } else if (verb == QLatin1String("sleep")) {
            QThread::msleep(parts.value(1).toUInt());
        } else if (verb == QLatin1String("connect")) {
            platform::Error error;
            connection = platform::NamedConnection::connectToName(name, plexporter::kConnectTimeoutMs, &error);
            if (!connection)
                return plexporter::kExitNoConnection;
            connection->setHandler([&](const QString& method, const QVariantList& args) -> QVariant {
                if (method == plexporter::kBeginExportingMovie) {
                    destination = args.value(1).toUrl();
                    log(QStringLiteral("begin %1 %2 %3")
                            .arg(args.value(0).toUrl().toLocalFile(), destination.toLocalFile())
                            .arg(args.value(2).toByteArray().size()));
                    if (qEnvironmentVariable("TESSARO_FAKE_PLEXPORTER_BEGIN") == QLatin1String("stall"))
                        QThread::sleep(60);
                    if (qEnvironmentVariable("TESSARO_FAKE_PLEXPORTER_BEGIN") == QLatin1String("fail"))
                        return QVariantMap{{plexporter::kBeginResultKey, false},
                                           {plexporter::kBeginErrorKey,
                                            QVariant::fromValue(platform::Error(QStringLiteral("PLExporterErrorDomain"), 3))}};
                    return QVariantMap{{plexporter::kBeginResultKey, true}};
                }
                if (method == plexporter::kCancelExporting) {
                    log(QStringLiteral("cancel"));
                    cancelled = true;
                    return {};
                }
                if (method == plexporter::kStatusMessage)
                    return QStringLiteral("Fake status");
                if (method == plexporter::kEstimatedFileSize)
                    return quint64(1234);
                if (method == plexporter::kEstimatedTimeRemaining)
                    return 0.5;
                return {};
            });
        } else if (verb == QLatin1String("ready")) {
            QVariant accepted;
            send(plexporter::kReadyToBeginExporting, {identifier}, &accepted);
            if (!accepted.toBool())
                return plexporter::kExitIdentifierUnknown;
        } else if (verb == QLatin1String("partial")) {
            QFile partial(XRExportDestination::temporaryPath(destination.toLocalFile(), identifier));
            if (!partial.open(QIODevice::WriteOnly) || partial.write("partial") != 7)
                return 2;
            partial.close();
        } else if (verb == QLatin1String("commit")) {
            platform::Error error;
            if (!XRExportDestination::commit(XRExportDestination::temporaryPath(destination.toLocalFile(), identifier),
                                             destination.toLocalFile(), &error))
                return 2;
        } else if (verb == QLatin1String("begin")) {
            send(plexporter::kExportDidBegin, {identifier});
        } else if (verb == QLatin1String("progress")) {
            send(plexporter::kExportDidProgress,
                 {identifier, parts.value(1).toDouble(), parts.value(2), quint64(100), 2.0});
        } else if (verb == QLatin1String("finish")) {
            QVariant error;
            if (parts.value(1) == QLatin1String("error")) {
                error = QVariant::fromValue(platform::Error(QStringLiteral("Engine"), 7,
                                                            {{QStringLiteral("Error from plexporter"), true}}));
            } else if (parts.value(1) == QLatin1String("file") || parts.value(1) == QLatin1String("elsewhere")) {
                const QUrl url = parts.value(1) == QLatin1String("file") ? destination
                                                                          : QUrl::fromLocalFile(QStringLiteral("/etc/passwd"));
                error = QVariant::fromValue(platform::Error(
                    QStringLiteral("Engine"), 8,
                    {{platform::NSURLErrorKey, url},
                     {platform::NSLocalizedRecoveryOptionsErrorKey, QStringList{QStringLiteral("OK"), QStringLiteral("Remove")}}}));
            }
            send(plexporter::kExportDidFinish, {identifier, error});
        } else if (verb == QLatin1String("wait")) {
            bool died = false;
            connection->setDidDieHandler([&] { died = true; });
            while (!cancelled && !died)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            if (cancelled)
                send(plexporter::kExportDidFinish, {identifier, QVariant()});
            return 0;
        }
    }
    return 0;
}
