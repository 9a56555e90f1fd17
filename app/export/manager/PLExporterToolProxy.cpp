#include "app/export/manager/PLExporterToolProxy.h"

#include "app/export/manager/PLExporterProtocol.h"
#include "platform/NamedConnection.h"
#include "platform/PropertyList.h"

#include <atomic>

namespace {

std::atomic<int> g_beginTimeoutMs{0};

}  // namespace

void PLExporterToolProxy::setBeginTimeoutForTesting(int timeoutMs)
{
    g_beginTimeoutMs.store(timeoutMs);
}

PLExporterToolProxy::PLExporterToolProxy(std::weak_ptr<platform::NamedConnection> connection)
    : m_connection(std::move(connection))
{
}

bool PLExporterToolProxy::call(const QString& method, const QVariantList& arguments, QVariant* result,
                               int timeoutMs, platform::Error* error)
{
    const auto connection = m_connection.lock();
    if (!connection)
        return platform::fail(error, platform::Error(platform::kNamedConnectionErrorDomain,
                                                     platform::kNamedConnectionClosed));
    return connection->call(method, arguments, result, timeoutMs, error);
}

bool PLExporterToolProxy::beginExportingMovie(const QUrl& movieFolderURL, const QUrl& destinationURL,
                                              const QByteArray& options, platform::Error* error)
{
    QVariant reply;
    if (!call(plexporter::kBeginExportingMovie, {movieFolderURL, destinationURL, options}, &reply,
              g_beginTimeoutMs.load() > 0 ? g_beginTimeoutMs.load() : plexporter::kBeginTimeoutMs, error))
        return false;
    const QVariantMap answer = reply.toMap();
    if (answer.value(plexporter::kBeginResultKey).typeId() == QMetaType::Bool
        && answer.value(plexporter::kBeginResultKey).toBool())
        return true;
    const QVariant returned = answer.value(plexporter::kBeginErrorKey);
    if (returned.metaType() == QMetaType::fromType<platform::Error>())
        return platform::fail(error, returned.value<platform::Error>());
    return platform::fail(error, {});
}

void PLExporterToolProxy::cancelExporting()
{
    // A process that does not take the cancel ends on its own or is ended by its runner; nothing to report here.
    call(plexporter::kCancelExporting, {}, nullptr, plexporter::kGetterTimeoutMs, nullptr);
}

std::optional<QString> PLExporterToolProxy::statusMessage()
{
    QVariant reply;
    if (!call(plexporter::kStatusMessage, {}, &reply, plexporter::kGetterTimeoutMs, nullptr))
        return std::nullopt;
    return reply.toString();
}

std::optional<std::uint64_t> PLExporterToolProxy::estimatedFileSize()
{
    QVariant reply;
    if (!call(plexporter::kEstimatedFileSize, {}, &reply, plexporter::kGetterTimeoutMs, nullptr)
        || !platform::isPropertyListNumber(reply))
        return std::nullopt;
    return reply.toULongLong();
}

std::optional<double> PLExporterToolProxy::estimatedTimeRemaining()
{
    QVariant reply;
    if (!call(plexporter::kEstimatedTimeRemaining, {}, &reply, plexporter::kGetterTimeoutMs, nullptr)
        || !platform::isPropertyListNumber(reply))
        return std::nullopt;
    return reply.toDouble();
}
