#include "app/store/codec/XRVTDecodingQueue.h"

#include "app/store/codec/XRVTFrameDecompressor.h"
#include "platform/Assert.h"

#include <pthread.h>

using platform::Error;
using platform::PixelBufferRef;
using Session = XRVTDecompressionSession;

class XRVTDecodingQueue::Ticket
{
public:
    // All on the worker thread.
    bool delivered = false;
    Session::DecodedImageRef image;
    int status = 0;
    CompletionHandler completion;
};

namespace {

Error decodeError(int status)
{
    return Error(XRVTFrameDecompressor::kVideoToolboxErrorDomain, status,
                 {{platform::NSLocalizedDescriptionKey, QStringLiteral("The recording frame could not be decompressed.")}});
}

}  // namespace

XRVTDecodingQueue::XRVTDecodingQueue()
{
    m_worker = std::thread([this] { run(); });
}

XRVTDecodingQueue::~XRVTDecodingQueue()
{
    push({Job::Kind::Stop, nullptr, nullptr, nullptr});
    m_worker.join();
}

int XRVTDecodingQueue::readAhead()
{
    // One more than the deepest frame-threaded session holds back.
    return Session::frameThreadCount();
}

XRVTDecodingQueue::TicketRef XRVTDecodingQueue::decode(std::shared_ptr<platform::SampleBuffer> sample)
{
    auto ticket = std::make_shared<Ticket>();
    push({Job::Kind::Decode, ticket, std::move(sample), nullptr});
    return ticket;
}

void XRVTDecodingQueue::requestPicture(const TicketRef& ticket, CompletionHandler completion)
{
    MV_ASSERT(ticket && completion);
    push({Job::Kind::Picture, ticket, nullptr, std::move(completion)});
}

void XRVTDecodingQueue::finish()
{
    push({Job::Kind::Finish, nullptr, nullptr, nullptr});
}

void XRVTDecodingQueue::push(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_jobAdded.notify_one();
}

void XRVTDecodingQueue::run()
{
    pthread_setname_np(pthread_self(), "XRVTDecoding");
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_jobAdded.wait(lock, [this] { return !m_jobs.empty(); });
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        switch (job.kind) {
        case Job::Kind::Decode:
            decodeOnWorker(job.ticket, job.sample);
            break;
        case Job::Kind::Picture:
            MV_ASSERT(!job.ticket->completion);
            job.ticket->completion = std::move(job.completion);
            if (job.ticket->delivered)
                complete(job.ticket);
            break;
        case Job::Kind::Finish:
            if (m_session)
                m_session->finishDelayedFrames();
            break;
        case Job::Kind::Stop:
            // Every handler still waiting runs, and so every completion asked for, while the session can convert.
            if (m_session)
                m_session->finishDelayedFrames();
            m_session.reset();
            return;
        }
    }
}

void XRVTDecodingQueue::decodeOnWorker(const TicketRef& ticket, const std::shared_ptr<platform::SampleBuffer>& buffer)
{
    const std::shared_ptr<XRVTSample> sample = buffer ? buffer->payload<XRVTSample>() : nullptr;
    if (!sample) {
        delivered(ticket, nullptr, Session::kVTParameterErr);
        return;
    }
    if (!m_session && m_sessionStatus == 0) {
        int status = 0;
        m_session = Session::create(sample->formatDescription, &status, Session::Threading::Frames);
        m_sessionStatus = m_session ? 0 : (status != 0 ? status : Session::kVTParameterErr);
    }
    if (!m_session) {
        delivered(ticket, nullptr, m_sessionStatus);
        return;
    }
    int status = 0;
    const bool accepted = m_session->enqueueFrame(
        *sample, [this, ticket](Session::DecodedImageRef image, int status) { delivered(ticket, std::move(image), status); },
        &status);
    if (!accepted)
        delivered(ticket, nullptr, status);
}

void XRVTDecodingQueue::delivered(const TicketRef& ticket, Session::DecodedImageRef image, int status)
{
    ticket->delivered = true;
    ticket->image = std::move(image);
    ticket->status = status;
    if (ticket->completion)
        complete(ticket);
}

void XRVTDecodingQueue::complete(const TicketRef& ticket)
{
    CompletionHandler completion = std::move(ticket->completion);
    ticket->completion = nullptr;
    const Session::DecodedImageRef image = std::move(ticket->image);
    ticket->image.reset();
    if (!image) {
        completion(nullptr, decodeError(ticket->status != 0 ? ticket->status : Session::kVTVideoDecoderBadDataErr));
        return;
    }
    PixelBufferRef pixelBuffer;
    int status = 0;
    if (m_session->convertImage(*image, &pixelBuffer, &status) != Session::Outcome::Decoded) {
        completion(nullptr, decodeError(status != 0 ? status : Session::kVTVideoDecoderBadDataErr));
        return;
    }
    completion(std::move(pixelBuffer), std::nullopt);
}
