#include "app/compositing/visualizers/XRMouseVisualizer.h"

#include "app/compositing/visualizers/XRMouseVisualizerClassic.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "platform/Assert.h"

std::shared_ptr<XRMouseVisualizer> XRMouseVisualizer::visualizerWithOptions(
    const std::shared_ptr<XRMouseOptions>& options)
{
    auto& manager = XRVisualizerStyleManager::shared();
    std::shared_ptr<XRMouseOptions> effective = options ? options : std::make_shared<XRMouseOptions>();
    QString visualizerID;
    if (!effective->visualizerStyleID().isNull())
        if (auto style = manager.styleWithID(effective->visualizerStyleID(), XRVisualizerStyleMouseType))
            if (auto styleOptions = style->styleOptions(); styleOptions && !styleOptions->visualizerID().isNull())
                visualizerID = styleOptions->visualizerID();
    if (visualizerID.isNull()) {
        auto style = manager.styleWithID(XRVisualizerStyleDefaultID, XRVisualizerStyleMouseType);
        MV_ASSERT(style);
        effective = effective->copy();
        effective->setVisualizerStyleID(XRVisualizerStyleDefaultID);
        visualizerID = style->styleOptions() ? style->styleOptions()->visualizerID() : QString();
    }
    if (visualizerID == XRMouseVisualizerClassicID)
        return std::make_shared<XRMouseVisualizerClassic>(effective);
    MV_ASSERT(!"unknown visualizer");
    return nullptr;
}
