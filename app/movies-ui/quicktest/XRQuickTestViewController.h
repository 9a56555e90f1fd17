#pragma once

#include "platform/Error.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>

class XRCapturedMovie;
class XRCompositedMovieOptions;
class XRExport;
class XRQuickTestExportMiddleMan;

// The quick test page without its widgets: exports the first seconds of a recording with the panel's settings
// into a private folder of the temporary folder, reports the progress, and keeps the resulting file while it is
// shown; showing another, cancelling and going away delete it.
//
// States: idle; loading (an export was started and its result is not shown yet); loaded (a file is shown).
// GUI thread only; the export manager reports there.
class XRQuickTestViewController : public QObject
{
    Q_OBJECT
public:
    static inline const QString kFileName = QStringLiteral("Tessaro Quick Test");
    // Private folders are named with this prefix and the process id of the run that made them.
    static inline const QString kFolderPrefix = QStringLiteral("tessaro-quicktest-");

    explicit XRQuickTestViewController(QObject* parent = nullptr);
    ~XRQuickTestViewController() override;

    // Starts a quick test; a refused export is presented (with e-mail support) and the page stays loading until
    // the user goes back.
    void startExportingCapturedMovie(const std::shared_ptr<XRCapturedMovie>& movie,
                                     const std::shared_ptr<XRCompositedMovieOptions>& options);
    // Stops a running quick test, or deletes the shown result.
    void cancel();
    // Shows a quick-test file (none: nothing), deleting the one shown before.
    void setFileURL(const QUrl& url);

    bool isLoadingMovie() const { return m_isLoadingMovie; }
    bool hasLoadedMovie() const { return m_hasLoadedMovie; }
    QUrl fileURL() const { return m_fileURL; }
    std::shared_ptr<XRCapturedMovie> capturedMovie() const { return m_capturedMovie; }
    std::shared_ptr<XRQuickTestExportMiddleMan> exportMiddleMan() const { return m_exportMiddleMan; }
    // -1 while indeterminate.
    double progress() const { return m_progress; }
    QString statusText() const { return m_statusText; }
    // This page's private folder; empty until the first start.
    QString folderPath() const { return m_folderPath; }

    // Removes the private folders of runs that no longer live (a run that was killed left them). Main thread.
    static void removeFoldersLeftByEndedRuns();

    // From the holder of the current export.
    void movieExportDidProgress(const std::shared_ptr<XRExport>& record);
    void movieExportDidFinish(const std::shared_ptr<XRExport>& record, const QUrl& url, const platform::Error& error);

signals:
    void isLoadingMovieChanged(bool loading);
    void hasLoadedMovieChanged(bool loaded);
    void progressChanged();
    // The file to play, or an empty URL to stop playing; the view's player follows it.
    void fileURLChanged(const QUrl& url);
    void presentError(const platform::Error& error);

private:
    bool ensureFolder(platform::Error* error);
    void setLoading(bool loading);
    void setLoaded(bool loaded);
    void dropMiddleMan();
    void setProgress(double progress, const QString& status);

    std::shared_ptr<XRCapturedMovie> m_capturedMovie;
    std::shared_ptr<XRQuickTestExportMiddleMan> m_exportMiddleMan;
    QUrl m_fileURL;
    QString m_folderPath;
    bool m_isLoadingMovie = false;
    bool m_hasLoadedMovie = false;
    double m_progress = -1;
    QString m_statusText;
};
