#pragma once

#include <QAbstractButton>

namespace appkit {

// The small round close button of the floating panels: a grey disc with a dark cross, faded in while the pointer
// rests on the panel and out when it leaves. It never takes the keyboard focus. Main thread.
class MVFadingCloseButton : public QAbstractButton
{
    Q_OBJECT
    Q_PROPERTY(double alpha READ alpha WRITE setAlpha)
public:
    // `darkensWhenPressed`: the disc turns darker while the button is held down.
    explicit MVFadingCloseButton(bool darkensWhenPressed, QWidget* parent = nullptr);
    double alpha() const { return m_alpha; }
    void setAlpha(double alpha);
    // Fades to `alpha` over a fifth of a second.
    void animateAlpha(double alpha);
    QSize sizeHint() const override { return {14, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const bool m_darkensWhenPressed;
    double m_alpha = 1.0;
};

}  // namespace appkit
