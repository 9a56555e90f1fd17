#pragma once

// The base of every export page: the settings of one export interface for one recording. A page keeps its own
// copy of an export options record, restores its settings from the record saved under its autosave name, and
// writes its settings back into the record when asked (finalizeExportOptions). The export panel relies on
// nothing else; each page's widgets are a thin view (XRExporterView) over this model.
//
// Change dependencies travel as signals: every property change is announced as valueChanged(key) with the
// property's name, after the value changed, once for each dependent property as well; the few the panel watches
// also have their own signal. Main thread only.

#include "app/store/library/XRCapturedMovie.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "platform/NotificationCenter.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class XRExporterViewController : public QObject
{
    Q_OBJECT

public:
    explicit XRExporterViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent = nullptr);
    ~XRExporterViewController() override;
    XRExporterViewController(const XRExporterViewController&) = delete;
    XRExporterViewController& operator=(const XRExporterViewController&) = delete;

    std::shared_ptr<XRCapturedMovie> capturedMovie() const { return m_capturedMovie; }

    // Identity, as the panel lists the page. The base answers "Unknown" and empty texts.
    virtual QString exportIdentifier() const;
    virtual QString autosaveName() const;
    virtual QString title() const;
    // The name of the page's image in the application's icon resources.
    virtual QString imageName() const;
    virtual QString primaryDescription() const;
    virtual QString secondaryDescription() const;
    virtual bool supportsQuickTest() const { return false; }

    // False while the page holds options it cannot export (the panel's default button follows it).
    virtual bool exportOptionsAreValid() const { return true; }

    // The options saved under the page's autosave name (the user defaults, else the application's starting
    // settings), or fresh options; stamped with the page's identifier and handed to setExportOptions().
    void loadAutosavedExportOptions();
    // Keeps a copy, named and stamped as the page's, sized to the recording's cropped dimensions, with audio
    // when the recording has it; a page then restores its settings from it. Null gives fresh options.
    virtual void setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options);
    // The page's copy as it stands; finalizeExportOptions() writes the page's settings into it first.
    std::shared_ptr<XRMovieExportOptions> exportOptions() const { return m_exportOptions; }
    virtual void finalizeExportOptions() {}

    virtual void resetToDefaults() {}
    virtual void updateInterfaceFromExportOptions() {}

    // The extension of the file the page writes ("mp4", "webm", ...); empty on the base.
    virtual QString fileExtension() const { return {}; }
    // The page's estimate of the file's size in bytes, and its summary text; 0 and empty on the base.
    virtual quint64 estimatedFileSize() const { return 0; }
    virtual QString summary() const { return {}; }

    // The recording has audio and both system audio and microphone audio exist.
    bool recordingHasMultipleAudioTracks() const;
    // The recording's trimmed duration times the time scalar of its time options, in seconds.
    double scaledTrimmedDuration() const;

signals:
    // `key` names the property that changed: one of the page's, "exportOptions" for a new record, or one of
    // the record's that the page follows ("videoWidth", "videoHeight", "videoSizeOption", "timeScaleValue"...).
    void valueChanged(const QString& key);
    void exportOptionsChanged();
    void exportOptionsAreValidChanged();
    void summaryChanged();

protected:
    // Announces each key, then each key that depends on it (dependentKeys()), once each.
    void didChangeValuesForKeys(const QStringList& keys);
    void didChangeValueForKey(const QString& key) { didChangeValuesForKeys({key}); }
    // The page's properties that follow `key`; the base knows none.
    virtual QStringList dependentKeys(const QString& key) const;
    // Called when the held record announces a change (size, time scale, ...) through its notification.
    virtual void exportOptionsContentDidChange();

private:
    void observeOptions();

    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    std::shared_ptr<XRMovieExportOptions> m_exportOptions;
    platform::ObserverToken m_optionsObservation;
};
