#pragma once

// The operations of the frame producer's graph, one of each per output frame: flatten (or wait for decoding),
// composite, output. They run on platform::OperationQueue; dependencies order them, so a waiting operation never
// holds a thread.

#include "app/compositing/compositor/XRCompositedFrame.h"
#include "app/compositing/compositor/XRFrameCompositor.h"
#include "app/compositing/reader/XRFrameFlattener.h"
#include "platform/Error.h"
#include "platform/OperationQueue.h"

#include <functional>
#include <memory>
#include <mutex>

// Runs one block once; a cancelled operation runs nothing.
class PLCFPBlockOperation : public platform::Operation
{
public:
    explicit PLCFPBlockOperation(std::function<void()> block);
    static std::shared_ptr<PLCFPBlockOperation> blockOperationWithBlock(std::function<void()> block);

protected:
    void main() override;

private:
    std::mutex m_mutex;  // guards m_block
    std::function<void()> m_block;
};

// Flattens the recording up to one frame index; afterwards either pixelBuffer() or error() is set.
class PLCFPFlatteningOperation : public platform::Operation
{
public:
    PLCFPFlatteningOperation(XRFrameFlattener* flattener, std::uint64_t readerFrameIndex,
                             std::uint64_t trackingFrameNumber);
    platform::PixelBufferRef pixelBuffer() const;
    platform::Error error() const;

protected:
    void main() override;

private:
    XRFrameFlattener* m_flattener;
    std::uint64_t m_readerFrameIndex;
    std::uint64_t m_trackingFrameNumber;
    mutable std::mutex m_mutex;  // guards the results
    platform::PixelBufferRef m_pixelBuffer;
    platform::Error m_error;
};

// Composites one frame. Given an error before it starts (its input failed), it keeps that error and calls no
// compositor; a compositor failure becomes error -1601 with the compositor's error underneath.
class PLCFPCompositingOperation : public platform::Operation
{
public:
    static constexpr qint64 kErrorCompositingFailed = -1601;

    explicit PLCFPCompositingOperation(std::shared_ptr<XRFrameCompositor> compositor);

    std::shared_ptr<XRUncompositedFrame> uncompositedFrame() const;
    void setUncompositedFrame(std::shared_ptr<XRUncompositedFrame> frame);
    std::shared_ptr<XRCompositedFrame> compositedFrame() const;
    platform::Error error() const;
    void setError(const platform::Error& error);
    std::shared_ptr<XRFrameCompositor> compositor() const;

protected:
    void main() override;

private:
    mutable std::mutex m_mutex;  // guards every field below
    std::shared_ptr<XRFrameCompositor> m_compositor;
    std::shared_ptr<XRUncompositedFrame> m_uncompositedFrame;
    std::shared_ptr<XRCompositedFrame> m_compositedFrame;
    platform::Error m_error;
};

// Finishes once another operation, on any queue, has finished. It depends on that operation, so its queue
// starts it only then; checkForAndHandleFinished() may be called from anywhere, any number of times, and
// handles the finish exactly once.
class PLCFPActiveWaitOperation : public platform::Operation
{
public:
    explicit PLCFPActiveWaitOperation(std::shared_ptr<platform::Operation> waitingFor);
    ~PLCFPActiveWaitOperation() override;
    // Makes the waited operation a dependency; call once the operation is owned by a shared_ptr.
    void beginWaiting();

    void checkForAndHandleFinished();
    // Checks again on the global queue.
    void tickle();
    QString description() const;

protected:
    void main() override;
    virtual void operationIsFinished() {}

private:
    mutable std::recursive_mutex m_mutex;  // guards the fields below
    std::shared_ptr<platform::Operation> m_waitingFor;
    bool m_handled = false;
};

// Runs its done block exactly once when the operation it waits for has finished.
class PLCFPProducingOperation : public PLCFPActiveWaitOperation
{
public:
    PLCFPProducingOperation(std::shared_ptr<platform::Operation> waitingFor, std::function<void()> whenDone);
    // The operation, already waiting.
    static std::shared_ptr<PLCFPProducingOperation> create(std::shared_ptr<platform::Operation> waitingFor,
                                                           std::function<void()> whenDone);

protected:
    void operationIsFinished() override;

private:
    std::mutex m_doneMutex;  // guards m_done
    std::function<void()> m_done;
};
