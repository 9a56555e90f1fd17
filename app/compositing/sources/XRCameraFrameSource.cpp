#include "app/compositing/sources/XRCameraFrameSource.h"

#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieManager.h"
#include "platform/Bundle.h"
#include "platform/Log.h"

#include <QCoreApplication>

std::unique_ptr<XRCameraFrameSource> XRCameraFrameSource::create(const std::shared_ptr<XRCapturedMovie>& movie,
                                                                 platform::PixelFormat preferredPixelFormat,
                                                                 platform::Error* error)
{
    if (error)
        *error = platform::Error();
    if (!movie || !movie->hasCamera())
        return nullptr;
    std::unique_ptr<XRCameraFrameSource> source(new XRCameraFrameSource);
    source->m_path = movie->cameraPath();
    source->m_pixelFormat = preferredPixelFormat;
    platform::Error inner;
    source->m_source = XRAVMovieFrameSource::create(source->m_path, 0.0, preferredPixelFormat, &inner);
    if (!source->m_source) {
        platform::fail(error, platform::Error(
                                         platform::kApplicationErrorDomain, kErrorCameraMovieNotOpened,
                                         {{platform::NSLocalizedDescriptionKey,
                                           QCoreApplication::translate("XRCameraFrameSource",
                                                                       "The camera file at \"%1\" could not be opened.")
                                               .arg(source->m_path)},
                                          {platform::NSLocalizedFailureReasonErrorKey, inner.localizedFailureReason()},
                                          {platform::NSLocalizedRecoverySuggestionErrorKey,
                                           inner.localizedRecoverySuggestion()},
                                          {platform::NSUnderlyingErrorKey, QVariant::fromValue(inner)}}));
        return nullptr;
    }
    source->m_openCount = 1;
    XRCameraFrameSource* raw = source.get();
    source->m_deletionObserver = platform::NotificationCenter::defaultCenter().addObserver(
        XRCapturedMovieWillBeDeletedNotificationName, movie.get(),
        [raw](const platform::Notification&) { raw->capturedMovieWillBeDeleted(); });
    return source;
}

XRCameraFrameSource::~XRCameraFrameSource()
{
    if (m_deletionObserver.isValid())
        platform::NotificationCenter::defaultCenter().removeObserver(m_deletionObserver);
}

platform::PixelBufferRef XRCameraFrameSource::frameAtTime(double seconds)
{
    const double u = seconds < 0.0 ? 0.0 : seconds;
    std::lock_guard lock(m_mutex);
    if (m_deleted)
        return nullptr;
    if (m_source && (u < m_lastRequestedTime || u > m_lastRequestedTime + kMaximumForwardJumpSeconds)) {
        m_source.reset();
        platform::Error error;
        m_source = XRAVMovieFrameSource::create(m_path, u, m_pixelFormat, &error);
        if (m_source)
            ++m_openCount;
        else
            MVLogString(1, QStringLiteral("-[XRCameraFrameSource frameAtTime:] Could not recreate frame source.\n\n%1")
                               .arg(error.description()));
    }
    m_lastRequestedTime = u;
    return m_source ? m_source->frameAtTime(u) : nullptr;
}

void XRCameraFrameSource::capturedMovieWillBeDeleted()
{
    std::lock_guard lock(m_mutex);
    m_deleted = true;
    if (m_source)
        m_source->close();
    m_source.reset();
}

int XRCameraFrameSource::openCount() const
{
    std::lock_guard lock(m_mutex);
    return m_openCount;
}

double XRCameraFrameSource::currentReaderStartSeconds() const
{
    std::lock_guard lock(m_mutex);
    return m_source ? m_source->readerStartSeconds() : -1.0;
}
