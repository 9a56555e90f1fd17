#include "appkit/MVDragEffect.h"

#include "appkit/MVAnimation.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace appkit {
namespace {

QSize pointSize(const QImage& image)
{
    return image.isNull() ? QSize() : image.deviceIndependentSize().toSize();
}

QPoint roundedHalf(QSize size)
{
    return QPoint(static_cast<int>(std::lround(size.width() / 2.0)), static_cast<int>(std::lround(size.height() / 2.0)));
}

QRect mixFrames(const QRect& start, const QRect& end, double f)
{
    auto mix = [f](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * f)); };
    return QRect(mix(start.x(), end.x()), mix(start.y(), end.y()), std::max(1, mix(start.width(), end.width())),
                 std::max(1, mix(start.height(), end.height())));
}

// Stops an animation that is replaced or no longer wanted, unheard by `owner`; it goes once its events are handled.
void discardAnimation(MVAnimation*& animation, QObject* owner)
{
    if (!animation)
        return;
    animation->disconnect(owner);
    animation->stopAnimation();
    animation->deleteLater();
    animation = nullptr;
}

// Puts a new nonblocking animation, owned by `owner`, in `slot` in place of the one there.
MVAnimation* replaceAnimation(MVAnimation*& slot, double seconds, AnimationCurve curve, QObject* owner)
{
    discardAnimation(slot, owner);
    slot = new MVAnimation(seconds, curve, owner);
    slot->setAnimationBlockingMode(AnimationBlockingMode::Nonblocking);
    return slot;
}

}  // namespace

// Shows the two pictures stretched over the window at their own opacities.
class MVDragEffect::FloatingWindow : public QWidget
{
public:
    FloatingWindow()
        : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                               | Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setAttribute(Qt::WA_TranslucentBackground);
        setFocusPolicy(Qt::NoFocus);
    }

    QImage inside;
    QImage outside;
    double insideAlpha = 0.0;
    double outsideAlpha = 0.0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(rect(), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (const auto& [image, alpha] : {std::pair{&inside, insideAlpha}, std::pair{&outside, outsideAlpha}}) {
            if (image->isNull() || alpha <= 0.0)
                continue;
            painter.setOpacity(alpha);
            painter.drawImage(QRectF(rect()), *image);
        }
    }
};

MVDragEffect* MVDragEffect::sharedDragEffect()
{
    static MVDragEffect* effect = new MVDragEffect;
    return effect;
}

MVDragEffect::MVDragEffect() : m_window(new FloatingWindow) {}

MVDragEffect::~MVDragEffect()
{
    cleanup();
    delete m_window;
}

QWidget* MVDragEffect::window() const
{
    return m_window;
}

QPoint MVDragEffect::pointerLocation() const
{
    return m_pointer.value_or(QCursor::pos());
}

bool MVDragEffect::isShowing() const
{
    return m_window->isVisible();
}

QSize MVDragEffect::outsideSizeFor(QSizeF size)
{
    if (size.width() <= 0 || size.height() <= 0)
        return {};
    if (size.width() > size.height())
        return QSize(kOutsideLongerSide, static_cast<int>(std::ceil(size.height() * kOutsideLongerSide / size.width())));
    return QSize(static_cast<int>(std::ceil(size.width() * kOutsideLongerSide / size.height())), kOutsideLongerSide);
}

void MVDragEffect::beginEffect(const QImage& insideImage, const QImage& outsideImage, bool assumeInside)
{
    cleanup();
    m_startPoint = pointerLocation();
    m_isInside = true;
    m_insideImage = insideImage;
    m_outsideImage = outsideImage;
    m_window->inside = insideImage;
    m_window->outside = outsideImage;
    m_window->insideAlpha = 1.0;
    m_window->outsideAlpha = 0.0;
    m_insideSize = pointSize(insideImage);
    m_outsideSize = outsideSizeFor(outsideImage.isNull() ? QSizeF() : outsideImage.deviceIndependentSize());
    const QSize size = m_insideSize.isValid() ? m_insideSize : QSize(1, 1);
    const QPoint origin(m_startPoint.x() - size.width() / 2, m_startPoint.y() - size.height() / 2);
    m_window->setWindowOpacity(0.0);
    m_window->setGeometry(QRect(origin, size));
    m_windowStartingFrame = m_windowTargetFrame = m_window->geometry();
    m_window->show();
    m_window->raise();
    setIsInside(assumeInside);
    animateOpacity(kShownOpacity);
}

void MVDragEffect::setIsInside(bool inside)
{
    if (inside == m_isInside)
        return;
    const double fromInside = m_window->insideAlpha;
    const double toInside = inside ? 1.0 : 0.0;
    MVAnimation* animation = replaceAnimation(m_crossFadeAnimation, kSwitchSeconds, AnimationCurve::Linear, this);
    animation->startAnimation(
        [this, animation, fromInside, toInside](float) {
            const double value = animation->currentProgress() >= 1.0f ? 1.0 : animation->currentValue();
            m_window->insideAlpha = fromInside + (toInside - fromInside) * value;
            m_window->outsideAlpha = 1.0 - m_window->insideAlpha;
            m_window->update();
        },
        nullptr);
    m_isInside = inside;
    const QSize size = inside ? m_insideSize : m_outsideSize;
    centerWindowAt(pointerLocation(), size.isValid() ? size : QSize(1, 1), true);
}

