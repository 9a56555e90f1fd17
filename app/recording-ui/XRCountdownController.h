#pragma once

#include "app/recording-ui/XRCountdownSounds.h"
#include "app/recording-ui/XRCountdownView.h"

#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class XRCountdownView;
class XROverlayWindow;

// The countdown before a recording: a picture on the recorded screen (the arm sweeps, then 3, 2, 1), a tick on
// each number and a clap at the end. It answers at once the host time it ends at, 5.5 s after the call; the
// recording starts 0.2 s after that. Every countdown window is gone from the screen before then, so no recorded
// frame holds one. Main thread only.
class XRCountdownController : public QObject
{
    Q_OBJECT
public:
    // The time the countdown runs on: the host clock and main-queue delays, or a test's.
    class Clock
    {
    public:
        virtual ~Clock() = default;
        virtual std::uint64_t hostTimeNow() = 0;
        virtual void after(double seconds, QObject* context, std::function<void()> block) = 0;
    };
    static std::unique_ptr<Clock> systemClock();

    explicit XRCountdownController(std::unique_ptr<Clock> clock = systemClock(),
                                   std::unique_ptr<XRCountdownSounds> sounds = XRCountdownSounds::create());
    ~XRCountdownController() override;

    // On the screen of `displayID` (none found: no picture, the timing and the sounds unchanged).
    void startCountdownOnScreen(std::uint32_t displayID, std::uint64_t* finishHostTime, std::function<void()> completion);
    void stop();
    bool isCountingDown() const { return bool(m_completion); }

    // For tests: the windows shown now, and the view on the chosen screen.
    const std::vector<XROverlayWindow*>& windows() const { return m_windows; }
    XRCountdownView* countdownView() const { return m_view; }

private:
    void scheduleAfter(double seconds, std::function<void()> block);
    void createWindows(std::uint32_t displayID);
    void countdownTick();
    void endCountdown();
    void destroyWindows();

    // Shared with the views, whose last frame may come after the controller is gone.
    std::shared_ptr<Clock> m_clock;
    std::unique_ptr<XRCountdownSounds> m_sounds;
    std::vector<XROverlayWindow*> m_windows;
    XROverlayWindow* m_countdownWindow = nullptr;
    QPointer<XRCountdownView> m_view;
    std::int32_t m_count = 0;
    std::int32_t m_generation = 0;
    // Bumped whenever windows are made, so a destroy timer of an earlier countdown leaves the new ones.
    std::int32_t m_windowsGeneration = 0;
    std::function<void()> m_completion;
};
