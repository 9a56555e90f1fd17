#pragma once

// The WebM page: VP8 or VP9 video and Vorbis sound, written by the WebM worker from the encoder properties this
// page builds. Its video settings mirror the General page's advanced view with a simpler quality model.

#include "app/movies-ui/export/XRExporterViewController.h"

#include <QVariantMap>

class XRExportWebMViewController : public XRExporterViewController
{
    Q_OBJECT

public:
    enum VideoEncoder : int { VP8 = 1, VP9 = 2 };
    static constexpr unsigned kVorbis = 1;
    static constexpr int kMaxDimension = 16384;
    static inline const QString WebMFileTypeWebM = QStringLiteral("webm");

    explicit XRExportWebMViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);

    QString exportIdentifier() const override { return QStringLiteral("WebM"); }
    QString autosaveName() const override { return QStringLiteral("exportToWebMSettings"); }
    QString title() const override { return tr("WebM"); }
    QString imageName() const override { return QStringLiteral("MoviePlayer"); }
    bool supportsQuickTest() const override { return true; }
    bool exportOptionsAreValid() const override { return !shouldShowMaxDimensionsWarning(); }

    void setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options) override;
    void finalizeExportOptions() override;
    void resetToDefaults() override;
    void updateInterfaceFromExportOptions() override;
    QString fileExtension() const override { return QStringLiteral("webm"); }
    quint64 estimatedFileSize() const override;
    QString summary() const override;

    QString fileType() const { return WebMFileTypeWebM; }
    static QList<QPair<int, QString>> videoEncoderItems();
    int videoEncoder() const { return m_videoEncoder; }
    void setVideoEncoder(int encoder);
    bool useVideoDataRate() const { return m_useVideoDataRate; }
    void setUseVideoDataRate(bool use);
    double videoQuality() const { return m_videoQuality; }
    void setVideoQuality(double quality);
    double videoDataRate() const;
    void setVideoDataRate(double rate);
    double frameRate() const { return m_frameRate; }
    void setFrameRate(double rate);
    bool useManualKeyframing() const { return m_useManualKeyframing; }
    void setUseManualKeyframing(bool manual);
    double keyframeRate() const { return m_keyframeRate; }
    void setKeyframeRate(double rate);
    bool keyframeRateIsSeconds() const { return m_keyframeRateIsSeconds; }
    void setKeyframeRateIsSeconds(bool seconds);
    bool prioritizeSpeed() const { return m_prioritizeSpeed; }
    void setPrioritizeSpeed(bool prioritize);

    unsigned audioEncoder() const { return m_audioEncoder; }
    void setAudioEncoder(unsigned encoder);
    unsigned audioSampleRate() const { return m_audioSampleRate; }
    void setAudioSampleRate(unsigned rate);
    unsigned audioBitRate() const { return m_audioBitRate; }
    void setAudioBitRate(unsigned rate);
    // Shown, but a WebM file always holds one mixed track.
    bool keepAudioTracksSeparate() const { return m_keepAudioTracksSeparate; }
    void setKeepAudioTracksSeparate(bool keep);
    unsigned audioDataRate() const { return m_audioEncoder == kVorbis ? m_audioBitRate : 0; }
    QList<unsigned> validAudioSampleRates() const;
    QList<unsigned> validAudioBitRates() const;
    // "Auto" (0) and the valid rates.
    QList<unsigned> bitRateItems() const { return QList<unsigned>{0} + validAudioBitRates(); }
    void ensureValidAudioSampleRateChosen();
    void ensureValidAudioBitRateChosen();

    QString videoQualityDisplayString() const;
    QString keyframeRateUnitDisplayString() const;
    bool shouldShowMaxDimensionsWarning() const;
    QString maxDimensionsAlertMessage() const;
    QString maxDimensionsAlertInformativeText() const;

    QVariantMap videoSettings() const;
    QVariantMap audioSettings() const;

protected:
    QStringList dependentKeys(const QString& key) const override;

private:
    int exportWidth() const;
    int exportHeight() const;

    int m_videoEncoder = VP8;
    bool m_useVideoDataRate = false;
    double m_videoQuality = 0.75;
    double m_videoDataRate = 20.0;
    double m_frameRate = 30.0;
    bool m_useManualKeyframing = false;
    double m_keyframeRate = 5.0;
    bool m_keyframeRateIsSeconds = true;
    bool m_prioritizeSpeed = false;
    unsigned m_audioEncoder = kVorbis;
    unsigned m_audioSampleRate = 48000;
    unsigned m_audioBitRate = 128;
    bool m_keepAudioTracksSeparate = false;
};
