#pragma once

#include "app/compositing/visualizers/XRMouseVisualizer.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <array>
#include <atomic>
#include <mutex>

// The classic mouse visualizer: an expanding, fading ring at each click (white outline, fill by button), a
// badge of the modifier keys held during the click beside it, and the recorded cursor, optionally enlarged
// about its hot spot. Rings and badges are drawn once into sprite sheets and blended per frame.
class XRMouseVisualizerClassic final : public XRMouseVisualizer,
                                       public std::enable_shared_from_this<XRMouseVisualizerClassic>
{
public:
    static constexpr double kCellSide = 116.0;
    static constexpr double kMaximumClickDuration = 2.0;

    explicit XRMouseVisualizerClassic(const std::shared_ptr<XRMouseOptions>& options);

    std::shared_ptr<XRMouseOptions> options() const override { return m_options->copy(); }
    std::shared_ptr<XRVisualizerStyleOptions> styleOptions() const override { return m_styleOptions->copy(); }
    bool needsCompositing(const XRUncompositedFrame& frame) const override;
    void composite(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame) override;

    bool needsToDrawEvents(const XRUncompositedFrame& frame) const;
    bool needsToDrawCursor(const XRUncompositedFrame& frame) const;
    // Renders the sheets once, at backing scale `scale`: on this thread, or in the background.
    void generate(double scale, bool immediate);
    bool hasGeneratedImages() const { return m_generated.load(); }

    // The arithmetic of one click, exposed for tests: opacity and ring diameter (points) at progress t.
    static double clickOpacity(double progress);
    static int ringDiameter(double progress);
    // The badge cell of a modifier combination: command + 2·option + 4·control + 8·shift.
    static int modifierCellIndex(std::uint32_t modifierFlags);
    static QString modifierText(std::uint32_t modifierFlags);
    QSizeF modifiersCellSize() const { return m_modifiersCellSize; }
    double clickDuration() const { return m_styleOptions->mouseClickDuration; }

private:
    void generateEventImages(double scale);
    void drawButton(QImage& sheet, int button, QPointF cellOrigin, int diameter, double scale, double sheetScale);
    void drawModifiers(QPainter& painter, std::uint32_t flags, QPointF origin, double sheetHeight);
    QSizeF maxSizeForModifiers(std::uint32_t flags) const;
    void drawEvent(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame, const XREvent& event);
    void drawButtonOnFrame(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame, int button,
                           std::uint32_t flags, QPointF point, double progress);
    void drawCursor(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame);

    std::shared_ptr<XRMouseOptions> m_options;
    std::shared_ptr<XRMouseVisualizerClassicStyleOptions> m_styleOptions;

    std::mutex m_compositeMutex;  // one frame at a time through composite()
    std::mutex m_genMutex;        // guards the generation; the sheets are read only once m_generated is set
    std::atomic<bool> m_generated{false};
    double m_generatedScale = 1.0;
    std::array<QImage, 3> m_clickSheets;
    QImage m_modifiersSheet;
    QSizeF m_modifiersCellSize;
};
