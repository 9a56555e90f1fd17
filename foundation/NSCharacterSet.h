#pragma once

#include <QChar>
#include <QString>

#include <vector>

// A set of Unicode characters, as the platform's character sets: a few predefined sets by Unicode category and
// sets of given characters, each of which can be inverted. Members are code points, so a surrogate pair counts as
// one character. Copyable value; thread-safe to read.
class NSCharacterSet
{
public:
    // General category Zs and the tab.
    static NSCharacterSet whitespaceCharacterSet();
    // U+000A to U+000D, U+0085, U+2028 and U+2029.
    static NSCharacterSet newlineCharacterSet();
    static NSCharacterSet whitespaceAndNewlineCharacterSet();
    // Letters, marks and numbers (general categories L*, M* and N*).
    static NSCharacterSet alphanumericCharacterSet();
    // General category Nd.
    static NSCharacterSet decimalDigitCharacterSet();
    // The code points of `characters`.
    static NSCharacterSet characterSetWithCharactersInString(const QString& characters);

    NSCharacterSet invertedSet() const;

    bool longCharacterIsMember(char32_t character) const;
    bool characterIsMember(QChar character) const { return longCharacterIsMember(character.unicode()); }

private:
    enum class Kind { Characters, Whitespace, Newline, WhitespaceAndNewline, Alphanumeric, DecimalDigit };
    explicit NSCharacterSet(Kind kind) : m_kind(kind) {}

    Kind m_kind;
    std::vector<char32_t> m_characters;  // sorted; only for Kind::Characters
    bool m_inverted = false;
};
