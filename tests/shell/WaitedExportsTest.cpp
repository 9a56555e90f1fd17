#include "tests/common/RecordingPackageFixture.h"
#include "app/export/manager/XRExport.h"
#include "app/export/manager/XRExportManager.h"
#include "app/shell/defaults/RegisterDefaults.h"
#include "app/shell/url/XRURLScheme.h"
#include "app/store/library/XRCapturedMovie.h"
#include "platform/DispatchQueue.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/NotificationCenter.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <atomic>

namespace {

TEST(WaitedExports, TwentyWaitsHoldNoPoolThreadAndEachEndAnswersAsItEnded)
{
    shellTestApplication();
    storetest::RecordingPackage package;
    package.writeMinimal();
    platform::Error error;
    const std::shared_ptr<XRCapturedMovie> movie = XRCapturedMovie::initWithMovieFolderPath(package.path(), &error);
    ASSERT_TRUE(movie) << qPrintable(error.description());

    QTemporaryDir folder;
    platform::UserDefaultsStore store(QStringLiteral("org.tessaro.Tessaro"), folder.path());
    RegisterDefaults(RegisterDefaultsForm::Application, store);
    std::vector<std::shared_ptr<XRExport>> records;
    XRURLScheme::Services services;
    services.defaults = &store;
    services.movieNamed = [&](const QString&) { return movie; };
    services.exportMovie = [&](const std::shared_ptr<XRCapturedMovie>& m, const QString&, const QUrl& url, platform::Error*) {
        records.push_back(XRExport::create(m, nullptr, url));
        return records.back();
    };
    services.desktopFolder = folder.path();
    XRURLScheme scheme(services);

    constexpr int kExports = 20;
    std::vector<std::optional<QVariantMap>> replies(kExports);
    for (int i = 0; i < kExports; ++i)
        scheme.handleURL(QStringLiteral("tessaro://exportRecording?recordingName=r&presetName=p&waitForExportToFinish=true"
                                        "&destinationFileName=out%1.mp4").arg(i),
                         XRURLOrigin::Automation, [&replies, i](const QVariantMap& reply) { replies[i] = reply; });
    ASSERT_EQ(records.size(), size_t(kExports));
    EXPECT_TRUE(std::none_of(replies.begin(), replies.end(), [](const auto& r) { return r.has_value(); })) << "answered before the end";

    // The global pool is free while all twenty wait: work sent to it runs at once.
    std::atomic<int> ran{0};
    for (int i = 0; i < 32; ++i)
        platform::DispatchQueue::global().async([&ran] { ++ran; });
    QElapsedTimer clock;
    clock.start();
    while (ran < 32 && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(ran.load(), 32);

    // Ends in three kinds: done, failed, cancelled (a cancel ends like a success but is none).
    for (int i = 0; i < kExports; ++i) {
        QVariantMap info;
        if (i % 4 == 1)
            info.insert(XRExportDidFinishErrorKey, QVariant::fromValue(platform::Error(QStringLiteral("X"), 9)));
        if (i % 4 == 2)
            records[i]->cancel();
        platform::NotificationCenter::defaultCenter().post(XRExportDidFinishNotificationName, records[i].get(), info);
    }
    clock.restart();
    while (std::any_of(replies.begin(), replies.end(), [](const auto& r) { return !r.has_value(); }) && clock.elapsed() < 3000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    for (int i = 0; i < kExports; ++i) {
        ASSERT_TRUE(replies[i].has_value()) << i;
        if (i % 4 == 1 || i % 4 == 2) {
            EXPECT_EQ(replies[i]->value(QStringLiteral("error")).typeId(), QMetaType::QByteArray) << i;
        } else {
            EXPECT_EQ(replies[i]->value(QStringLiteral("destinationFilePath")).toString(),
                      QDir(folder.path()).filePath(QStringLiteral("out%1.mp4").arg(i))) << i;
        }
    }
}

}  // namespace
