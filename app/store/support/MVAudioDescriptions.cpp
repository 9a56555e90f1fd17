#include "app/store/support/MVAudioDescriptions.h"

#include <QStringList>

#include <array>

namespace {

QString fourCharacters(std::uint32_t code)
{
    const char bytes[4] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    return QString::fromLatin1(bytes, 4);
}

}  // namespace

QString NSStringFromAudioFormatFlags(std::uint32_t flags)
{
    static constexpr std::array<const char*, 7> kNames = {"IsFloat ",          "IsBigEndian ",    "IsSignedInteger ",
                                                          "IsPacked ",         "IsAlignedHigh ",  "IsNonInterleaved ",
                                                          "IsNonMixable "};
    QString text;
    std::uint32_t remaining = flags;
    for (std::size_t bit = 0; bit < kNames.size(); ++bit) {
        if (flags & (1u << bit)) {
            text += QLatin1String(kNames[bit]);
            remaining &= ~(1u << bit);
        }
    }
    if (flags & 0x80000000u) {
        text += QLatin1String("AreAllClear ");
        remaining &= ~0x80000000u;
    }
    if (remaining != 0 || text.isEmpty())
        text += QString::number(remaining);
    return text;
}

QString NSStringFromASBD(const AudioStreamBasicDescription& d)
{
    return QString::asprintf("Rate: %f,  Fmt ID: '%s',  Fmt Flgs: %s,  Byts/Pkt: %lu,  Frms/Pkt: %lu,  Byts/Frm: %lu,  "
                             "Chns/Frm: %lu,  Bits/Chan: %lu,  rsrvd: %lu",
                             d.mSampleRate, qUtf8Printable(fourCharacters(d.mFormatID)),
                             qUtf8Printable(NSStringFromAudioFormatFlags(d.mFormatFlags)),
                             static_cast<unsigned long>(d.mBytesPerPacket),
                             static_cast<unsigned long>(d.mFramesPerPacket),
                             static_cast<unsigned long>(d.mBytesPerFrame),
                             static_cast<unsigned long>(d.mChannelsPerFrame),
                             static_cast<unsigned long>(d.mBitsPerChannel), static_cast<unsigned long>(d.mReserved));
}

QString NSStringFromAudioTimeStamp(const AudioTimeStamp& t)
{
    const char* sample = (t.mFlags & kAudioTimeStampSampleTimeValid) ? "SampleTimeValid" : "";
    const char* host = (t.mFlags & kAudioTimeStampHostTimeValid) ? "HostTimeValid" : "";
    const char* rate = (t.mFlags & kAudioTimeStampRateScalarValid) ? "RateScalarValid" : "";
    return QString::asprintf("mSampleTime: %f,  mHostTime: %llu,  mRateScalar: %f,  mFlags: %lu (%s %s %s)",
                             t.mSampleTime, static_cast<unsigned long long>(t.mHostTime), t.mRateScalar,
                             static_cast<unsigned long>(t.mFlags), sample, host, rate);
}

QString NSStringFromScheduledAudioFileRegion(const ScheduledAudioFileRegion& r)
{
    return QString::asprintf("Timestamp: %s\nLoop Count: %u\nStart frame: %lld\nFrames to play: %u",
                             qUtf8Printable(NSStringFromAudioTimeStamp(r.mTimeStamp)), r.mLoopCount,
                             static_cast<long long>(r.mStartFrame), r.mFramesToPlay);
}

QString NSStringFromAudioChannelLayoutTag(AudioChannelLayoutTag tag)
{
    switch (tag) {
    case kAudioChannelLayoutTag_UseChannelDescriptions: return QStringLiteral("Use Chan Descs");
    case kAudioChannelLayoutTag_UseChannelBitmap: return QStringLiteral("Use Chan Bitmap");
    case kAudioChannelLayoutTag_Mono: return QStringLiteral("Mono");
    case kAudioChannelLayoutTag_Stereo: return QStringLiteral("Stereo");
    case kAudioChannelLayoutTag_StereoHeadphones: return QStringLiteral("Stereo Headphones");
    default: return QString::number(tag);
    }
}

