#include "app/store/codec/XRVTFrameDecompressor.h"

#include "app/store/codec/XRVTFrameCompressor.h"
#include "platform/Log.h"

using platform::Error;
using platform::PixelBufferRef;

namespace {

Error decodeError(int status, const QString& reason, const QString& more)
{
    return Error(XRVTFrameDecompressor::kVideoToolboxErrorDomain, status,
                 {{platform::NSLocalizedDescriptionKey,
                   QStringLiteral("The recording frame could not be decompressed.")},
                  {platform::NSLocalizedFailureReasonErrorKey, reason},
                  {XRVTFrameDecompressor::kMoreKey, more}});
}

}  // namespace

std::unique_ptr<XRVTFrameDecompressor> XRVTFrameDecompressor::create(std::uint32_t, const QVariantMap& options,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     Error*)
{
    return std::unique_ptr<XRVTFrameDecompressor>(new XRVTFrameDecompressor(options, width, height));
}

XRVTFrameDecompressor::XRVTFrameDecompressor(const QVariantMap& options, std::uint32_t width, std::uint32_t height)
    : XRFrameDecompressor(options, width, height)
{
}

XRVTFrameDecompressor::~XRVTFrameDecompressor() = default;

bool XRVTFrameDecompressor::hasSession() const
{
    std::lock_guard lock(m_mutex);
    return m_videoDecompressionSession != nullptr;
}

bool XRVTFrameDecompressor::createSessionWithFormatDescription(const XRVTFormatDescriptionRef& formatDescription,
                                                               Error* error)
{
    int status = 0;
    std::shared_ptr<XRVTDecompressionSession> session = XRVTDecompressionSession::create(formatDescription, &status);
    if (!session)
        return platform::fail(
            error, Error(XRVTFrameCompressor::AVFoundationErrorDomain, status,
                         {{platform::NSLocalizedDescriptionKey,
                           QStringLiteral("Tessaro could not read the recording.")},
                          {platform::NSLocalizedFailureReasonErrorKey,
                           QStringLiteral("The video decompression session could not be created.")}}));
    std::lock_guard lock(m_mutex);
    m_videoDecompressionSession = std::move(session);
    return true;
}

void XRVTFrameDecompressor::decompress(const std::shared_ptr<platform::SampleBuffer>& sampleBuffer,
                                       bool /*asynchronously*/, const CompletionHandler& completionHandler)
{
    const std::shared_ptr<XRVTSample> sample = sampleBuffer ? sampleBuffer->payload<XRVTSample>() : nullptr;
    Error error;
    const std::shared_ptr<XRVTDecompressionSession> session = sessionFor(sample.get(), &error);
    if (!session) {
        completionHandler(nullptr, error);
        return;
    }
    if (!sample) {
        completionHandler(nullptr, decodeError(XRVTDecompressionSession::kVTParameterErr,
                                               QStringLiteral("XRVTFrameDecompressor decompressFrame: error when "
                                                              "enqueing the frame to be decompressed."),
                                               QStringLiteral("XRVTFrameDecompressor decompressFrame: error when "
                                                              "starting frame decompression.")));
        return;
    }

    PixelBufferRef pixelBuffer;
    int status = 0;
    switch (session->decodeFrame(*sample, &pixelBuffer, &status)) {
    case XRVTDecompressionSession::Outcome::Decoded:
        completionHandler(std::move(pixelBuffer), std::nullopt);
        return;
    case XRVTDecompressionSession::Outcome::Refused: {
        MVLog(kMVLogLevelError,
              "XRVTFrameDecompressor: VTDecompressionSessionDecodeFrameWithOutputHandler failed: %d", status);
        completionHandler(nullptr, decodeError(status,
                                               QStringLiteral("XRVTFrameDecompressor decompressFrame: error when "
                                                              "enqueing the frame to be decompressed."),
                                               QStringLiteral("XRVTFrameDecompressor decompressFrame: error when "
                                                              "starting frame decompression.")));
        return;
    }
    case XRVTDecompressionSession::Outcome::NoImage: {
        const QString text =
            QStringLiteral("XRVTFrameDecompressor decompressFrame: error when decompressing frame.");
        const Error error = decodeError(status, text, text);
        MVLog(kMVLogLevelError, "%s", qUtf8Printable(error.description()));
        completionHandler(nullptr, error);
        return;
    }
    }
}

void XRVTFrameDecompressor::decompress(const std::shared_ptr<platform::SampleBuffer>& sample,
                                       const CompletionHandler& completionHandler)
{
    decompress(sample, true, completionHandler);
}

PixelBufferRef XRVTFrameDecompressor::decompress(const std::shared_ptr<platform::SampleBuffer>& sample)
{
    PixelBufferRef result;
    decompress(sample, false, [&result](PixelBufferRef pixelBuffer, const std::optional<Error>&) {
        result = std::move(pixelBuffer);
    });
    return result;
}

std::shared_ptr<XRVTDecompressionSession> XRVTFrameDecompressor::sessionFor(const XRVTSample* sample, Error* error)
{
    std::shared_ptr<XRVTDecompressionSession> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_videoDecompressionSession;
    }
    if (session)
        return session;
    // Without a session the sample's own description makes one; a sample without any (a record stored without
    // extensions) cannot start decoding.
    if (!sample || !sample->formatDescription) {
        *error = Error(XRVTFrameCompressor::AVFoundationErrorDomain, XRVTDecompressionSession::kVTParameterErr,
                       {{platform::NSLocalizedDescriptionKey, QStringLiteral("Tessaro could not read the recording.")},
                        {platform::NSLocalizedFailureReasonErrorKey,
                         QStringLiteral("The video decompression session could not be created.")}});
    } else if (createSessionWithFormatDescription(sample->formatDescription, error)) {
        std::lock_guard lock(m_mutex);
        session = m_videoDecompressionSession;
    }
    if (!session)
        MVLog(kMVLogLevelError, "XRVTFrameDecompressor: cannot create session: %s", qUtf8Printable(error->description()));
    return session;
}

bool XRVTFrameDecompressor::decompressWithoutImage(const std::shared_ptr<platform::SampleBuffer>& sampleBuffer)
{
    const std::shared_ptr<XRVTSample> sample = sampleBuffer ? sampleBuffer->payload<XRVTSample>() : nullptr;
    Error error;
    const std::shared_ptr<XRVTDecompressionSession> session = sessionFor(sample.get(), &error);
    if (!session || !sample)
        return false;
    int status = 0;
    if (session->decodeFrame(*sample, nullptr, &status) == XRVTDecompressionSession::Outcome::Decoded)
        return true;
    MVLog(kMVLogLevelError, "XRVTFrameDecompressor: a sample on the way could not be decoded: %d", status);
    return false;
}

PixelBufferRef XRVTFrameDecompressor::imageOfLastSample()
{
    std::shared_ptr<XRVTDecompressionSession> session;
    {
        std::lock_guard lock(m_mutex);
        session = m_videoDecompressionSession;
    }
    PixelBufferRef pixelBuffer;
    int status = 0;
    if (!session || session->lastImage(&pixelBuffer, &status) != XRVTDecompressionSession::Outcome::Decoded) {
        MVLog(kMVLogLevelError, "XRVTFrameDecompressor: no image of the last sample: %d", status);
        return nullptr;
    }
    return pixelBuffer;
}
