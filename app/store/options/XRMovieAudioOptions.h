#pragma once

// The volumes and delays of a recording's two audio tracks. A copyable value, archived into the recording's
// Options file and movie-options presets.

#include "platform/Coding.h"
#include "foundation/MVObservable.h"

#include <memory>

class XRMovieAudioOptions : public MVObservable, public platform::Coding
{
public:
    static constexpr double kMinimumVolume = 0.0;
    static constexpr double kMaximumVolume = 2.0;
    static constexpr double kMinimumDelaySeconds = -4.0;
    static constexpr double kMaximumDelaySeconds = 4.0;

    static const MVObservableClass& staticObservableClass();
    const MVObservableClass& observableClass() const override { return staticObservableClass(); }

    static QStringList codingClassHierarchy();
    QStringList classHierarchy() const override { return codingClassHierarchy(); }
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    // A missing key gives 0 (so a silent track, as the platform reads such an archive); values are clamped.
    static std::shared_ptr<XRMovieAudioOptions> decode(platform::KeyedUnarchiver& coder);

    std::shared_ptr<XRMovieAudioOptions> copy() const { return std::make_shared<XRMovieAudioOptions>(*this); }

    // Gains, clamped to 0.0 to 2.0.
    double systemAudioVolume() const { return m_systemAudioVolume; }
    void setSystemAudioVolume(double volume);
    double microphoneAudioVolume() const { return m_microphoneAudioVolume; }
    void setMicrophoneAudioVolume(double volume);
    // Seconds, clamped to -4.0 to 4.0.
    double systemAudioDelay() const { return m_systemAudioDelay; }
    void setSystemAudioDelay(double seconds);
    double microphoneAudioDelay() const { return m_microphoneAudioDelay; }
    void setMicrophoneAudioDelay(double seconds);

    bool operator==(const XRMovieAudioOptions& other) const;

private:
    double m_systemAudioVolume = 1.0;
    double m_microphoneAudioVolume = 1.0;
    double m_systemAudioDelay = 0.0;
    double m_microphoneAudioDelay = 0.0;
};
