// The two endings every export format must take the same way, as one table over the formats: a cancel midway
// and a write past the file-size limit both keep the old destination and leave no file behind, and the limit
// fails the export as too big, with the system's reason.

#include "ExportFormatOptions.h"
#include "ExportTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

using namespace exporttest;

namespace {

struct FormatCase {
    const char* name;
    const char* fileName;
    std::function<std::shared_ptr<XRCompositedMovieOptions>()> options;
    bool sound;
};

class ExportFormatEnding : public testing::TestWithParam<FormatCase>
{
protected:
    void SetUp() override
    {
        setUpEnvironment();
        m_destination = m_folder.filePath(QString::fromLatin1(GetParam().fileName));
        writeFile(m_destination, kOldContents);
    }

    std::shared_ptr<XRCapturedMovie> recording(double seconds)
    {
        const bool sound = GetParam().sound;
        return writeRecording(m_package,
                              RecordingSpec{.seconds = seconds, .systemAudio = sound, .microphoneAudio = sound});
    }

    void exportMovie(const std::shared_ptr<XRCapturedMovie>& movie, RecordingDelegate& delegate)
    {
        runExport(QStringLiteral("5B2D7C1E-3A4F-4E6B-8D9C-0A1B2C3D4E5F"), movie, GetParam().options(), delegate,
                  m_destination);
    }

    void expectTheOldDestinationAndNoOtherFile()
    {
        EXPECT_EQ(contents(m_destination), kOldContents);
        EXPECT_EQ(leftovers(m_folder.path(), {QString::fromLatin1(GetParam().fileName)}), QStringList());
    }

    static inline const QByteArray kOldContents = QByteArrayLiteral("the file exported last week");
    storetest::RecordingPackage m_package;
    QTemporaryDir m_folder;
    QString m_destination;
};

TEST_P(ExportFormatEnding, ACancelMidwayKeepsTheOldDestinationAndLeavesNoFile)
{
    const auto movie = recording(3.0);
    ASSERT_TRUE(movie);
    RecordingDelegate delegate;
    delegate.cancelMidway();
    exportMovie(movie, delegate);
    EXPECT_EQ(delegate.ending, RecordingDelegate::Ending::Cancelled);
    EXPECT_EQ(delegate.endings, 1);
    expectTheOldDestinationAndNoOtherFile();
}

// Whichever write crosses the limit (the header, a cluster, a frame, the index) fails the export.
TEST_P(ExportFormatEnding, TheFileSizeLimitEndsTheExportAsTooBig)
{
    const auto movie = recording(2.0);
    ASSERT_TRUE(movie);
    RecordingDelegate delegate;
    {
        const ScopedFileSizeLimit limit(16 * 1024);
        ASSERT_TRUE(limit.isSet());
        exportMovie(movie, delegate);
    }
    ASSERT_EQ(delegate.ending, RecordingDelegate::Ending::Failed);
    EXPECT_EQ(delegate.error.domain(), platform::NSPOSIXErrorDomain) << qPrintable(delegate.error.description());
    EXPECT_EQ(delegate.error.code(), EFBIG);
    EXPECT_EQ(delegate.error.localizedDescription(),
              QStringLiteral("The recording could not be exported because the file is too big for the file system."));
    expectTheOldDestinationAndNoOtherFile();
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ExportFormatEnding,
    testing::Values(FormatCase{"MPEG4", "Export.mp4", [] { return avfOptions(AVFSpec{}); }, true},
                    FormatCase{"WebM", "Export.webm", [] { return webmOptions(WebMSpec{}); }, true},
                    FormatCase{"GIF", "Export.gif", [] { return gifOptions(kGIFSettings); }, false}),
    [](const testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
