#pragma once

#include "app/compositing/visualizers/XRKeyboardVisualizer.h"

#include <QFont>
#include <QRectF>
#include <QString>

#include <mutex>
#include <vector>

// The classic keystroke visualizer: keystrokes as lines of text (modifier symbols, then the key or the typed
// characters) stacked in a translucent rounded box at one of nine positions. Keystrokes within the style's gap
// join one caption; captions fade in and out over 0.3 s with a smoothstep curve, and a new caption pushes the
// older ones up. Geometry is in points of the cropped frame, origin at the lower left.
class XRKeyboardVisualizerClassic final : public XRKeyboardVisualizer
{
public:
    enum KeystrokeType : int { Command = 0, Character = 1, OtherKey = 2 };

    struct Caption {
        QString text;
        double timestamp = 0.0;         // of its latest keystroke
        double initialTimestamp = 0.0;  // of its first
        int type = Character;
        int alignment = 0;              // 0 left, 1 right, 2 centre
        double alpha = 1.0;
        QRectF frame;                   // within the box's interior
        int animationStage = 0;         // -1 appearing, 0 shown, 1 disappearing
    };

    class State final : public XRKeyboardFrameState
    {
    public:
        QRectF box;  // points of the cropped frame; empty when nothing shows
        std::vector<Caption> captions;  // newest first
        double backingScale = 1.0;
    };

    explicit XRKeyboardVisualizerClassic(const std::shared_ptr<XRKeyboardOptions>& options);

    std::shared_ptr<XRKeyboardOptions> options() const override { return m_options->copy(); }
    std::shared_ptr<XRVisualizerStyleOptions> styleOptions() const override { return m_styleOptions->copy(); }
    std::shared_ptr<const XRKeyboardFrameState> setupCompositingForFrame(const XRUncompositedFrame& frame,
                                                                         const XRCropRect& crop) override;
    void composite(XRCanvas& canvas, const XRCropRect& crop, const XRUncompositedFrame& frame,
                   const XRKeyboardFrameState& state) override;

    // The caption text of a key event and its type.
    static QString displayStringFromEvent(const XREvent& event, int* type);
    // The text of special keys by key code, then by the layout's text; null when the key is not special.
    static QString specialKeyText(std::uint16_t keyCode, const QString& layoutText);
    static double smoothstep(double x) { return x * x * (3.0 - 2.0 * x); }
    // Size of a text laid out with character wrapping at `maximumWidth` (0: unlimited).
    static QSizeF textSize(const QString& text, const QFont& font, double maximumWidth);

private:
    void updateKeystrokes(const std::vector<XREvent>& events, double now);
    void layout(QSizeF logicalSize);

    std::shared_ptr<XRKeyboardOptions> m_options;
    std::shared_ptr<XRKeyboardVisualizerClassicStyleOptions> m_styleOptions;
    QFont m_font;
    int m_textAlignment = 0;

    std::mutex m_mutex;  // guards the caption state below
    double m_frameTime = 0.0;
    std::vector<Caption> m_keystrokes;  // newest first
    double m_timeOfLastKeystroke = 0.0;
    QRectF m_box;
};
