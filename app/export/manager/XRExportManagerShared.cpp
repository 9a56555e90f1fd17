#include "app/export/manager/XRExportManager.h"

#include "app/export/manager/XRExportManagerExternal.h"
#include "app/export/manager/XRExportManagerInternal.h"
#include "platform/Bundle.h"

namespace {

std::shared_ptr<XRExportManager>& sharedManager()
{
    static std::shared_ptr<XRExportManager> manager;
    return manager;
}

std::shared_ptr<XRExportManager> makeInProcessRunner()
{
    return std::make_shared<XRExportManagerInternal>();
}

}  // namespace

std::shared_ptr<XRExportManager> XRExportManager::sharedInstance()
{
    auto& manager = sharedManager();
    if (manager && manager->isServerRunning())
        return manager;

    auto external = std::make_shared<XRExportManagerExternal>();
    std::shared_ptr<XRExportManager> next;
    if (external->setupServerConnection())
        next = external;
    else
        next = makeInProcessRunner();

    if (const auto old = manager) {
        // The old runner's exports can no longer report: they end as failed, their waiters wake, and whoever
        // watched the old runner watches the new one.
        old->abandonAllExports(platform::Error(
            platform::kApplicationErrorDomain, XRExportManagerExternal::kErrorProcessTerminated,
            {{platform::NSLocalizedDescriptionKey, QStringLiteral("Exporting failed because the export process terminated.")},
             {platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("The connection to the export process was lost.")}}));
        for (const auto& observer : old->observers())
            if (const auto strong = observer.lock())
                next->addObserver(strong);
    }
    manager = next;
    return manager;
}

void XRExportManager::resetSharedInstance()
{
    sharedManager().reset();
}
