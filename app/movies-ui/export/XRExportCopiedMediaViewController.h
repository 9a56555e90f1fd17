#pragma once

// The two pages that copy recorded media without compositing: the camera-only page re-wraps the camera movie
// (optionally with the microphone), the pass-through page copies the recorded screen video as it is (optionally
// with system and microphone audio). Both choose a QuickTime or MPEG-4 file.

#include "app/movies-ui/export/XRExporterViewController.h"

#include <cstdint>

class XRExportCopiedMediaViewController : public XRExporterViewController
{
    Q_OBJECT

public:
    explicit XRExportCopiedMediaViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);

    void setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options) override;
    QString fileExtension() const override;

    // (title, file type) in the pop-up's order.
    static QList<QPair<QString, QString>> fileTypeItems();
    virtual bool isFileTypeEnabled(const QString& fileType) const;
    QString fileType() const { return m_fileType; }
    void setFileType(const QString& fileType);

protected:
    QString m_fileType;
};

class XRExportCameraOnlyViewController : public XRExportCopiedMediaViewController
{
    Q_OBJECT

public:
    explicit XRExportCameraOnlyViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);

    QString exportIdentifier() const override { return QStringLiteral("Camera"); }
    QString autosaveName() const override { return QStringLiteral("exportToCameraOnlySettings"); }
    QString title() const override { return QStringLiteral("Camera Only"); }
    QString imageName() const override { return QStringLiteral("ExportToCameraOnly"); }
    QString primaryDescription() const override { return tr("Creates a file containing only the camera recording."); }
    bool exportOptionsAreValid() const override { return capturedMovie() && capturedMovie()->hasCamera(); }

    void finalizeExportOptions() override;
    void resetToDefaults() override;
    void updateInterfaceFromExportOptions() override;

    bool includeMicrophoneAudio() const { return m_includeMicrophoneAudio; }
    void setIncludeMicrophoneAudio(bool include);

private:
    bool m_includeMicrophoneAudio = true;
};

class XRExportPassthroughViewController : public XRExportCopiedMediaViewController
{
    Q_OBJECT

public:
    explicit XRExportPassthroughViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);

    // The recorded video codecs that can be copied as they are: the ProRes family, H.264 and HEVC.
    static bool supportsCodec(std::uint32_t codec);

    QString exportIdentifier() const override { return QStringLiteral("Passthrough"); }
    QString autosaveName() const override { return QStringLiteral("exportToPassthroughSettings"); }
    QString title() const override { return QStringLiteral("Passthrough"); }
    QString imageName() const override { return QStringLiteral("ExportPanel_Passthrough28"); }
    QString primaryDescription() const override { return tr("Creates a file containing the raw screen recording."); }
    bool exportOptionsAreValid() const override;
    // MPEG-4 has no ProRes mapping: ProRes recordings are copied into QuickTime only.
    bool isFileTypeEnabled(const QString& fileType) const override;

    void finalizeExportOptions() override;
    void resetToDefaults() override;
    void updateInterfaceFromExportOptions() override;

    bool includeSystemAudio() const { return m_includeSystemAudio; }
    void setIncludeSystemAudio(bool include);
    bool includeMicrophoneAudio() const { return m_includeMicrophoneAudio; }
    void setIncludeMicrophoneAudio(bool include);

private:
    bool m_includeSystemAudio = true;
    bool m_includeMicrophoneAudio = true;
};
