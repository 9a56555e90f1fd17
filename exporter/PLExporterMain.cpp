#include "exporter/PLExporterMain.h"

#include "app/export/manager/PLExporterProtocol.h"
#include "app/shell/defaults/RegisterDefaults.h"
#include "app/store/events/XRKeyCodeStrings.h"
#include "exporter/PLExporter.h"
#include "foundation/MVKeyTranslation.h"
#include "foundation/MVUserDefaults.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/NamedConnection.h"
#include "platform/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QLocale>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace {

// Set while the Qt application is being made: a fatal message then means it cannot start.
bool g_startingApplication = false;
QtMessageHandler g_previousHandler = nullptr;

void startupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && g_startingApplication) {
        MVLog(kMVLogLevelError, "NSApplicationLoad failed");
        MVLogFlush();
        std::_Exit(plexporter::kExitApplicationLoad);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The process id the connection name ends with: the application that started us.
qint64 applicationPidFromName(const QString& name)
{
    const QString digits = name.section(QLatin1Char('.'), -1);
    bool ok = false;
    const qint64 pid = digits.toLongLong(&ok);
    return ok && pid > 0 ? pid : -1;
}

void startLogging()
{
    const qint64 debugLogging = MVUserDefaults::standardUserDefaults().integerForKey(QStringLiteral("debugLogging"));
    if (debugLogging == 0)
        return;
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty())
        desktop = QDir(platform::homeFolder()).filePath(QStringLiteral("Desktop"));
    QDir().mkpath(desktop);
    MVLogStartWritingToFile(QDir(desktop).filePath(QStringLiteral("PLExporter Log.txt")), -2, 0);
    MVLogSetLevel(debugLogging == 1 ? kMVLogLevelInfo : kMVLogLevelDetail);
}

}  // namespace

int plexporterMain(int argc, char** argv)
{
    if (argc != 3) {
        std::perror("Incorrect argument count");
        return plexporter::kExitArgumentCount;
    }
    const QString connectionName = QString::fromUtf8(argv[1]);
    // A movie that grows past the file-size limit must fail its export with "file too large", not end the process.
    std::signal(SIGXFSZ, SIG_IGN);

    // Captions and keystrokes are drawn with Qt's text engine, which needs a Qt application, never a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    g_previousHandler = qInstallMessageHandler(startupMessageHandler);
    g_startingApplication = true;
    QGuiApplication application(argc, argv);
    g_startingApplication = false;
    const QString exportIdentifier = QString::fromUtf8(argv[2]);

    platform::setMainBundleInfoValue(QStringLiteral("CFBundleName"), QStringLiteral("PLExporter"));
    platform::setMainBundleInfoValue(QStringLiteral("CFBundleIdentifier"),
                                     platform::kApplicationBundleIdentifier + plexporter::kExporterBundleIdentifierSuffix);
    // The application's settings, as it stores them, under our own registered defaults.
    MVUserDefaults::install();
    MVUserDefaults::standardUserDefaults().addSuite(platform::kApplicationBundleIdentifier);
    RegisterDefaults(RegisterDefaultsForm::ExportProcess, MVUserDefaults::standardUserDefaults());

    startLogging();
    MVLog(kMVLogLevelInfo, "plexporter");
    const QDateTime now = QDateTime::currentDateTime();
    MVLog(kMVLogLevelInfo, "%s -- %s", qUtf8Printable(now.toString(Qt::ISODate)),
          qUtf8Printable(QLocale().toString(now, QLocale::ShortFormat)));

    // Before any compositing thread asks for a key's text.
    LiDTS_SetupOnMainThread();
    XRKeyCodeStringSetup();

    // Only our own application, the one that named itself in the connection name, may drive us.
    errno = 0;
    platform::Error error;
    const auto connection = platform::NamedConnection::connectToName(connectionName, plexporter::kConnectTimeoutMs, &error);
    const qint64 applicationPid = applicationPidFromName(connectionName);
    const bool noServer = !connection && (error.code() == platform::kNamedConnectionNoServer
                                          || error.code() == platform::kNamedConnectionBadName);
    const bool foreignServer = connection && (!connection->peerCredentials().valid
                                              || connection->peerCredentials().uid != ::getuid()
                                              || connection->peerCredentials().pid != applicationPid);
    if (noServer || foreignServer) {
        std::perror("PLExporter could not create a connection to Tessaro.");
        return plexporter::kExitNoConnection;
    }
    if (!connection) {
        std::perror(qPrintable(QStringLiteral("PLExporter error when creating a connection to Tessaro. %1")
                                   .arg(error.localizedFailureReason())));
        return plexporter::kExitConnectionFailed;
    }

    PLExporter driver(connection, exportIdentifier);
    int status = plexporter::kExitSuccess;
    if (!driver.announceReady(&status)) {
        if (status == plexporter::kExitIdentifierUnknown)
            std::perror("PLExporter: Tessaro did not recognize export identifier.");
        MVLogFlush();
        return status;
    }
    // The application answered without an export begun (its begin call failed): nothing is left to do.
    if (!driver.hasBegunExport()) {
        MVLogFlush();
        return plexporter::kExitSuccess;
    }
    status = application.exec();
    MVLogFlush();
    return status;
}
