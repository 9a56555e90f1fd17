#include "foundation/MVCaseInsensitiveHash.h"

#include <QChar>
#include <QHash>

namespace {

constexpr qsizetype kHashedUnits = 24;

std::uint64_t finish(std::uint64_t h, qsizetype count)
{
    return h + (h << (static_cast<std::uint64_t>(count) % 32));
}

const char16_t* unitsOf(const QString& string)
{
    return reinterpret_cast<const char16_t*>(string.utf16());
}

// `available` may exceed `count` when the units go on past the hashed prefix; a pair cut at the end of the
// prefix is then folded whole.
std::uint64_t hashUnicode(const char16_t* units, qsizetype count, qsizetype available)
{
    std::uint64_t h = static_cast<std::uint64_t>(count);
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t unit = units[i];
        if (QChar::isHighSurrogate(unit) && i + 1 < available && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t folded = QChar::toCaseFolded(QChar::surrogateToUcs4(unit, units[i + 1]));
            if (QChar::requiresSurrogates(folded)) {
                h = h * 257 + QChar::highSurrogate(folded);
                if (i + 1 < count)
                    h = h * 257 + QChar::lowSurrogate(folded);
            } else {
                h = h * 257 + folded;
            }
            ++i;
            continue;
        }
        h = h * 257 + QChar::toCaseFolded(unit);
    }
    return finish(h, count);
}

}  // namespace

std::uint64_t MVCaseInsensitiveHash_unichar_ascii(const char16_t* units, qsizetype count)
{
    std::uint64_t h = static_cast<std::uint64_t>(count);
    for (qsizetype i = 0; i < count; ++i) {
        const char16_t c = units[i];
        h = h * 257 + ((c >= u'A' && c <= u'Z') ? c + 32 : c);
    }
    return finish(h, count);
}

std::uint64_t MVCaseInsensitiveHash_ascii(const QString& string)
{
    return MVCaseInsensitiveHash_unichar_ascii(unitsOf(string), std::min(string.size(), kHashedUnits));
}

std::uint64_t MVCaseInsensitiveHash_unichar_unicode(const char16_t* units, qsizetype count)
{
    return hashUnicode(units, count, count);
}

std::uint64_t MVCaseInsensitiveHash_unicode(const QString& string)
{
    return hashUnicode(unitsOf(string), std::min(string.size(), kHashedUnits), string.size());
}

namespace foundation {

bool caseInsensitiveEquals(const QString& a, const QString& b)
{
    return a.size() == b.size() && QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

std::size_t StringKeyHash::operator()(const QString& string) const
{
    switch (kind) {
    case StringHash::Exact:
        return qHash(string);
    case StringHash::ASCII:
        return static_cast<std::size_t>(MVCaseInsensitiveHash_ascii(string));
    case StringHash::Unicode:
        break;
    }
    return static_cast<std::size_t>(MVCaseInsensitiveHash_unicode(string));
}

}  // namespace foundation
