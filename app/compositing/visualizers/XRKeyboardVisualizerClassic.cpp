#include "app/compositing/visualizers/XRKeyboardVisualizerClassic.h"

#include "app/compositing/visualizers/XRDrawing.h"
#include "app/compositing/visualizers/XRVisualizerStyleManager.h"
#include "app/store/events/XRKeyCodeStrings.h"
#include "platform/Assert.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFadeSeconds = 0.3;
constexpr double kPadding = 8.0;

int alignmentForPosition(int position)
{
    switch (position) {
    case 2: case 6: case 7: return 1;
    case 4: case 5: case 8: return 0;
    case 0: case 1: case 3: return 2;
    default: return 0;
    }
}

Qt::Alignment qtAlignment(int alignment)
{
    return alignment == 1 ? Qt::AlignRight : alignment == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
}

// Lays the text out with character wrapping; answers the bounding size of its lines.
QSizeF layoutText(QTextLayout& layout, double maximumWidth, int alignment, double boxWidth)
{
    QTextOption option(qtAlignment(alignment));
    option.setWrapMode(maximumWidth > 0.0 ? QTextOption::WrapAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0.0;
    double width = 0.0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (maximumWidth > 0.0)
            line.setLineWidth(maximumWidth);
        else
            line.setLineWidth(1e6);
        const double natural = line.naturalTextWidth();
        double x = 0.0;
        if (boxWidth > 0.0) {
            if (alignment == 1)
                x = boxWidth - natural;
            else if (alignment == 2)
                x = (boxWidth - natural) / 2.0;
        }
        line.setPosition(QPointF(x, y));
        y += line.height();
        width = std::max(width, natural);
    }
    layout.endLayout();
    return {width, y};
}

}  // namespace

XRKeyboardVisualizerClassic::XRKeyboardVisualizerClassic(const std::shared_ptr<XRKeyboardOptions>& options)
    : m_options(options ? options->copy() : std::make_shared<XRKeyboardOptions>())
{
    m_styleOptions = XRVisualizerStyleManager::shared().copiedStyleOptions<XRKeyboardVisualizerClassicStyleOptions>(
        m_options->visualizerStyleID(), XRVisualizerStyleKeyboardType);
    m_font = XRSystemFont(m_styleOptions->textSize, QFont::Bold);
    if (m_styleOptions->position >= 0 && m_styleOptions->position <= 8)
        m_textAlignment = alignmentForPosition(m_styleOptions->position);
}

QString XRKeyboardVisualizerClassic::specialKeyText(std::uint16_t keyCode, const QString& layoutText)
{
    static const QHash<int, QString> byKeyCode = [] {
        QHash<int, QString> table{
            {51, QString(QChar(0x232B))}, {117, QString(QChar(0x2326))}, {48, QString(QChar(0x21E5))},
            {53, QString(QChar(0x238B))}, {36, QString(QChar(0x21A9))}, {76, QString(QChar(0x2305))},
            {115, QString(QChar(0x2196))}, {119, QString(QChar(0x2198))}, {116, QString(QChar(0x21DE))},
            {121, QString(QChar(0x21DF))}, {126, QString(QChar(0x2191))}, {125, QString(QChar(0x2193))},
            {123, QString(QChar(0x2190))}, {124, QString(QChar(0x2192))},
        };
        const int functionKeys[] = {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113};
        for (int i = 0; i < 15; ++i)
            table.insert(functionKeys[i], QStringLiteral("F%1").arg(i + 1));
        return table;
    }();
    static const QHash<QString, QString> byLayoutText{
        {QString(QChar(0xF713)), QStringLiteral("F16")}, {QString(QChar(0xF714)), QStringLiteral("F17")},
        {QString(QChar(0xF715)), QStringLiteral("F18")}, {QString(QChar(0xF716)), QStringLiteral("F19")},
        {QString(QChar(0xF729)), QString(QChar(0x2196))}, {QString(QChar(0xF72A)), QString(QChar(0x2196))},
        {QString(QChar(0xF72B)), QString(QChar(0x2198))}, {QString(QChar(0xF72C)), QString(QChar(0x21DE))},
        {QString(QChar(0xF72D)), QString(QChar(0x21DF))}, {QString(QChar(0xF746)), QStringLiteral("Help")},
    };
    if (const auto found = byKeyCode.constFind(keyCode); found != byKeyCode.constEnd())
        return *found;
    if (const auto found = byLayoutText.constFind(layoutText); found != byLayoutText.constEnd())
        return *found;
    return QString();
}

