#pragma once

#include "painter/CanvasView.h"

#include <QObject>

#include <functional>
#include <memory>

class BrushSizePickerView;
class CanvasWindowController;
class ColorPickerView;
class PaintCloseButton;
class PaintControlsWindow;
class QButtonGroup;
class QToolButton;

// The palette: drives the current canvas (tools, size, colour, showing it) and is its view's delegate. Lives as
// long as the process; its panel is ordered out at sleep, never closed. Main thread only.
class PaintControlsWindowController : public QObject, public CanvasViewDelegate
{
    Q_OBJECT
public:
    static constexpr double kSizeWithoutSelection = 3;

    PaintControlsWindowController();
    ~PaintControlsWindowController() override;

    PaintControlsWindow* window();
    void showWindow();

    std::shared_ptr<CanvasWindowController> canvasWindowController() const { return m_canvasWindowController; }
    void setCanvasWindowController(std::shared_ptr<CanvasWindowController> controller);
    // What closing the panel does: the application's sleep.
    void setSleep(std::function<void()> sleep) { m_sleep = std::move(sleep); }

    // Actions.
    void showCanvas();
    void hideCanvas();
    void toggleShowingCanvas();
    void eraseCanvas() override;
    void switchedTools();
    void enableDrawing();
    void disableDrawing();
    void changeBrushSize();
    void changeBrushColor();
    void closePainter();
    void enterDrawingMode();

    // The canvas view's delegate.
    void selectToolSegment(int segment) override;
    void decreaseBrushSize(double amount) override;
    void increaseBrushSize(double amount) override;

    // Outlets.
    int selectedToolSegment() const;
    void setSelectedToolSegment(int segment);
    QToolButton* canvasVisibilityButton() const { return m_canvasVisibilityButton; }
    BrushSizePickerView* brushSizePickerView() const { return m_brushSizePickerView; }
    ColorPickerView* colorPickerView() const { return m_colorPickerView; }
    PaintCloseButton* closeButton() const { return m_closeButton; }
    QToolButton* toolButton(int segment) const;

private:
    void windowDidLoad();
    double pickedBrushSize() const;

    std::unique_ptr<PaintControlsWindow> m_window;
    std::shared_ptr<CanvasWindowController> m_canvasWindowController;
    std::function<void()> m_sleep;
    QButtonGroup* m_toolSwitch = nullptr;
    QToolButton* m_canvasVisibilityButton = nullptr;
    BrushSizePickerView* m_brushSizePickerView = nullptr;
    ColorPickerView* m_colorPickerView = nullptr;
    PaintCloseButton* m_closeButton = nullptr;
};
