#include "app/export/formats/XRCopiedTrack.h"

#include "app/export/support/XRAssetWriterInput.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

XRCopiedTrack::XRCopiedTrack(const char* trackName) : name(trackName), m_packet(av_packet_alloc()) {}

XRCopiedTrack::~XRCopiedTrack() = default;

XRCopiedTrack::Step XRCopiedTrack::copyNext()
{
    for (;;) {
        if (!m_packet || !reader->readPacket(m_packet.get()))
            return !m_packet || !reader->error().isNull() ? Step::ReadFailed : Step::End;
        if (m_packet->size > 0)
            break;
        av_packet_unref(m_packet.get());
    }
    const bool appended = input->appendVideoPacket(m_packet.get());
    av_packet_unref(m_packet.get());
    if (!appended)
        return Step::Rejected;
    ++m_appended;
    return Step::Appended;
}
