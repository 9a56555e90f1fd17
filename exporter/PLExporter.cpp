#include "exporter/PLExporter.h"

#include "app/export/manager/PLExporterProtocol.h"
#include "app/store/library/XRCapturedMovie.h"
#include "exporter/PLExporterOptions.h"
#include "foundation/MVErrorAdditions.h"
#include "platform/Log.h"
#include "platform/NamedConnection.h"

#include <QCoreApplication>
#include <QTimer>

namespace {

PLExporter* g_sharedInstance = nullptr;

const QString kErrorFromPlexporterKey = QStringLiteral("Error from plexporter");

}  // namespace

PLExporter::PLExporter(std::shared_ptr<platform::NamedConnection> connection, QString exportIdentifier)
    : m_connection(std::move(connection)), m_exportIdentifier(std::move(exportIdentifier))
{
    g_sharedInstance = this;
    m_connection->setHandler([this](const QString& method, const QVariantList& arguments) {
        return handleCall(method, arguments);
    });
    m_connection->setDidDieHandler([this] { connectionDidDie(); });
}

PLExporter::~PLExporter()
{
    m_connection->setHandler({});
    m_connection->setDidDieHandler({});
    if (g_sharedInstance == this)
        g_sharedInstance = nullptr;
}

PLExporter* PLExporter::sharedInstance()
{
    return g_sharedInstance;
}

QVariant PLExporter::handleCall(const QString& method, const QVariantList& arguments)
{
    if (method == plexporter::kBeginExportingMovie) {
        platform::Error error;
        const bool began = beginExportingMovie(arguments.value(0).toUrl(), arguments.value(1).toUrl(),
                                               arguments.value(2).toByteArray(), &error);
        QVariantMap answer{{plexporter::kBeginResultKey, began}};
        if (!began && !error.isNull())
            answer.insert(plexporter::kBeginErrorKey, QVariant::fromValue(error));
        return answer;
    }
    if (method == plexporter::kCancelExporting) {
        cancelExporting();
        return {};
    }
    if (method == plexporter::kStatusMessage) {
        const QString text = statusMessage();
        return text.isNull() ? QVariant() : QVariant(text);
    }
    if (method == plexporter::kEstimatedFileSize)
        return quint64(estimatedFileSize());
    if (method == plexporter::kEstimatedTimeRemaining)
        return estimatedTimeRemaining();
    return {};
}

bool PLExporter::announceReady(int* exitStatus)
{
    QVariant accepted;
    platform::Error error;
    if (!m_connection->call(plexporter::kReadyToBeginExporting, {m_exportIdentifier}, &accepted,
                            plexporter::kSendTimeoutMs, &error)) {
        // A connection that closed before any export began leaves nothing to do; one that did not answer is a
        // failed send.
        *exitStatus = error.code() == platform::kNamedConnectionClosed ? plexporter::kExitSuccess
                                                                       : plexporter::kExitSendFailed;
        return false;
    }
    if (accepted.typeId() != QMetaType::Bool || !accepted.toBool()) {
        *exitStatus = plexporter::kExitIdentifierUnknown;
        return false;
    }
    return true;
}

bool PLExporter::beginExportingMovie(const QUrl& movieFolderURL, const QUrl& destinationURL, const QByteArray& data,
                                     platform::Error* error)
{
    MVLog(kMVLogLevelInfo, "PLExporter beginning export");
    // One export per process.
    if (m_exporter)
        return platform::fail(error, platform::Error(plexporter::PLExporterErrorDomain, plexporter::kErrorCannotCreateExporter));

    const auto options = plexporter::unarchiveOptions(data, error);
    if (!options)
        return false;

    platform::Error openingError;
    const auto movie = XRCapturedMovie::initWithMovieFolderPath(movieFolderURL.toLocalFile(), &openingError);
    if (!movie)
        return platform::fail(error, foundation::errorByAppendingUserInfo(
                                         openingError, {{QStringLiteral("source"), QStringLiteral("PLExporter beginExportingMovieAtURL")}}));

    auto exporter = XRMovieExporter::create(m_exportIdentifier, movie, options, this);
    if (!exporter)
        return platform::fail(error, platform::Error(plexporter::PLExporterErrorDomain, plexporter::kErrorCannotCreateExporter));
    m_exporter = exporter;
    platform::Error beginError;
    if (!exporter->beginExportingToURL(destinationURL, &beginError)) {
        m_exporter.reset();
        return platform::fail(error, foundation::errorByAppendingUserInfo(beginError, {{kErrorFromPlexporterKey, true}}));
    }
    return true;
}

