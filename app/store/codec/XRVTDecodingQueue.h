#pragma once

#include "app/store/codec/XRVTDecompressionSession.h"
#include "platform/Error.h"
#include "platform/PixelBuffer.h"
#include "platform/SampleBuffer.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

// Decodes a version-4 recording's samples ahead of their use, for a reader that reads forward (an export): the
// reader hands each sample over as it reads it and asks later for the pictures it shows. The samples decode on a
// frame-threaded session, the pictures asked for are converted on the queue's own worker thread, and a picture
// never asked for is never converted. The session is made from the first sample's format description.
//
// A picture comes out once outputDelay() more samples have gone in: a reader that waits for one has handed over
// readAhead() samples after it, or called finish() (the end of its samples, or before it jumps to a key frame).
//
// Thread-safe; one reader hands the samples over, in decoding order. Completions run on the worker thread, in
// the order the samples were handed over; every picture asked for gets exactly one, at the latest when the queue
// goes.
class XRVTDecodingQueue
{
public:
    using CompletionHandler =
        std::function<void(platform::PixelBufferRef pixelBuffer, const std::optional<platform::Error>& error)>;
    // One handed-over sample's place in the queue. Dropping it drops the picture.
    class Ticket;
    using TicketRef = std::shared_ptr<Ticket>;

    XRVTDecodingQueue();
    // Lets every picture out, runs the completions asked for, and joins the worker.
    ~XRVTDecodingQueue();
    XRVTDecodingQueue(const XRVTDecodingQueue&) = delete;
    XRVTDecodingQueue& operator=(const XRVTDecodingQueue&) = delete;

    // The samples a reader hands over after one before it may wait for its picture.
    static int readAhead();

    // Hands a sample (whose payload is an XRVTSample) over; returns at once.
    TicketRef decode(std::shared_ptr<platform::SampleBuffer> sample);
    // Asks for the ticket's picture, once per ticket; `completion` gets it or the error of its decoding.
    void requestPicture(const TicketRef& ticket, CompletionHandler completion);
    // The end of the samples handed over so far: every picture comes out, and the next sample must be a key frame.
    void finish();

private:
    struct Job {
        enum class Kind { Decode, Picture, Finish, Stop } kind = Kind::Decode;
        TicketRef ticket;
        std::shared_ptr<platform::SampleBuffer> sample;
        CompletionHandler completion;
    };

    void push(Job job);
    void run();
    // Worker thread only, as is every ticket's state.
    void decodeOnWorker(const TicketRef& ticket, const std::shared_ptr<platform::SampleBuffer>& sample);
    void delivered(const TicketRef& ticket, XRVTDecompressionSession::DecodedImageRef image, int status);
    void complete(const TicketRef& ticket);

    std::mutex m_mutex;  // guards the jobs
    std::condition_variable m_jobAdded;
    // Unbounded here; the reader keeps it to readAhead() samples beyond the pictures it waits for.
    std::deque<Job> m_jobs;

    std::unique_ptr<XRVTDecompressionSession> m_session;  // worker thread only
    int m_sessionStatus = 0;                               // why there is none, once one was asked for
    std::thread m_worker;
};
