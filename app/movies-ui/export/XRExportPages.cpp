#include "app/movies-ui/export/XRExportPages.h"

#include "app/movies-ui/export/XRExportAudioOnlyViewController.h"
#include "app/movies-ui/export/XRExportCopiedMediaViewController.h"
#include "app/movies-ui/export/XRExportGIFViewController.h"
#include "app/movies-ui/export/XRExportGeneralViewController.h"
#include "app/movies-ui/export/XRExportServiceViewController.h"
#include "app/movies-ui/export/XRExportWebMViewController.h"

namespace XRExportPages {

namespace {

const QStringList kPageOrder = {
    QStringLiteral("WebAndDevices"), QStringLiteral("YouTube"), QStringLiteral("Vimeo"),
    QStringLiteral("ProRes"),        QStringLiteral("WebM"),    QStringLiteral("GIF"),
    QStringLiteral("Audio"),         QStringLiteral("Camera"),  QStringLiteral("Passthrough"),
};

}  // namespace

std::unique_ptr<XRExporterViewController> createPage(const QString& identifier,
                                                     const std::shared_ptr<XRCapturedMovie>& movie)
{
    if (identifier == QLatin1String("WebAndDevices"))
        return std::make_unique<XRExportWebAndDevicesViewController>(movie);
    if (identifier == QLatin1String("YouTube"))
        return std::make_unique<XRExportYouTubeViewController>(movie);
    if (identifier == QLatin1String("Vimeo"))
        return std::make_unique<XRExportVimeoViewController>(movie);
    if (identifier == QLatin1String("ProRes"))
        return std::make_unique<XRExportProResViewController>(movie);
    if (identifier == QLatin1String("WebM"))
        return std::make_unique<XRExportWebMViewController>(movie);
    if (identifier == QLatin1String("GIF"))
        return std::make_unique<XRExportGIFViewController>(movie);
    if (identifier == QLatin1String("Audio"))
        return std::make_unique<XRExportAudioOnlyViewController>(movie);
    if (identifier == QLatin1String("Camera"))
        return std::make_unique<XRExportCameraOnlyViewController>(movie);
    if (identifier == QLatin1String("Passthrough")) {
        if (movie && XRExportPassthroughViewController::supportsCodec(movie->videoCodec()))
            return std::make_unique<XRExportPassthroughViewController>(movie);
        return nullptr;
    }
    return nullptr;
}

std::vector<std::unique_ptr<XRExporterViewController>> createPages(const std::shared_ptr<XRCapturedMovie>& movie)
{
    std::vector<std::unique_ptr<XRExporterViewController>> pages;
    for (const QString& identifier : kPageOrder) {
        if (auto page = createPage(identifier, movie))
            pages.push_back(std::move(page));
    }
    return pages;
}

}  // namespace XRExportPages
