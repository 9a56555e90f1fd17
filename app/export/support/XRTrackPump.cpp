#include "app/export/support/XRTrackPump.h"

#include "app/export/support/XRAssetWriterInput.h"

void XRTrackPump::start(XRAssetWriterInput* input, const platform::DispatchQueue& queue,
                        const platform::DispatchGroup& group, Track track)
{
    m_input = input;
    m_group = group;
    m_ended = false;
    m_track = std::move(track);
    m_group.enter();
    m_input->requestMediaDataWhenReadyOnQueue(queue, [this] { pump(); });
}

void XRTrackPump::pump()
{
    if (m_ended.load() || !m_input->isReadyForMoreMediaData())
        return;
    for (;;) {
        if (const char* reason = m_track.stopReason ? m_track.stopReason() : nullptr)
            return end(false, reason);
        const Step step = m_track.step();
        if (step.outcome != Step::Outcome::More)
            return end(step.outcome == Step::Outcome::Fail, step.note);
        if (!m_input->isReadyForMoreMediaData())
            return;
    }
}

void XRTrackPump::end(bool withError, const char* note)
{
    if (m_ended.exchange(true))
        return;
    m_input->markAsFinished();
    if (m_track.ended)
        m_track.ended(withError, note);
    m_group.leave();
}