QString XRKeyboardVisualizerClassic::displayStringFromEvent(const XREvent& event, int* type)
{
    const std::uint32_t flags = event.modifierFlags;
    const bool command = flags & XREventModifierCommand;
    const bool option = flags & XREventModifierOption;
    const bool control = flags & XREventModifierControl;
    const bool shift = flags & XREventModifierShift;
    const quint32 state = (command ? 1 : 0) | (shift ? 2 : 0) | (option ? 8 : 0) | (control ? 16 : 0);
    const QString layoutText = XRCreateStringToDisplayForKeyCode(event.keyCode, state);
    QString prefix;
    if (command)
        prefix += QChar(0x2318);
    if (option)
        prefix += QChar(0x2325);
    if (control)
        prefix += QChar(0x2303);
    if (shift)
        prefix += QChar(0x21E7);
    QString keyText;
    if (event.keyCode == 49 && (command || option || control || shift))
        keyText = QString(QChar(0x2423));
    else
        keyText = specialKeyText(event.keyCode, layoutText);
    if (!keyText.isNull()) {
        *type = command || control ? Command : OtherKey;
        return prefix + keyText;
    }
    *type = command || control ? Command : Character;
    if (command || option || control)
        return prefix + XRCreateStringToDisplayForKeyCode(event.keyCode, 0).toUpper();
    return event.characters;
}

QSizeF XRKeyboardVisualizerClassic::textSize(const QString& text, const QFont& font, double maximumWidth)
{
    QImage probe = XRMakeBitmap(1, 1);
    QTextLayout measured(text, font, &probe);
    const QSizeF size = layoutText(measured, maximumWidth, 0, 0.0);
    return {std::ceil(size.width()), std::ceil(size.height())};
}

std::shared_ptr<const XRKeyboardFrameState> XRKeyboardVisualizerClassic::setupCompositingForFrame(
    const XRUncompositedFrame& frame, const XRCropRect& crop)
{
    auto state = std::make_shared<State>();
    if (!m_options->showKeyboardEvents())
        return state;
    std::lock_guard lock(m_mutex);
    const double now = frame.timestampInUserEventTime();
    if (now < m_frameTime) {
        m_keystrokes.clear();
        m_timeOfLastKeystroke = 0.0;
    }
    m_frameTime = now;
    const double scale = frame.backingScaleFactor();
    updateKeystrokes(frame.events(), now);
    layout(QSizeF(crop.width / scale, crop.height / scale));
    if (!m_keystrokes.empty()) {
        state->box = m_box;
        state->captions = m_keystrokes;
        state->backingScale = scale;
    }
    return state;
}

void XRKeyboardVisualizerClassic::updateKeystrokes(const std::vector<XREvent>& events, double now)
{
    const auto& style = *m_styleOptions;
    for (const XREvent& event : events) {
        if (!(event.timestamp > m_timeOfLastKeystroke))
            continue;
        if (event.type != XREventTypeKeyDown || XRKeystrokeIsException(event, style.exceptions))
            continue;
        Caption caption;
        caption.text = displayStringFromEvent(event, &caption.type);
        caption.timestamp = caption.initialTimestamp = event.timestamp;
        caption.alignment = m_textAlignment;
        if ((caption.type == Command && !m_options->showCommands()) ||
            (caption.type == Character && !m_options->showCharacters()) ||
            (caption.type == OtherKey && !m_options->showOtherKeys()))
            continue;
        const bool separateCommand = caption.type == Command && style.showCommandsSeparately;
        if (separateCommand || event.timestamp - m_timeOfLastKeystroke >= style.eventGap || m_keystrokes.empty() ||
            (m_keystrokes.front().type == Command && style.showCommandsSeparately)) {
            m_keystrokes.insert(m_keystrokes.begin(), caption);
        } else {
            Caption& newest = m_keystrokes.front();
            newest.text += caption.text;
            newest.timestamp = caption.timestamp;
        }
        m_timeOfLastKeystroke = event.timestamp;
    }

    const double duration = style.duration;
    for (int i = int(m_keystrokes.size()) - 1; i >= 0; --i) {
        Caption& caption = m_keystrokes[std::size_t(i)];
        const bool notNewest = i != 0;
        const bool expired = (style.showOneAtATime && notNewest) || now - caption.timestamp > duration;
        if (!expired) {
            if (now - caption.timestamp < kFadeSeconds) {
                caption.animationStage = -1;
                caption.alpha = smoothstep(std::min(1.0, (now - caption.initialTimestamp) / kFadeSeconds));
            } else {
                caption.animationStage = 0;
                caption.alpha = 1.0;
            }
            continue;
        }
        const double f = style.showOneAtATime && notNewest ? now - m_keystrokes.front().timestamp
                                                           : now - caption.timestamp - duration;
        if (f / kFadeSeconds >= 1.0) {
            m_keystrokes.erase(m_keystrokes.begin() + i);
            continue;
        }
        caption.animationStage = 1;
        caption.alpha = smoothstep(std::min(1.0, 1.0 - f / kFadeSeconds));
    }
}

