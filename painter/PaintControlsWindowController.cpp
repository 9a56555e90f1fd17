#include "painter/PaintControlsWindowController.h"

#include "appkit/WindowAdditions.h"
#include "appkit/X11FloatingWindow.h"
#include "painter/CanvasWindow.h"
#include "painter/CanvasWindowController.h"
#include "painter/PaintControlsWindow.h"
#include "painter/PickerViews.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace {

enum class Glyph { Pointer, Brush, Eraser, Eye };

QIcon glyphIcon(Glyph glyph)
{
    QPixmap pixmap(QSize(36, 36));
    pixmap.setDevicePixelRatio(2.0);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor white(255, 255, 255, 220);
    switch (glyph) {
    case Glyph::Pointer: {
        QPainterPath path;
        path.moveTo(5, 3);
        path.lineTo(5, 15);
        path.lineTo(8, 12);
        path.lineTo(10.5, 16.5);
        path.lineTo(12.5, 15.5);
        path.lineTo(10, 11);
        path.lineTo(14, 11);
        path.closeSubpath();
        p.fillPath(path, white);
        break;
    }
    case Glyph::Brush:
        p.setPen(QPen(white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(13.5, 4.5), QPointF(7, 11));
        p.setPen(Qt::NoPen);
        p.setBrush(white);
        p.drawEllipse(QRectF(3, 10.5, 5.5, 5.5));
        break;
    case Glyph::Eraser:
        p.translate(9, 9);
        p.rotate(-40);
        p.setPen(QPen(white, 1.4));
        p.setBrush(QColor(255, 255, 255, 90));
        p.drawRoundedRect(QRectF(-6, -3.5, 12, 7), 1.5, 1.5);
        p.setBrush(white);
        p.drawRoundedRect(QRectF(-6, -3.5, 4.5, 7), 1.5, 1.5);
        break;
    case Glyph::Eye:
        p.setPen(QPen(white, 1.4));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2.5, 5, 13, 8));
        p.setPen(Qt::NoPen);
        p.setBrush(white);
        p.drawEllipse(QRectF(6.5, 6.5, 5, 5));
        break;
    }
    return QIcon(pixmap);
}

QToolButton* makeToolButton(Glyph glyph, const QString& tip)
{
    auto* button = new QToolButton;
    button->setCheckable(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(glyphIcon(glyph));
    button->setIconSize(QSize(18, 18));
    button->setFixedSize(26, 24);
    button->setToolTip(tip);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 4px; background: transparent; }"
                                         "QToolButton:checked { background: rgba(255, 255, 255, 60); }"
                                         "QToolButton:pressed { background: rgba(255, 255, 255, 90); }"));
    return button;
}

}  // namespace

PaintControlsWindowController::PaintControlsWindowController() = default;

PaintControlsWindowController::~PaintControlsWindowController()
{
    if (m_canvasWindowController)
        m_canvasWindowController->canvasView()->setDelegate(nullptr);
}

PaintControlsWindow* PaintControlsWindowController::window()
{
    if (!m_window)
        windowDidLoad();
    return m_window.get();
}

