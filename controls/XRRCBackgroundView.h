#pragma once

#include <QWidget>

// The controls' background: a press on it moves the window (through the window manager).
class XRRCBackgroundView : public QWidget
{
    Q_OBJECT
public:
    explicit XRRCBackgroundView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
