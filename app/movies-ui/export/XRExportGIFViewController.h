#pragma once

// The GIF page: an animated GIF image without sound, written by the GIF worker.

#include "app/movies-ui/export/XRExporterViewController.h"

class XRExportGIFViewController : public XRExporterViewController
{
    Q_OBJECT

public:
    enum ColorStrategy : unsigned { GlobalColorMap = 0, ColorMapPerFrame = 1, WebSafeColors = 2 };

    explicit XRExportGIFViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);

    QString exportIdentifier() const override { return QStringLiteral("GIF"); }
    QString autosaveName() const override { return QStringLiteral("exportToGIFSettings"); }
    QString title() const override { return QStringLiteral("GIF"); }
    QString imageName() const override { return QStringLiteral("ExportPanel_GIF28"); }
    QString primaryDescription() const override { return tr("Creates an animated .gif image file."); }
    QString secondaryDescription() const override
    {
        return tr("Recommended only for small and short movies destined for web pages.");
    }

    void setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options) override;
    void finalizeExportOptions() override;
    void updateInterfaceFromExportOptions() override;
    QString fileExtension() const override { return QStringLiteral("gif"); }
    QString summary() const override;

    static QString colorStrategyText(unsigned strategy);

    double frameRate() const { return m_frameRate; }
    void setFrameRate(double rate);
    unsigned colorStrategy() const { return m_colorStrategy; }
    void setColorStrategy(unsigned strategy);
    double dithering() const { return m_dithering; }
    void setDithering(double dithering);
    bool looping() const { return m_looping; }
    void setLooping(bool looping);
    // Seconds the last frame stays beyond its own time; 0 keeps only its own.
    double durationOfLastFrame() const { return m_durationOfLastFrame; }
    void setDurationOfLastFrame(double seconds);

protected:
    QStringList dependentKeys(const QString& key) const override;

private:
    double m_frameRate = 10.0;
    unsigned m_colorStrategy = GlobalColorMap;
    double m_dithering = 0.0;
    bool m_looping = true;
    double m_durationOfLastFrame = 0.0;
};
