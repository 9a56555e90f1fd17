#pragma once

#include "app/compositing/visualizers/XRKeyboardVisualizer.h"
#include "app/store/events/XRKeystroke.h"

#include <QImage>
#include <QSizeF>
#include <QString>

#include <mutex>
#include <vector>

// The keys keystroke visualizer, the default style's: the latest keystroke as a row of drawn key caps (one per
// held modifier, then the key) on a frosted rounded backdrop. A keystroke pops in over 1/12 s growing from 90 %,
// stays for the style's duration and shrinks and fades out in 0.1 s; one that replaces a keystroke still showing
// appears at once. Geometry in points of the cropped frame, origin at the lower left.
class XRKeyboardVisualizerKeys final : public XRKeyboardVisualizer
{
public:
    struct Label {
        bool isGlyph = false;
        int position = 0;  // the box position codes, within the label rectangle; 1 and 3 are not used
        QString string;
    };
    struct Metrics {
        double unit, blur, radius, inset, margin, fontSize;
    };
    // One keystroke with its row of caps, drawn once at the backing scale of the first frame that shows it.
    struct Keystroke {
        XRKeystroke keystroke;
        QImage image;  // null when it has neither modifiers nor a key name
        double imageScale = 1.0;
        bool imageMade = false;
    };

    class State final : public XRKeyboardFrameState
    {
    public:
        std::shared_ptr<const Keystroke> current;
        bool hasPrevious = false;
        double previousTimestamp = 0.0;
        double now = 0.0;
        double backingScale = 1.0;
        QSizeF logicalSize;
    };

    explicit XRKeyboardVisualizerKeys(const std::shared_ptr<XRKeyboardOptions>& options);

    std::shared_ptr<XRKeyboardOptions> options() const override { return m_options->copy(); }
    std::shared_ptr<XRVisualizerStyleOptions> styleOptions() const override { return m_styleOptions->copy(); }
    std::shared_ptr<const XRKeyboardFrameState> setupCompositingForFrame(const XRUncompositedFrame& frame,
                                                                         const XRCropRect& crop) override;
    void composite(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame,
                   const XRKeyboardFrameState& state) override;

    static Metrics metricsForSize(quint64 size);
    static double modifierRatio(quint64 size);
    static double keyRatio(const XRKeystroke& keystroke, quint64 size);
    // Visibility v and whether the keystroke replaces one still showing, at `now`.
    static double visibility(double now, double keystrokeTime, double duration);
    // The caps of one keystroke, left to right, with their ratios.
    std::vector<std::pair<double, std::vector<Label>>> capsForKeystroke(const XRKeystroke& keystroke) const;
    QImage drawKeystroke(const XRKeystroke& keystroke, double backingScale) const;
    QImage drawKey(quint64 size, double ratio, const std::vector<Label>& labels, quint64 appearance,
                   double backingScale) const;
    // The origin of a label's text (y up, baseline) within the label rectangle, by label position.
    static QPointF labelOrigin(int position, QRectF rect, QSizeF textSize);
    // The font size at which a text fits `width`, stepping down 1 point from `size`, never below 6 points.
    static double fittingFontSize(const QString& text, bool isGlyph, double size, double width);
    static constexpr double kMinimumLabelFontSize = 6.0;

private:
    std::shared_ptr<XRKeyboardOptions> m_options;
    std::shared_ptr<XRKeyboardVisualizerKeysStyleOptions> m_styleOptions;

    std::mutex m_mutex;  // guards the keystroke state below
    double m_frameTime = 0.0;
    double m_timeOfLastKeystroke = 0.0;
    std::shared_ptr<Keystroke> m_current;
    std::shared_ptr<Keystroke> m_previous;
};
