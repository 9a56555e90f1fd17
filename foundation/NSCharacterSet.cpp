#include "foundation/NSCharacterSet.h"

#include <QList>
#include <QStringView>

#include <algorithm>

namespace {

bool isWhitespace(char32_t c)
{
    return c == U'\t' || QChar::category(c) == QChar::Separator_Space;
}

bool isNewline(char32_t c)
{
    return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

}  // namespace

NSCharacterSet NSCharacterSet::whitespaceCharacterSet() { return NSCharacterSet(Kind::Whitespace); }
NSCharacterSet NSCharacterSet::newlineCharacterSet() { return NSCharacterSet(Kind::Newline); }
NSCharacterSet NSCharacterSet::whitespaceAndNewlineCharacterSet() { return NSCharacterSet(Kind::WhitespaceAndNewline); }
NSCharacterSet NSCharacterSet::alphanumericCharacterSet() { return NSCharacterSet(Kind::Alphanumeric); }
NSCharacterSet NSCharacterSet::decimalDigitCharacterSet() { return NSCharacterSet(Kind::DecimalDigit); }

NSCharacterSet NSCharacterSet::characterSetWithCharactersInString(const QString& characters)
{
    NSCharacterSet set(Kind::Characters);
    for (char32_t c : QStringView(characters).toUcs4())
        set.m_characters.push_back(c);
    std::sort(set.m_characters.begin(), set.m_characters.end());
    set.m_characters.erase(std::unique(set.m_characters.begin(), set.m_characters.end()), set.m_characters.end());
    return set;
}

NSCharacterSet NSCharacterSet::invertedSet() const
{
    NSCharacterSet inverted = *this;
    inverted.m_inverted = !m_inverted;
    return inverted;
}

bool NSCharacterSet::longCharacterIsMember(char32_t c) const
{
    bool member = false;
    switch (m_kind) {
    case Kind::Characters:
        member = std::binary_search(m_characters.cbegin(), m_characters.cend(), c);
        break;
    case Kind::Whitespace:
        member = isWhitespace(c);
        break;
    case Kind::Newline:
        member = isNewline(c);
        break;
    case Kind::WhitespaceAndNewline:
        member = isWhitespace(c) || isNewline(c);
        break;
    case Kind::Alphanumeric:
        member = QChar::isLetterOrNumber(c) || QChar::isMark(c);
        break;
    case Kind::DecimalDigit:
        member = QChar::category(c) == QChar::Number_DecimalDigit;
        break;
    }
    return member != m_inverted;
}
