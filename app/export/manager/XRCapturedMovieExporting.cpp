#include "app/export/manager/XRCapturedMovieExporting.h"

#include "app/export/manager/XRExportManager.h"
#include "app/store/library/XRCapturedMovie.h"

namespace exporting {

bool isExporting(const XRCapturedMovie& movie)
{
    return XRExportManager::sharedInstance()->exportStatusForMovie(movie) != 0;
}

void updateExportingStatus(XRCapturedMovie& movie)
{
    const QString key = QString::fromLatin1(kIsExportingKey);
    movie.willChangeValueForKey(key);
    movie.didChangeValueForKey(key);
}

}  // namespace exporting
