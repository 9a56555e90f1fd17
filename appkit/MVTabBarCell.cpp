#include "appkit/MVTabBarCell.h"

#include "appkit/MVAnimation.h"
#include "appkit/MVProgressSpinner.h"
#include "appkit/MVTabBarControl.h"

namespace appkit {

MVTabBarCell::MVTabBarCell(MVTabBarControl* bar) : m_controlView(bar)
{
    m_progressIndicator = new MVProgressSpinner;
    m_progressIndicator->setGeometry(0, 0, 16, 16);
    m_progressIndicator->hide();
}

MVTabBarCell::MVTabBarCell(PlaceholderTag) : m_isPlaceholder(true) {}

std::shared_ptr<MVTabBarCell> MVTabBarCell::placeholder()
{
    return std::shared_ptr<MVTabBarCell>(new MVTabBarCell(PlaceholderTag{}));
}

MVTabBarCell::~MVTabBarCell()
{
    releaseAnimation();
    delete m_progressIndicator.data();
}

MVTabBarControl* MVTabBarCell::controlView() const
{
    return m_controlView;
}

void MVTabBarCell::setControlView(MVTabBarControl* bar)
{
    m_controlView = bar;
}

void MVTabBarCell::setProgressIndicatorHidden(bool hidden)
{
    m_progressIndicatorHidden = hidden;
    if (m_progressIndicator && m_progressIndicator->parentWidget())
        m_progressIndicator->setVisible(!hidden);
}

void MVTabBarCell::setStringValue(const QString& title)
{
    m_title = title;
    m_stringSize = attributedStringValue().size();
    if (m_controlView)
        m_controlView->tile();
}

TabTitle MVTabBarCell::attributedStringValue() const
{
    if (!m_controlView || !m_controlView->style())
        return {};
    return m_controlView->style()->attributedStringValueForTabCell(const_cast<MVTabBarCell*>(this));
}

QColor MVTabBarCell::backgroundColor() const
{
    return m_backgroundColor.isValid() ? m_backgroundColor.toRgb() : QColor();
}

bool MVTabBarCell::hasVisibleBackgroundColor() const
{
    return m_backgroundColor.isValid() && m_backgroundColor.alphaF() > 0.0;
}

void MVTabBarCell::setFrame(const QRectF& frame)
{
    m_frame = frame;
    m_startingFrame = frame;
    m_animatedFrame = frame;
}

void MVTabBarCell::setFrame(const QRectF& frame, bool animate)
{
    const QRectF shown = animatedFrame();
    if (frame == shown) {
        setFrame(frame);
        releaseAnimation();
        return;
    }
    if (m_frameAnimation) {
        if (frame == m_frame)
            return;
        // Start again from where the tab is now, whatever the flag says.
        m_startingFrame = shown;
        m_frame = frame;
        releaseAnimation();
    } else {
        if (!animate) {
            setFrame(frame);
            return;
        }
        m_startingFrame = shown;
        m_frame = frame;
    }
    startFrameAnimation();
}

void MVTabBarCell::setFrameKeepingShownPlace(const QRectF& frame)
{
    const QRectF shown = animatedFrame();
    releaseAnimation();
    m_frame = frame;
    m_startingFrame = frame;
    m_animatedFrame = QRectF(shown.x(), shown.y(), frame.width(), shown.height());
}

void MVTabBarCell::startFrameAnimation()
{
    m_frameAnimation = new MVAnimation(kMoveDurationSeconds, AnimationCurve::EaseInOut, this);
    m_frameAnimation->setAnimationBlockingMode(AnimationBlockingMode::Nonblocking);
    AnimationClock* clock = m_clock ? m_clock.data() : (m_controlView ? m_controlView->animationClock() : nullptr);
    m_frameAnimation->setClock(clock);
    MVAnimation* animation = m_frameAnimation;
    connect(animation, &MVAnimation::animationDidEnd, this, [this, animation] {
        if (animation == m_frameAnimation)
            animationDidEnd();
    });
    animation->startAnimation();
}

void MVTabBarCell::releaseAnimation()
{
    if (!m_frameAnimation)
        return;
    MVAnimation* animation = std::exchange(m_frameAnimation, nullptr);
    animation->disconnect(this);
    animation->stopAnimation();
    animation->deleteLater();
}

void MVTabBarCell::animationDidEnd()
{
    m_animatedFrame = m_frame;
    releaseAnimation();
}

QRectF MVTabBarCell::animatedFrame()
{
    if (m_frameAnimation) {
        const double p = m_frameAnimation->currentProgress() >= 1.0f ? 1.0 : m_frameAnimation->currentValue();
        auto mix = [p](double start, double end) { return start + (end - start) * p; };
        m_animatedFrame = QRectF(mix(m_startingFrame.x(), m_frame.x()), mix(m_startingFrame.y(), m_frame.y()),
                                 mix(m_startingFrame.width(), m_frame.width()),
                                 mix(m_startingFrame.height(), m_frame.height()));
    }
    return m_animatedFrame;
}

bool MVTabBarCell::isInPlace()
{
    return animatedFrame() == m_frame;
}

bool MVTabBarCell::isEdgeInPlace(unsigned edge)
{
    const QRectF shown = animatedFrame();
    switch (edge) {
    case 0: return shown.left() == m_frame.left();
    case 1: return shown.top() == m_frame.top();
    case 2: return shown.x() + shown.width() == m_frame.x() + m_frame.width();
    case 3: return shown.y() + shown.height() == m_frame.y() + m_frame.height();
    default: return true;
    }
}

void MVTabBarCell::mouseEntered(int trackingTag)
{
    if (trackingTag == m_closeButtonTrackingTag)
        m_closeButtonOver = true;
    if (trackingTag == m_cellTrackingTag) {
        m_highlighted = true;
        m_isCloseButtonSuppressed = false;
    }
    redisplayBar();
}

void MVTabBarCell::mouseExited(int trackingTag)
{
    if (trackingTag == m_closeButtonTrackingTag)
        m_closeButtonOver = false;
    if (trackingTag == m_cellTrackingTag) {
        m_highlighted = false;
        m_isCloseButtonSuppressed = true;
    }
    redisplayBar();
}

void MVTabBarCell::redisplayBar()
{
    if (m_controlView)
        m_controlView->update();
}

}  // namespace appkit
