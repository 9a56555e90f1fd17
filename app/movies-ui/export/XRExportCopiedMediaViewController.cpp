#include "app/movies-ui/export/XRExportCopiedMediaViewController.h"

#include "app/export/support/XRAssetWriter.h"
#include "platform/Log.h"

namespace {

bool isProResCodec(std::uint32_t codec)
{
    switch (codec) {
    case 0x61703468:  // 'ap4h'
    case 0x61703478:  // 'ap4x'
    case 0x61706368:  // 'apch'
    case 0x6170636e:  // 'apcn'
    case 0x6170636f:  // 'apco'
    case 0x61706373:  // 'apcs'
        return true;
    default:
        return false;
    }
}

}  // namespace

XRExportCopiedMediaViewController::XRExportCopiedMediaViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : XRExporterViewController(std::move(movie), parent), m_fileType(XRAssetWriter::kFileTypeQuickTimeMovie)
{
}

QList<QPair<QString, QString>> XRExportCopiedMediaViewController::fileTypeItems()
{
    return {{QStringLiteral("QuickTime (.mov)"), XRAssetWriter::kFileTypeQuickTimeMovie},
            {QStringLiteral("MPEG-4 (.mp4)"), XRAssetWriter::kFileTypeMPEG4}};
}

bool XRExportCopiedMediaViewController::isFileTypeEnabled(const QString& fileType) const
{
    return fileType == XRAssetWriter::kFileTypeQuickTimeMovie || fileType == XRAssetWriter::kFileTypeMPEG4;
}

void XRExportCopiedMediaViewController::setFileType(const QString& fileType)
{
    if (isFileTypeEnabled(fileType)) {
        m_fileType = fileType;
    } else {
        const QString fallback = isFileTypeEnabled(XRAssetWriter::kFileTypeMPEG4) ? XRAssetWriter::kFileTypeMPEG4
                                                                                  : XRAssetWriter::kFileTypeQuickTimeMovie;
        MVLog(kMVLogLevelWarning, "%s: the file type %s is not one this page writes; using %s",
              qPrintable(exportIdentifier()), qPrintable(fileType), qPrintable(fallback));
        m_fileType = fallback;
    }
    didChangeValuesForKeys({QStringLiteral("fileType"), QStringLiteral("fileExtension")});
}

QString XRExportCopiedMediaViewController::fileExtension() const
{
    return m_fileType == XRAssetWriter::kFileTypeMPEG4 ? QStringLiteral("mp4") : QStringLiteral("mov");
}

void XRExportCopiedMediaViewController::setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options)
{
    XRExporterViewController::setExportOptions(options);
    updateInterfaceFromExportOptions();
}

XRExportCameraOnlyViewController::XRExportCameraOnlyViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : XRExportCopiedMediaViewController(std::move(movie), parent)
{
    resetToDefaults();
}

void XRExportCameraOnlyViewController::setIncludeMicrophoneAudio(bool include)
{
    m_includeMicrophoneAudio = include;
    didChangeValueForKey(QStringLiteral("includeMicrophoneAudio"));
}

void XRExportCameraOnlyViewController::resetToDefaults()
{
    setFileType(XRAssetWriter::kFileTypeQuickTimeMovie);
    setIncludeMicrophoneAudio(true);
}

void XRExportCameraOnlyViewController::updateInterfaceFromExportOptions()
{
    const QVariantMap camera = exportOptions() ? exportOptions()->CameraOnlyOptions() : QVariantMap();
    if (camera.isEmpty()) {
        resetToDefaults();
        return;
    }
    if (camera.contains(XRCameraOptionFileTypeKey))
        setFileType(camera.value(XRCameraOptionFileTypeKey).toString());
    if (camera.contains(XRCameraOptionIncludeMicrophoneAudioKey))
        setIncludeMicrophoneAudio(camera.value(XRCameraOptionIncludeMicrophoneAudioKey).toBool());
}

void XRExportCameraOnlyViewController::finalizeExportOptions()
{
    const std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    if (!options)
        return;
    options->setCameraOnlyOptions({{XRCameraOptionFileTypeKey, m_fileType},
                                   {XRCameraOptionIncludeMicrophoneAudioKey, m_includeMicrophoneAudio}});
    options->setFileExtension(fileExtension());
}

XRExportPassthroughViewController::XRExportPassthroughViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : XRExportCopiedMediaViewController(std::move(movie), parent)
{
    resetToDefaults();
}

bool XRExportPassthroughViewController::supportsCodec(std::uint32_t codec)
{
    return isProResCodec(codec) || codec == 0x61766331 /* 'avc1' */ || codec == 0x68766331 /* 'hvc1' */;
}

bool XRExportPassthroughViewController::exportOptionsAreValid() const
{
    return capturedMovie() && supportsCodec(capturedMovie()->videoCodec());
}

bool XRExportPassthroughViewController::isFileTypeEnabled(const QString& fileType) const
{
    if (fileType == XRAssetWriter::kFileTypeMPEG4)
        return !(capturedMovie() && isProResCodec(capturedMovie()->videoCodec()));
    return fileType == XRAssetWriter::kFileTypeQuickTimeMovie;
}

void XRExportPassthroughViewController::setIncludeSystemAudio(bool include)
{
    m_includeSystemAudio = include;
    didChangeValueForKey(QStringLiteral("includeSystemAudio"));
}

void XRExportPassthroughViewController::setIncludeMicrophoneAudio(bool include)
{
    m_includeMicrophoneAudio = include;
    didChangeValueForKey(QStringLiteral("includeMicrophoneAudio"));
}

void XRExportPassthroughViewController::resetToDefaults()
{
    setFileType(XRAssetWriter::kFileTypeQuickTimeMovie);
    setIncludeSystemAudio(true);
    setIncludeMicrophoneAudio(true);
}

void XRExportPassthroughViewController::updateInterfaceFromExportOptions()
{
    const QVariantMap passthrough = exportOptions() ? exportOptions()->PassthroughOptions() : QVariantMap();
    if (passthrough.isEmpty()) {
        resetToDefaults();
        return;
    }
    // The stored file type is not read back: the page always reopens on QuickTime.
    setFileType(XRAssetWriter::kFileTypeQuickTimeMovie);
    if (passthrough.contains(XRPassthroughOptionIncludeSystemAudioKey))
        setIncludeSystemAudio(passthrough.value(XRPassthroughOptionIncludeSystemAudioKey).toBool());
    if (passthrough.contains(XRPassthroughOptionIncludeMicrophoneAudioKey))
        setIncludeMicrophoneAudio(passthrough.value(XRPassthroughOptionIncludeMicrophoneAudioKey).toBool());
    if (!capturedMovie() || !capturedMovie()->hasSystemAudio())
        setIncludeSystemAudio(false);
    if (!capturedMovie() || !capturedMovie()->hasMicrophoneAudio())
        setIncludeMicrophoneAudio(false);
}

void XRExportPassthroughViewController::finalizeExportOptions()
{
    const std::shared_ptr<XRMovieExportOptions> options = exportOptions();
    if (!options)
        return;
    options->setPassthroughOptions({{XRPassthroughOptionFileTypeKey, m_fileType},
                                    {XRPassthroughOptionIncludeSystemAudioKey, m_includeSystemAudio},
                                    {XRPassthroughOptionIncludeMicrophoneAudioKey, m_includeMicrophoneAudio}});
    options->setFileExtension(fileExtension());
}
