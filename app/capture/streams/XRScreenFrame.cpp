#include "app/capture/streams/XRScreenFrame.h"

XRScreenFrame::XRScreenFrame(std::shared_ptr<platform::PixelBuffer> pixelBufferRGB,
                             std::shared_ptr<platform::PixelBuffer> pixelBuffer2vuy, std::uint64_t hostTimestamp,
                             QVariantMap mouseAndKeyboardProperties)
    : m_pixelBufferRGB(std::move(pixelBufferRGB)),
      m_pixelBuffer2vuy(std::move(pixelBuffer2vuy)),
      m_hostTimestamp(hostTimestamp),
      m_mouseAndKeyboardProperties(std::move(mouseAndKeyboardProperties))
{
}

QString XRScreenFrame::description() const
{
    return QString::asprintf("<XRScreenFrame: %p> (hostTime: %llu)", static_cast<const void*>(this),
                             static_cast<unsigned long long>(m_hostTimestamp));
}
