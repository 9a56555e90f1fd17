#pragma once

// The YouTube and Vimeo pages: MPEG-4 movies with fixed, service-friendly settings. The user chooses a maximum
// size, a frame rate and one option of the service; the rest follows from the recording.

#include "app/movies-ui/export/XRExporterViewController.h"

#include <QVariantMap>

class XRExportServiceViewController : public XRExporterViewController
{
    Q_OBJECT

public:
    // Tags of the size pop-up.
    enum SizeOption : int {
        SizeUnscaled = 100,
        SizeAtMost720p = 1007,
        SizeAtMost1080p = 1008,
        SizeAtMost1440p = 1009,
        SizeAtMost2160p = 1010,
    };
    static constexpr unsigned kAudioDataRate = 192;

    explicit XRExportServiceViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);

    bool supportsQuickTest() const override { return true; }
    bool exportOptionsAreValid() const override { return !shouldShowMaxDimensionsWarning(); }
    void setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options) override;
    void finalizeExportOptions() override;
    void updateInterfaceFromExportOptions() override;
    QString fileExtension() const override { return QStringLiteral("mp4"); }
    quint64 estimatedFileSize() const override;
    QString summary() const override;

    // The size pop-up's items (tag, title) and which can be chosen for this recording.
    static QList<QPair<int, QString>> sizeItems();
    bool isSizeItemEnabled(int tag) const;
    int selectedSizeOption() const { return m_selectedSizeOption; }
    // The pop-up's action: selects the item and sizes the options by it.
    void videoSizePopupChanged(int tag);
    void setExportOptionsVideoSizeFromOption(int tag);
    void ensureValidDimensionsChosen();

    // 0 automatic, 30 or 60.
    int frameRateOption() const { return m_frameRateOption; }
    void videoFrameRatePopupChanged(int option);
    double frameRate() const;
    virtual double videoDataRate() const = 0;
    unsigned audioDataRate() const { return kAudioDataRate; }

    bool shouldShowMaxDimensionsWarning() const;
    QString maxDimensionsAlertMessage() const;
    QString maxDimensionsAlertInformativeText() const;

    QVariantMap AVVideoSettings() const;
    QVariantMap AVAudioSettings() const;

protected:
    QStringList dependentKeys(const QString& key) const override;
    // The codec the page writes ("avc1", "apcn", "hvc1").
    virtual QString videoCodec() const = 0;
    virtual quint32 maxKeyFrameInterval() const = 0;
    virtual QString serviceOptionKey() const = 0;
    virtual int serviceOption() const = 0;
    virtual void restoreServiceOption(const QVariantMap& avf) = 0;
    virtual QString fileType() const;
    int exportWidth() const;
    int exportHeight() const;

private:
    int m_frameRateOption = 0;
    int m_selectedSizeOption = SizeAtMost1080p;
};

class XRExportYouTubeViewController : public XRExportServiceViewController
{
    Q_OBJECT

public:
    explicit XRExportYouTubeViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);
    QString exportIdentifier() const override { return QStringLiteral("YouTube"); }
    QString autosaveName() const override { return QStringLiteral("exportToYouTubeSettings"); }
    QString title() const override { return QStringLiteral("YouTube"); }
    QString imageName() const override { return QStringLiteral("ExportPanel_YouTube28"); }
    QString primaryDescription() const override
    {
        return tr("Creates a movie file (.mp4) according to YouTube's specifications.");
    }
    QString secondaryDescription() const override { return tr("Recommended if this movie will be uploaded to YouTube."); }

    int preferSmallerUpload() const { return m_preferSmallerUpload; }
    void setPreferSmallerUpload(int prefer);
    double videoDataRate() const override;

protected:
    QString videoCodec() const override;
    quint32 maxKeyFrameInterval() const override;
    QString serviceOptionKey() const override { return QStringLiteral("preferSmallerUpload"); }
    int serviceOption() const override { return m_preferSmallerUpload; }
    void restoreServiceOption(const QVariantMap& avf) override;

private:
    int m_preferSmallerUpload = 0;
};

class XRExportVimeoViewController : public XRExportServiceViewController
{
    Q_OBJECT

public:
    enum FormatOption : int { FormatProRes422 = 0, FormatH264 = 1, FormatHEVC = 2 };

    explicit XRExportVimeoViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);
    QString exportIdentifier() const override { return QStringLiteral("Vimeo"); }
    QString autosaveName() const override { return QStringLiteral("exportToVimeoSettings"); }
    QString title() const override { return QStringLiteral("Vimeo"); }
    QString imageName() const override { return QStringLiteral("ExportPanel_Vimeo28"); }
    QString primaryDescription() const override
    {
        return tr("Creates a movie file (.mp4) according to Vimeo's specifications.");
    }
    QString secondaryDescription() const override { return tr("Recommended if this movie will be uploaded to Vimeo."); }
    // ProRes goes into QuickTime: MPEG-4 has no ProRes mapping.
    QString fileExtension() const override;

    int formatOption() const { return m_formatOption; }
    void setFormatOption(int option);
    double videoDataRate() const override;

protected:
    QString videoCodec() const override;
    quint32 maxKeyFrameInterval() const override;
    QString serviceOptionKey() const override { return QStringLiteral("formatOption"); }
    int serviceOption() const override { return m_formatOption; }
    void restoreServiceOption(const QVariantMap& avf) override;
    QString fileType() const override;

private:
    int m_formatOption = FormatH264;
};
