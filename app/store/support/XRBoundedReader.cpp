#include "app/store/support/XRBoundedReader.h"

#include "platform/Exception.h"

std::uint64_t XRBoundedReader::bytesLeft(MVBinaryStream& stream, std::uint64_t fileLength)
{
    const qint64 here = stream.position();
    return here >= 0 && std::uint64_t(here) <= fileLength ? fileLength - std::uint64_t(here) : 0;
}

void XRBoundedReader::skip(MVBinaryStream& stream, std::uint64_t fileLength, std::uint64_t length,
                           const QString& failureReason)
{
    if (!holds(stream, fileLength, length))
        platform::raise(platform::NSInternalInconsistencyException, failureReason);
    stream.setPosition(stream.position() + qint64(length));
}
