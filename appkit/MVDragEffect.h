#pragma once

#include <QImage>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <optional>

// A floating picture that follows the pointer during a drag: a frameless, semi-transparent tool window that takes
// neither focus nor input and shows an "inside" or an "outside" picture, switching between them with a short
// cross-fade and resize. It ends by sliding back, by flying into a window's frame, by fading, or at once. Frames
// are Qt global geometry. Main thread only.

namespace appkit {

class MVAnimation;

class MVDragEffect : public QObject
{
    Q_OBJECT
public:
    static constexpr double kSwitchSeconds = 0.3;
    static constexpr double kSlideBackSeconds = 0.1;
    static constexpr double kNewWindowSeconds = 0.3;
    static constexpr double kFadeSeconds = 0.3;
    static constexpr double kShownOpacity = 0.8;
    // The outside picture is shown with its longer side this long.
    static constexpr int kOutsideLongerSide = 160;

    static MVDragEffect* sharedDragEffect();
    ~MVDragEffect() override;

    void beginEffect(const QImage& insideImage, const QImage& outsideImage, bool assumeInside);
    bool isInside() const { return m_isInside; }
    void setIsInside(bool inside);
    // The pointer the effect follows; without one given, the system's.
    void setPointerLocation(QPoint globalPosition) { m_pointer = globalPosition; }
    QPoint pointerLocation() const;
    virtual void updatePosition();
    void endEffectWithSlideBack(QPoint origin);
    // Flies onto `window`'s frame showing `image`, then shows the window and makes it active.
    void endEffectWithNewWindow(QWidget* window, const QImage& image);
    void endEffectWithFade();
    void endEffectImmediately();

    // The floating window, for looking at; it is the effect's own.
    QWidget* window() const;
    QSize outsideImageSize() const { return m_outsideSize; }
    QSize insideImageSize() const { return m_insideSize; }
    bool isShowing() const;
    bool isAnimatingFrame() const { return m_frameAnimation != nullptr; }
    QRect windowStartingFrame() const { return m_windowStartingFrame; }
    QRect windowTargetFrame() const { return m_windowTargetFrame; }

    // The outside picture's size with its longer side `kOutsideLongerSide`, aspect kept.
    static QSize outsideSizeFor(QSizeF pictureSize);

protected:
    MVDragEffect();

private:
    class FloatingWindow;
    void centerWindowAnimationFramesAt(QPoint point);
    void centerWindowAt(QPoint point, QSize size, bool animate);
    void frameAnimationProgressed();
    void animateOpacity(double to);
    void runFrameLoop(const QRect& start, const QRect& target, double seconds);
    void cleanup();

    FloatingWindow* m_window = nullptr;
    QImage m_insideImage;
    QImage m_outsideImage;
    QSize m_insideSize;
    QSize m_outsideSize;
    bool m_isInside = true;
    QPoint m_startPoint;
    bool m_isFadeout = false;
    MVAnimation* m_frameAnimation = nullptr;
    MVAnimation* m_opacityAnimation = nullptr;
    MVAnimation* m_crossFadeAnimation = nullptr;
    QRect m_windowStartingFrame;
    QRect m_windowTargetFrame;
    std::optional<QPoint> m_pointer;
};

}  // namespace appkit
