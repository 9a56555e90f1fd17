#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Text for logs and error reports describing audio and media structures. The structures keep the layout and
// constants of the platform's audio types that the rest of the suite exchanges.

struct AudioStreamBasicDescription {
    double mSampleRate = 0;
    std::uint32_t mFormatID = 0;
    std::uint32_t mFormatFlags = 0;
    std::uint32_t mBytesPerPacket = 0;
    std::uint32_t mFramesPerPacket = 0;
    std::uint32_t mBytesPerFrame = 0;
    std::uint32_t mChannelsPerFrame = 0;
    std::uint32_t mBitsPerChannel = 0;
    std::uint32_t mReserved = 0;
};

inline constexpr std::uint32_t kAudioTimeStampSampleTimeValid = 1u << 0;
inline constexpr std::uint32_t kAudioTimeStampHostTimeValid = 1u << 1;
inline constexpr std::uint32_t kAudioTimeStampRateScalarValid = 1u << 2;

struct AudioTimeStamp {
    double mSampleTime = 0;
    std::uint64_t mHostTime = 0;
    double mRateScalar = 0;
    std::uint64_t mWordClockTime = 0;
    std::uint32_t mFlags = 0;
};

struct ScheduledAudioFileRegion {
    AudioTimeStamp mTimeStamp;
    std::uint32_t mLoopCount = 0;
    std::int64_t mStartFrame = 0;
    std::uint32_t mFramesToPlay = 0;
};

using AudioChannelLayoutTag = std::uint32_t;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelDescriptions = 0u << 16;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_UseChannelBitmap = 1u << 16;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Mono = (100u << 16) | 1;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_Stereo = (101u << 16) | 2;
inline constexpr AudioChannelLayoutTag kAudioChannelLayoutTag_StereoHeadphones = (102u << 16) | 2;

using AudioChannelLabel = std::uint32_t;
inline constexpr AudioChannelLabel kAudioChannelLabel_Unknown = 0xFFFFFFFFu;
inline constexpr AudioChannelLabel kAudioChannelLabel_Unused = 0;
inline constexpr AudioChannelLabel kAudioChannelLabel_UseCoordinates = 100;
inline constexpr AudioChannelLabel kAudioChannelLabel_Left = 1;
inline constexpr AudioChannelLabel kAudioChannelLabel_Right = 2;
inline constexpr AudioChannelLabel kAudioChannelLabel_Center = 3;

struct AudioChannelDescription {
    AudioChannelLabel mChannelLabel = kAudioChannelLabel_Unknown;
    std::uint32_t mChannelFlags = 0;
    float mCoordinates[3] = {0, 0, 0};
};

struct AudioChannelLayout {
    AudioChannelLayoutTag mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    std::uint32_t mChannelBitmap = 0;
    std::vector<AudioChannelDescription> mChannelDescriptions;
};

// The names of the set bits 0 to 6 and 31, each followed by a blank; the other set bits as one number when
// there are any or when no name was written (so 0 reads "0").
QString NSStringFromAudioFormatFlags(std::uint32_t flags);
QString NSStringFromASBD(const AudioStreamBasicDescription& description);
QString NSStringFromAudioTimeStamp(const AudioTimeStamp& timeStamp);
QString NSStringFromScheduledAudioFileRegion(const ScheduledAudioFileRegion& region);
QString NSStringFromAudioChannelLayoutTag(AudioChannelLayoutTag tag);
// The names of the set channel bits 0 to 17, each followed by a blank, then the other bits as a number.
QString NSStringFromAudioChannelBitmap(std::uint32_t bitmap);
QString NSStringFromAudioChannelLabel(AudioChannelLabel label);
QString NSStringFromAudioChannelLayout(const AudioChannelLayout& layout);
// "kCMIOSampleBufferNoDiscontinuities" for 0, else the constant names of the set flags (bits 0 to 17),
// joined with ", ".
QString NSStringFromCoreMediaDiscontinuityFlags(std::uint32_t flags);
