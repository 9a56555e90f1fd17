#pragma once

#include "app/store/library/XRFrameRetriever.h"
#include "app/store/video/XRFrameStreamer.h"

// The retriever of a recording's `Video` file, either version, through its reading streamer.
class XRCustomFrameRetriever final : public XRFrameRetriever
{
public:
    // Checks the package and opens its video file; see XRFrameRetriever::create.
    static std::unique_ptr<XRCustomFrameRetriever> create(const std::shared_ptr<XRCapturedMovie>& movie,
                                                          platform::Error* error);
    ~XRCustomFrameRetriever() override;

    // The frames both the header and the index know of.
    std::uint64_t numberOfFrames() const override;
    std::uint64_t indexOfFrameNearestTime(double time, std::uint64_t hint, double* exactTime) const override;
    // Searches from the first frame, whatever the hint.
    std::uint64_t indexOfFrameVisibleAtTime(double time, std::uint64_t hint) const override;

    const XRFrameStreamer* frameStreamer() const { return m_frameStreamer.get(); }

private:
    explicit XRCustomFrameRetriever(const std::shared_ptr<XRCapturedMovie>& movie);
    bool openVideo(XRCapturedMovie& movie, platform::Error* error);
    bool buildFrameAtIndex(std::uint64_t index, const NewerFrameRequest& newer) override;
    // The copy of the working buffer, or no frame when the current one has no picture.
    void finishCurrentFrame(std::uint64_t index);
    void buildFrameInfoOnlyAtIndex(std::uint64_t index) override;
    std::uint32_t indexFlags(std::uint64_t index) const;

    std::unique_ptr<XRFrameStreamer> m_frameStreamer;
    // The current frame's picture is the decoder's last image, not made yet: its build was given up.
    bool m_currentPictureUnmade = false;
};
