#include "app/compositing/producer/XRCompositedMovie.h"

#include "app/pixels/XRColorSpaces.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/library/XRCapturedMovieOptions.h"
#include "app/store/options/XRMovieTimeOptions.h"
#include "platform/Assert.h"
#include "platform/DispatchGroup.h"
#include "platform/DispatchQueue.h"
#include "platform/Log.h"

#include <algorithm>
#include <cmath>

platform::MediaTime CMTimeFrameDurationForFrameRate(double framesPerSecond)
{
    const auto n = std::int32_t(std::round(framesPerSecond * 100.0));
    switch (n) {
    case 2398: return platform::MediaTime(1001, 24000);
    case 2997: return platform::MediaTime(1001, 30000);
    case 5994: return platform::MediaTime(1001, 60000);
    default: return platform::MediaTime(100, n);
    }
}

std::shared_ptr<XRCompositedMovie> XRCompositedMovie::compositedMovieWithCaptured(
    const std::shared_ptr<XRCapturedMovie>& movie, const std::shared_ptr<XRCompositedMovieOptions>& options,
    std::uint32_t preferredOutputPixelFormat, platform::Error* error)
{
    MV_ASSERT(movie);
    MV_ASSERT(options);
    std::shared_ptr<XRCompositedMovie> composited(new XRCompositedMovie);
    composited->m_capturedMovie = movie;
    composited->m_preferredPixelFormat = preferredOutputPixelFormat;
    composited->m_timeScale = movie->options()->timeOptions()->timeScalar();
    if (const auto exportOptions = options->exportOptions())
        composited->m_frameDuration = CMTimeFrameDurationForFrameRate(exportOptions->frameRate());
    composited->m_frameRetriever = XRFrameRetriever::create(movie, error);
    if (!composited->m_frameRetriever)
        return nullptr;
    const XRColorSpaceRef input = composited->m_frameRetriever->outputColorSpace();
    composited->m_inputColorProfile = input ? XRColorSpaceCopyICCProfile(input) : QByteArray();
    if (!composited->changeOptions(options, error))
        return nullptr;
    return composited;
}

