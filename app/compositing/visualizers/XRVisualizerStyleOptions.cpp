#include "app/compositing/visualizers/XRVisualizerStyleOptions.h"

#include "app/store/model/XREvent.h"
#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"

#include <QStringList>

namespace {

const QString kVisualizerIDKey = QStringLiteral("visualizerID");
const QString kExceptionsKey = QStringLiteral("exceptions");

void encodeShortcuts(platform::KeyedArchiver& coder, const std::vector<std::shared_ptr<MVShortcut>>& shortcuts)
{
    QVariantList list;
    for (const auto& shortcut : shortcuts)
        list.append(QVariant::fromValue(platform::CodingPtr(shortcut)));
    coder.encodeObject(QVariant(list), kExceptionsKey);
}

std::vector<std::shared_ptr<MVShortcut>> decodeShortcuts(platform::KeyedUnarchiver& coder)
{
    platform::registerCodingClass<MVShortcut>();
    std::vector<std::shared_ptr<MVShortcut>> shortcuts;
    const QVariant value = coder.decodeObjectOfClasses({platform::kNSArrayClass, QStringLiteral("MVShortcut")},
                                                       kExceptionsKey);
    for (const QVariant& element : value.toList())
        if (auto shortcut = std::dynamic_pointer_cast<MVShortcut>(element.value<platform::CodingPtr>()))
            shortcuts.push_back(shortcut);
    return shortcuts;
}

std::vector<std::shared_ptr<MVShortcut>> copyShortcuts(const std::vector<std::shared_ptr<MVShortcut>>& shortcuts)
{
    std::vector<std::shared_ptr<MVShortcut>> copies;
    for (const auto& shortcut : shortcuts)
        copies.push_back(shortcut->copy());
    return copies;
}

}  // namespace

QColor XRStyleColor::rgba(double red, double green, double blue, double alpha)
{
    return QColor::fromRgbF(float(red), float(green), float(blue), float(alpha));
}

void XRStyleColor::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    float r = 0, g = 0, b = 0, a = 0;
    m_color.getRgbF(&r, &g, &b, &a);
    coder.encodeInt32(1, QStringLiteral("NSColorSpace"));
    coder.encodeData(QStringLiteral("%1 %2 %3 %4").arg(r).arg(g).arg(b).arg(a).toLatin1(), QStringLiteral("NSRGB"));
}

std::shared_ptr<XRStyleColor> XRStyleColor::decode(platform::KeyedUnarchiver& coder)
{
    const QList<QByteArray> parts = coder.decodeData(QStringLiteral("NSRGB")).trimmed().split(' ');
    double components[4] = {0, 0, 0, 1};
    for (int i = 0; i < 4 && i < parts.size(); ++i) {
        bool ok = false;
        const double value = parts[i].toDouble(&ok);
        components[i] = ok && value >= 0.0 && value <= 1.0 ? value : 0.0;
    }
    return std::make_shared<XRStyleColor>(rgba(components[0], components[1], components[2], components[3]));
}

void XRStyleColor::encodeColor(platform::KeyedArchiver& coder, const QColor& color, const QString& key)
{
    coder.encodeObject(platform::CodingPtr(std::make_shared<XRStyleColor>(color)), key);
}

QColor XRStyleColor::decodeColor(platform::KeyedUnarchiver& coder, const QString& key)
{
    const auto color = coder.decodeObjectOfClass<XRStyleColor>(key);
    return color ? color->color() : QColor();
}

void XRVisualizerStyleOptions::registerClasses()
{
    platform::registerCodingClass<XRStyleColor>();
    platform::registerCodingClass<MVShortcut>();
    platform::registerCodingClass<XRVisualizerStyleOptions>();
    platform::registerCodingClass<XRMouseVisualizerClassicStyleOptions>();
    platform::registerCodingClass<XRKeyboardVisualizerClassicStyleOptions>();
    platform::registerCodingClass<XRKeyboardVisualizerKeysStyleOptions>();
}

QString XRVisualizerStyleOptions::visualizerID() const
{
    std::lock_guard lock(m_mutex);
    return m_visualizerID;
}

void XRVisualizerStyleOptions::setVisualizerID(const QString& identifier)
{
    std::lock_guard lock(m_mutex);
    m_visualizerID = identifier;
}

void XRVisualizerStyleOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeString(visualizerID(), kVisualizerIDKey);
}

std::shared_ptr<XRVisualizerStyleOptions> XRVisualizerStyleOptions::decode(platform::KeyedUnarchiver& coder)
{
    auto options = std::make_shared<XRVisualizerStyleOptions>();
    options->setVisualizerID(coder.decodeString(kVisualizerIDKey));
    return options;
}

std::shared_ptr<XRVisualizerStyleOptions> XRVisualizerStyleOptions::copy() const
{
    auto options = std::make_shared<XRVisualizerStyleOptions>();
    options->setVisualizerID(visualizerID());
    return options;
}

// Mouse, classic.

XRMouseVisualizerClassicStyleOptions::XRMouseVisualizerClassicStyleOptions()
{
    setVisualizerID(XRMouseVisualizerClassicID);
}

void XRMouseVisualizerClassicStyleOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    XRVisualizerStyleOptions::encodeWithCoder(coder);
    XRStyleColor::encodeColor(coder, mouseClickStrokeColor, QStringLiteral("mouseClickStrokeColor"));
    XRStyleColor::encodeColor(coder, mouseClickFillColor, QStringLiteral("mouseClickFillColor"));
    XRStyleColor::encodeColor(coder, rightMouseClickFillColor, QStringLiteral("rightMouseClickFillColor"));
    XRStyleColor::encodeColor(coder, otherMouseClickFillColor, QStringLiteral("otherMouseClickFillColor"));
    coder.encodeDouble(mouseClickDuration, QStringLiteral("mouseClickDuration"));
    coder.encodeBool(showMouseClickShadow, QStringLiteral("showMouseClickShadow"));
    coder.encodeDouble(mouseClickShadowBlurRadius, QStringLiteral("mouseClickShadowBlurRadius"));
    XRStyleColor::encodeColor(coder, mouseClickShadowColor, QStringLiteral("mouseClickShadowColor"));
    XRStyleColor::encodeColor(coder, modifierBackgroundColor, QStringLiteral("modifierBackgroundColor"));
    XRStyleColor::encodeColor(coder, modifierTextColor, QStringLiteral("modifierTextColor"));
    coder.encodeDouble(modifierTextSize, QStringLiteral("modifierTextSize"));
    coder.encodeBool(showModifiersShadow, QStringLiteral("showModifiersShadow"));
    coder.encodeDouble(modifiersShadowBlurRadius, QStringLiteral("modifiersShadowBlurRadius"));
    XRStyleColor::encodeColor(coder, modifiersShadowColor, QStringLiteral("modifiersShadowColor"));
}

std::shared_ptr<XRMouseVisualizerClassicStyleOptions> XRMouseVisualizerClassicStyleOptions::decode(
    platform::KeyedUnarchiver& coder)
{
    platform::registerCodingClass<XRStyleColor>();
    auto o = std::make_shared<XRMouseVisualizerClassicStyleOptions>();
    o->mouseClickStrokeColor = XRStyleColor::decodeColor(coder, QStringLiteral("mouseClickStrokeColor"));
    o->mouseClickFillColor = XRStyleColor::decodeColor(coder, QStringLiteral("mouseClickFillColor"));
    o->rightMouseClickFillColor = XRStyleColor::decodeColor(coder, QStringLiteral("rightMouseClickFillColor"));
    o->otherMouseClickFillColor = XRStyleColor::decodeColor(coder, QStringLiteral("otherMouseClickFillColor"));
    o->mouseClickDuration = coder.decodeDouble(QStringLiteral("mouseClickDuration"));
    o->showMouseClickShadow = coder.decodeBool(QStringLiteral("showMouseClickShadow"));
    o->mouseClickShadowBlurRadius = coder.decodeDouble(QStringLiteral("mouseClickShadowBlurRadius"));
    o->mouseClickShadowColor = XRStyleColor::decodeColor(coder, QStringLiteral("mouseClickShadowColor"));
    o->modifierBackgroundColor = XRStyleColor::decodeColor(coder, QStringLiteral("modifierBackgroundColor"));
    o->modifierTextColor = XRStyleColor::decodeColor(coder, QStringLiteral("modifierTextColor"));
    o->modifierTextSize = coder.decodeDouble(QStringLiteral("modifierTextSize"));
    o->showModifiersShadow = coder.decodeBool(QStringLiteral("showModifiersShadow"));
    o->modifiersShadowBlurRadius = coder.decodeDouble(QStringLiteral("modifiersShadowBlurRadius"));
    o->modifiersShadowColor = XRStyleColor::decodeColor(coder, QStringLiteral("modifiersShadowColor"));
    return o;
}

std::shared_ptr<XRVisualizerStyleOptions> XRMouseVisualizerClassicStyleOptions::copy() const
{
    auto o = std::make_shared<XRMouseVisualizerClassicStyleOptions>();
    o->setVisualizerID(visualizerID());
    o->mouseClickStrokeColor = mouseClickStrokeColor;
    o->mouseClickFillColor = mouseClickFillColor;
    o->rightMouseClickFillColor = rightMouseClickFillColor;
    o->otherMouseClickFillColor = otherMouseClickFillColor;
    o->mouseClickDuration = mouseClickDuration;
    o->showMouseClickShadow = showMouseClickShadow;
    o->mouseClickShadowBlurRadius = mouseClickShadowBlurRadius;
    o->mouseClickShadowColor = mouseClickShadowColor;
    o->modifierBackgroundColor = modifierBackgroundColor;
    o->modifierTextColor = modifierTextColor;
    o->modifierTextSize = modifierTextSize;
    o->showModifiersShadow = showModifiersShadow;
    o->modifiersShadowBlurRadius = modifiersShadowBlurRadius;
    o->modifiersShadowColor = modifiersShadowColor;
    return o;
}

// Keyboard, classic.

