#pragma once

#include <QtGlobal>

#include <limits>

// The platform's range pair, used where byte and character ranges travel (data searches, string searches).
// Sizes and locations are qsizetype so they mix with QByteArray and QString sizes without casts.
struct NSRange
{
    qsizetype location = 0;
    qsizetype length = 0;

    friend bool operator==(const NSRange&, const NSRange&) = default;
};

// The location of a failed search, and the index a failed lookup answers.
inline constexpr qsizetype NSNotFound = std::numeric_limits<qsizetype>::max();

constexpr NSRange NSMakeRange(qsizetype location, qsizetype length) { return NSRange{location, length}; }
constexpr qsizetype NSMaxRange(NSRange range) { return range.location + range.length; }
