#pragma once

#include "app/compositing/sources/XRAVMovieFrameSource.h"
#include "platform/Error.h"
#include "platform/NotificationCenter.h"
#include "platform/PixelBuffer.h"

#include <QString>

#include <memory>
#include <mutex>

class XRCapturedMovie;

// The pictures of a recording's camera movie by recording time. Re-opens the movie for a backward jump or a jump
// of more than 5 s, so scrubbing never reads through the whole file. One thread asks for frames; the deletion
// notice may arrive on another.
class XRCameraFrameSource
{
public:
    static constexpr qint64 kErrorCameraMovieNotOpened = -2401;
    static constexpr double kMaximumForwardJumpSeconds = 5.0;

    // Null without an error for a recording without a camera; null with -2401 (the movie source's error
    // underneath) when the camera movie cannot be opened.
    static std::unique_ptr<XRCameraFrameSource> create(const std::shared_ptr<XRCapturedMovie>& movie,
                                                       platform::PixelFormat preferredPixelFormat,
                                                       platform::Error* error);
    ~XRCameraFrameSource();
    XRCameraFrameSource(const XRCameraFrameSource&) = delete;
    XRCameraFrameSource& operator=(const XRCameraFrameSource&) = delete;

    // The camera picture showing at `seconds` of recording time (negative times count as 0), or null.
    platform::PixelBufferRef frameAtTime(double seconds);
    // Closes the movie; every later frame is null.
    void capturedMovieWillBeDeleted();

    // For tests: how often the movie was opened, and where the open source started reading.
    int openCount() const;
    double currentReaderStartSeconds() const;

private:
    XRCameraFrameSource() = default;

    mutable std::mutex m_mutex;  // guards the fields below
    QString m_path;
    platform::PixelFormat m_pixelFormat = platform::PixelFormat::BGRA32;
    std::unique_ptr<XRAVMovieFrameSource> m_source;
    double m_lastRequestedTime = 0.0;
    int m_openCount = 0;
    bool m_deleted = false;
    platform::ObserverToken m_deletionObserver;
};
