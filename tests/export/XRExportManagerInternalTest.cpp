#include "XRExportManagerTestSupport.h"

#include "app/compositing/compositor/XRFrameCompositorOptions.h"
#include "app/export/manager/XRExportManagerInternal.h"
#include "app/store/options/XRMovieExportOptions.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>


using exporttest::Recording;
using exporttest::RecordingObserver;

namespace {

constexpr int kGenerousMs = 60000;

// Follows the name of the file it is given (the exporter's temporary file, named after the destination): "fail"
// fails, "slow" reports progress until it is stopped, anything else reports two steps and writes the file.
class ScriptedWorker : public XRMovieExporterPlainWorker
{
public:
    void setSettings(const QVariantMap&) override {}
    bool exportMovie(const std::shared_ptr<XRCapturedMovie>&, const QUrl& destinationURL,
                     const XRPlainProgressHandler& progressHandler, platform::Error* error) override
    {
        const QString name = QFileInfo(destinationURL.toLocalFile()).fileName();
        if (name.contains(QLatin1String("fail"))) {
            *error = platform::Error(QStringLiteral("Engine"), 9);
            return false;
        }
        const bool slow = name.contains(QLatin1String("slow"));
        for (int i = 1; i <= (slow ? 3000 : 2); ++i) {
            bool stop = false;
            progressHandler(slow ? 0.001 * i : 0.5 * i, &stop);
            if (stop)
                return true;
            if (slow)
                QThread::msleep(10);
        }
        QFile movie(destinationURL.toLocalFile());
        return movie.open(QIODevice::WriteOnly) && movie.write("movie") == 5;
    }
};

struct InternalCase
{
    const char* name;
    const char* fileName;
    bool cancelAtFirstProgress;
    qint64 errorCode;  // 0: none
    bool cancelled;
};

void PrintTo(const InternalCase& c, std::ostream* out)
{
    *out << c.name;
}

class XRExportManagerInternalTest : public testing::TestWithParam<InternalCase>
{
protected:
    void SetUp() override
    {
        exporttest::ensureCoreApplication();
        XRMovieExporter::WorkerFactory factory;
        factory.plain = [] { return std::make_unique<ScriptedWorker>(); };
        XRMovieExporter::setWorkerFactory(XRExportAPIAudioOnly, factory);
    }
    void TearDown() override { XRMovieExporter::setWorkerFactory(XRExportAPIAudioOnly, {}); }
};

}  // namespace

// The movie exporter runs inside the application: its progress reaches the observers as states, and its
// three ways of ending finish the record.
TEST_P(XRExportManagerInternalTest, RelaysTheMovieExporter)
{
    const InternalCase& c = GetParam();
    Recording recording(1);
    auto manager = std::make_shared<XRExportManagerInternal>();
    auto observer = std::make_shared<RecordingObserver>();
    observer->nameOf = [](const std::shared_ptr<XRExport>&) { return QStringLiteral("r"); };
    manager->addObserver(observer);

    auto exportOptions = std::make_shared<XRMovieExportOptions>();
    exportOptions->setAudioOnlyOptions({{QStringLiteral("fileType"), QStringLiteral("m4a")}});
    auto options = std::make_shared<XRCompositedMovieOptions>();
    options->setCompositorOptions(std::make_shared<XRFrameCompositorOptions>());
    options->setExportOptions(exportOptions);

    platform::Error error;
    auto record = manager->beginExportingMovie(recording.movie(), recording.destination(QString::fromUtf8(c.fileName)),
                                               options, &error);
    ASSERT_TRUE(record) << qPrintable(error.description());
    ASSERT_TRUE(XRExportManagerInternal::movieExporterOf(record));
    if (c.cancelAtFirstProgress) {
        ASSERT_TRUE(exporttest::runEventLoopUntil([&] { return !observer->states.empty(); }, kGenerousMs));
        manager->cancelExport(record);
    }
    ASSERT_TRUE(exporttest::runEventLoopUntil([&] { return record->status() == XRExport::StatusDone; }, kGenerousMs));

    EXPECT_EQ(observer->lastError.isNull(), c.errorCode == 0) << qPrintable(observer->lastError.description());
    if (c.errorCode) {
        EXPECT_EQ(observer->lastError.code(), c.errorCode);
    }
    EXPECT_EQ(record->isCancelled(), c.cancelled);
    // Only a finished export reaches its destination.
    EXPECT_EQ(QFile::exists(record->destinationURL().toLocalFile()), !c.errorCode && !c.cancelled);
    EXPECT_EQ(observer->events.last(), c.errorCode ? QStringLiteral("finished r error %1").arg(c.errorCode)
                                                   : QStringLiteral("finished r"));
    for (const auto& state : observer->states) {
        EXPECT_EQ(state->exportIdentifier(), record->exportIdentifier());
        EXPECT_EQ(state->capturedMovieIdentifier(), recording.movie()->identifier());
    }
    if (!c.errorCode && !c.cancelled) {
        ASSERT_FALSE(observer->states.empty());
        EXPECT_EQ(observer->states.back()->progress(), 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Ends, XRExportManagerInternalTest,
                         testing::Values(InternalCase{"done", "quick.m4a", false, 0, false},
                                         InternalCase{"failed", "fail.m4a", false, 9, false},
                                         InternalCase{"cancelled", "slow.m4a", true, 0, true}),
                         [](const testing::TestParamInfo<InternalCase>& info) { return std::string(info.param.name); });
