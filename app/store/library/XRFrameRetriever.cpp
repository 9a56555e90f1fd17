#include "app/store/library/XRFrameRetriever.h"

#include "app/store/library/XRCapturedMovie.h"
#include "app/pixels/XRPixelBufferUtilities.h"
#include "app/store/library/XRCustomFrameRetriever.h"
#include "platform/Assert.h"
#include "platform/Log.h"

#include <QColorSpace>

#include <cstring>

namespace {

// Locks a buffer for as long as the guard lives; locked() says whether the lock was taken.
class BaseAddressLock
{
public:
    explicit BaseAddressLock(platform::PixelBuffer& buffer, std::uint32_t flags)
        : m_buffer(buffer), m_flags(flags), m_locked(buffer.lockBaseAddress(flags) == platform::kPixelBufferSuccess)
    {
    }
    ~BaseAddressLock()
    {
        if (m_locked)
            m_buffer.unlockBaseAddress(m_flags);
    }
    BaseAddressLock(const BaseAddressLock&) = delete;
    BaseAddressLock& operator=(const BaseAddressLock&) = delete;
    bool locked() const { return m_locked; }

private:
    platform::PixelBuffer& m_buffer;
    std::uint32_t m_flags;
    bool m_locked;
};

void copyRows(const platform::PixelBuffer& source, platform::PixelBuffer& destination)
{
    const int rows = std::min(source.height(), destination.height());
    const std::size_t rowBytes = std::size_t(std::min(source.width(), destination.width())) * 4;
    for (int y = 0; y < rows; ++y)
        std::memcpy(destination.baseAddress() + std::size_t(y) * destination.bytesPerRow(),
                    source.baseAddress() + std::size_t(y) * source.bytesPerRow(), rowBytes);
}

// Draws the source's pixels, read in the input space, into the destination in the output space. False when
// either space or pixel format cannot take part in a conversion.
bool convertRows(const platform::PixelBuffer& source, platform::PixelBuffer& destination, const XRColorSpaceRef& input,
                 const XRColorSpaceRef& output)
{
    // BGRA in memory is a premultiplied 32-bit ARGB word on this little-endian machine.
    if (source.pixelFormat() != platform::PixelFormat::BGRA32 ||
        destination.pixelFormat() != platform::PixelFormat::BGRA32)
        return false;
    const QColorSpace from = QColorSpace::fromIccProfile(input->iccProfile());
    const QColorSpace to = QColorSpace::fromIccProfile(output->iccProfile());
    if (!from.isValid() || !to.isValid())
        return false;
    QImage image(source.baseAddress(), source.width(), source.height(), qsizetype(source.bytesPerRow()),
                 QImage::Format_ARGB32_Premultiplied);
    image.setColorSpace(from);
    const QImage converted = image.convertedToColorSpace(to);
    if (converted.isNull())
        return false;
    const int rows = std::min(converted.height(), destination.height());
    const std::size_t rowBytes = std::size_t(std::min(converted.width(), destination.width())) * 4;
    for (int y = 0; y < rows; ++y)
        std::memcpy(destination.baseAddress() + std::size_t(y) * destination.bytesPerRow(), converted.constScanLine(y),
                    rowBytes);
    return true;
}

}  // namespace

std::unique_ptr<XRFrameRetriever> XRFrameRetriever::create(const std::shared_ptr<XRCapturedMovie>& movie,
                                                           platform::Error* error)
{
    return XRCustomFrameRetriever::create(movie, error);
}

std::optional<QImage> XRFrameRetriever::previewImage(XRCapturedMovie& movie, double seconds)
{
    platform::Error error;
    const std::unique_ptr<XRFrameRetriever> retriever = create(movie.copy(), &error);
    if (!retriever) {
        MVLog(kMVLogLevelWarning, "XRFrameRetriever: no preview of %s: %s", qUtf8Printable(movie.name()),
              qUtf8Printable(error.description()));
        return std::nullopt;
    }
    const std::shared_ptr<XRRawVideoFrame> frame =
        retriever->frameAtIndex(retriever->indexOfFrameVisibleAtTime(seconds, 0));
    if (!frame) {
        // A frame that cannot be read gets the placeholder, which is not stored: a later try may succeed.
        MVLog(kMVLogLevelWarning, "XRFrameRetriever: no preview of %s: its frame at %.3f s cannot be read",
              qUtf8Printable(movie.name()), seconds);
        return std::nullopt;
    }
    return CGImageFromCVPixelBuffer(frame->pixelBuffer(), true);
}

XRFrameRetriever::XRFrameRetriever(const std::shared_ptr<XRCapturedMovie>& movie)
    : m_movie(movie)
{
    MV_ASSERT(movie != nullptr && "movie != nil");
    const QByteArray profile = movie->colorProfileData();
    if (!profile.isEmpty()) {
        m_inputColorSpace = XRCreateColorSpaceWithICCProfile(profile);
        m_outputColorSpace = m_inputColorSpace;
    }
}

XRFrameRetriever::~XRFrameRetriever() = default;

