#include "appkit/MVAnimation.h"

#include <QEasingCurve>

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

class SystemClock : public AnimationClock
{
public:
    SystemClock() { m_timer.start(); }
    qint64 nowMs() const override { return m_timer.elapsed(); }

private:
    QElapsedTimer m_timer;
};

}  // namespace

AnimationClock* AnimationClock::system()
{
    static SystemClock clock;
    return &clock;
}

MVAnimation::MVAnimation(double durationSeconds, AnimationCurve curve, QObject* parent)
    : QObject(parent), m_durationSeconds(durationSeconds), m_curve(curve), m_clock(AnimationClock::system())
{
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &MVAnimation::tick);
}

MVAnimation::~MVAnimation()
{
    if (m_loop)
        m_loop->quit();
}

void MVAnimation::setClock(AnimationClock* clock)
{
    if (m_clock)
        disconnect(m_clock, nullptr, this, nullptr);
    m_clock = clock ? clock : AnimationClock::system();
}

void MVAnimation::startAnimation(ProgressCallback progress, FinishedCallback finished)
{
    m_progressCallback = std::move(progress);
    m_finishedCallback = std::move(finished);
    run();
}

void MVAnimation::startAnimation()
{
    m_progressCallback = nullptr;
    m_finishedCallback = nullptr;
    run();
}

void MVAnimation::stopAnimation()
{
    if (m_running)
        finishRun(false);
}

float MVAnimation::currentValue() const
{
    switch (m_curve) {
    case AnimationCurve::EaseInOut: return static_cast<float>(QEasingCurve(QEasingCurve::InOutSine).valueForProgress(m_progress));
    case AnimationCurve::EaseIn: return static_cast<float>(QEasingCurve(QEasingCurve::InQuad).valueForProgress(m_progress));
    case AnimationCurve::EaseOut: return static_cast<float>(QEasingCurve(QEasingCurve::OutQuad).valueForProgress(m_progress));
    case AnimationCurve::Linear: break;
    }
    return m_progress;
}

void MVAnimation::setCurrentProgress(float progress)
{
    m_progress = progress;
    applyProgress(progress);
    if (m_progressCallback)
        m_progressCallback(progress);
    if (auto* delegate = dynamic_cast<MVAnimationDelegate*>(m_delegate.data()))
        delegate->animationDidSetCurrentProgress(this, m_progress);
    if (progress == 1.0f) {
        m_progressCallback = nullptr;
        if (FinishedCallback finished = std::exchange(m_finishedCallback, nullptr))
            finished();
    }
}

void MVAnimation::run()
{
    if (m_running)
        return;
    m_running = true;
    m_progress = 0.0f;
    m_startMs = m_clock->nowMs();
    willStart();
    if (m_durationSeconds <= 0.0) {
        tick();
        return;
    }
    connect(m_clock, &AnimationClock::advanced, this, &MVAnimation::tick, Qt::UniqueConnection);
    m_timer.start(std::max(1, static_cast<int>(std::lround(1000.0 / std::max(1.0f, m_frameRate)))));
    if (m_blockingMode != AnimationBlockingMode::Blocking)
        return;
    QEventLoop loop;
    m_loop = &loop;
    QPointer<MVAnimation> self(this);
    if (m_running)
        loop.exec();
    if (self)
        m_loop = nullptr;
}

void MVAnimation::tick()
{
    if (!m_running)
        return;
    const double durationMs = m_durationSeconds * 1000.0;
    const qint64 elapsed = m_clock->nowMs() - m_startMs;
    const float progress = durationMs <= 0.0 ? 1.0f : static_cast<float>(std::clamp(elapsed / durationMs, 0.0, 1.0));
    QPointer<MVAnimation> self(this);
    if (progress != m_progress || progress == 1.0f)
        setCurrentProgress(progress);
    if (self && m_running && progress >= 1.0f)
        finishRun(true);
}

void MVAnimation::finishRun(bool reachedEnd)
{
    m_running = false;
    m_timer.stop();
    if (m_clock)
        disconnect(m_clock, &AnimationClock::advanced, this, &MVAnimation::tick);
    if (m_loop)
        m_loop->quit();
    emit reachedEnd ? animationDidEnd() : animationDidStop();
}

MVViewAnimation::MVViewAnimation(double durationSeconds, AnimationCurve curve, QObject* parent)
    : MVAnimation(durationSeconds, curve, parent)
{
}

QRect MVViewAnimation::interpolatedFrame(const QRect& start, const QRect& end, double value)
{
    auto mix = [value](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * value)); };
    return QRect(mix(start.x(), end.x()), mix(start.y(), end.y()), mix(start.width(), end.width()),
                 mix(start.height(), end.height()));
}

void MVViewAnimation::willStart()
{
    m_runStartFrames.clear();
    for (const ViewAnimation& animation : m_viewAnimations)
        m_runStartFrames.append(animation.startFrame.value_or(animation.target ? animation.target->geometry() : QRect()));
}

void MVViewAnimation::applyProgress(float progress)
{
    const double value = progress >= 1.0f ? 1.0 : currentValue();
    for (qsizetype i = 0; i < m_viewAnimations.size() && i < m_runStartFrames.size(); ++i) {
        const ViewAnimation& animation = m_viewAnimations[i];
        if (!animation.target || !animation.endFrame)
            continue;
        QRect frame = interpolatedFrame(m_runStartFrames[i], *animation.endFrame, value);
        // A window cannot be empty; a zero-sized frame shows as one point.
        frame.setWidth(std::max(1, frame.width()));
        frame.setHeight(std::max(1, frame.height()));
        animation.target->setGeometry(frame);
    }
}

}  // namespace appkit
