#pragma once

#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "platform/Coding.h"

#include <memory>
#include <mutex>

// The options of one export or preview: the compositor's options, the export options (none for previews) and
// whether the export is a quick test of at most 15 seconds of recording. The application archives it for the
// export process; a copy is shallow. Thread-safe: each property is read and written whole.
class XRCompositedMovieOptions : public platform::Coding
{
public:
    XRCompositedMovieOptions() = default;
    XRCompositedMovieOptions(const XRCompositedMovieOptions& other);

    static QStringList codingClassHierarchy()
    {
        return {QStringLiteral("XRCompositedMovieOptions"), platform::kNSObjectClass};
    }
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // The archive arrives over the export connection: each key is taken only as an object of exactly its own
    // class, so a crop under "compositorOptions" is refused rather than used as compositor options.
    static std::shared_ptr<XRCompositedMovieOptions> decode(platform::KeyedUnarchiver& coder);
    std::shared_ptr<XRCompositedMovieOptions> copy() const { return std::make_shared<XRCompositedMovieOptions>(*this); }

    std::shared_ptr<XRFrameCompositorOptions> compositorOptions() const;
    void setCompositorOptions(std::shared_ptr<XRFrameCompositorOptions> options);
    std::shared_ptr<XRMovieExportOptions> exportOptions() const;
    void setExportOptions(std::shared_ptr<XRMovieExportOptions> options);
    bool isQuickTest() const;
    void setQuickTest(bool quickTest);

private:
    mutable std::mutex m_mutex;  // guards the fields below
    std::shared_ptr<XRFrameCompositorOptions> m_compositorOptions;
    std::shared_ptr<XRMovieExportOptions> m_exportOptions;
    bool m_isQuickTest = false;
};
