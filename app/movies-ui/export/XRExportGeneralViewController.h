#pragma once

// The page of MPEG-4 and QuickTime movies written by the asset writer: H.264, HEVC or ProRes video with the
// audio block (XRExportAudioSubviewController). It has a basic view (fixed H.264/AAC settings) and an advanced
// one, shared by every General page through the user default "exportWebAndDevicesShowBasic". The panel shows it
// through its two kinds, XRExportWebAndDevicesViewController and XRExportProResViewController.

#include "app/movies-ui/export/XRExportAudioSubviewController.h"
#include "app/movies-ui/export/XRExporterViewController.h"

#include <QVariantMap>

// The video encoders, as the pages store them ("videoEncoder").
enum XRExportAVFVideoEncoder : unsigned {
    XRExportAVFVideoEncoderH264 = 1,
    XRExportAVFVideoEncoderProRes4444 = 2,
    XRExportAVFVideoEncoderProRes422 = 3,
    XRExportAVFVideoEncoderHEVC = 4,
    XRExportAVFVideoEncoderProRes422HQ = 5,
    XRExportAVFVideoEncoderProRes422LT = 6,
    XRExportAVFVideoEncoderProRes422Proxy = 7,
};

// The codec string of an encoder ("avc1", "ap4h", ...); empty for a value that names none.
QString AVVideoCodecFromXRExportAVFVideoEncoder(unsigned encoder);

class XRExportGeneralViewController : public XRExporterViewController
{
    Q_OBJECT

public:
    enum QualityStrategy : unsigned { ByQuality = 0, ByDataRate = 1, ByConstantQP = 2 };
    static constexpr unsigned kVideoFrameQPMinimum = 1;
    static constexpr unsigned kVideoFrameQPMaximum = 51;
    static constexpr int kMaxH264Width = 4096;
    static constexpr int kMaxH264Height = 2304;
    static inline const QString kShowBasicDefaultsKey = QStringLiteral("exportWebAndDevicesShowBasic");

    explicit XRExportGeneralViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);

    bool supportsQuickTest() const override { return true; }
    bool exportOptionsAreValid() const override { return !shouldShowMaxDimensionsWarning(); }

    void setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options) override;
    void finalizeExportOptions() override;
    void resetToDefaults() override;
    void updateInterfaceFromExportOptions() override;
    QString fileExtension() const override;
    quint64 estimatedFileSize() const override;
    QString summary() const override;

    XRExportAudioSubviewController* audioSubview() const { return m_audioSubview; }

    // The basic view forces H.264/AAC settings when finalizing. Stored for every General page; a page without
    // a basic view always shows the advanced one.
    virtual bool hasBasicView() const { return true; }
    bool showAdvanced() const;
    void setShowAdvanced(bool advanced);

    QString fileType() const { return m_fileType; }
    virtual void setFileType(const QString& fileType);
    // A file type the page must write (the ProRes page's QuickTime); empty when the user chooses.
    virtual QString requiredFileType() const { return {}; }
    // The file types the pop-up lists: MPEG-4 and QuickTime.
    static QList<QPair<QString, QString>> fileTypeItems();

    unsigned requiredVideoEncoder() const { return m_requiredVideoEncoder; }
    void setRequiredVideoEncoder(unsigned encoder);
    bool hasRequiredVideoEncoder() const { return m_requiredVideoEncoder != 0; }
    // The encoders the pop-up lists, in its order, with their titles.
    virtual QList<QPair<unsigned, QString>> videoEncoderItems() const;

    unsigned videoEncoder() const { return m_videoEncoder; }
    virtual void setVideoEncoder(unsigned encoder);
    unsigned videoQualityStrategy() const { return m_videoQualityStrategy; }
    void setVideoQualityStrategy(unsigned strategy);
    double videoQuality() const { return m_videoQuality; }
    void setVideoQuality(double quality);
    unsigned videoFrameQP() const { return m_videoFrameQP; }
    void setVideoFrameQP(unsigned qp);
    // Megabits per second (2^20 bits) as the strategy and encoder give it.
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
    bool allowFrameReordering() const { return m_allowFrameReordering; }
    void setAllowFrameReordering(bool allow);
    bool prioritizeSpeed() const { return m_prioritizeSpeed; }
    void setPrioritizeSpeed(bool prioritize);
    bool optimizeForNetworkUse() const { return m_optimizeForNetworkUse; }
    void setOptimizeForNetworkUse(bool optimize);

    // "High (10.0 Mbps)", "Higher (QP 18)".
    QString videoQualityDisplayString() const;
    QString keyframeRateUnitDisplayString() const;
    // H.264 above 4096 × 2304.
    bool shouldShowMaxDimensionsWarning() const;
    QString maxDimensionsAlertMessage() const;
    QString maxDimensionsAlertInformativeText() const;
    // Never on this system: the row stays hidden and the options carry false.
    bool shouldUsePrioritizeSpeed() const { return false; }

    // What finalizing writes, built from the page's values as they stand.
    QVariantMap AVVideoSettings() const;
    QVariantMap AVVideoCompressionProperties() const;

    // An empty value for "frameRate" becomes 30, for "videoDataRate" 20, for "keyframeRate" 30.
    static QVariant validatedValue(const QString& key, const QVariant& value);

