#pragma once

#include "appkit/AnimationClock.h"
#include "appkit/MVProgressSpinner.h"
#include "appkit/MVTabStyle.h"
#include "appkit/MVTabView.h"

#include <QColor>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <memory>

// One tab of a tab bar: its title, picture and colour (kept in step with its tab view item by the bar), its place
// with a short position animation, and the pointer state of the tab and its close button. The bar's style draws
// it. A placeholder only reserves a landing slot while a tab is dragged and is never drawn. Main thread only.

namespace appkit {

class MVAnimation;
class MVTabBarControl;

class MVTabBarCell : public QObject
{
    Q_OBJECT
public:
    static constexpr double kMoveDurationSeconds = 0.4;

    explicit MVTabBarCell(MVTabBarControl* bar);
    static std::shared_ptr<MVTabBarCell> placeholder();
    ~MVTabBarCell() override;

    MVTabBarControl* controlView() const;
    void setControlView(MVTabBarControl* bar);
    bool isPlaceholder() const { return m_isPlaceholder; }

    MVTabViewItemPtr representedObject() const { return m_representedObject; }
    void setRepresentedObject(const MVTabViewItemPtr& item) { m_representedObject = item; }

    QString stringValue() const { return m_title; }
    // Measures the title and lays the bar out again: every change of title moves the tabs.
    void setStringValue(const QString& title);
    void setTitle(const QString& title) { setStringValue(title); }
    TabTitle attributedStringValue() const;
    QSizeF stringSize() const { return m_stringSize; }
    QImage image() const { return m_image; }
    void setImage(const QImage& image) { m_image = image; }
    // The colour in RGB; invalid when none was set.
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color) { m_backgroundColor = color; }
    // A colour that shows: set and not fully transparent.
    bool hasVisibleBackgroundColor() const;

    // On for the selected tab.
    bool state() const { return m_state; }
    void setState(bool on) { m_state = on; }
    // The pointer is over the tab.
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }

    MVProgressSpinner* progressIndicator() const { return m_progressIndicator; }
    // Kept apart from the spinner widget's own visibility: the widget is shown only while it is in the bar.
    bool isProgressIndicatorHidden() const { return m_progressIndicatorHidden; }
    void setProgressIndicatorHidden(bool hidden);

    QRectF frame() const { return m_frame; }
    double width() const { return m_frame.width(); }
    // Frame, start and shown rectangle at once, no animation.
    void setFrame(const QRectF& frame);
    // Moves the tab, animated when asked and at rest; a running animation is always redirected.
    void setFrame(const QRectF& frame, bool animate);
    // Where the tab is shown now; advances a running animation first.
    // The frame at once, the shown rectangle keeping its place and taking only the new width: the dragged tab.
    void setFrameKeepingShownPlace(const QRectF& frame);
    QRectF animatedFrame();
    void setAnimatedFrame(const QRectF& frame) { m_animatedFrame = frame; }
    bool isInPlace();
    // 0 left, 1 top, 2 right, 3 bottom edge of the shown rectangle equals the frame's; any other value is YES.
    bool isEdgeInPlace(unsigned edge);
    bool isAnimating() const { return m_frameAnimation != nullptr; }
    // The clock of the position animations: the bar's unless one is set here.
    void setAnimationClock(AnimationClock* clock) { m_clock = clock; }

    int closeButtonTrackingTag() const { return m_closeButtonTrackingTag; }
    void setCloseButtonTrackingTag(int tag) { m_closeButtonTrackingTag = tag; }
    int cellTrackingTag() const { return m_cellTrackingTag; }
    void setCellTrackingTag(int tag) { m_cellTrackingTag = tag; }
    // Free for the bar's users; the kit neither sets nor reads it.
    int tabState() const { return m_tabState; }
    void setTabState(int state) { m_tabState = state; }
    bool closeButtonOver() const { return m_closeButtonOver; }
    void setCloseButtonOver(bool over) { m_closeButtonOver = over; }
    bool closeButtonPressed() const { return m_closeButtonPressed; }
    void setCloseButtonPressed(bool pressed) { m_closeButtonPressed = pressed; }
    bool isInOverflowMenu() const { return m_isInOverflowMenu; }
    void setIsInOverflowMenu(bool inMenu) { m_isInOverflowMenu = inMenu; }
    bool hasCloseButton() const { return m_hasCloseButton; }
    void setHasCloseButton(bool has) { m_hasCloseButton = has; }
    bool isCloseButtonSuppressed() const { return m_isCloseButtonSuppressed; }
    void setIsCloseButtonSuppressed(bool suppressed) { m_isCloseButtonSuppressed = suppressed; }

    // The bar's tracking rectangles report here.
    void mouseEntered(int trackingTag);
    void mouseExited(int trackingTag);

private:
    struct PlaceholderTag {};
    explicit MVTabBarCell(PlaceholderTag);
    void startFrameAnimation();
    void releaseAnimation();
    void animationDidEnd();
    void redisplayBar();

    bool m_isPlaceholder = false;
    QPointer<MVTabBarControl> m_controlView;
    QPointer<MVProgressSpinner> m_progressIndicator;
    MVAnimation* m_frameAnimation = nullptr;
    QPointer<AnimationClock> m_clock;
    QRectF m_startingFrame;
    QRectF m_frame;
    QRectF m_animatedFrame;
    QSizeF m_stringSize;
    QColor m_backgroundColor;
    int m_closeButtonTrackingTag = 0;
    int m_cellTrackingTag = 0;
    int m_tabState = 0;
    bool m_closeButtonOver = false;
    bool m_closeButtonPressed = false;
    bool m_isInOverflowMenu = false;
    bool m_hasCloseButton = true;
    bool m_isCloseButtonSuppressed = true;
    bool m_progressIndicatorHidden = true;

    MVTabViewItemPtr m_representedObject;
    QString m_title;
    QImage m_image;
    bool m_state = false;
    bool m_highlighted = false;
    bool m_enabled = true;
};

using MVTabBarCellPtr = std::shared_ptr<MVTabBarCell>;

}  // namespace appkit