QString NSStringFromAudioChannelBitmap(std::uint32_t bitmap)
{
    static constexpr std::array<const char*, 18> kNames = {
        "Left ",         "Right ",              "Center ",              "LFEScreen ",          "LeftSurround ",
        "RightSurround ", "LeftCenter ",         "RightCenter ",         "CenterSurround ",     "LeftSurroundDirect ",
        "RightSurroundDirect ", "TopCenterSurround ", "VerticalHeightLeft ", "VerticalHeightCenter ",
        "VerticalHeightRight ", "TopBackLeft ",  "TopBackCenter ",       "TopBackRight "};
    QString text;
    std::uint32_t remaining = bitmap;
    for (std::size_t bit = 0; bit < kNames.size(); ++bit) {
        if (bitmap & (1u << bit)) {
            text += QLatin1String(kNames[bit]);
            remaining &= ~(1u << bit);
        }
    }
    return text + QString::number(remaining);
}

QString NSStringFromAudioChannelLabel(AudioChannelLabel label)
{
    switch (label) {
    case kAudioChannelLabel_Unknown: return QStringLiteral("Unknown");
    case kAudioChannelLabel_Unused: return QStringLiteral("Unused");
    case kAudioChannelLabel_UseCoordinates: return QStringLiteral("UseCoordinates");
    case kAudioChannelLabel_Left: return QStringLiteral("Left");
    case kAudioChannelLabel_Right: return QStringLiteral("Right");
    case kAudioChannelLabel_Center: return QStringLiteral("Center");
    default: return QString::number(label);
    }
}

QString NSStringFromAudioChannelLayout(const AudioChannelLayout& layout)
{
    QString text = QStringLiteral("{");
    text += QStringLiteral("\tTag:    %1\n").arg(NSStringFromAudioChannelLayoutTag(layout.mChannelLayoutTag));
    text += QStringLiteral("\tBitmap: %1\n").arg(NSStringFromAudioChannelBitmap(layout.mChannelBitmap));
    text += QStringLiteral("\tDescs:  %1\n").arg(layout.mChannelDescriptions.size());
    for (const AudioChannelDescription& d : layout.mChannelDescriptions) {
        text += QStringLiteral("\t{ Label: %1\n").arg(NSStringFromAudioChannelLabel(d.mChannelLabel));
        text += QStringLiteral("\t  Flags: %1\n").arg(d.mChannelFlags);
        text += QString::asprintf("\t  Coords: {%f, %f, %f} }\n", double(d.mCoordinates[0]),
                                  double(d.mCoordinates[1]), double(d.mCoordinates[2]));
    }
    text += QStringLiteral("}");
    return text;
}

QString NSStringFromCoreMediaDiscontinuityFlags(std::uint32_t flags)
{
    static constexpr std::array<const char*, 18> kNames = {
        "UnknownDiscontinuity",   "TimecodeDiscontinuity",   "PacketError",           "StreamDiscontinuity",
        "MalformedData",          "DataWasFlushed",          "DataWasDropped",        "BufferOverrun",
        "DiscontinuityInDTS",     "RelatedToDiscontinuity",  "ClientSyncDiscontinuity", "TrickPlay",
        "NoDataMarker",           "DataFormatChanged",       "TimingReferenceJumped", "DurationWasExtended",
        "SleepWakeCycle",         "CodecSettingsChanged"};
    if (flags == 0)
        return QStringLiteral("kCMIOSampleBufferNoDiscontinuities");
    QStringList names;
    for (std::size_t bit = 0; bit < kNames.size(); ++bit) {
        if (flags & (1u << bit))
            names.append(QStringLiteral("kCMIOSampleBufferDiscontinuityFlag_") + QLatin1String(kNames[bit]));
    }
    return names.join(QStringLiteral(", "));
}
