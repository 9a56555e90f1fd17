#include "app/store/options/XRMovieAudioOptions.h"
#include "app/store/options/XROptionRecords.h"

#include "platform/KeyedArchiver.h"
#include "platform/KeyedUnarchiver.h"


namespace {
const QString kSystemAudioVolumeKey = QStringLiteral("systemAudioVolume");
const QString kMicrophoneAudioVolumeKey = QStringLiteral("microphoneAudioVolume");
const QString kSystemAudioDelayKey = QStringLiteral("systemAudioDelay");
const QString kMicrophoneAudioDelayKey = QStringLiteral("microphoneAudioDelay");
}  // namespace

const MVObservableClass& XRMovieAudioOptions::staticObservableClass()
{
    static const MVObservableClass cls =
        MVObservableClass(QStringLiteral("XRMovieAudioOptions"), &MVObservable::staticObservableClass())
            .property(kSystemAudioVolumeKey, &XRMovieAudioOptions::systemAudioVolume, &XRMovieAudioOptions::setSystemAudioVolume)
            .property(kMicrophoneAudioVolumeKey, &XRMovieAudioOptions::microphoneAudioVolume,
                      &XRMovieAudioOptions::setMicrophoneAudioVolume)
            .property(kSystemAudioDelayKey, &XRMovieAudioOptions::systemAudioDelay, &XRMovieAudioOptions::setSystemAudioDelay)
            .property(kMicrophoneAudioDelayKey, &XRMovieAudioOptions::microphoneAudioDelay,
                      &XRMovieAudioOptions::setMicrophoneAudioDelay);
    return cls;
}

QStringList XRMovieAudioOptions::codingClassHierarchy()
{
    return {QStringLiteral("XRMovieAudioOptions"), platform::kNSObjectClass};
}

void XRMovieAudioOptions::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeDouble(m_systemAudioVolume, kSystemAudioVolumeKey);
    coder.encodeDouble(m_microphoneAudioVolume, kMicrophoneAudioVolumeKey);
    coder.encodeDouble(m_systemAudioDelay, kSystemAudioDelayKey);
    coder.encodeDouble(m_microphoneAudioDelay, kMicrophoneAudioDelayKey);
}

std::shared_ptr<XRMovieAudioOptions> XRMovieAudioOptions::decode(platform::KeyedUnarchiver& coder)
{
    auto options = std::make_shared<XRMovieAudioOptions>();
    options->setSystemAudioVolume(coder.decodeDouble(kSystemAudioVolumeKey));
    options->setMicrophoneAudioVolume(coder.decodeDouble(kMicrophoneAudioVolumeKey));
    options->setSystemAudioDelay(coder.decodeDouble(kSystemAudioDelayKey));
    options->setMicrophoneAudioDelay(coder.decodeDouble(kMicrophoneAudioDelayKey));
    return options;
}

void XRMovieAudioOptions::setSystemAudioVolume(double volume)
{
    m_systemAudioVolume = XROptionRecords::clamped(volume, kMinimumVolume, kMaximumVolume);
}

void XRMovieAudioOptions::setMicrophoneAudioVolume(double volume)
{
    m_microphoneAudioVolume = XROptionRecords::clamped(volume, kMinimumVolume, kMaximumVolume);
}

void XRMovieAudioOptions::setSystemAudioDelay(double seconds)
{
    m_systemAudioDelay = XROptionRecords::clamped(seconds, kMinimumDelaySeconds, kMaximumDelaySeconds);
}

void XRMovieAudioOptions::setMicrophoneAudioDelay(double seconds)
{
    m_microphoneAudioDelay = XROptionRecords::clamped(seconds, kMinimumDelaySeconds, kMaximumDelaySeconds);
}

bool XRMovieAudioOptions::operator==(const XRMovieAudioOptions& other) const
{
    return m_systemAudioVolume == other.m_systemAudioVolume && m_microphoneAudioVolume == other.m_microphoneAudioVolume
        && m_systemAudioDelay == other.m_systemAudioDelay && m_microphoneAudioDelay == other.m_microphoneAudioDelay;
}