void MVDragEffect::centerWindowAt(QPoint point, QSize size, bool animate)
{
    m_windowStartingFrame = m_window->geometry();
    m_windowTargetFrame = QRect(point - roundedHalf(size), size);
    if (!animate) {
        m_window->setGeometry(m_windowTargetFrame);
        return;
    }
    MVAnimation* animation = replaceAnimation(m_frameAnimation, kSwitchSeconds, AnimationCurve::EaseIn, this);
    connect(animation, &MVAnimation::animationDidEnd, this, [this, animation] {
        if (animation != m_frameAnimation)
            return;
        m_frameAnimation = nullptr;
        animation->deleteLater();
    });
    animation->startAnimation([this](float) { frameAnimationProgressed(); }, nullptr);
}

void MVDragEffect::centerWindowAnimationFramesAt(QPoint point)
{
    m_windowStartingFrame.moveTopLeft(point - roundedHalf(m_windowStartingFrame.size()));
    m_windowTargetFrame.moveTopLeft(point - roundedHalf(m_windowTargetFrame.size()));
}

void MVDragEffect::frameAnimationProgressed()
{
    if (!m_frameAnimation)
        return;
    centerWindowAnimationFramesAt(pointerLocation());
    const double value = m_frameAnimation->currentProgress() >= 1.0f ? 1.0 : m_frameAnimation->currentValue();
    m_window->setGeometry(mixFrames(m_windowStartingFrame, m_windowTargetFrame, value));
}

void MVDragEffect::updatePosition()
{
    if (!isShowing())
        return;
    centerWindowAnimationFramesAt(pointerLocation());
    if (m_frameAnimation) {
        frameAnimationProgressed();
        return;
    }
    // At rest the window keeps the size it settled at, centred under the pointer.
    m_window->setGeometry(QRect(pointerLocation() - roundedHalf(m_window->size()), m_window->size()));
}

void MVDragEffect::animateOpacity(double to)
{
    const double from = m_window->windowOpacity();
    MVAnimation* animation = replaceAnimation(m_opacityAnimation, kFadeSeconds, AnimationCurve::Linear, this);
    connect(animation, &MVAnimation::animationDidEnd, this, [this, animation] {
        if (animation != m_opacityAnimation)
            return;
        m_opacityAnimation = nullptr;
        animation->deleteLater();
        if (std::exchange(m_isFadeout, false))
            cleanup();
    });
    animation->startAnimation(
        [this, animation, from, to](float) {
            const double value = animation->currentProgress() >= 1.0f ? 1.0 : animation->currentValue();
            m_window->setWindowOpacity(from + (to - from) * value);
        },
        nullptr);
}

void MVDragEffect::runFrameLoop(const QRect& start, const QRect& target, double seconds)
{
    // A short loop of its own on 1/60 s ticks: the drag is over, nothing else should move meanwhile.
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer ticks;
    ticks.setInterval(1000 / 60);
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        const double f = std::min(1.0, clock.elapsed() / (seconds * 1000.0));
        m_window->setGeometry(mixFrames(start, target, f));
        if (f >= 1.0)
            loop.quit();
    });
    ticks.start();
    loop.exec();
    m_window->setGeometry(target);
}

void MVDragEffect::endEffectWithSlideBack(QPoint origin)
{
    const QRect start = m_window->geometry();
    runFrameLoop(start, QRect(origin, start.size()), kSlideBackSeconds);
    endEffectImmediately();
}

void MVDragEffect::endEffectWithNewWindow(QWidget* window, const QImage& image)
{
    const QRect start = m_window->geometry();
    const QRect target = window ? window->geometry() : start;
    m_outsideImage = image;
    m_window->outside = image;
    m_window->setGeometry(start);
    m_window->setWindowOpacity(1.0);
    m_window->raise();
    runFrameLoop(start, target, kNewWindowSeconds);
    m_window->hide();
    if (window) {
        window->setWindowOpacity(1.0);
        window->show();
        window->raise();
        window->activateWindow();
    }
    cleanup();
}

void MVDragEffect::endEffectWithFade()
{
    m_isFadeout = true;
    animateOpacity(0.0);
}

void MVDragEffect::endEffectImmediately()
{
    cleanup();
}

void MVDragEffect::cleanup()
{
    for (MVAnimation** animation : {&m_frameAnimation, &m_opacityAnimation, &m_crossFadeAnimation})
        discardAnimation(*animation, this);
    m_isFadeout = false;
    m_window->hide();
    m_insideImage = QImage();
    m_outsideImage = QImage();
    m_window->inside = QImage();
    m_window->outside = QImage();
}

}  // namespace appkit
