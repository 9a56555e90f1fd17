#pragma once

// The mouse visualizer of a recording. A copyable value, archived into the recording's Options file, mouse
// presets and the user defaults (the starting value of new recordings).
//
// Changes made by key (the interface's bindings) post XRMouseOptionsChangedNotification when the value really
// changes; the plain setters post nothing.

#include "app/store/options/XRAtomicString.h"

#include "platform/Coding.h"
#include "foundation/MVObservable.h"

#include <memory>

inline const QString XRMouseOptionsChangedNotification = QStringLiteral("XRMouseOptionsChangedNotification");

class XRMouseOptions : public MVObservable, public platform::Coding
{
public:
    static inline const QString kDefaultsKey = QStringLiteral("mouseOptions");

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // A missing key reads as NO, 0 or none.
    static std::shared_ptr<XRMouseOptions> decode(platform::KeyedUnarchiver& coder);

    static void saveAsUserDefaults(const XRMouseOptions& options);
    static std::shared_ptr<XRMouseOptions> optionsFromUserDefaults();

    std::shared_ptr<XRMouseOptions> copy() const { return std::make_shared<XRMouseOptions>(*this); }

    void setValue(const QVariant& value, const QString& key) override;

    bool showMouseCursor() const { return m_showMouseCursor; }
    void setShowMouseCursor(bool show) { m_showMouseCursor = show; }
    bool showMouseClicks() const { return m_showMouseClicks; }
    void setShowMouseClicks(bool show) { m_showMouseClicks = show; }
    bool showModifiersHeldDuringClick() const { return m_showModifiersHeldDuringClick; }
    void setShowModifiersHeldDuringClick(bool show) { m_showModifiersHeldDuringClick = show; }
    bool overrideMouseCursorScale() const { return m_overrideMouseCursorScale; }
    void setOverrideMouseCursorScale(bool override) { m_overrideMouseCursorScale = override; }
    double mouseCursorScale() const { return m_mouseCursorScale; }
    void setMouseCursorScale(double scale) { m_mouseCursorScale = scale; }
    // Names a style in the visualizer style store; none, or a name the store lacks, selects its default style.
    // Thread-safe.
    QString visualizerStyleID() const { return m_visualizerStyleID.load(); }
    void setVisualizerStyleID(const QString& identifier) { m_visualizerStyleID.store(identifier); }

    bool operator==(const XRMouseOptions& other) const;

private:
    bool m_showMouseCursor = true;
    bool m_showMouseClicks = false;
    bool m_showModifiersHeldDuringClick = false;
    bool m_overrideMouseCursorScale = false;
    double m_mouseCursorScale = 1.0;
    XRAtomicString m_visualizerStyleID;
};
