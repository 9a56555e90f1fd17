#pragma once

// The audio-only page: the recording's sound alone, mixed or as separate tracks, in a QuickTime movie, an MPEG-4
// audio file, AIFF or WAVE. Which encoders a file type takes decides which of them can be chosen.

#include "app/movies-ui/export/XRExportAudioChoices.h"
#include "app/movies-ui/export/XRExporterViewController.h"

#include <QVariantMap>

class XRExportAudioOnlyViewController : public XRExporterViewController
{
    Q_OBJECT

public:
    // Linear PCM sample formats: 16- and 32-bit integers, and 33 for 32-bit floating point.
    enum BitDepth : unsigned { Depth16 = 16, Depth32 = 32, Depth32Float = 33 };

    explicit XRExportAudioOnlyViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);

    QString exportIdentifier() const override { return QStringLiteral("Audio"); }
    QString autosaveName() const override { return QStringLiteral("exportToAudioOnlySettings"); }
    QString title() const override { return QStringLiteral("Audio Only"); }
    QString imageName() const override { return QStringLiteral("ExportToAudioOnly"); }
    QString primaryDescription() const override { return tr("Creates a file containing only the audio from the recording."); }
    bool exportOptionsAreValid() const override { return capturedMovie() && capturedMovie()->hasAudio(); }

    void setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options) override;
    void finalizeExportOptions() override;
    void resetToDefaults() override;
    void updateInterfaceFromExportOptions() override;
    QString fileExtension() const override;
    quint64 estimatedFileSize() const override;
    QString summary() const override;

    // (title, file type) in the pop-up's order.
    static QList<QPair<QString, QString>> fileTypeItems();
    QString fileType() const { return m_fileType; }
    void setFileType(const QString& fileType);

    bool isAudioEncoderEnabled(unsigned encoder) const;
    unsigned audioEncoder() const { return m_audioEncoder; }
    void setAudioEncoder(unsigned encoder);
    unsigned audioSampleRate() const { return m_audioSampleRate; }
    void setAudioSampleRate(unsigned rate);
    unsigned audioBitRate() const { return m_audioBitRate; }
    void setAudioBitRate(unsigned rate);
    static QList<unsigned> bitDepthItems() { return {Depth16, Depth32, Depth32Float}; }
    static QString bitDepthTitle(unsigned depth);
    bool isBitDepthEnabled(unsigned depth) const;
    unsigned audioBitDepth() const { return m_audioBitDepth; }
    void setAudioBitDepth(unsigned depth);
    bool keepAudioTracksSeparate() const { return m_keepAudioTracksSeparate; }
    void setKeepAudioTracksSeparate(bool keep);
    unsigned audioDataRate() const { return XRExportAudioChoices::isAACFamily(m_audioEncoder) ? m_audioBitRate : 0; }
    bool showsBitRate() const { return XRExportAudioChoices::isAACFamily(m_audioEncoder); }
    bool showsBitDepth() const { return m_audioEncoder == XRExportAVFAudioEncoderLinearPCM; }

    QList<unsigned> validAudioSampleRates() const;
    QList<unsigned> validAudioBitRates() const;
    QList<unsigned> bitRateItems() const { return QList<unsigned>{0} + validAudioBitRates(); }
    void ensureValidAudioEncoderChosen();
    void ensureValidAudioSampleRateChosen();
    void ensureValidAudioBitRateChosen();
    void ensureValidAudioBitDepthChosen();

    QVariantMap AVAudioSettings() const;

protected:
    QStringList dependentKeys(const QString& key) const override;

private:
    QString m_fileType;
    unsigned m_audioEncoder = XRExportAVFAudioEncoderAAC;
    unsigned m_audioSampleRate = 48000;
    unsigned m_audioBitRate = 128;
    unsigned m_audioBitDepth = Depth32Float;
    bool m_keepAudioTracksSeparate = false;
};