bool XRCompositedMovie::changeOptions(const std::shared_ptr<XRCompositedMovieOptions>& options, platform::Error* error)
{
    // Everything is prepared without holding a lock and put in place at once: a frame being made goes on with
    // what it started with, and no frame sees half a change.
    const auto saved = m_capturedMovie->options();
    const double start = saved->trimStartTime();
    double end = saved->trimEndTime();
    if (options->isQuickTest())
        end = end > 0.0 ? std::min(start + kQuickTestSeconds, end)
                        : std::min(start + kQuickTestSeconds, m_capturedMovie->duration());
    MVLogString(6, QStringLiteral("Setting up composited movie %1 with trimming {%2, %3}, (%4 from %5)")
                       .arg(m_capturedMovie->name())
                       .arg(saved->trimStartTime(), 0, 'f', 6)
                       .arg(saved->trimEndTime(), 0, 'f', 6)
                       .arg(duration(), 0, 'f', 6)
                       .arg(m_capturedMovie->duration(), 0, 'f', 6));
    setTrimStartTime(start, end);
    setTimeScale(saved->timeOptions()->timeScalar());

    const auto exportOptions = options->exportOptions();
    XRVideoDimensions dimensions;
    if (exportOptions) {
        dimensions = {std::int32_t(exportOptions->videoWidth()), std::int32_t(exportOptions->videoHeight())};
    } else {
        const auto cropped = m_capturedMovie->croppedDimensions();
        dimensions = {cropped.width, cropped.height};
    }
    const auto compositorOptions = options->compositorOptions() ? options->compositorOptions()
                                                                : std::make_shared<XRFrameCompositorOptions>();
    auto compositing = compositorOptions->copy();
    compositing->setInputColorProfileData(m_inputColorProfile);
    compositing->setOutputColorProfileData(ICCProfileForRec709());

    std::shared_ptr<XRFrameCompositor> compositor;
    std::shared_ptr<XRCameraFrameSource> cameraSource;
    std::shared_ptr<XREventProvider> provider;  // none after a failure: the movie composites nothing then
    const auto putInPlace = [&] {
        std::lock_guard lock(m_mutex);
        m_dimensions = dimensions;
        m_hasAudio = m_capturedMovie->hasSystemAudio() || m_capturedMovie->hasMicrophoneAudio();
        m_includeAudio = exportOptions && exportOptions->includeAudio();
        m_keepAudioTracksSeparate = exportOptions && exportOptions->keepAudioTracksSeparate();
        if (m_capturedMovie->hasCamera()) {
            m_excludeMicrophoneAudio = false;
            m_videoIncludesCamera = compositorOptions->cameraOptions() && compositorOptions->cameraOptions()->showsCamera();
        }
        m_compositingOptions = compositing;
        m_compositor = compositor;
        if (cameraSource)
            m_cameraSource = cameraSource;
        m_eventProvider = provider;
        // The same time shows other pixels now.
        forgetCurrentFrameLocked();
    };
    {
        std::lock_guard lock(m_mutex);
        compositor = m_compositor;
        cameraSource = m_cameraSource;
    }
    const bool cameraWasMade = bool(cameraSource);

    if (!(compositor && compositor->outputSize() == QSizeF(dimensions.width, dimensions.height) &&
          compositor->changeOptions(compositing))) {
        const auto original = m_capturedMovie->originalSize();
        platform::Error compositorError;
        compositor = XRFrameCompositor::compositorWithInputSize({original.width, original.height}, dimensions,
                                                                compositing, m_preferredPixelFormat, &compositorError);
        if (!compositor) {
            putInPlace();
            MVLogString(1, QStringLiteral("-[XRCompositedMovie initWithMovie:options:] Could not create a compositor.\n\n%1")
                               .arg(compositorError.description()));
            return platform::fail(error, compositorError);
        }
    }

    if (compositing->cameraOptions() && compositing->cameraOptions()->showsCamera() && !cameraWasMade) {
        platform::Error cameraError;
        cameraSource = XRCameraFrameSource::create(m_capturedMovie, compositor->preferredPixelFormat(), &cameraError);
        if (!cameraSource && !cameraError.isNull())
            MVLogString(1, QStringLiteral("-[XRCompositedMovie initWithMovie:options:] Could not create camera frame source.\n\n%1")
                               .arg(cameraError.description()));
    }

    XREventProviderOptions providerOptions;
    providerOptions.setMouseOptions(compositing->mouseOptions());
    providerOptions.setKeyboardOptions(compositing->keyboardOptions());
    provider = std::make_shared<XREventProvider>(m_capturedMovie->eventsPath(), m_capturedMovie->eventsIndexPath(),
                                                 providerOptions);
    putInPlace();
    if (error)
        *error = platform::Error();
    return true;
}

double XRCompositedMovie::durationLocked() const
{
    if (m_trimEnd - m_trimStart > 0.0)
        return (m_trimEnd - m_trimStart) * m_timeScale;
    return m_capturedMovie->duration() * m_timeScale;
}

bool XRCompositedMovie::isTrimmingLocked() const
{
    return m_trimEnd - m_trimStart > 0.0;
}

double XRCompositedMovie::compositedMovieTimeToRecordingTimeLocked(double x) const
{
    return isTrimmingLocked() ? x / m_timeScale + m_trimStart : x / m_timeScale;
}

double XRCompositedMovie::recordingTimeToMovieTimeLocked(double r) const
{
    return std::max(0.0, (r - m_trimStart) * m_timeScale);
}

void XRCompositedMovie::forgetCurrentFrameLocked()
{
    m_currentFrame.reset();
    m_currentFrameComputed = false;
    ++m_currentFrameGeneration;
}

double XRCompositedMovie::duration() const
{
    std::lock_guard lock(m_mutex);
    return durationLocked();
}

double XRCompositedMovie::fullDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_capturedMovie->duration() * m_timeScale;
}

bool XRCompositedMovie::isTrimming() const
{
    std::lock_guard lock(m_mutex);
    return isTrimmingLocked();
}

double XRCompositedMovie::compositedMovieTimeToRecordingTime(double x) const
{
    std::lock_guard lock(m_mutex);
    return compositedMovieTimeToRecordingTimeLocked(x);
}

double XRCompositedMovie::recordingTimeToMovieTime(double r) const
{
    std::lock_guard lock(m_mutex);
    return recordingTimeToMovieTimeLocked(r);
}

