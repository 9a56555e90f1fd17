#pragma once

// Case-insensitive string keys: equality and the hash functions under the case-insensitive collections.
//
// Two strings are equal ignoring case when they have the same length in UTF-16 units and compare equal with
// Qt's case-insensitive comparison, which folds each code point with Unicode's simple case folding. The Unicode
// hash folds with the same mapping, so strings that are equal always hash alike (a lower-case mapping would not:
// "ς" and "Σ", "ſ" and "s", "µ" and "μ" are equal under folding but lower-case differently). The hashes read no
// more than the first 24 units of a string and allocate nothing; strings that share those units hash alike and
// equality decides.

#include <QString>

#include <cstddef>
#include <cstdint>

// h starts at count; each unit c adds h = h * 257 + c', c' being c + 32 for 'A'..'Z' and c otherwise; the result
// is h + (h << (count % 32)), in wrapping 64-bit arithmetic. Right only for keys whose letters are ASCII.
std::uint64_t MVCaseInsensitiveHash_unichar_ascii(const char16_t* units, qsizetype count);
// The same over the first min(length, 24) units of the string.
std::uint64_t MVCaseInsensitiveHash_ascii(const QString& string);
// As the ASCII hash, with every code point case-folded first; a surrogate pair is folded as one code point and
// adds its folded units one after the other. For ASCII text both hashes agree.
std::uint64_t MVCaseInsensitiveHash_unichar_unicode(const char16_t* units, qsizetype count);
// The same over the first min(length, 24) units; a surrogate pair cut by the 24th unit is folded whole and adds
// its first folded unit, so that equal strings still hash alike.
std::uint64_t MVCaseInsensitiveHash_unicode(const QString& string);

namespace foundation {

// Same length in UTF-16 units, and equal under case folding: Straße and STRASSE are different keys.
bool caseInsensitiveEquals(const QString& a, const QString& b);

enum class StringHash { Exact, ASCII, Unicode };

// Hash and equality for std:: unordered containers of strings that are case-sensitive (Exact) or not.
struct StringKeyHash
{
    StringHash kind = StringHash::Unicode;
    std::size_t operator()(const QString& string) const;
};

struct StringKeyEqual
{
    bool caseSensitive = false;
    bool operator()(const QString& a, const QString& b) const
    {
        return caseSensitive ? a == b : caseInsensitiveEquals(a, b);
    }
};

}  // namespace foundation
