#pragma once

// The application's handle on an export process's tool object: each method is a call over that process's
// connection, with a time-out. Main thread only.

#include "app/export/manager/XRExport.h"
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>
#include <optional>

namespace platform {
class NamedConnection;
}

class PLExporterToolProxy : public XRExportWorker
{
public:
    explicit PLExporterToolProxy(std::weak_ptr<platform::NamedConnection> connection);

    // true when the process has started the export. false with the process's own error, or with the
    // connection's error (domain kNamedConnectionErrorDomain) when the call itself failed.
    bool beginExportingMovie(const QUrl& movieFolderURL, const QUrl& destinationURL, const QByteArray& options,
                             platform::Error* error);
    void cancelExporting() override;
    // Nothing when the process did not answer in time.
    std::optional<QString> statusMessage();
    std::optional<std::uint64_t> estimatedFileSize();
    std::optional<double> estimatedTimeRemaining();

    std::shared_ptr<platform::NamedConnection> connection() const { return m_connection.lock(); }

    // Tests: how long a begin may take before the process counts as stalled (0: the protocol's time-out).
    static void setBeginTimeoutForTesting(int timeoutMs);

private:
    bool call(const QString& method, const QVariantList& arguments, QVariant* result, int timeoutMs,
              platform::Error* error);

    std::weak_ptr<platform::NamedConnection> m_connection;
};
