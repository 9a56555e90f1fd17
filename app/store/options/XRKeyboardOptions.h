#pragma once

// The keystroke visualizer of a recording. A copyable value, archived into the recording's Options file,
// keyboard presets and the user defaults (the starting value of new recordings).
//
// Changes made by key (the interface's bindings) post XRKeyboardOptionsChangedNotification when the value
// really changes; the plain setters post nothing.

#include "app/store/options/XRAtomicString.h"

#include "platform/Coding.h"
#include "foundation/MVObservable.h"

#include <memory>

inline const QString XRKeyboardOptionsChangedNotification = QStringLiteral("XRKeyboardOptionsChangedNotification");

class XRKeyboardOptions : public MVObservable, public platform::Coding
{
public:
    static inline const QString kDefaultsKey = QStringLiteral("keyboardOptions");

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // A missing key reads as NO or none.
    static std::shared_ptr<XRKeyboardOptions> decode(platform::KeyedUnarchiver& coder);

    static void saveAsUserDefaults(const XRKeyboardOptions& options);
    static std::shared_ptr<XRKeyboardOptions> optionsFromUserDefaults();

    std::shared_ptr<XRKeyboardOptions> copy() const { return std::make_shared<XRKeyboardOptions>(*this); }

    void setValue(const QVariant& value, const QString& key) override;

    bool showKeyboardEvents() const { return m_showKeyboardEvents; }
    void setShowKeyboardEvents(bool show) { m_showKeyboardEvents = show; }
    bool showCommands() const { return m_showCommands; }
    void setShowCommands(bool show) { m_showCommands = show; }
    bool showCharacters() const { return m_showCharacters; }
    void setShowCharacters(bool show) { m_showCharacters = show; }
    bool showOtherKeys() const { return m_showOtherKeys; }
    void setShowOtherKeys(bool show) { m_showOtherKeys = show; }
    // Names a style in the visualizer style store; none, or a name the store lacks, selects its default style.
    // Thread-safe.
    QString visualizerStyleID() const { return m_visualizerStyleID.load(); }
    void setVisualizerStyleID(const QString& identifier) { m_visualizerStyleID.store(identifier); }

    bool operator==(const XRKeyboardOptions& other) const;

private:
    bool m_showKeyboardEvents = false;
    bool m_showCommands = true;
    bool m_showCharacters = true;
    bool m_showOtherKeys = true;
    XRAtomicString m_visualizerStyleID;
};
