#include "update/MVVersionNumber.h"

#include <QHash>

namespace {

// The platform scanner's rules over a lower-cased text: white space is skipped before each token.
struct Scanner {
    const QString& text;
    qsizetype at = 0;

    void skipSpace()
    {
        while (at < text.size() && text.at(at).isSpace())
            ++at;
    }
    bool atEnd()
    {
        skipSpace();
        return at >= text.size();
    }
    std::optional<std::uint64_t> integer()
    {
        skipSpace();
        qsizetype end = at;
        while (end < text.size() && text.at(end).isDigit() && text.at(end).unicode() < 128)
            ++end;
        if (end == at)
            return std::nullopt;
        bool ok = false;
        std::uint64_t value = text.mid(at, end - at).toULongLong(&ok);
        if (!ok)
            value = UINT32_MAX;
        at = end;
        return value;
    }
    bool character(QChar c)
    {
        skipSpace();
        if (at < text.size() && text.at(at) == c) {
            ++at;
            return true;
        }
        return false;
    }
};

int sign(int value)
{
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

template <typename T>
int compareValues(T a, T b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

std::optional<MVVersionNumber> MVVersionNumber::parseAsMajorMinorPatch(const QString& original)
{
    const QString text = original.toLower();
    Scanner scanner{text};
    MVVersionNumber version;
    const auto major = scanner.integer();
    if (!major)
        return std::nullopt;
    version.mMajor = *major;
    if (scanner.character(QLatin1Char('.'))) {
        const auto minor = scanner.integer();
        if (!minor)
            return std::nullopt;
        version.mMinor = *minor;
        if (scanner.character(QLatin1Char('.'))) {
            const auto patch = scanner.integer();
            if (!patch)
                return std::nullopt;
            version.mPatch = *patch;
        }
    }
    scanner.skipSpace();
    qsizetype end = scanner.at;
    while (end < text.size() && !(text.at(end).isDigit() && text.at(end).unicode() < 128))
        ++end;
    if (end > scanner.at) {
        const QString suffix = text.mid(scanner.at, end - scanner.at).trimmed();
        scanner.at = end;
        if (suffix == QLatin1String("d") || suffix == QLatin1String("dev")) {
            version.mSuffix = Development;
            version.mSuffixString = QStringLiteral("d");
        } else if (suffix == QLatin1String("a") || suffix == QLatin1String("alpha")) {
            version.mSuffix = Alpha;
            version.mSuffixString = QStringLiteral("a");
        } else if (suffix == QLatin1String("b") || suffix == QLatin1String("beta")) {
            version.mSuffix = Beta;
            version.mSuffixString = QStringLiteral("b");
        } else if (suffix == QLatin1String("fc") || suffix == QLatin1String("rc")) {
            version.mSuffix = FinalCandidate;
            version.mSuffixString = QStringLiteral("fc");
        } else {
            version.mSuffix = Other;
            version.mSuffixString = suffix;
        }
        if (const auto number = scanner.integer())
            version.mSuffixVersion = *number;
    }
    if (!scanner.atEnd())
        return std::nullopt;
    version.makeStringValue();
    return version;
}

MVVersionNumber MVVersionNumber::versionNumberWithString(const QString& text)
{
    if (auto parsed = parseAsMajorMinorPatch(text))
        return *parsed;
    MVVersionNumber version;
    version.mFormat = 1;
    version.mStringValue = text.toLower();
    return version;
}

void MVVersionNumber::makeStringValue()
{
    mStringValue = QStringLiteral("%1.%2").arg(std::uint32_t(mMajor)).arg(std::uint32_t(mMinor));
    if (mPatch != 0)
        mStringValue += QStringLiteral(".%1").arg(std::uint32_t(mPatch));
    if (!mSuffixString.isNull())
        mStringValue += mSuffixString;
    if (mSuffixVersion != 0)
        mStringValue += QString::number(std::uint32_t(mSuffixVersion));
}

int MVVersionNumber::compare(const MVVersionNumber& other) const
{
    if (mFormat != other.mFormat)
        return mFormat == 0 ? -1 : 1;
    if (mFormat == 1)
        return sign(mStringValue.compare(other.mStringValue));
    if (int c = compareValues(mMajor, other.mMajor))
        return c;
    if (int c = compareValues(mMinor, other.mMinor))
        return c;
    if (int c = compareValues(mPatch, other.mPatch))
        return c;
    if (int c = compareValues(mSuffix, other.mSuffix))
        return c;
    if (mSuffix == Other) {
        if (int c = sign(mSuffixString.compare(other.mSuffixString)))
            return c;
    }
    if (int c = compareValues(mSuffixVersion, other.mSuffixVersion))
        return c;
    return sign(mStringValue.compare(other.mStringValue));
}

std::size_t MVVersionNumber::hash() const
{
    if (mFormat == 1)
        return qHash(mStringValue);
    const std::size_t suffixHash = mSuffixString.isNull() ? 0 : qHash(mSuffixString);
    return std::size_t(mMajor ^ mMinor ^ mPatch ^ mSuffix ^ mSuffixVersion) ^ suffixHash ^ 0x5555;
}
