#pragma once

#include "app/compositing/visualizers/XRVisualizerStyle.h"
#include "platform/Assert.h"

#include <QMap>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

inline const QString XRVisualizerStyleDidChangeNotificationName =
    QStringLiteral("XRVisualizerStyleDidChangeNotification");

// Every visualizer style, kept in the user defaults under "visualizerStyles" ({type: {identifier: archive}}),
// with a "default" style of each type always present: classic for the mouse, keys for the keyboard. Read from
// the defaults once, on first use; later changes by other processes are not seen.
//
// Thread-safe: the preferences save styles on the main thread while exports build visualizers on theirs.
class XRVisualizerStyleManager
{
public:
    static inline const QString kDefaultsKey = QStringLiteral("visualizerStyles");

    static XRVisualizerStyleManager& shared();

    void loadStyles();
    void saveStyles();
    // Sorted by name, case ignored.
    std::vector<std::shared_ptr<XRVisualizerStyle>> stylesOfType(const QString& type);
    std::shared_ptr<XRVisualizerStyle> styleWithID(const QString& identifier, const QString& type);
    // The named style when found, else the type's default.
    std::shared_ptr<XRVisualizerStyle> defaultingStyleWithID(const QString& identifier, const QString& type);
    // A visualizer's own copy of the options of the named style (else the type's default), as its options class.
    // The manager keeps a default of every type with options of that type's class, so anything else is a broken
    // invariant and ends in the assertion handler.
    template <typename Options>
    std::shared_ptr<Options> copiedStyleOptions(const QString& identifier, const QString& type)
    {
        const std::shared_ptr<XRVisualizerStyle> style = defaultingStyleWithID(identifier, type);
        MV_ASSERT(style);
        auto copied = std::dynamic_pointer_cast<Options>(style->styleOptions() ? style->styleOptions()->copy() : nullptr);
        MV_ASSERT(copied);
        return copied;
    }
    // Stores, saves and posts XRVisualizerStyleDidChangeNotification (no object; {"type", "uuid"}) on the
    // calling thread.
    void saveStyle(const std::shared_ptr<XRVisualizerStyle>& style);
    // Removes and saves; posts nothing.
    void removeStyle(const std::shared_ptr<XRVisualizerStyle>& style);

    // For tests: forget what was loaded, so the next call reads the defaults again.
    void resetForTesting();

private:
    using StyleTable = QMap<QString, QMap<QString, std::shared_ptr<XRVisualizerStyle>>>;
    void loadStylesLocked();
    void saveStylesLocked();

    std::mutex m_mutex;  // guards m_styles
    std::optional<StyleTable> m_styles;
};
