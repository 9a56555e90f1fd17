#include "foundation/PropertyListAdditions.h"

#include "platform/PropertyList.h"

namespace foundation {

QVariant mutablePropertyListFromURL(const QUrl& url, platform::Error* error)
{
    if (!url.isLocalFile()) {
        platform::fail(error, platform::Error(platform::NSCocoaErrorDomain, platform::kFileReadUnknownError,
                                              {{platform::NSURLErrorKey, url.toString()},
                                               {platform::NSLocalizedDescriptionKey,
                                                QStringLiteral("Only files can be read as property lists.")}}));
        return {};
    }
    return platform::readPropertyListFile(url.toLocalFile(), nullptr, error);
}

bool writePropertyList(const QVariant& propertyList, const QString& path, platform::Error* error)
{
    return platform::writePropertyListFile(path, propertyList, platform::PropertyListFormat::Binary, error);
}

}  // namespace foundation
