#include "app/movies-ui/export/XRExporterViewController.h"

#include <QSet>

namespace {

// What a record's change notification may stand for: it does not say which property changed.
const QStringList kFollowedOptionKeys = {
    QStringLiteral("videoSizeOption"), QStringLiteral("videoWidth"),      QStringLiteral("videoHeight"),
    QStringLiteral("timeScaleOption"), QStringLiteral("timeScaleValue"),
};

}  // namespace

XRExporterViewController::XRExporterViewController(std::shared_ptr<XRCapturedMovie> movie, QObject* parent)
    : QObject(parent), m_capturedMovie(std::move(movie))
{
}

XRExporterViewController::~XRExporterViewController()
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_optionsObservation);
}

QString XRExporterViewController::exportIdentifier() const { return QStringLiteral("Unknown"); }
QString XRExporterViewController::autosaveName() const { return {}; }
QString XRExporterViewController::title() const { return {}; }
QString XRExporterViewController::imageName() const { return {}; }
QString XRExporterViewController::primaryDescription() const { return {}; }
QString XRExporterViewController::secondaryDescription() const { return {}; }

void XRExporterViewController::loadAutosavedExportOptions()
{
    std::shared_ptr<XRMovieExportOptions> options = XRMovieExportOptions::optionsWithAutosaveName(autosaveName());
    if (!options)
        options = std::make_shared<XRMovieExportOptions>();
    options->setExportIdentifier(exportIdentifier());
    setExportOptions(options);
}

void XRExporterViewController::setExportOptions(const std::shared_ptr<XRMovieExportOptions>& options)
{
    platform::NotificationCenter::defaultCenter().removeObserver(m_optionsObservation);
    m_optionsObservation = {};

    m_exportOptions = options ? options->copy() : std::make_shared<XRMovieExportOptions>();
    m_exportOptions->setAutosaveName(autosaveName());
    m_exportOptions->setExportIdentifier(exportIdentifier());
    if (m_capturedMovie) {
        m_exportOptions->setIncludeAudio(m_capturedMovie->hasAudio());
        const XRCapturedMovieInfo::Size size = m_capturedMovie->croppedDimensions();
        m_exportOptions->setVideoOriginalSize(QSizeF(size.width, size.height));
    }
    observeOptions();
    emit exportOptionsChanged();
    didChangeValueForKey(QStringLiteral("exportOptions"));
}

void XRExporterViewController::observeOptions()
{
    const void* object = static_cast<const void*>(m_exportOptions.get());
    m_optionsObservation = platform::NotificationCenter::defaultCenter().addObserver(
        XRMovieExportOptionsChangedNotification, object,
        [this](const platform::Notification&) { exportOptionsContentDidChange(); });
}

void XRExporterViewController::exportOptionsContentDidChange()
{
    didChangeValuesForKeys(kFollowedOptionKeys);
}

bool XRExporterViewController::recordingHasMultipleAudioTracks() const
{
    return m_capturedMovie && m_capturedMovie->hasAudio() && m_capturedMovie->hasSystemAudio()
        && m_capturedMovie->hasMicrophoneAudio();
}

double XRExporterViewController::scaledTrimmedDuration() const
{
    if (!m_capturedMovie)
        return 0.0;
    return m_capturedMovie->trimmedAndScaledDuration();
}

QStringList XRExporterViewController::dependentKeys(const QString&) const { return {}; }

void XRExporterViewController::didChangeValuesForKeys(const QStringList& keys)
{
    // Breadth first over the dependencies, each key once, so a chain (rate → text → summary) announces in order.
    QStringList order;
    QSet<QString> seen;
    for (int i = 0; i < keys.size(); ++i) {
        if (!seen.contains(keys[i])) {
            seen.insert(keys[i]);
            order.append(keys[i]);
        }
    }
    for (int i = 0; i < order.size(); ++i) {
        for (const QString& dependent : dependentKeys(order[i])) {
            if (!seen.contains(dependent)) {
                seen.insert(dependent);
                order.append(dependent);
            }
        }
    }
    for (const QString& key : order) {
        emit valueChanged(key);
        if (key == QLatin1String("exportOptionsAreValid"))
            emit exportOptionsAreValidChanged();
        else if (key == QLatin1String("summary"))
            emit summaryChanged();
    }
}
