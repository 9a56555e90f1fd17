#pragma once

#include <QObject>
#include <QRectF>

#include <cstdint>
#include <functional>

class XRPauseIndicatorView;
class XROverlayWindow;

// The bezel shown for a moment near the bottom of the recorded screen when a recording pauses or resumes. Each
// call returns after about two seconds (one shown, one fading; the paused one half a second later), waiting in a
// local event loop that takes no user input, so timers, D-Bus and hot keys go on meanwhile. A call made during that wait takes the bezel over; the
// earlier call, when control comes back to it, leaves the window to the later one. Main thread only.
class XRPauseIndicator : public QObject
{
    Q_OBJECT
public:
    static constexpr int kSizePoints = 210;
    // How long the paused bezel waits for the last frames before the pause to be grabbed.
    static constexpr double kPausedSettleSeconds = 0.5;

    static XRPauseIndicator& sharedInstance();
    XRPauseIndicator();
    ~XRPauseIndicator() override;

    void paused();
    void unpaused();

    // The bezel's frame in screen coordinates (y up, X pixels) on a screen of that frame and scale: centred, 140
    // points above the bottom. Without a screen, at (−105, 140).
    static QRectF bezelFrame(const QRectF& screenFrame, double devicePixelRatio);

    // The recording's screen; by default that of the recording controller's current session.
    void setScreenProvider(std::function<QRectF()> provider) { m_screenProvider = std::move(provider); }
    // Seconds shown and fading (tests shorten them).
    void setDurations(double shownSeconds, double fadeSeconds) { m_shownSeconds = shownSeconds, m_fadeSeconds = fadeSeconds; }

    XROverlayWindow* window() const { return m_window; }
    XRPauseIndicatorView* view() const { return m_view; }

private:
    void show(bool paused);
    void wait(double seconds, int generation);

    XROverlayWindow* m_window = nullptr;
    XRPauseIndicatorView* m_view = nullptr;
    std::function<QRectF()> m_screenProvider;
    double m_shownSeconds = 1.0;
    double m_fadeSeconds = 1.0;
    int m_generation = 0;
};
