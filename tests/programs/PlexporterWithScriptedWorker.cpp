// plexporter itself, with a scripted worker for audio-only exports in place of the real one, so that the
// export process's tests can hold an export running for as long as they need. The worker reads its script from
// the name of the file it is given (the exporter's temporary file, named after the destination): "quick" in it
// succeeds at once, "fail" fails, anything else runs for up to a minute, reporting progress every 20 ms, and
// writes "cancelled" into the destination's folder when told to stop.

#include "app/export/exporter/XRMovieExporter.h"
#include "app/store/options/XRMovieExportOptions.h"
#include "exporter/PLExporterMain.h"

#include <QFile>
#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace {

class ScriptedWorker : public XRMovieExporterPlainWorker
{
public:
    void setSettings(const QVariantMap&) override {}
    bool exportMovie(const std::shared_ptr<XRCapturedMovie>&, const QUrl& destinationURL,
                     const XRPlainProgressHandler& progressHandler, platform::Error* error) override
    {
        const QFileInfo file(destinationURL.toLocalFile());
        const QString name = file.fileName();
        if (name.contains(QLatin1String("fail"))) {
            *error = platform::Error(QStringLiteral("Engine"), 9);
            return false;
        }
        const int steps = name.contains(QLatin1String("quick")) ? 2 : 3000;
        for (int i = 1; i <= steps; ++i) {
            bool stop = false;
            progressHandler(double(i) / steps, &stop);
            if (stop) {
                QFile marker(file.dir().filePath(QStringLiteral("cancelled")));
                marker.open(QIODevice::WriteOnly);
                return true;
            }
            if (steps > 2)
                QThread::msleep(20);
        }
        QFile movie(file.filePath());
        return movie.open(QIODevice::WriteOnly) && movie.write("movie") == 5;
    }
};

}  // namespace

int main(int argc, char** argv)
{
    XRMovieExporter::WorkerFactory factory;
    factory.plain = [] { return std::make_unique<ScriptedWorker>(); };
    XRMovieExporter::setWorkerFactory(XRExportAPIAudioOnly, factory);
    return plexporterMain(argc, argv);
}
