#include "app/capture/recorder/XRScreenRecordingOptionsContext.h"

#include "platform/Assert.h"

XRScreenRecordingOptionsContext::XRScreenRecordingOptionsContext(std::shared_ptr<XRScreenRecordingOptions> options,
                                                                 std::shared_ptr<XRRecordingClock> clock,
                                                                 double mainDisplayHeight)
    : m_options(std::move(options)), m_clock(std::move(clock)), m_mainDisplayHeight(mainDisplayHeight)
{
    MV_ASSERT(m_options && m_clock);
}

XRScreen XRScreenRecordingOptionsContext::screen() const
{
    return m_options->screen().value_or(XRScreen{});
}