void PaintControlsWindowController::windowDidLoad()
{
    m_window = std::make_unique<PaintControlsWindow>();
    m_window->setWillClose([this] { closePainter(); });
    auto* content = new PaintControlsWindowContentView;
    auto* outer = new QHBoxLayout(m_window.get());
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);

    m_toolSwitch = new QButtonGroup(this);
    m_toolSwitch->setExclusive(true);
    const Glyph glyphs[] = {Glyph::Pointer, Glyph::Brush, Glyph::Eraser};
    const QString tips[] = {tr("Pointer"), tr("Brush"), tr("Eraser")};
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(12, 6, 10, 6);
    row->setSpacing(2);
    for (int segment = 0; segment < 3; ++segment) {
        QToolButton* button = makeToolButton(glyphs[segment], tips[segment]);
        m_toolSwitch->addButton(button, segment);
        row->addWidget(button);
    }
    m_toolSwitch->button(0)->setChecked(true);
    connect(m_toolSwitch, &QButtonGroup::idClicked, this, [this] { switchedTools(); });
    row->addSpacing(6);
    m_canvasVisibilityButton = makeToolButton(Glyph::Eye, tr("Show Drawing"));
    connect(m_canvasVisibilityButton, &QToolButton::clicked, this, [this] { toggleShowingCanvas(); });
    row->addWidget(m_canvasVisibilityButton);
    row->addSpacing(8);
    m_brushSizePickerView = new BrushSizePickerView;
    m_brushSizePickerView->setAction([this] { changeBrushSize(); });
    row->addWidget(m_brushSizePickerView);
    row->addSpacing(6);
    m_colorPickerView = new ColorPickerView;
    m_colorPickerView->setAction([this] { changeBrushColor(); });
    row->addWidget(m_colorPickerView);

    m_closeButton = new PaintCloseButton(content);
    m_closeButton->move(2, 2);
    m_closeButton->raise();
    m_closeButton->setAlpha(0.0);
    content->setCloseButton(m_closeButton);
    connect(m_closeButton, &QAbstractButton::clicked, this, [this] { closePainter(); });

    m_window->adjustSize();
    m_window->setFixedSize(m_window->sizeHint());
}

QToolButton* PaintControlsWindowController::toolButton(int segment) const
{
    return m_toolSwitch ? qobject_cast<QToolButton*>(m_toolSwitch->button(segment)) : nullptr;
}

int PaintControlsWindowController::selectedToolSegment() const
{
    return m_toolSwitch ? m_toolSwitch->checkedId() : 0;
}

void PaintControlsWindowController::setSelectedToolSegment(int segment)
{
    window();
    if (QAbstractButton* button = m_toolSwitch->button(segment))
        button->setChecked(true);
}

void PaintControlsWindowController::showWindow()
{
    PaintControlsWindow* panel = window();
    if (!panel->isVisible() && m_canvasWindowController) {
        // Centred in Qt's geometry of the screen, in points like the panel's size: the screen's frame counts
        // pixels, and at a scale of 2 its centre put the palette past the screen's corner.
        const QRect screen = m_canvasWindowController->screen().qtGeometry;
        const QSize size = panel->size();
        const double centreX = screen.x() + screen.width() / 2.0, centreY = screen.y() + screen.height() / 2.0;
        panel->move(int(centreX - std::floor(size.width() * 0.5)), int(centreY - std::ceil(size.height() * 0.5)));
    }
    if (m_canvasWindowController)
        appkit::x11::setTransientFor(panel, m_canvasWindowController->window());
    panel->showFloating();
}

void PaintControlsWindowController::setCanvasWindowController(std::shared_ptr<CanvasWindowController> controller)
{
    window();
    if (m_canvasWindowController && m_canvasWindowController != controller)
        m_canvasWindowController->canvasView()->setDelegate(nullptr);
    m_canvasWindowController = std::move(controller);
    if (!m_canvasWindowController)
        return;
    CanvasView* view = m_canvasWindowController->canvasView();
    view->setDelegate(this);
    view->setBrushColor(ColorPickerView::colors()[std::size_t(std::clamp(m_colorPickerView->selectedColorIndex(), 0,
                                                                         ColorPickerView::numberOfColors - 1))]);
    view->setBrushSize(pickedBrushSize());
    view->resetCursorRects(!m_canvasWindowController->window()->ignoresMouseEvents());
}

double PaintControlsWindowController::pickedBrushSize() const
{
    const int index = m_brushSizePickerView->selectedSizeIndex();
    if (index < 0 || index >= int(BrushSizePickerView::sizes.size()))
        return kSizeWithoutSelection;
    return BrushSizePickerView::sizes[std::size_t(index)];
}

