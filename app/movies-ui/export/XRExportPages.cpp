#include "app/movies-ui/export/XRExportPages.h"

#include "app/movies-ui/export/XRExportGeneralViewController.h"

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
    if (identifier == QLatin1String("ProRes"))
        return std::make_unique<XRExportProResViewController>(movie);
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