double XRCompositedMovie::currentTime() const
{
    std::lock_guard lock(m_mutex);
    return isTrimmingLocked() ? (m_currentRecordingTime - m_trimStart) * m_timeScale
                              : m_currentRecordingTime * m_timeScale;
}

void XRCompositedMovie::setCurrentTime(double movieTime)
{
    std::lock_guard lock(m_mutex);
    forgetCurrentFrameLocked();
    m_currentRecordingTime = compositedMovieTimeToRecordingTimeLocked(std::min(movieTime, durationLocked()));
}

std::shared_ptr<XRCompositedFrame> XRCompositedMovie::currentFrame()
{
    bool abandoned = false;
    return currentFrame({}, &abandoned);
}

std::shared_ptr<XRCompositedFrame> XRCompositedMovie::currentFrame(const NewerRequest& newer, bool* abandoned)
{
    *abandoned = false;
    std::lock_guard frameLock(m_frameMutex);
    double recordingTime = 0.0, movieTime = 0.0;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_currentFrameComputed)
            return m_currentFrame;
        recordingTime = m_currentRecordingTime;
        movieTime = recordingTimeToMovieTimeLocked(recordingTime);
        generation = m_currentFrameGeneration;
    }
    platform::Error error;
    auto frame = makeFrame(recordingTime, movieTime, &error, newer, abandoned);
    if (*abandoned)
        return nullptr;
    std::lock_guard lock(m_mutex);
    // Kept only while nothing moved the time, the trim or the options meanwhile: the next call makes the new one.
    if (generation == m_currentFrameGeneration) {
        m_currentFrame = frame;
        m_currentFrameComputed = true;
        m_error = frame ? platform::Error() : error;
    }
    return frame;
}

platform::Error XRCompositedMovie::error() const
{
    std::lock_guard lock(m_mutex);
    return m_error;
}

void XRCompositedMovie::setError(const platform::Error& error)
{
    std::lock_guard lock(m_mutex);
    m_error = error;
}

double XRCompositedMovie::trimStartTime() const
{
    std::lock_guard lock(m_mutex);
    return m_trimStart;
}

double XRCompositedMovie::trimEndTime() const
{
    std::lock_guard lock(m_mutex);
    return m_trimEnd;
}

void XRCompositedMovie::setTrimStartTime(double start, double end)
{
    std::lock_guard lock(m_mutex);
    if (start > 0.0 || end > 0.0)
        m_currentRecordingTime = start;
    else if (m_trimStart > 0.0 || m_trimEnd > 0.0)
        m_currentRecordingTime = 0.0;
    m_trimStart = start;
    m_trimEnd = end;
    forgetCurrentFrameLocked();
}

std::shared_ptr<XRCompositedFrame> XRCompositedMovie::compositedFrameAtRecordingTime(double r, double m,
                                                                                     platform::Error* error)
{
    std::lock_guard frameLock(m_frameMutex);
    return makeFrame(r, m, error);
}