void PaintControlsWindowController::showCanvas()
{
    window();
    if (!m_canvasWindowController)
        return;
    m_canvasWindowController->showWindow();
    m_canvasVisibilityButton->setChecked(true);
    appkit::x11::setTransientFor(m_window.get(), m_canvasWindowController->window());
    // Both are above ordinary windows; the palette must stay above the canvas to stay clickable in drawing mode.
    if (m_window->isVisible())
        m_window->raise();
}

void PaintControlsWindowController::hideCanvas()
{
    window();
    if (m_canvasWindowController)
        m_canvasWindowController->window()->orderOut();
    m_canvasVisibilityButton->setChecked(false);
}

void PaintControlsWindowController::toggleShowingCanvas()
{
    if (m_canvasWindowController && !m_canvasWindowController->window()->isVisible())
        showCanvas();
    else
        hideCanvas();
}

void PaintControlsWindowController::eraseCanvas()
{
    if (m_canvasWindowController)
        m_canvasWindowController->canvasView()->eraseBitmap();
}

void PaintControlsWindowController::switchedTools()
{
    if (!m_canvasWindowController)
        return;
    CanvasWindow* canvas = m_canvasWindowController->window();
    switch (selectedToolSegment()) {
    case 2:
        showCanvas();
        canvas->setIgnoresMouseEvents(false);
        canvas->canvasView()->setTool(CanvasView::Tool::eraser);
        break;
    case 1:
        showCanvas();
        canvas->setIgnoresMouseEvents(false);
        canvas->canvasView()->setTool(CanvasView::Tool::brush);
        break;
    case 0:
        canvas->setIgnoresMouseEvents(true);
        break;
    default:
        break;
    }
}

void PaintControlsWindowController::enableDrawing()
{
    if (m_canvasWindowController)
        m_canvasWindowController->window()->setIgnoresMouseEvents(false);
}

void PaintControlsWindowController::disableDrawing()
{
    if (m_canvasWindowController)
        m_canvasWindowController->window()->setIgnoresMouseEvents(true);
}

void PaintControlsWindowController::enterDrawingMode()
{
    setSelectedToolSegment(1);
    showCanvas();
    if (!m_canvasWindowController)
        return;
    m_canvasWindowController->window()->setIgnoresMouseEvents(false);
    m_canvasWindowController->canvasView()->setTool(CanvasView::Tool::brush);
}

void PaintControlsWindowController::changeBrushSize()
{
    if (!m_canvasWindowController)
        return;
    m_canvasWindowController->canvasView()->setBrushSize(pickedBrushSize());
    m_canvasWindowController->canvasView()->resetCursorRects(!m_canvasWindowController->window()->ignoresMouseEvents());
}

void PaintControlsWindowController::changeBrushColor()
{
    if (!m_canvasWindowController)
        return;
    const int index = std::clamp(m_colorPickerView->selectedColorIndex(), 0, ColorPickerView::numberOfColors - 1);
    m_canvasWindowController->canvasView()->setBrushColor(ColorPickerView::colors()[std::size_t(index)]);
}

void PaintControlsWindowController::decreaseBrushSize(double amount)
{
    if (!m_canvasWindowController)
        return;
    m_brushSizePickerView->setSelectedSizeIndex(-1);
    CanvasView* view = m_canvasWindowController->canvasView();
    view->setBrushSize(std::max(view->brushSize() - amount, CanvasView::minBrushSize));
    view->resetCursorRects(!m_canvasWindowController->window()->ignoresMouseEvents());
}

void PaintControlsWindowController::increaseBrushSize(double amount)
{
    if (!m_canvasWindowController)
        return;
    m_brushSizePickerView->setSelectedSizeIndex(-1);
    CanvasView* view = m_canvasWindowController->canvasView();
    view->setBrushSize(std::min(view->brushSize() + amount, CanvasView::maxBrushSize));
    view->resetCursorRects(!m_canvasWindowController->window()->ignoresMouseEvents());
}

void PaintControlsWindowController::selectToolSegment(int segment)
{
    setSelectedToolSegment(segment);
    switchedTools();
}

void PaintControlsWindowController::closePainter()
{
    if (m_sleep)
        m_sleep();
}