bool XRFrameRetriever::createBufferPool(platform::Error* error)
{
    const std::shared_ptr<XRCapturedMovie> movie = m_movie.lock();
    MV_ASSERT(movie != nullptr && "movie");
    platform::PixelBufferPool::Attributes attributes;
    attributes.width = movie->originalSize().width;
    attributes.height = movie->originalSize().height;
    attributes.pixelFormat = platform::PixelFormat::BGRA32;
    attributes.maximumBufferAgeSeconds = kBufferMaximumAgeSeconds;
    std::int32_t status = platform::kPixelBufferSuccess;
    m_pixelBufferPool = platform::PixelBufferPool::create(attributes, &status);
    if (!m_pixelBufferPool) {
        MVLog(kMVLogLevelError, "[XRFrameRetriever _createBufferPool] CVPixelBufferPoolCreate failed with error %i",
              status);
    } else if (m_fullPixelBuffer = m_pixelBufferPool->createPixelBuffer(&status); !m_fullPixelBuffer) {
        MVLog(kMVLogLevelError,
              "[XRFrameRetriever _createBufferPool] CVPixelBufferPoolCreatePixelBuffer failed with error %i", status);
    }
    if (!m_fullPixelBuffer) {
        // Without a working buffer no frame can be built: the caller hears it now, not as a crash later.
        return platform::fail(
            error, platform::Error(QStringLiteral("com.apple.CoreVideo"), status,
                                   {{platform::NSLocalizedDescriptionKey,
                                     QStringLiteral("The pixel buffer pool for reading/decompression could not be "
                                                    "created.")},
                                    {platform::NSLocalizedFailureReasonErrorKey,
                                     QStringLiteral("CVPixelBufferPoolCreate failed with error %1.").arg(status)}}));
    }
    if (m_inputColorSpace)
        m_fullPixelBuffer->setColorSpace(m_inputColorSpace);
    return true;
}

std::uint64_t XRFrameRetriever::numberOfFrames() const
{
    const std::shared_ptr<XRCapturedMovie> movie = m_movie.lock();
    return movie ? movie->numberOfFrames() : 0;
}

std::uint64_t XRFrameRetriever::indexOfFrameNearestTime(double, std::uint64_t, double*) const
{
    return 0;
}

std::uint64_t XRFrameRetriever::indexOfFrameVisibleAtTime(double, std::uint64_t) const
{
    return 0;
}

bool XRFrameRetriever::buildFrameAtIndex(std::uint64_t, const NewerFrameRequest&)
{
    return true;
}

void XRFrameRetriever::buildFrameInfoOnlyAtIndex(std::uint64_t) {}

std::shared_ptr<XRRawVideoFrame> XRFrameRetriever::frameAtIndex(std::uint64_t index, std::uint64_t* baseFrameIndex)
{
    if (index >= numberOfFrames())
        return nullptr;
    buildFrameAtIndex(index, {});
    if (baseFrameIndex)
        *baseFrameIndex = m_baseFrameIndexForCurrentFrame;
    return m_currentFrame;
}

std::shared_ptr<XRRawVideoFrame> XRFrameRetriever::frameAtIndex(std::uint64_t index, const NewerFrameRequest& newer,
                                                                bool* abandoned)
{
    *abandoned = false;
    if (index >= numberOfFrames())
        return nullptr;
    if (!buildFrameAtIndex(index, newer)) {
        *abandoned = true;
        return nullptr;
    }
    return m_currentFrame;
}

std::shared_ptr<XRRawVideoFrame> XRFrameRetriever::frameInfoOnlyAtIndex(std::uint64_t index,
                                                                        std::uint64_t* baseFrameIndex)
{
    if (index >= numberOfFrames())
        return nullptr;
    buildFrameInfoOnlyAtIndex(index);
    if (baseFrameIndex)
        *baseFrameIndex = m_infoOnlyBaseFrameIndexForCurrentFrame;
    return m_infoOnlyCurrentFrame;
}

void XRFrameRetriever::setOutputColorSpace(XRColorSpaceRef colorSpace)
{
    m_convertingColorSpace = colorSpace && m_inputColorSpace && colorSpace != m_inputColorSpace &&
                             XRColorSpaceCopyICCProfile(colorSpace) != XRColorSpaceCopyICCProfile(m_inputColorSpace);
    m_outputColorSpace = std::move(colorSpace);
}

platform::PixelBufferRef XRFrameRetriever::duplicatePixelBuffer(const platform::PixelBufferRef& pixelBuffer,
                                                                bool withColorSpaceConversion)
{
    if (!pixelBuffer || !m_pixelBufferPool)
        return nullptr;
    std::int32_t status = platform::kPixelBufferSuccess;
    platform::PixelBufferRef copy = m_pixelBufferPool->createPixelBuffer(&status);
    if (!copy) {
        MVLog(kMVLogLevelError,
              "[XRFrameRetriever duplicatePixelBuffer] CVPixelBufferPoolCreatePixelBuffer failed with error %i", status);
        return nullptr;
    }
    if (m_inputColorSpace)
        copy->setColorSpace(m_inputColorSpace);
    const BaseAddressLock sourceLock(*pixelBuffer, platform::kPixelBufferLockReadOnly);
    const BaseAddressLock copyLock(*copy, 0);
    if (!sourceLock.locked() || !copyLock.locked())
        return nullptr;
    if (withColorSpaceConversion && m_inputColorSpace && m_outputColorSpace &&
        convertRows(*pixelBuffer, *copy, m_inputColorSpace, m_outputColorSpace)) {
        copy->setColorSpace(m_outputColorSpace);
    } else {
        if (withColorSpaceConversion)
            MVLog(kMVLogLevelError, "[XRFrameRetriever duplicatePixelBuffer] the colour spaces cannot be converted");
        copyRows(*pixelBuffer, *copy);
    }
    return copy;
}