std::shared_ptr<XRCompositedFrame> XRCompositedMovie::makeFrame(double r, double m, platform::Error* error,
                                                                const NewerRequest& newer, bool* abandoned)
{
    std::shared_ptr<XRFrameCompositor> compositor;
    std::shared_ptr<XREventProvider> provider;
    std::shared_ptr<XRCameraFrameSource> cameraSource;
    platform::MediaTime frameDuration;
    double movieDuration = 0.0;
    {
        std::lock_guard lock(m_mutex);
        compositor = m_compositor;
        provider = m_eventProvider;
        cameraSource = m_cameraSource;
        frameDuration = m_frameDuration;
        movieDuration = durationLocked();
    }
    if (!compositor || !provider)
        return nullptr;
    if (m_frameWillBeMade)
        m_frameWillBeMade();
    const XRTimeRange range{platform::MediaTime::fromSeconds(m, frameDuration.timescale()), frameDuration};
    std::uint64_t hint = 0;
    if (m_previousFrameTime >= r)
        m_previousFrameIndex = kNotFound;
    else if (m_previousFrameIndex != kNotFound)
        hint = m_previousFrameIndex;
    m_lastSearchHint = hint;
    double exactTime = 0.0;
    const std::uint64_t index = m_frameRetriever->indexOfFrameNearestTime(r, hint, &exactTime);

    // The events and the camera picture are looked up beside the frame.
    std::vector<XREvent> events;
    platform::PixelBufferRef camera;
    platform::DispatchGroup group;
    group.async(platform::DispatchQueue::global(), [&] { events = provider->eventsForFrameAtTime(exactTime); });
    if (cameraSource)
        group.async(platform::DispatchQueue::global(), [&] { camera = cameraSource->frameAtTime(exactTime); });
    std::shared_ptr<XRRawVideoFrame> raw;
    bool gaveUp = false;
    if (newer) {
        // The newer request's frame, looked up again only when its time changes.
        std::optional<double> askedTime;
        std::uint64_t askedFrame = 0;
        const auto newerFrame = [&]() -> std::optional<std::uint64_t> {
            const std::optional<double> t = newer();
            if (!t)
                return std::nullopt;
            if (std::isnan(*t))
                return m_frameRetriever->numberOfFrames();
            if (askedTime != t) {
                askedTime = t;
                double recording = 0.0;
                {
                    std::lock_guard lock(m_mutex);
                    recording = compositedMovieTimeToRecordingTimeLocked(std::min(*t, durationLocked()));
                }
                askedFrame = m_frameRetriever->indexOfFrameNearestTime(recording, 0, nullptr);
            }
            return askedFrame;
        };
        raw = m_frameRetriever->frameAtIndex(index, newerFrame, &gaveUp);
    } else {
        raw = m_frameRetriever->frameAtIndex(index);
    }
    group.wait();
    if (gaveUp) {
        // Not the last frame made: the next search starts from the one before.
        if (abandoned)
            *abandoned = true;
        return nullptr;
    }
    if (!raw)
        return nullptr;
    auto frame = XRUncompositedFrame::fromRawVideoFrame(*raw, m, frameDuration.seconds(), range, std::move(events),
                                                        std::move(camera), movieDuration);
    auto composited = compositor->compositeFrame(frame, error);
    m_previousFrameIndex = index;
    m_previousFrameTime = r;
    return composited;
}

std::shared_ptr<XRFrameCompositor> XRCompositedMovie::compositor() const
{
    std::lock_guard lock(m_mutex);
    return m_compositor;
}

std::shared_ptr<XRFrameCompositorOptions> XRCompositedMovie::compositingOptions() const
{
    std::lock_guard lock(m_mutex);
    return m_compositingOptions;
}

XRVideoDimensions XRCompositedMovie::dimensions() const
{
    std::lock_guard lock(m_mutex);
    return m_dimensions;
}

double XRCompositedMovie::timeScale() const
{
    std::lock_guard lock(m_mutex);
    return m_timeScale;
}

void XRCompositedMovie::setTimeScale(double scale)
{
    std::lock_guard lock(m_mutex);
    m_timeScale = scale;
}

platform::MediaTime XRCompositedMovie::frameDuration() const
{
    std::lock_guard lock(m_mutex);
    return m_frameDuration;
}

void XRCompositedMovie::setFrameDuration(platform::MediaTime duration)
{
    std::lock_guard lock(m_mutex);
    m_frameDuration = duration;
}

#define XR_MOVIE_FLAG(name, member)                                                                          \
    bool XRCompositedMovie::name() const                                                                     \
    {                                                                                                        \
        std::lock_guard lock(m_mutex);                                                                       \
        return member;                                                                                       \
    }
XR_MOVIE_FLAG(hasAudio, m_hasAudio)
XR_MOVIE_FLAG(includeAudio, m_includeAudio)
XR_MOVIE_FLAG(excludeMicrophoneAudio, m_excludeMicrophoneAudio)
XR_MOVIE_FLAG(videoIncludesCamera, m_videoIncludesCamera)
XR_MOVIE_FLAG(keepAudioTracksSeparate, m_keepAudioTracksSeparate)

std::uint64_t XRCompositedMovie::lastSearchHint() const
{
    return m_lastSearchHint.load();
}

void XRCompositedMovie::setFrameWillBeMadeHandler(std::function<void()> handler)
{
    std::lock_guard frameLock(m_frameMutex);
    m_frameWillBeMade = std::move(handler);
}
