#pragma once

// Makes the movie list's thumbnails off the GUI thread, each at the size its row draws it: the stored preview
// (`QuickLook/Preview.jpg`) decoded straight to that size, or, for a recording without one, the preview the
// recording makes (and stores) scaled down. Only rows on screen ask; the newest request is made first, and requests
// for rows scrolled away are dropped before any work, so paging through a long list decodes only what is shown.
//
// Owned by the list on the GUI thread; its one worker thread is joined by the destructor. `delivered` runs on the
// GUI thread, never after the loader is gone.

#include <QImage>
#include <QObject>
#include <QSet>
#include <QSize>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class XRCapturedMovie;

class XRMovieListThumbnailLoader : public QObject
{
    Q_OBJECT
public:
    // At most this many requests wait; past it the oldest (the row longest off screen) is dropped.
    static constexpr std::size_t kMaxWaiting = 64;

    using Delivered = std::function<void(const std::shared_ptr<XRCapturedMovie>& movie, const QImage& image,
                                         QSize frame, qreal ratio)>;
    explicit XRMovieListThumbnailLoader(Delivered delivered, QObject* parent = nullptr);
    ~XRMovieListThumbnailLoader() override;

    // Asks for the movie's thumbnail filling `frame` (device-independent pixels) at `ratio` device pixels each.
    void request(const std::shared_ptr<XRCapturedMovie>& movie, QSize frame, qreal ratio);
    // Drops waiting requests of every recording not in `movies` (the rows now on screen).
    void keepOnly(const QSet<const XRCapturedMovie*>& movies);

    // The picture scaled (never enlarged first) to fill `frame`, cropping the overflow later when drawn.
    static QSize filledSize(QSize picture, QSize frame);
    // The thumbnail of `movie` as its row draws it: `frame` filled (the overflow cropped evenly), corners rounded
    // by kCornerRadius, at `ratio`; a null image when the recording has no picture.
    static constexpr qreal kCornerRadius = 4;
    static QImage makeThumbnail(XRCapturedMovie& movie, QSize frame, qreal ratio);

private:
    // The picture scaled to fill `frame`, not yet cropped.
    static QImage filledPicture(XRCapturedMovie& movie, QSize frame, qreal ratio);
    struct Request {
        std::shared_ptr<XRCapturedMovie> movie;
        QSize frame;
        qreal ratio = 1;
    };
    void run();

    Delivered m_delivered;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Request> m_waiting;  // guarded by m_mutex; newest at the back
    bool m_stopping = false;        // guarded by m_mutex
    std::thread m_thread;
};
