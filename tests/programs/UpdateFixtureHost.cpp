// The updater's end-to-end host: runs as an application from the fixture folder given, checks the feed given,
// downloads and installs the recommended update, and ends as the application would.
//   tessaro_update_fixture_host <application folder> <feed address>
//   tessaro_update_fixture_host <application folder> --launch    (relaunches the application and ends)
// Exit statuses: 0 handed over to the installer, 3 no update offered, 4 the download failed, 5 installing failed.

#include "platform/DispatchQueue.h"
#include "platform/URLTransfer.h"
#include "update/MVUpdate.h"
#include "update/MVUpdateFeed.h"
#include "update/MVUpdateHost.h"
#include "update/MVUpdateTrack.h"
#include "update/MVUpdater.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 3)
        return 2;
    // The test's feed server is plain http on 127.0.0.1.
    platform::URLTransfer::setAllowsPlainHTTPToLoopback(true);
    MVUpdateHost::setSharedBundlePath(QString::fromLocal8Bit(argv[1]));
    if (QByteArray(argv[2]) == "--launch") {
        // Ends a second after asking, so that the test sees nothing opened while it still runs.
        MVUpdate::Hooks hooks;
        hooks.terminateApplication = [] { QTimer::singleShot(1000, [] { QCoreApplication::quit(); }); };
        MVUpdate::setHooks(hooks);
        auto installed = std::make_shared<MVUpdate>();
        platform::DispatchQueue::main().async([installed] { installed->launch(); });
        return QCoreApplication::exec();
    }
    MVUpdater& updater = MVUpdater::sharedUpdater();
    updater.setFeedURL(QUrl(QString::fromLocal8Bit(argv[2])));
    std::shared_ptr<MVUpdate> update;
    updater.checkForUpdate([&update](const std::shared_ptr<MVUpdateFeed>& feed, const platform::Error& error) {
        platform::DispatchQueue::main().async([feed, error, &update] {
            const auto track = feed->releaseTracks().value(QStringLiteral("release"));
            update = track ? track->recommendedUpdate() : nullptr;
            if (!error.isNull() || !update) {
                std::fprintf(stderr, "no update: %s\n", qUtf8Printable(error.description()));
                QCoreApplication::exit(3);
                return;
            }
            update->downloadWithProgress({}, [&update](const platform::Error& downloadError) {
                if (!downloadError.isNull()) {
                    std::fprintf(stderr, "download: %s\n", qUtf8Printable(downloadError.description()));
                    QCoreApplication::exit(4);
                    return;
                }
                update->installWithErrorHandler([](const platform::Error& installError) {
                    std::fprintf(stderr, "install: %s\n", qUtf8Printable(installError.description()));
                    QCoreApplication::exit(5);
                });
            });
        });
    });
    return QCoreApplication::exec();
}
