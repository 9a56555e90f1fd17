#pragma once

// The audio block the General pages embed: encoder, sample rate, bit rate and whether the recording's tracks stay
// separate, turned into the asset writer's audio settings. Its changes are announced as valueChanged(key) with
// the property's name ("audioEncoder", "audioSampleRate", "audioBitRate", "keepAudioTracksSeparate",
// "audioDataRate", "validAudioSampleRates", "validAudioBitRates"). Main thread only.

#include "app/movies-ui/export/XRExportAudioChoices.h"
#include "app/store/library/XRCapturedMovie.h"
#include "app/store/options/XRMovieExportOptions.h"

#include <QObject>
#include <QVariantMap>

#include <memory>

class XRExportAudioSubviewController : public QObject
{
    Q_OBJECT

public:
    explicit XRExportAudioSubviewController(QObject* parent = nullptr);

    void setCapturedMovie(std::shared_ptr<XRCapturedMovie> movie) { m_capturedMovie = std::move(movie); }
    std::shared_ptr<XRCapturedMovie> capturedMovie() const { return m_capturedMovie; }
    void setExportOptions(std::shared_ptr<XRMovieExportOptions> options) { m_exportOptions = std::move(options); }

    unsigned requiredAudioEncoder() const { return m_requiredAudioEncoder; }
    void setRequiredAudioEncoder(unsigned encoder);
    bool hasRequiredAudioEncoder() const { return m_requiredAudioEncoder != 0; }
    bool allowsLPCMAudioEncoder() const { return m_allowsLPCMAudioEncoder; }
    void setAllowsLPCMAudioEncoder(bool allows);

    // The encoders the pop-up lists (linear PCM only when allowed) and whether an item can be chosen here.
    QList<unsigned> offeredAudioEncoders() const;
    bool isAudioEncoderEnabled(unsigned encoder) const;

    unsigned audioEncoder() const { return m_audioEncoder; }
    void setAudioEncoder(unsigned encoder);
    unsigned audioSampleRate() const { return m_audioSampleRate; }
    void setAudioSampleRate(unsigned rate);
    // Kilobits per second; 0 is "Auto".
    unsigned audioBitRate() const { return m_audioBitRate; }
    void setAudioBitRate(unsigned rate);
    bool keepAudioTracksSeparate() const { return m_keepAudioTracksSeparate; }
    void setKeepAudioTracksSeparate(bool keep);

    // The bit rate for the AAC family, else 0 (kilobits per second).
    unsigned audioDataRate() const;
    bool recordingHasMultipleAudioTracks() const;

    QList<unsigned> validAudioSampleRates() const;
    QList<unsigned> validAudioBitRates() const;
    // The bit-rate pop-up's items: "Auto" (0) and the valid rates; hidden for Apple Lossless and linear PCM.
    QList<unsigned> bitRateItems() const;
    bool showsBitRate() const { return XRExportAudioChoices::isAACFamily(m_audioEncoder); }
    void ensureValidAudioSampleRateChosen();
    void ensureValidAudioBitRateChosen();

    QVariantMap AVAudioSettings() const;

    // From the options' AVFOptions; options without them change nothing.
    void updateInterfaceFromExportOptions();

signals:
    void valueChanged(const QString& key);

private:
    void announce(const QStringList& keys);

    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    std::shared_ptr<XRMovieExportOptions> m_exportOptions;
    unsigned m_requiredAudioEncoder = 0;
    bool m_allowsLPCMAudioEncoder = false;
    unsigned m_audioEncoder = XRExportAVFAudioEncoderAAC;
    unsigned m_audioSampleRate = 48000;
    unsigned m_audioBitRate = 128;
    bool m_keepAudioTracksSeparate = false;
};
