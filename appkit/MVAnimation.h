#pragma once

#include "appkit/AnimationClock.h"

#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

// Animations with a progress callback and a finished callback. Progress runs linearly in time from 0 to 1 over
// the duration; currentValue() is that progress through the animation's curve. A blocking animation runs a local
// event loop until it ends (input and timers still flow through it); a non-blocking one runs on timers. Frames
// come at the frame rate from the animation's clock. Main thread only.

namespace appkit {

enum class AnimationCurve { EaseInOut = 0, EaseIn = 1, EaseOut = 2, Linear = 3 };
enum class AnimationBlockingMode { Blocking = 0, Nonblocking = 1, NonblockingThreaded = 2 };

class MVAnimation;

// Informal: a delegate that is not one of these hears nothing.
class MVAnimationDelegate
{
public:
    virtual ~MVAnimationDelegate() = default;
    virtual void animationDidSetCurrentProgress(MVAnimation* animation, float progress) = 0;
};

class MVAnimation : public QObject
{
    Q_OBJECT
public:
    using ProgressCallback = std::function<void(float)>;
    using FinishedCallback = std::function<void()>;

    MVAnimation(double durationSeconds, AnimationCurve curve, QObject* parent = nullptr);
    ~MVAnimation() override;

    double duration() const { return m_durationSeconds; }
    void setDuration(double seconds) { m_durationSeconds = seconds; }
    AnimationCurve animationCurve() const { return m_curve; }
    void setAnimationCurve(AnimationCurve curve) { m_curve = curve; }
    float frameRate() const { return m_frameRate; }
    void setFrameRate(float framesPerSecond) { m_frameRate = framesPerSecond; }
    AnimationBlockingMode animationBlockingMode() const { return m_blockingMode; }
    void setAnimationBlockingMode(AnimationBlockingMode mode) { m_blockingMode = mode; }
    void setClock(AnimationClock* clock);
    QObject* delegate() const { return m_delegate; }
    void setDelegate(QObject* delegate) { m_delegate = delegate; }

    // Keeps the callbacks (either may be empty) in place of earlier ones, then starts.
    void startAnimation(ProgressCallback progress, FinishedCallback finished);
    // Drops the callbacks and starts.
    void startAnimation();
    // Ends the run where it is; the finished callback is not called.
    void stopAnimation();
    bool isAnimating() const { return m_running; }

    float currentProgress() const { return m_progress; }
    float currentValue() const;
    // Called for every frame; a subclass that overrides it calls this.
    virtual void setCurrentProgress(float progress);

signals:
    void animationDidEnd();
    void animationDidStop();

protected:
    // Called as a run begins, before its first frame.
    virtual void willStart() {}
    // Applies the progress to what the animation moves, before the callbacks hear of it.
    virtual void applyProgress(float) {}

private:
    void run();
    void tick();
    void finishRun(bool reachedEnd);

    double m_durationSeconds;
    AnimationCurve m_curve;
    float m_frameRate = 60.0f;
    AnimationBlockingMode m_blockingMode = AnimationBlockingMode::Blocking;
    QPointer<AnimationClock> m_clock;
    QPointer<QObject> m_delegate;
    ProgressCallback m_progressCallback;
    FinishedCallback m_finishedCallback;
    float m_progress = 0.0f;
    bool m_running = false;
    qint64 m_startMs = 0;
    QTimer m_timer;
    QEventLoop* m_loop = nullptr;
};

// One widget's change: its frame (Qt geometry, in global coordinates for a window) from the start to the end;
// a missing start is the widget's frame when the run begins, a missing end leaves the frame alone.
struct ViewAnimation
{
    QPointer<QWidget> target;
    std::optional<QRect> startFrame;
    std::optional<QRect> endFrame;
};

class MVViewAnimation : public MVAnimation
{
    Q_OBJECT
public:
    MVViewAnimation(double durationSeconds, AnimationCurve curve, QObject* parent = nullptr);
    QList<ViewAnimation> viewAnimations() const { return m_viewAnimations; }
    void setViewAnimations(const QList<ViewAnimation>& animations) { m_viewAnimations = animations; }

    // The frame at a curved value between start and end, rounded to whole points.
    static QRect interpolatedFrame(const QRect& start, const QRect& end, double value);

protected:
    void willStart() override;
    void applyProgress(float progress) override;

private:
    QList<ViewAnimation> m_viewAnimations;
    // The start frames of the current run, missing ones filled in.
    QList<QRect> m_runStartFrames;
};

}  // namespace appkit