XRKeyboardVisualizerClassicStyleOptions::XRKeyboardVisualizerClassicStyleOptions()
{
    setVisualizerID(XRKeyboardVisualizerClassicID);
}

void XRKeyboardVisualizerClassicStyleOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    XRVisualizerStyleOptions::encodeWithCoder(coder);
    coder.encodeBool(showOneAtATime, QStringLiteral("showOneAtATime"));
    coder.encodeBool(showCommandsSeparately, QStringLiteral("showCommandsSeparately"));
    encodeShortcuts(coder, exceptions);
    coder.encodeDouble(duration, QStringLiteral("duration"));
    coder.encodeDouble(eventGap, QStringLiteral("eventGap"));
    coder.encodeInteger(position, QStringLiteral("position"));
    XRStyleColor::encodeColor(coder, backgroundColor, QStringLiteral("backgroundColor"));
    XRStyleColor::encodeColor(coder, textColor, QStringLiteral("textColor"));
    coder.encodeInteger(qint64(textSize), QStringLiteral("textSize"));
    coder.encodeInteger(width, QStringLiteral("width"));
}

std::shared_ptr<XRKeyboardVisualizerClassicStyleOptions> XRKeyboardVisualizerClassicStyleOptions::decode(
    platform::KeyedUnarchiver& coder)
{
    platform::registerCodingClass<XRStyleColor>();
    auto o = std::make_shared<XRKeyboardVisualizerClassicStyleOptions>();
    o->showOneAtATime = coder.decodeBool(QStringLiteral("showOneAtATime"));
    o->showCommandsSeparately = coder.decodeBool(QStringLiteral("showCommandsSeparately"));
    o->exceptions = decodeShortcuts(coder);
    o->duration = coder.decodeDouble(QStringLiteral("duration"));
    o->eventGap = coder.decodeDouble(QStringLiteral("eventGap"));
    o->position = int(coder.decodeInteger(QStringLiteral("position")));
    o->backgroundColor = XRStyleColor::decodeColor(coder, QStringLiteral("backgroundColor"));
    o->textColor = XRStyleColor::decodeColor(coder, QStringLiteral("textColor"));
    o->textSize = double(coder.decodeInteger(QStringLiteral("textSize")));
    o->width = coder.decodeInteger(QStringLiteral("width"));
    return o;
}

std::shared_ptr<XRVisualizerStyleOptions> XRKeyboardVisualizerClassicStyleOptions::copy() const
{
    auto o = std::make_shared<XRKeyboardVisualizerClassicStyleOptions>();
    o->setVisualizerID(visualizerID());
    o->showOneAtATime = showOneAtATime;
    o->showCommandsSeparately = showCommandsSeparately;
    o->exceptions = copyShortcuts(exceptions);
    o->duration = duration;
    o->eventGap = eventGap;
    o->position = position;
    o->backgroundColor = backgroundColor;
    o->textColor = textColor;
    o->textSize = textSize;
    o->width = width;
    return o;
}

// Keyboard, keys.

XRKeyboardVisualizerKeysStyleOptions::XRKeyboardVisualizerKeysStyleOptions()
{
    setVisualizerID(XRKeyboardVisualizerKeysID);
}

void XRKeyboardVisualizerKeysStyleOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    XRVisualizerStyleOptions::encodeWithCoder(coder);
    encodeShortcuts(coder, exceptions);
    coder.encodeDouble(duration, QStringLiteral("duration"));
    coder.encodeInteger(position, QStringLiteral("position"));
    coder.encodeInteger(qint64(appearance), QStringLiteral("appearance"));
    coder.encodeInteger(qint64(size), QStringLiteral("size"));
}

std::shared_ptr<XRKeyboardVisualizerKeysStyleOptions> XRKeyboardVisualizerKeysStyleOptions::decode(
    platform::KeyedUnarchiver& coder)
{
    auto o = std::make_shared<XRKeyboardVisualizerKeysStyleOptions>();
    o->exceptions = decodeShortcuts(coder);
    o->duration = coder.decodeDouble(QStringLiteral("duration"));
    o->position = int(coder.decodeInteger(QStringLiteral("position")));
    o->appearance = quint64(coder.decodeInteger(QStringLiteral("appearance")));
    o->size = quint64(coder.decodeInteger(QStringLiteral("size")));
    return o;
}

std::shared_ptr<XRVisualizerStyleOptions> XRKeyboardVisualizerKeysStyleOptions::copy() const
{
    auto o = std::make_shared<XRKeyboardVisualizerKeysStyleOptions>();
    o->setVisualizerID(visualizerID());
    o->exceptions = copyShortcuts(exceptions);
    o->duration = duration;
    o->position = position;
    o->appearance = appearance;
    o->size = size;
    return o;
}

bool XRKeystrokeIsException(const XREvent& event, const std::vector<std::shared_ptr<MVShortcut>>& exceptions)
{
    if (exceptions.empty())
        return false;
    const auto shortcut = MVShortcut::shortcutFromEvent(event, QString());
    if (!shortcut)
        return false;
    for (const auto& exception : exceptions)
        if (exception && *exception == *shortcut)
            return true;
    return false;
}
