#pragma once

#include <QAbstractButton>

// The round-free glyph buttons of the preview's controls: play, pause, enter and exit full screen, drawn in
// white so they read on the dark bar at any scale.
class XRControlButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Glyph { Play, Pause, EnterFullScreen, ExitFullScreen };
    explicit XRControlButton(Glyph glyph, QWidget* parent = nullptr);
    void setGlyph(Glyph glyph);
    Glyph glyph() const { return m_glyph; }
    QSize sizeHint() const override { return QSize(28, 28); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Glyph m_glyph;
};
