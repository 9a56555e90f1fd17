#include "app/shell/defaults/RegisterDefaults.h"
#include "app/shell/intents/XRIntents.h"
#include "platform/KeyedUnarchiver.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace {

TEST(IntentCameraMode, MapsTheIntentsEnumeration)
{
    struct { qint64 value; std::optional<int> mode; } cases[] = {{0, 0}, {1, 0}, {2, 2}, {3, 1}, {4, 3}, {5, std::nullopt}, {7, std::nullopt}, {-1, std::nullopt}};
    for (const auto& c : cases)
        EXPECT_EQ(XRIntents::cameraModeFromIntent(c.value), c.mode) << c.value;
}

class IntentCodes : public testing::Test {
protected:
    void SetUp() override
    {
        shellTestApplication();
        RegisterDefaults(RegisterDefaultsForm::Application, m_store);
        XRURLScheme::Services& s = m_services.scheme;
        s.defaults = &m_store;
        s.isRecording = [this] { return m_recording; };
        s.startRecording = [this](bool skip, const QString& name) { m_starts.push_back({skip, name}); };
        s.stopRecording = [] {};
        s.movieNamed = [](const QString&) { return std::shared_ptr<XRCapturedMovie>(); };
        s.exportMovie = [](auto&&...) { return std::shared_ptr<XRExport>(); };
        s.mainScreenFrame = [] { return std::optional<QRectF>(QRectF(0, 0, 1600, 1000)); };
        s.isOnScreen = [](QPointF p) { return QRectF(0, 0, 1600, 1000).contains(p); };
        s.devices = [](platform::CaptureMediaType) { return std::vector<platform::CaptureDevice>(); };
        s.desktopFolder = m_folder.path();
        m_services.displayMovies = [this] { m_log += QStringLiteral("display"); };
        m_services.selectMovie = [this](const auto&) { m_log += QStringLiteral("select"); return true; };
        m_services.applyMovieSettingsPreset = [this](const QString& name) { m_log += QStringLiteral("apply ") + name; return true; };
        m_services.activate = [this] { m_log += QStringLiteral("activate"); };
    }

    int code(XRIntents& intents, const QString& intent, const QVariantMap& p)
    {
        int result = -1;
        intents.handle(intent, p, [&](int c, const QVariantMap&) { result = c; });
        return result;
    }

    QTemporaryDir m_folder;
    platform::UserDefaultsStore m_store{QStringLiteral("org.tessaro.Tessaro"), m_folder.path()};
    XRIntents::Services m_services;
    bool m_recording = false;
    std::vector<std::pair<bool, QString>> m_starts;
    QStringList m_log;
};

TEST_F(IntentCodes, AnswerTheResponseCodes)
{
    XRIntents intents(m_services);
    const QVariantMap unknownMovie{{QStringLiteral("movie"), QVariantMap{{QStringLiteral("movieName"), QStringLiteral("none")}}}};
    struct { const char* intent; QVariantMap p; int code; } cases[] = {
        {"StopRecording", {}, 100},
        {"GetMovie", {}, 5},
        {"GetMovie", {{QStringLiteral("movieName"), QStringLiteral("none")}}, 100},
        {"OpenMovie", {}, 5},
        {"OpenMovie", unknownMovie, 100},
        {"SetMovieSettings", {}, 5},
        {"ExportMovie", unknownMovie, 100},
        {"ExportMovie", QVariantMap{{QStringLiteral("movie"), unknownMovie.value(QStringLiteral("movie"))},
                                    {QStringLiteral("destinationFolderPath"), QStringLiteral("/no/such/folder")}}, 5},
        {"StartRecording", {{QStringLiteral("screenCaptureAreaChoice"), 3}, {QStringLiteral("screenCaptureArea"), QStringLiteral("{{9000, 0}, {10, 10}}")}}, 100},
        {"Unknown", {}, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(code(intents, QLatin1String(c.intent), c.p), c.code) << c.intent;
}

TEST_F(IntentCodes, SettingsForARecordingThatIsNotThereChangeNothing)
{
    XRIntents intents(m_services);
    const QVariantMap p{{QStringLiteral("movie"), QVariantMap{{QStringLiteral("movieName"), QStringLiteral("none")}}},
                        {QStringLiteral("presetName"), QStringLiteral("Web")}};
    EXPECT_EQ(code(intents, QStringLiteral("SetMovieSettings"), p), 5);
    EXPECT_TRUE(m_log.isEmpty()) << qPrintable(m_log.join(QStringLiteral(", ")));
}

TEST_F(IntentCodes, AStartStoresItsSettingsAndTheAreaChoice)
{
    XRIntents intents(m_services);
    m_store.setValue(QStringLiteral("cameraMode"), 2);
    EXPECT_EQ(code(intents, QStringLiteral("StartRecording"), {{QStringLiteral("screenCaptureMode"), 7}, {QStringLiteral("screenCaptureAreaChoice"), 3},
                                                               {QStringLiteral("movieName"), QStringLiteral("N")}}), 4);
    EXPECT_EQ(m_store.integerForKey(QStringLiteral("cameraMode")), 2) << "7 leaves the mode alone";
    EXPECT_TRUE(m_store.boolForKey(QStringLiteral("recordFullRetinaResolution")));
    EXPECT_TRUE(m_store.boolForKey(QStringLiteral("showCountdownBeforeRecording")));
    EXPECT_DOUBLE_EQ(m_store.doubleForKey(QStringLiteral("captureScale")), 1.0);
    ASSERT_EQ(m_starts.size(), 1u);
    EXPECT_FALSE(m_starts[0].first) << "choice 3 without an area keeps the interactive selection";
    EXPECT_EQ(platform::KeyedUnarchiver::rectFromString(m_store.stringForKey(QStringLiteral("screenSelectionRect"))), QRectF(0, 0, 1600, 1000));

    EXPECT_EQ(code(intents, QStringLiteral("StartRecording"), {{QStringLiteral("screenCaptureMode"), 3}, {QStringLiteral("screenCaptureAreaChoice"), 2},
                                                               {QStringLiteral("screenCaptureScale"), 50}}), 4);
    EXPECT_EQ(m_store.integerForKey(QStringLiteral("cameraMode")), 1);
    EXPECT_DOUBLE_EQ(m_store.doubleForKey(QStringLiteral("captureScale")), 0.5);
    EXPECT_TRUE(m_starts[1].first);
}

}  // namespace