void PLExporter::cancelExporting()
{
    if (m_exporter)
        m_exporter->cancelExporting();
}

QString PLExporter::statusMessage() const
{
    return m_exporter ? m_exporter->statusMessage() : QString();
}

std::uint64_t PLExporter::estimatedFileSize() const
{
    return m_exporter ? m_exporter->estimatedFileSize() : 0;
}

double PLExporter::estimatedTimeRemaining() const
{
    return m_exporter ? m_exporter->estimatedTimeRemaining() : 0.0;
}

bool PLExporter::safelySend(const QString& method, const QVariantList& arguments, QVariant* result)
{
    if (!m_canSend)
        return false;
    platform::Error error;
    if (m_connection->call(method, arguments, result, plexporter::kSendTimeoutMs, &error))
        return true;
    if (error.code() == platform::kNamedConnectionClosed) {
        // The application went away (it quit): the same as losing the connection between two messages.
        connectionDidDie();
        return false;
    }
    // The application did not take it. Nothing can be reported any more. A running export is stopped first, so that it removes its partial
    // file; the process then ends with 1, which the application reports as an ended export process.
    MVLog(kMVLogLevelError, "PLExporter could not send %s: %s", qUtf8Printable(method),
          qUtf8Printable(error.localizedFailureReason()));
    m_canSend = false;
    m_exitStatus = plexporter::kExitSendFailed;
    if (m_exporter && !m_exportEnded)
        m_exporter->cancelExporting();
    else
        terminate(m_exitStatus);
    return false;
}

void PLExporter::terminate(int status)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), [status] { QCoreApplication::exit(status); },
                              Qt::QueuedConnection);
}

void PLExporter::sendProgress(XRMovieExporter& exporter, double progress, const QString& status)
{
    safelySend(plexporter::kExportDidProgress, {m_exportIdentifier, progress, status,
                                                quint64(exporter.estimatedFileSize()), exporter.estimatedTimeRemaining()});
}

void PLExporter::movieExporterDidChangeStatus(XRMovieExporter& exporter, const QString& status)
{
    sendProgress(exporter, -1.0, status);
}

// Never called by the exporter, so plexporter never sends the begin call.
void PLExporter::movieExporterWillBeginVideoCompression(XRMovieExporter&)
{
}

void PLExporter::movieExporterVideoCompressionDidProgress(XRMovieExporter& exporter, double progress)
{
    sendProgress(exporter, progress, exporter.statusMessage());
}

void PLExporter::movieExporterWillBeginAudioCompression(XRMovieExporter&)
{
}

void PLExporter::movieExporterAudioCompressionDidProgress(XRMovieExporter& exporter, double progress)
{
    sendProgress(exporter, progress, exporter.statusMessage());
}

void PLExporter::movieExporterIsDoneCompressing(XRMovieExporter&, const QString&)
{
    m_exportEnded = true;
    if (!safelySend(plexporter::kExportDidFinish, {m_exportIdentifier, QVariant()}))
        return terminate(m_exitStatus);
    // The application may still ask for the last values meanwhile.
    QTimer::singleShot(kQuitAfterDoneMs, QCoreApplication::instance(), [this] { terminate(m_exitStatus); });
}

void PLExporter::movieExporterCompressionWasCancelled(XRMovieExporter&)
{
    m_exportEnded = true;
    safelySend(plexporter::kExportDidFinish, {m_exportIdentifier, QVariant()});
    terminate(m_exitStatus);
}

void PLExporter::movieExporterCompressionFailed(XRMovieExporter&, const platform::Error& error)
{
    m_exportEnded = true;
    safelySend(plexporter::kExportDidFinish,
               {m_exportIdentifier, QVariant::fromValue(foundation::errorByAppendingUserInfo(error, {{kErrorFromPlexporterKey, true}}))});
    terminate(m_exitStatus);
}

void PLExporter::movieExporterWillExportFrame(XRMovieExporter&, const platform::PixelBufferRef&)
{
}

void PLExporter::connectionDidDie()
{
    if (m_lostConnection || m_exitStatus != 0)
        return;  // already ending
    m_lostConnection = true;
    MVLog(kMVLogLevelError, "PLExporter lost connection to Tessaro. Cancelling export and shutting down.");
    m_canSend = false;
    if (m_exporter && !m_exportEnded)
        m_exporter->cancelExporting();  // its cancelled report ends the process
    else
        terminate(m_exitStatus);
}
