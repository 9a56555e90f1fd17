#include "app/compositing/visualizers/XRKeyboardVisualizer.h"

#include "app/compositing/visualizers/XRKeyboardVisualizerClassic.h"
#include "app/compositing/visualizers/XRKeyboardVisualizerKeys.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "platform/Assert.h"

#include <cmath>

std::shared_ptr<XRKeyboardVisualizer> XRKeyboardVisualizer::visualizerWithOptions(
    const std::shared_ptr<XRKeyboardOptions>& options)
{
    auto& manager = XRVisualizerStyleManager::shared();
    std::shared_ptr<XRKeyboardOptions> effective = options ? options : std::make_shared<XRKeyboardOptions>();
    QString visualizerID;
    if (!effective->visualizerStyleID().isNull())
        if (auto style = manager.styleWithID(effective->visualizerStyleID(), XRVisualizerStyleKeyboardType))
            if (auto styleOptions = style->styleOptions(); styleOptions && !styleOptions->visualizerID().isNull())
                visualizerID = styleOptions->visualizerID();
    if (visualizerID.isNull()) {
        auto style = manager.styleWithID(XRVisualizerStyleDefaultID, XRVisualizerStyleKeyboardType);
        MV_ASSERT(style);
        effective = effective->copy();
        effective->setVisualizerStyleID(XRVisualizerStyleDefaultID);
        visualizerID = style->styleOptions() ? style->styleOptions()->visualizerID() : QString();
    }
    if (visualizerID == XRKeyboardVisualizerClassicID)
        return std::make_shared<XRKeyboardVisualizerClassic>(effective);
    if (visualizerID == XRKeyboardVisualizerKeysID)
        return std::make_shared<XRKeyboardVisualizerKeys>(effective);
    MV_ASSERT(!"unknown visualizer");
    return nullptr;
}

QPointF XRKeyboardBoxOrigin(int position, QSizeF size, QSizeF frame)
{
    constexpr double kMargin = 10.0;
    const double centreX = frame.width() / 2 - std::floor(size.width() / 2);
    const double right = frame.width() - kMargin - size.width();
    const double left = kMargin;
    const double centreY = frame.height() / 2 - std::floor(size.height() / 2);
    const double top = frame.height() - kMargin - size.height();
    const double bottom = kMargin;
    switch (position) {
    case 0: return {centreX, centreY};
    case 1: return {centreX, top};
    case 2: return {right, centreY};
    case 3: return {centreX, bottom};
    case 4: return {left, centreY};
    case 5: return {left, top};
    case 6: return {right, top};
    case 7: return {right, bottom};
    case 8: return {left, bottom};
    default: return {0, 0};
    }
}