void XRKeyboardVisualizerClassic::layout(QSizeF logical)
{
    if (m_keystrokes.empty()) {
        m_box = QRectF();
        return;
    }
    const auto& style = *m_styleOptions;
    double width = 0.0;
    if (style.showOneAtATime) {
        for (const Caption& caption : m_keystrokes) {
            const double natural = textSize(caption.text, m_font, 0.0).width();
            if (natural > width && (caption.animationStage != 1 || width == 0.0))
                width = std::ceil(natural);
        }
    } else {
        const double available = logical.width() - 36.0;
        width = std::max(80.0, std::min(available, std::round(double(style.width) / 100.0 * available)));
    }
    double newestHeight = 0.0;
    double sum = 0.0;
    double smallest = 0.0;
    for (std::size_t i = 0; i < m_keystrokes.size(); ++i) {
        Caption& caption = m_keystrokes[i];
        double captionWidth = width;
        if (style.showOneAtATime && caption.animationStage == 1 && i != 0 && caption.frame.width() > 0.0)
            captionWidth = caption.frame.width();
        const double height = textSize(caption.text, m_font, captionWidth).height();
        double x = 0.0;
        if (style.showOneAtATime && caption.animationStage == 1 && i != 0)
            x = std::ceil(width - captionWidth);
        double y = 0.0;
        if (i == 1)
            y = std::floor(newestHeight * m_keystrokes[0].alpha);
        else if (i > 1)
            y = m_keystrokes[i - 1].frame.y() + m_keystrokes[i - 1].frame.height();
        caption.frame = QRectF(x, y, captionWidth, height);
        if (i == 0)
            newestHeight = height;
        sum += caption.alpha * height;
        smallest = i == 0 ? height : std::min(smallest, height);
    }
    double height = newestHeight;
    if (!style.showOneAtATime && m_keystrokes.size() > 1)
        height = std::max(smallest, sum);
    const QSizeF box(width + 2 * kPadding, height + 2 * kPadding);
    m_box = QRectF(XRKeyboardBoxOrigin(style.position, box, logical), box);
}

void XRKeyboardVisualizerClassic::composite(XRCanvas& canvas, const XRCropRect& /*crop*/,
                                            const XRUncompositedFrame& /*frame*/,
                                            const XRKeyboardFrameState& baseState)
{
    const auto* state = dynamic_cast<const State*>(&baseState);
    if (!state || state->captions.empty() || !m_options->showKeyboardEvents())
        return;
    const auto& style = *m_styleOptions;
    const double s = state->backingScale;
    const QRectF box = state->box;
    QImage bitmap = XRMakeBitmap(int(box.width() * s), int(box.height() * s));
    double totalAlpha = 0.0;
    for (const Caption& caption : state->captions)
        totalAlpha += caption.alpha;
    {
        QPainter painter(&bitmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.scale(s, s);
        QPainterPath background;
        background.addRoundedRect(QRectF(0, 0, box.width(), box.height()), 8, 8);
        QColor fill = style.backgroundColor;
        fill.setAlphaF(float(fill.alphaF() * std::min(1.0, totalAlpha)));
        painter.fillPath(background, fill);
        if (style.backgroundColor.alphaF() != 0.0)
            painter.setClipPath(background);

        // The captions go into a layer of their own, whose blurred copy is their shadow.
        QImage text = XRMakeBitmap(bitmap.width(), bitmap.height());
        {
            QPainter textPainter(&text);
            textPainter.setRenderHint(QPainter::TextAntialiasing);
            textPainter.scale(s, s);
            const double interiorHeight = box.height() - 2 * kPadding;
            for (const Caption& caption : state->captions) {
                QColor color = style.textColor;
                color.setAlphaF(float(color.alphaF() * caption.alpha));
                textPainter.setPen(color);
                QTextLayout layout(caption.text, m_font, &text);
                layoutText(layout, caption.frame.width(), caption.alignment, caption.frame.width());
                const QRectF frameTop = XRCanvas::flipped(caption.frame, interiorHeight);
                layout.draw(&textPainter, QPointF(kPadding + frameTop.x(), kPadding + frameTop.y()));
            }
        }
        const double blur = std::max(0.3 * m_font.pointSizeF(), 4.0) * s;
        const QImage shadow = XRShadowOfImage(text, QColor(0, 0, 0), blur);
        painter.resetTransform();
        painter.drawImage(0, 0, shadow);
        painter.drawImage(0, 0, text);
    }
    canvas.compositeImage(bitmap, QRectF(box.x() * s, box.y() * s, bitmap.width(), bitmap.height()), 1.0);
}