protected:
    QStringList dependentKeys(const QString& key) const override;
    // The encoder a restore falls back to when the stored one is unknown.
    virtual unsigned defaultVideoEncoder() const { return XRExportAVFVideoEncoderH264; }
    void storeVideoEncoder(unsigned encoder);

    QString m_fileType;
    unsigned m_requiredVideoEncoder = 0;
    unsigned m_videoEncoder = XRExportAVFVideoEncoderH264;

private:
    void ensureValidVideoEncoder();
    void ensureValidVideoQualityStrategy();
    int exportWidth() const;
    int exportHeight() const;

    XRExportAudioSubviewController* m_audioSubview = nullptr;
    unsigned m_videoQualityStrategy = ByQuality;
    double m_videoQuality = 0.5;
    unsigned m_videoFrameQP = 22;
    double m_videoDataRate = 20.0;
    double m_frameRate = 30.0;
    bool m_useManualKeyframing = false;
    double m_keyframeRate = 5.0;
    bool m_keyframeRateIsSeconds = true;
    bool m_allowFrameReordering = false;
    bool m_prioritizeSpeed = false;
    bool m_optimizeForNetworkUse = true;
};

// Row 0: the General page as it stands.
class XRExportWebAndDevicesViewController : public XRExportGeneralViewController
{
    Q_OBJECT
public:
    explicit XRExportWebAndDevicesViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);
    QString exportIdentifier() const override { return QStringLiteral("WebAndDevices"); }
    QString autosaveName() const override { return QStringLiteral("exportToWebAndDevicesSettings"); }
    QString title() const override { return QStringLiteral("Web and Devices"); }
    QString imageName() const override { return QStringLiteral("ExportPanel_WebAndDevices28"); }
    // What the page makes, worded like the ProRes page beside it.
    QString primaryDescription() const override
    {
        return QStringLiteral("Creates an MPEG-4 (.mp4) file with H.264 or HEVC encoded video and AAC audio.");
    }
    QString secondaryDescription() const override { return QStringLiteral("Recommended for almost all uses."); }
};

// Row 3: QuickTime with ProRes video; linear PCM is offered for its sound.
class XRExportProResViewController : public XRExportGeneralViewController
{
    Q_OBJECT
public:
    explicit XRExportProResViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);
    QString exportIdentifier() const override { return QStringLiteral("ProRes"); }
    QString autosaveName() const override { return QStringLiteral("exportToProResSettings"); }
    QString title() const override { return QStringLiteral("ProRes"); }
    QString imageName() const override { return QStringLiteral("ExportPanel_ProRes28"); }
    QString primaryDescription() const override
    {
        return QStringLiteral("Creates a QuickTime (.mov) file with ProRes encoded video and lossless audio.");
    }
    QString secondaryDescription() const override
    {
        return QStringLiteral("Recommended when the movie will be imported into a video editor.");
    }
    bool hasBasicView() const override { return false; }
    void resetToDefaults() override;
    void setVideoEncoder(unsigned encoder) override;
    QString requiredFileType() const override;
    QString fileExtension() const override { return QStringLiteral("mov"); }
    QList<QPair<unsigned, QString>> videoEncoderItems() const override;

protected:
    unsigned defaultVideoEncoder() const override { return XRExportAVFVideoEncoderProRes4444; }
};
