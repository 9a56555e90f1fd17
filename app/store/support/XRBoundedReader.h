#pragma once

#include "foundation/MVBinaryStream.h"

#include <QString>

#include <cstdint>

// Reading a file that may be cut or damaged anywhere, within the length it had when it was opened: every length
// read from the file is checked against the bytes left in it before anything is read, skipped or allocated for
// it. Used by every reader of the recording's binary files on the thread that owns the stream.
class XRBoundedReader
{
public:
    // Bytes from the stream's position to `fileLength`; 0 past it, or when the position cannot be told.
    static std::uint64_t bytesLeft(MVBinaryStream& stream, std::uint64_t fileLength);
    // Whether `length` more bytes lie within the file.
    static bool holds(MVBinaryStream& stream, std::uint64_t fileLength, std::uint64_t length)
    {
        return length <= bytesLeft(stream, fileLength);
    }
    // Moves the position past `length` bytes. Raises NSInternalInconsistencyException with `failureReason`, the
    // position unchanged, when they are not all in the file.
    static void skip(MVBinaryStream& stream, std::uint64_t fileLength, std::uint64_t length,
                     const QString& failureReason);
};
