#include "app/shell/window/XRMoviesViewBase.h"

#include "platform/Bundle.h"

std::shared_ptr<XRExport> XRMoviesViewBase::exportMovie(const std::shared_ptr<XRCapturedMovie>&, const QString&,
                                                        const QUrl&, platform::Error* error)
{
    if (error)
        *error = platform::Error(platform::kApplicationErrorDomain, -1,
                                 {{platform::NSLocalizedDescriptionKey,
                                   QStringLiteral("The movies window cannot export recordings yet.")}});
    return nullptr;
}

bool XRMoviesViewBase::selectMovie(const std::shared_ptr<XRCapturedMovie>&)
{
    return false;
}

bool XRMoviesViewBase::applyMovieSettingsPresetToSelectedMovie(const QString&)
{
    return false;
}
