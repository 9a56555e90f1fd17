#include "app/compositing/compositor/XRFrameCompositor.h"

#include "app/compositing/compositor/XRFrameCompositorCI.h"
#include "platform/Assert.h"
#include "platform/Exception.h"
#include "platform/KeyedArchiver.h"
#include "platform/Log.h"

namespace {

QByteArray archiveOf(const platform::CodingPtr& object)
{
    platform::Error error;
    return object ? platform::KeyedArchiver::archivedData(object, &error) : QByteArray();
}

}  // namespace

std::shared_ptr<XRFrameCompositor> XRFrameCompositor::compositorWithInputSize(
    XRVideoDimensions inputSize, XRVideoDimensions outputSize, const std::shared_ptr<XRFrameCompositorOptions>& options,
    std::uint32_t preferredOutputPixelFormat, platform::Error* error)
{
    MV_ASSERT(error);
    auto compositor = XRFrameCompositorCI::create(inputSize, outputSize, options, preferredOutputPixelFormat, error);
    if (!compositor)
        MVLogString(5, QStringLiteral("Could not create Core Image compositor because %1").arg(error->description()));
    return compositor;
}

XRFrameCompositor::XRFrameCompositor(XRVideoDimensions inputSize, XRVideoDimensions outputSize,
                                     const std::shared_ptr<XRFrameCompositorOptions>& options)
    : m_inputSize(inputSize), m_outputSize(outputSize)
{
    MV_ASSERT(options);
    auto setup = std::make_shared<Setup>();
    setup->options = options->copy();
    setup->mouse = XRMouseVisualizer::visualizerWithOptions(setup->options->mouseOptions());
    setup->keyboard = XRKeyboardVisualizer::visualizerWithOptions(setup->options->keyboardOptions());
    setup->emblem = std::make_shared<XREmblemVisualizer>(setup->options->emblemOptions());
    setup->camera = std::make_shared<XRCameraVisualizer>(setup->options->cameraOptions());
    MV_ASSERT(setup->mouse && setup->keyboard && setup->emblem && setup->camera);
    m_setup = std::move(setup);
    if (options->outputColorProfileData().isEmpty())
        throw platform::Exception(platform::NSInternalInconsistencyException,
                                  QStringLiteral("XRFrameCompositor outputColorProfileData is missing."));
}

void XRFrameCompositor::compositeFrame(const std::shared_ptr<XRUncompositedFrame>& frame,
                                       const CompletionHandler& completion)
{
    platform::Error error;
    auto composited = compositeFrame(frame, &error);
    completion(composited, composited ? platform::Error() : error);
}

void XRFrameCompositor::prepareFrame(XRUncompositedFrame& frame)
{
    const auto current = setup();
    frame.setKeyboardState(
        current->keyboard->setupCompositingForFrame(frame, cropRectForFrame(frame.timestampInUserEventTime())));
}

QSizeF XRFrameCompositor::outputSize() const
{
    return QSizeF(m_outputSize.width, m_outputSize.height);
}

std::shared_ptr<const XRFrameCompositor::Setup> XRFrameCompositor::setup() const
{
    std::lock_guard lock(m_setupMutex);
    return m_setup;
}

bool XRFrameCompositor::changeOptions(const std::shared_ptr<XRFrameCompositorOptions>& options)
{
    const auto current = setup();
    const auto newCrop = options->crop();
    const auto oldCrop = current->options->crop();
    const bool sameCrop = (!newCrop && !oldCrop) || (newCrop && oldCrop && *newCrop == *oldCrop);
    if (!sameCrop)
        return false;
    auto next = std::make_shared<Setup>();
    next->options = options->copy();
    next->mouse = XRMouseVisualizer::visualizerWithOptions(next->options->mouseOptions());
    next->keyboard = XRKeyboardVisualizer::visualizerWithOptions(next->options->keyboardOptions());
    // The emblem and camera visualizers keep their prepared images unless their options really changed.
    if (archiveOf(next->options->emblemOptions()) == archiveOf(current->emblem->options()))
        next->emblem = current->emblem;
    else
        next->emblem = std::make_shared<XREmblemVisualizer>(next->options->emblemOptions());
    if (archiveOf(next->options->cameraOptions()) == archiveOf(current->camera->options()))
        next->camera = current->camera;
    else
        next->camera = std::make_shared<XRCameraVisualizer>(next->options->cameraOptions());
    std::lock_guard lock(m_setupMutex);
    m_setup = std::move(next);
    return true;
}
