#pragma once

#include <QRectF>
#include <QString>

#include <memory>

class CanvasView;
class CanvasWindow;
class QScreen;

// The screen a canvas covers, kept as a value: the monitor may be unplugged while the canvas lives.
struct CanvasScreen
{
    QString name;
    QRectF frame;  // screen coordinates, y up
    QRect qtGeometry;

    static CanvasScreen of(const QScreen* screen);
    bool operator==(const CanvasScreen& other) const { return name == other.name && frame == other.frame; }
};

// One canvas over one screen; a new set-up replaces the whole controller. Main thread only.
class CanvasWindowController
{
public:
    explicit CanvasWindowController(const CanvasScreen& screen);
    ~CanvasWindowController();

    const CanvasScreen& screen() const { return m_screen; }
    CanvasWindow* window() const { return m_window.get(); }
    CanvasView* canvasView() const;
    void showWindow();
    void close();

private:
    CanvasScreen m_screen;
    std::unique_ptr<CanvasWindow> m_window;
};
