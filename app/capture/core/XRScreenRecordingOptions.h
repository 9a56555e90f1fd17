#pragma once

#include "app/capture/core/XRScreen.h"
#include "app/capture/core/XRScreenContentFilterOptions.h"
#include "foundation/MVObservable.h"

#include <QDateTime>
#include <QRectF>
#include <QSize>
#include <QVariantMap>

#include <cstdint>
#include <mutex>
#include <optional>

// The recorded area twice: in global points (whole numbers) and in the screen's backing pixels, relative to the
// screen, at the capture scale.
struct XRCaptureRect {
    QRectF globalCaptureRect;
    QRectF captureRectInScreenBacking;

    friend bool operator==(const XRCaptureRect&, const XRCaptureRect&) = default;
};

// Everything the screen side of one recording needs: the screen, the recorded rectangle, the scales, the frame
// rate, the camera mode, the scheduled start and automatic stop, the delay, the content filter and the recording
// codec, with the pixel-size rules that follow from them.
//
// Thread-safe: the main thread writes (the controller, the session, the follow-the-mouse update every tick)
// while the capture back ends and the frame pacer read from their own queues. Every field sits behind one lock,
// so a reader always gets a matching pair of capture rectangles. Observers of "captureRect" hear each update on
// the writing thread, outside the lock.
class XRScreenRecordingOptions : public MVObservable
{
public:
    inline static const QString kCaptureRectKey = QStringLiteral("captureRect");
    inline static const QString kVideoRecordingCompressionKey = QStringLiteral("videoRecordingCompression");
    inline static const QString kRecordingQualityLevelKey = QStringLiteral("recordingQualityLevel");
    inline static const QString kRecordingQualityLevelOptionKey = QStringLiteral("recordingQualityLevel");

    XRScreenRecordingOptions() = default;
    XRScreenRecordingOptions(const XRScreenRecordingOptions&) = delete;
    XRScreenRecordingOptions& operator=(const XRScreenRecordingOptions&) = delete;

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    // Keeps the screen, its frame, the flag and the preference, works out the capture scale and sets the capture
    // rectangle. A missing screen is a programming error: NSInternalInconsistencyException "Screen cannot be nil.".
    void setScreen(const std::optional<XRScreen>& screen, const QRectF& globalCaptureRect, bool recordFullRetina,
                   double captureScalePref);
    // Moves the recorded area, keeping screen, flag and scale; announced to observers of "captureRect".
    void updateGlobalCaptureRectTo(const QRectF& globalCaptureRect);
    XRCaptureRect captureRect() const;

    // Width and height of the frames the capture will deliver. Asserts that a screen is set.
    QSize expectedPixelDimensions() const;

    // Chosen from the user defaults on first use (setVideoCodecFromPreferences) while still unset.
    std::uint32_t videoCodec();
    QVariantMap videoCodecOptions();
    void setVideoCodec(std::uint32_t codec, const QVariantMap& options);
    void setVideoCodecFromPreferences();

    std::optional<XRScreen> screen() const { return locked(m_screen); }
    QRectF initialScreenFrame() const { return locked(m_initialScreenFrame); }
    bool recordFullRetina() const { return locked(m_recordFullRetina); }
    double captureScale() const { return locked(m_captureScale); }
    double captureScalePref() const { return locked(m_captureScalePref); }

    std::int32_t initialCameraMode() const { return locked(m_initialCameraMode); }
    void setInitialCameraMode(std::int32_t mode) { setLocked(m_initialCameraMode, mode); }
    std::int32_t cameraMode() const { return locked(m_cameraMode); }
    void setCameraMode(std::int32_t mode) { setLocked(m_cameraMode, mode); }
    double numberOfFramesPerSecond() const { return locked(m_numberOfFramesPerSecond); }
    void setNumberOfFramesPerSecond(double framesPerSecond) { setLocked(m_numberOfFramesPerSecond, framesPerSecond); }
    bool displayMovieBounds() const { return locked(m_displayMovieBounds); }
    void setDisplayMovieBounds(bool display) { setLocked(m_displayMovieBounds, display); }
    // Recording seconds after which the recording stops by itself; 0 = never.
    double stopRecordingAfter() const { return locked(m_stopRecordingAfter); }
    void setStopRecordingAfter(double seconds) { setLocked(m_stopRecordingAfter, seconds); }
    std::uint32_t recordingDelayDisplayID() const { return locked(m_recordingDelayDisplayID); }
    void setRecordingDelayDisplayID(std::uint32_t displayID) { setLocked(m_recordingDelayDisplayID, displayID); }
    // An invalid date means no scheduled start.
    QDateTime startRecordingAt() const { return locked(m_startRecordingAt); }
    void setStartRecordingAt(const QDateTime& date) { setLocked(m_startRecordingAt, date); }
    std::optional<XRScreenContentFilterOptions> screenContentFilterOptions() const
    {
        return locked(m_screenContentFilterOptions);
    }
    void setScreenContentFilterOptions(const std::optional<XRScreenContentFilterOptions>& options)
    {
        setLocked(m_screenContentFilterOptions, options);
    }
    // 0 none, 15 or 30 seconds, −1 wait for a change of the screen configuration, 1000 wait for the phone.
    std::int64_t recordingDelayOption() const { return locked(m_recordingDelayOption); }
    void setRecordingDelayOption(std::int64_t option) { setLocked(m_recordingDelayOption, option); }

    // Origin floored, width and height rounded.
    static QRectF integerizeGlobalCaptureRect(const QRectF& rect);
    // The scale the capture applies for a stored preference: the fraction itself, 1.0, or the largest scale that
    // fits the 720p or 1080p preset box. A preference that would give a scale outside (0, 1.00001] is stored
    // user data, not a programming error: it is logged and recorded at 1.0.
    static double calculateActualCaptureScale(const XRScreen& screen, const QRectF& globalCaptureRect,
                                              bool recordFullRetina, double captureScalePref);
    // Raises NSInternalInconsistencyException "Screen cannot be nil." without a screen.
    static XRCaptureRect calculateCaptureRect(const std::optional<XRScreen>& screen, const QRectF& globalCaptureRect,
                                              bool recordFullRetina, double captureScale);

private:
    template<class T>
    T locked(const T& field) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return field;
    }
    template<class T>
    void setLocked(T& field, const T& value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        field = value;
    }

    mutable std::mutex m_mutex;
    // Guarded by m_mutex.
    std::optional<XRScreen> m_screen;
    QRectF m_initialScreenFrame;
    XRCaptureRect m_captureRect;
    bool m_recordFullRetina = false;
    std::int32_t m_initialCameraMode = 0;
    std::int32_t m_cameraMode = 0;
    double m_captureScale = 1.0;
    double m_captureScalePref = 1.0;
    double m_numberOfFramesPerSecond = 0.0;
    bool m_displayMovieBounds = false;
    double m_stopRecordingAfter = 0.0;
    std::uint32_t m_videoCodec = 0;
    std::optional<QVariantMap> m_videoCodecOptions;
    std::uint32_t m_recordingDelayDisplayID = 0;
    QDateTime m_startRecordingAt;
    std::optional<XRScreenContentFilterOptions> m_screenContentFilterOptions;
    std::int64_t m_recordingDelayOption = 0;
};
