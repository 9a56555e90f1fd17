#pragma once

#include <QPainterPath>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>

// The countdown's picture: crosshairs and two rings over a vignette, an arm that sweeps once a second, the count
// in the middle and, when the start/stop shortcut is set, "Press … to Stop Recording" near the top, made smaller or
// wrapped where the screen is too narrow for it. Without a
// compositing manager the window is shaped to the strokes and the vignette left out, as the screen would show
// translucent pixels opaque. Sizes in the view's own pixels. Main thread only.
class XRCountdownView : public QWidget
{
    Q_OBJECT
public:
    // `nowSeconds` is the clock the sweep reads (the host clock, or a test's).
    XRCountdownView(std::function<double()> nowSeconds, bool composited, QWidget* parent = nullptr);

    // Shows the count (1 to 5; anything else shows none) and sweeps the arm once.
    void spinWithCount(int count);
    void stopSpinning();
    // Called by the sweep's 30 Hz timer; tests call it after moving their clock.
    void sweepTick();

    // The stop hint's text; empty for none.
    void setStopHint(const QString& displayString);
    QString countText() const { return m_countText; }
    double armAngle() const { return m_armAngle; }
    bool isArmVisible() const { return m_armVisible; }
    bool hasStopHint() const { return !m_hint.isEmpty(); }
    QString stopHint() const { return m_hint; }

    // The circles' diameters as fractions of the height.
    static constexpr double kOuterRing = 0.6;
    static constexpr double kInnerRing = 0.4;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QPainterPath armPath(double angle) const;
    QRect armRect(double angle) const;
    QRect countRect() const;
    void layOutHint();
    void updateMask();

    std::function<double()> m_nowSeconds;
    bool m_composited = true;
    QTimer m_sweepTimer;
    double m_sweepStart = 0;
    int m_count = 0;
    QString m_countText;
    double m_armAngle = 1.5707963267948966;
    bool m_armVisible = false;
    QString m_hint;
    // Where the hint's box lies and the font its text is drawn in: set by layOutHint().
    QRect m_hintRect;
    QFont m_hintFont;
    bool m_hintWraps = false;
    QRegion m_staticRegion;
};
