#pragma once

#include "app/store/options/MVShortcut.h"
#include "platform/Coding.h"

#include <QColor>
#include <QString>

#include <memory>
#include <mutex>
#include <vector>

struct XREvent;

inline const QString XRMouseVisualizerClassicID = QStringLiteral("classic");
inline const QString XRKeyboardVisualizerClassicID = QStringLiteral("classic");
inline const QString XRKeyboardVisualizerKeysID = QStringLiteral("keys");

// A colour inside a style archive: sRGB components from 0 to 1. Archived as "NSColor" with the components as text
// under "NSRGB"; only our own defaults hold these archives.
class XRStyleColor : public platform::Coding
{
public:
    explicit XRStyleColor(QColor color = QColor()) : m_color(color) {}
    static QStringList codingClassHierarchy() { return {QStringLiteral("NSColor"), platform::kNSObjectClass}; }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<XRStyleColor> decode(platform::KeyedUnarchiver& coder);
    QColor color() const { return m_color; }

    static QColor rgba(double red, double green, double blue, double alpha);
    static void encodeColor(platform::KeyedArchiver& coder, const QColor& color, const QString& key);
    static QColor decodeColor(platform::KeyedUnarchiver& coder, const QString& key);

private:
    QColor m_color;
};

// The drawing options of a visualizer style; each kind of visualizer has a subclass. Decoding always gives the
// subclass's own visualizer id, whatever the archive says. Thread-safe to read once made; the visualizers keep
// copies.
class XRVisualizerStyleOptions : public platform::Coding
{
public:
    virtual ~XRVisualizerStyleOptions() = default;
    static QStringList codingClassHierarchy()
    {
        return {QStringLiteral("XRVisualizerStyleOptions"), platform::kNSObjectClass};
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<XRVisualizerStyleOptions> decode(platform::KeyedUnarchiver& coder);
    // A new instance of the receiver's class with that class's defaults and the receiver's visualizer id, then
    // the subclass's fields.
    virtual std::shared_ptr<XRVisualizerStyleOptions> copy() const;

    QString visualizerID() const;
    void setVisualizerID(const QString& identifier);

    // Registers the options classes for decoding; idempotent.
    static void registerClasses();

private:
    mutable std::mutex m_mutex;
    QString m_visualizerID;
};

class XRMouseVisualizerClassicStyleOptions : public XRVisualizerStyleOptions
{
public:
    XRMouseVisualizerClassicStyleOptions();
    static QStringList codingClassHierarchy()
    {
        return QStringList{QStringLiteral("XRMouseVisualizerClassicStyleOptions")} +
               XRVisualizerStyleOptions::codingClassHierarchy();
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<XRMouseVisualizerClassicStyleOptions> decode(platform::KeyedUnarchiver& coder);
    std::shared_ptr<XRVisualizerStyleOptions> copy() const override;

    QColor mouseClickStrokeColor = XRStyleColor::rgba(1, 1, 1, 1);
    QColor mouseClickFillColor = XRStyleColor::rgba(1, 1, 1, 0);
    QColor rightMouseClickFillColor = XRStyleColor::rgba(0, 0.48, 1, 1);
    QColor otherMouseClickFillColor = XRStyleColor::rgba(0.41, 0.76, 0.96, 1);
    double mouseClickDuration = 0.5;
    bool showMouseClickShadow = true;
    double mouseClickShadowBlurRadius = 5;
    QColor mouseClickShadowColor = XRStyleColor::rgba(0, 0, 0, 0.8);
    QColor modifierBackgroundColor = XRStyleColor::rgba(0, 0, 0, 0.5);
    QColor modifierTextColor = XRStyleColor::rgba(1, 1, 1, 1);
    double modifierTextSize = 18;
    bool showModifiersShadow = false;
    double modifiersShadowBlurRadius = 0;
    QColor modifiersShadowColor = XRStyleColor::rgba(0, 0, 0, 0);
};

class XRKeyboardVisualizerClassicStyleOptions : public XRVisualizerStyleOptions
{
public:
    XRKeyboardVisualizerClassicStyleOptions();
    static QStringList codingClassHierarchy()
    {
        return QStringList{QStringLiteral("XRKeyboardVisualizerClassicStyleOptions")} +
               XRVisualizerStyleOptions::codingClassHierarchy();
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<XRKeyboardVisualizerClassicStyleOptions> decode(platform::KeyedUnarchiver& coder);
    std::shared_ptr<XRVisualizerStyleOptions> copy() const override;

    bool showOneAtATime = true;
    bool showCommandsSeparately = true;
    std::vector<std::shared_ptr<MVShortcut>> exceptions;
    double duration = 3.0;
    double eventGap = 1.5;
    int position = 7;
    QColor backgroundColor = XRStyleColor::rgba(0, 0, 0, 0.8);
    QColor textColor = XRStyleColor::rgba(1, 1, 1, 1);
    double textSize = 24;
    qint64 width = 40;
};

class XRKeyboardVisualizerKeysStyleOptions : public XRVisualizerStyleOptions
{
public:
    XRKeyboardVisualizerKeysStyleOptions();
    static QStringList codingClassHierarchy()
    {
        return QStringList{QStringLiteral("XRKeyboardVisualizerKeysStyleOptions")} +
               XRVisualizerStyleOptions::codingClassHierarchy();
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    static std::shared_ptr<XRKeyboardVisualizerKeysStyleOptions> decode(platform::KeyedUnarchiver& coder);
    std::shared_ptr<XRVisualizerStyleOptions> copy() const override;

    std::vector<std::shared_ptr<MVShortcut>> exceptions;
    double duration = 1.25;
    int position = 7;
    quint64 appearance = 0;
    quint64 size = 0;
};

// Whether a recorded key event is one of a style's exceptions: its shortcut (modifiers masked to shift, control,
// option and command, the key code, the layout's character for the key) equals one of them. Exceptions are never
// shown and do not count as keystrokes.
bool XRKeystrokeIsException(const XREvent& event, const std::vector<std::shared_ptr<MVShortcut>>& exceptions);
