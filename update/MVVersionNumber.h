#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// A parsed major.minor.patch version with a pre-release suffix, with its own ordering, equality and hash. Part of
// the framework's interface; the updater itself compares versions with MVUpdater::compareVersion.
class MVVersionNumber
{
public:
    enum Suffix : std::uint64_t { Other = 0, Development = 1, Alpha = 2, Beta = 3, FinalCandidate = 4, None = 5 };

    // A parsed version, or a text-only one (format 1) holding the lower-cased text when parsing fails.
    static MVVersionNumber versionNumberWithString(const QString& text);
    static std::optional<MVVersionNumber> parseAsMajorMinorPatch(const QString& text);

    // 0 parsed, 1 text only.
    std::uint64_t format() const { return mFormat; }
    QString stringValue() const { return mStringValue; }
    std::uint64_t majorVersion() const { return mMajor; }
    std::uint64_t minorVersion() const { return mMinor; }
    std::uint64_t patchVersion() const { return mPatch; }
    std::uint64_t suffix() const { return mSuffix; }
    // Null when there is no suffix.
    QString suffixString() const { return mSuffixString; }
    std::uint64_t suffixVersion() const { return mSuffixVersion; }

    // -1, 0 or 1.
    int compare(const MVVersionNumber& other) const;
    bool operator==(const MVVersionNumber& other) const { return mStringValue == other.mStringValue; }
    std::size_t hash() const;

private:
    void makeStringValue();

    std::uint64_t mFormat = 0;
    QString mStringValue;
    std::uint64_t mMajor = 0;
    std::uint64_t mMinor = 0;
    std::uint64_t mPatch = 0;
    std::uint64_t mSuffix = None;
    QString mSuffixString;
    std::uint64_t mSuffixVersion = 0;
};
