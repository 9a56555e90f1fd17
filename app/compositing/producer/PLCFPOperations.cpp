#include "app/compositing/producer/PLCFPOperations.h"

#include "platform/Assert.h"
#include "platform/Bundle.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"

#include <QCoreApplication>

namespace {

void removeAllDependencies(platform::Operation& operation)
{
    for (const auto& dependency : operation.dependencies())
        operation.removeDependency(dependency);
}

}  // namespace

PLCFPBlockOperation::PLCFPBlockOperation(std::function<void()> block) : m_block(std::move(block)) {}

std::shared_ptr<PLCFPBlockOperation> PLCFPBlockOperation::blockOperationWithBlock(std::function<void()> block)
{
    return std::make_shared<PLCFPBlockOperation>(std::move(block));
}

void PLCFPBlockOperation::main()
{
    removeAllDependencies(*this);
    std::function<void()> block;
    {
        std::lock_guard lock(m_mutex);
        block = std::move(m_block);
        m_block = nullptr;
    }
    if (block && !isCancelled())
        block();
}

PLCFPFlatteningOperation::PLCFPFlatteningOperation(XRFrameFlattener* flattener, std::uint64_t readerFrameIndex,
                                                   std::uint64_t trackingFrameNumber)
    : m_flattener(flattener), m_readerFrameIndex(readerFrameIndex), m_trackingFrameNumber(trackingFrameNumber)
{
}

void PLCFPFlatteningOperation::main()
{
    removeAllDependencies(*this);
    platform::Error error;
    platform::PixelBufferRef buffer = m_flattener->flattenFramesUpToIndex(m_readerFrameIndex, m_trackingFrameNumber, &error);
    MV_ASSERT(buffer || !error.isNull());
    std::lock_guard lock(m_mutex);
    m_pixelBuffer = std::move(buffer);
    m_error = error;
}

platform::PixelBufferRef PLCFPFlatteningOperation::pixelBuffer() const
{
    std::lock_guard lock(m_mutex);
    return m_pixelBuffer;
}

platform::Error PLCFPFlatteningOperation::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

PLCFPCompositingOperation::PLCFPCompositingOperation(std::shared_ptr<XRFrameCompositor> compositor)
    : m_compositor(std::move(compositor))
{
}

void PLCFPCompositingOperation::main()
{
    removeAllDependencies(*this);
    std::shared_ptr<XRFrameCompositor> compositor;
    std::shared_ptr<XRUncompositedFrame> frame;
    {
        std::lock_guard lock(m_mutex);
        if (!m_error.isNull())
            return;
        compositor = m_compositor;
        frame = m_uncompositedFrame;
    }
    MV_ASSERT(frame != nullptr);
    MV_ASSERT(compositor);
    compositor->compositeFrame(frame, [this, frame](const std::shared_ptr<XRCompositedFrame>& composited,
                                                    const platform::Error& error) {
        if (composited)
            composited->setFrameNumber(frame->frameNumber());
        std::lock_guard lock(m_mutex);
        if (composited) {
            m_compositedFrame = composited;
        } else {
            m_error = platform::Error(
                platform::kApplicationErrorDomain, kErrorCompositingFailed,
                {{platform::NSLocalizedDescriptionKey,
                  QCoreApplication::translate("PLCFPCompositingOperation", "An error occurred while compositing the frame.")},
                 {platform::NSLocalizedFailureReasonErrorKey,
                  QStringLiteral("%1 - %2").arg(error.localizedDescription(), error.localizedFailureReason())},
                 {platform::NSUnderlyingErrorKey, QVariant::fromValue(error)},
                 {QStringLiteral("email"), true}});
        }
        m_uncompositedFrame.reset();
        m_compositor.reset();
    });
}

std::shared_ptr<XRUncompositedFrame> PLCFPCompositingOperation::uncompositedFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_uncompositedFrame;
}

void PLCFPCompositingOperation::setUncompositedFrame(std::shared_ptr<XRUncompositedFrame> frame)
{
    std::lock_guard lock(m_mutex);
    m_uncompositedFrame = std::move(frame);
}

std::shared_ptr<XRCompositedFrame> PLCFPCompositingOperation::compositedFrame() const
{
    std::lock_guard lock(m_mutex);
    return m_compositedFrame;
}

platform::Error PLCFPCompositingOperation::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void PLCFPCompositingOperation::setError(const platform::Error& error)
{
    std::lock_guard lock(m_mutex);
    m_error = error;
}

std::shared_ptr<XRFrameCompositor> PLCFPCompositingOperation::compositor() const
{
    std::lock_guard lock(m_mutex);
    return m_compositor;
}

PLCFPActiveWaitOperation::PLCFPActiveWaitOperation(std::shared_ptr<platform::Operation> waitingFor)
    : m_waitingFor(std::move(waitingFor))
{
}

void PLCFPActiveWaitOperation::beginWaiting()
{
    // Not in the constructor: a dependency registers the operation by a weak reference to itself.
    std::lock_guard lock(m_mutex);
    if (m_waitingFor)
        addDependency(m_waitingFor);
}

PLCFPActiveWaitOperation::~PLCFPActiveWaitOperation()
{
    std::lock_guard lock(m_mutex);
    if (m_waitingFor && !m_handled)
        MVLog(1, "PLCFPActiveWaitOperation deallocating before observation is done.");
}

void PLCFPActiveWaitOperation::main()
{
    removeAllDependencies(*this);
    checkForAndHandleFinished();
}

void PLCFPActiveWaitOperation::checkForAndHandleFinished()
{
    std::lock_guard lock(m_mutex);
    if (m_handled || !m_waitingFor || !m_waitingFor->isFinished() || !isExecuting())
        return;
    m_handled = true;
    operationIsFinished();
    m_waitingFor.reset();
}

void PLCFPActiveWaitOperation::tickle()
{
    auto self = std::static_pointer_cast<PLCFPActiveWaitOperation>(shared_from_this());
    platform::DispatchQueue::global().async([self] { self->checkForAndHandleFinished(); });
}

QString PLCFPActiveWaitOperation::description() const
{
    std::lock_guard lock(m_mutex);
    return QStringLiteral("<PLCFPActiveWaitOperation: %1> (%2 %3 %4) :: %5")
        .arg(quintptr(this), 0, 16)
        .arg(int(isExecuting()))
        .arg(int(isFinished()))
        .arg(int(m_waitingFor != nullptr && !m_handled))
        .arg(m_waitingFor ? m_waitingFor->name() : QStringLiteral("(null)"));
}

std::shared_ptr<PLCFPProducingOperation> PLCFPProducingOperation::create(std::shared_ptr<platform::Operation> waitingFor,
                                                                         std::function<void()> whenDone)
{
    auto operation = std::make_shared<PLCFPProducingOperation>(std::move(waitingFor), std::move(whenDone));
    operation->beginWaiting();
    return operation;
}

PLCFPProducingOperation::PLCFPProducingOperation(std::shared_ptr<platform::Operation> waitingFor,
                                                 std::function<void()> whenDone)
    : PLCFPActiveWaitOperation(std::move(waitingFor)), m_done(std::move(whenDone))
{
}

void PLCFPProducingOperation::operationIsFinished()
{
    std::function<void()> done;
    {
        std::lock_guard lock(m_doneMutex);
        done = std::move(m_done);
        m_done = nullptr;
    }
    if (done)
        done();
}
