#include "app/movies-ui/XRMovieListThumbnailLoader.h"

#include "app/store/library/XRCapturedMovie.h"

#include <QImageReader>
#include <QMetaObject>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <pthread.h>

XRMovieListThumbnailLoader::XRMovieListThumbnailLoader(Delivered delivered, QObject* parent)
    : QObject(parent), m_delivered(std::move(delivered)), m_thread([this] { run(); })
{
}

XRMovieListThumbnailLoader::~XRMovieListThumbnailLoader()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_waiting.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void XRMovieListThumbnailLoader::request(const std::shared_ptr<XRCapturedMovie>& movie, QSize frame, qreal ratio)
{
    if (!movie || frame.isEmpty())
        return;
    {
        std::lock_guard lock(m_mutex);
        const auto same = std::find_if(m_waiting.begin(), m_waiting.end(),
                                       [&](const Request& waiting) { return waiting.movie == movie; });
        if (same != m_waiting.end())
            m_waiting.erase(same);
        m_waiting.push_back({movie, frame, ratio});
        if (m_waiting.size() > kMaxWaiting)
            m_waiting.pop_front();
    }
    m_wake.notify_one();
}

void XRMovieListThumbnailLoader::keepOnly(const QSet<const XRCapturedMovie*>& movies)
{
    std::lock_guard lock(m_mutex);
    m_waiting.erase(std::remove_if(m_waiting.begin(), m_waiting.end(),
                                   [&](const Request& waiting) { return !movies.contains(waiting.movie.get()); }),
                    m_waiting.end());
}

void XRMovieListThumbnailLoader::run()
{
    ::pthread_setname_np(::pthread_self(), "movie-thumbnails");
    for (;;) {
        Request next;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_waiting.empty(); });
            if (m_stopping)
                return;
            // The newest request is the row the user looks at now.
            next = std::move(m_waiting.back());
            m_waiting.pop_back();
        }
        const QImage image = makeThumbnail(*next.movie, next.frame, next.ratio);
        QMetaObject::invokeMethod(
            this, [this, movie = next.movie, image, frame = next.frame, ratio = next.ratio] {
                m_delivered(movie, image, frame, ratio);
            },
            Qt::QueuedConnection);
    }
}

QSize XRMovieListThumbnailLoader::filledSize(QSize picture, QSize frame)
{
    if (picture.isEmpty() || frame.isEmpty())
        return {};
    QSizeF fitted = QSizeF(picture).scaled(QSizeF(frame), Qt::KeepAspectRatio);
    fitted = QSizeF(std::max(1.0, std::floor(fitted.width())), std::max(1.0, std::floor(fitted.height())));
    double scale = 1;
    if (fitted.width() < frame.width())
        scale = frame.width() / fitted.width();
    else if (fitted.height() < frame.height())
        scale = frame.height() / fitted.height();
    return (fitted * scale).toSize();
}

QImage XRMovieListThumbnailLoader::makeThumbnail(XRCapturedMovie& movie, QSize frame, qreal ratio)
{
    const QImage filled = filledPicture(movie, frame, ratio);
    if (filled.isNull())
        return {};
    // Cropped to the frame with its corners rounded here, once, so that a row paints one plain copy.
    QImage framed(frame * ratio, QImage::Format_ARGB32_Premultiplied);
    framed.setDevicePixelRatio(ratio);
    framed.fill(Qt::transparent);
    QPainter painter(&framed);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(frame)), kCornerRadius, kCornerRadius);
    painter.setClipPath(clip);
    const QSizeF size = filled.deviceIndependentSize();
    painter.drawImage(QPointF(std::round((frame.width() - size.width()) / 2), std::round((frame.height() - size.height()) / 2)),
                      filled);
    painter.end();
    return framed;
}

QImage XRMovieListThumbnailLoader::filledPicture(XRCapturedMovie& movie, QSize frame, qreal ratio)
{
    // The stored preview is a JPEG of a whole frame: decoding it at the drawn size lets the decoder skip most of
    // its work, and keeps a list of many recordings from holding every frame at full size.
    QImageReader reader(movie.quickLookImagePath());
    if (const QSize stored = reader.size(); stored.isValid() && !stored.isEmpty()) {
        const QSize pixels = filledSize(stored, frame) * ratio;
        if (pixels.width() < stored.width() && pixels.height() < stored.height())
            reader.setScaledSize(pixels);
        QImage image = reader.read();
        if (!image.isNull()) {
            if (image.size() != pixels)
                image = image.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            image.setDevicePixelRatio(ratio);
            return image;
        }
    }
    const platform::Image picture = movie.quickLookImage();
    const QImage whole = picture.representations().isEmpty() ? QImage() : picture.representations().first();
    if (whole.isNull())
        return {};
    QImage image = whole.scaled(filledSize(whole.size(), frame) * ratio, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(ratio);
    return image;
}
