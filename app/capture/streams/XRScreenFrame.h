#pragma once

#include "platform/PixelBuffer.h"

#include <QRect>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// One captured screen image with the host time at which it was on screen. Immutable after creation except for
// the idle mark and the changed rectangles, which the back end sets before the frame is queued.
class XRScreenFrame
{
public:
    XRScreenFrame(std::shared_ptr<platform::PixelBuffer> pixelBufferRGB,
                  std::shared_ptr<platform::PixelBuffer> pixelBuffer2vuy, std::uint64_t hostTimestamp,
                  QVariantMap mouseAndKeyboardProperties = {});

    // 32-bit BGRA whose fourth byte means nothing: screen back ends leave their sources' padding there, and the
    // compressors, the scaler and the dirty-rectangle finder read the image as BGRx.
    const std::shared_ptr<platform::PixelBuffer>& pixelBufferRGB() const { return m_pixelBufferRGB; }
    // The same image in 2vuy, when a back end provides it (none does today).
    const std::shared_ptr<platform::PixelBuffer>& pixelBuffer2vuy() const { return m_pixelBuffer2vuy; }
    std::uint64_t hostTimestamp() const { return m_hostTimestamp; }
    // The cursor of the capture, for back ends that sample it with the image; empty otherwise.
    const QVariantMap& mouseAndKeyboardProperties() const { return m_mouseAndKeyboardProperties; }

    // 0, or the host time of the earlier frame whose image this one repeats unchanged.
    std::uint64_t pixelBufferIdenticalToHostTimestamp() const
    {
        return m_identicalToHostTimestamp.load(std::memory_order_acquire);
    }
    void setPixelBufferIdenticalToHostTimestamp(std::uint64_t hostTimestamp)
    {
        m_identicalToHostTimestamp.store(hostTimestamp, std::memory_order_release);
    }

    // 0, or the host time of the earlier frame whose image this one's equals outside changedRects() (image
    // coordinates): a comparison with that image need look only there. Set before the frame is queued.
    std::uint64_t changedSinceHostTimestamp() const
    {
        return m_changesSince && !m_changesSince->empty() ? m_changesSince->front().hostTimestamp : 0;
    }
    const std::vector<QRect>& changedRects() const
    {
        static const std::vector<QRect> none;
        return m_changesSince && !m_changesSince->empty() ? m_changesSince->front().rects : none;
    }
    void setChangedSince(std::uint64_t hostTimestamp, std::vector<QRect> rects)
    {
        setChangesSince({ChangesSince{hostTimestamp, std::move(rects)}});
    }

    // Where this frame's image differs from earlier images, newest first: the image it was made from, then the
    // ones before that one. A reader that skipped an image (a frame read but not used) still compares only where
    // something changed since the image it did use. Frames that repeat an image share its list.
    struct ChangesSince {
        std::uint64_t hostTimestamp = 0;
        std::vector<QRect> rects;
    };
    using ChangesList = std::shared_ptr<const std::vector<ChangesSince>>;
    void setChangesSince(ChangesList changes) { m_changesSince = std::move(changes); }
    void setChangesSince(std::vector<ChangesSince> changes)
    {
        m_changesSince = std::make_shared<const std::vector<ChangesSince>>(std::move(changes));
    }
    // The rectangles outside which this image equals the one of `hostTimestamp`; null when that is not known.
    const std::vector<QRect>* changedRectsSince(std::uint64_t hostTimestamp) const
    {
        if (hostTimestamp == 0 || !m_changesSince)
            return nullptr;
        for (const ChangesSince& changes : *m_changesSince)
            if (changes.hostTimestamp == hostTimestamp)
                return &changes.rects;
        return nullptr;
    }

    QString description() const;

private:
    std::shared_ptr<platform::PixelBuffer> m_pixelBufferRGB;
    std::shared_ptr<platform::PixelBuffer> m_pixelBuffer2vuy;
    std::uint64_t m_hostTimestamp = 0;
    QVariantMap m_mouseAndKeyboardProperties;
    std::atomic<std::uint64_t> m_identicalToHostTimestamp{0};
    ChangesList m_changesSince;
};

using XRScreenFrameRef = std::shared_ptr<XRScreenFrame>;
