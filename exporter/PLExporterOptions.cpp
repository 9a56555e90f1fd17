#include "exporter/PLExporterOptions.h"

#include "app/compositing/producer/XRCompositedMovieOptions.h"
#include "platform/Coding.h"
#include "platform/Exception.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/Log.h"

namespace plexporter {

std::shared_ptr<XRCompositedMovieOptions> unarchiveOptions(const QByteArray& data, platform::Error* error)
{
    try {
        platform::Error decodingError;
        std::shared_ptr<XRCompositedMovieOptions> options;
        if (data.size() > kMaxOptionsArchiveBytes) {
            decodingError = platform::Error(platform::NSCocoaErrorDomain, platform::kFileReadTooLargeError,
                                            {{platform::NSLocalizedFailureReasonErrorKey,
                                              QStringLiteral("The options archive is %1 bytes long.").arg(data.size())}});
        } else {
            options = platform::KeyedUnarchiver::unarchivedObjectOfClass<XRCompositedMovieOptions>(data, &decodingError);
            if (!options && decodingError.isNull())
                decodingError = platform::Error(platform::NSCocoaErrorDomain, platform::kCoderReadCorruptError);
        }
        if (options)
            return options;
        MVLog(kMVLogLevelError, "PLExporter can't unarchive options: %s", qUtf8Printable(decodingError.description()));
        platform::fail(error, platform::Error(PLExporterErrorDomain, kErrorCannotUnarchiveOptions,
                                              {{platform::NSLocalizedDescriptionKey, QStringLiteral("PLExporter can't unarchive options.")},
                                               {platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("Contact Morvane Support for help.")},
                                               {platform::NSUnderlyingErrorKey, QVariant::fromValue(decodingError)}}));
        return nullptr;
    } catch (const std::exception& exception) {
        const QString what = QString::fromUtf8(exception.what());
        MVLog(kMVLogLevelError, "PLExporter can't unarchive options: %s", qUtf8Printable(what));
        platform::fail(error, platform::Error(PLExporterErrorDomain, kErrorCannotUnarchiveOptions,
                                              {{platform::NSLocalizedDescriptionKey, QStringLiteral("PLExporter can't unarchive options")},
                                               {platform::NSLocalizedFailureReasonErrorKey, what}}));
        return nullptr;
    }
}

}  // namespace plexporter
