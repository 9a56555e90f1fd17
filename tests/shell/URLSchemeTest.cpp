#include "app/shell/defaults/RegisterDefaults.h"
#include "app/shell/defaults/XRConsents.h"
#include "app/shell/url/XRURLParsing.h"
#include "app/shell/url/XRURLScheme.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"

#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include "platform/NotificationCenter.h"
#include <QTemporaryDir>

namespace {


struct ParseCase {
    const char* url;
    bool handled;  // parses as one of the three commands
};

class TessaroURLParsing : public testing::TestWithParam<ParseCase> {};

TEST_P(TessaroURLParsing, OnlyTheExactCommandsOfTheSchemeAreHandled)
{
    const auto request = parseTessaroURL(QLatin1String(GetParam().url));
    EXPECT_EQ(request && isKnownCommand(request->command), GetParam().handled) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(Table, TessaroURLParsing,
                         testing::Values(ParseCase{"tessaro://stopRecording", true},
                                         ParseCase{"TESSARO://stopRecording", true},  // handleURL takes any case...
                                         ParseCase{"tessaro://stoprecording", false},
                                         ParseCase{"tessaro://STOPRECORDING", false},
                                         ParseCase{"tessaro://deleteEverything?x=1", false},
                                         ParseCase{"http://stopRecording", false},
                                         ParseCase{"tessaro://exportRecording?recordingName=a", true}));

TEST(TessaroURLParsing, TheDesktopHandsOnOnlyTheLowerCaseScheme)
{
    EXPECT_TRUE(isTessaroURLString(QStringLiteral("tessaro://stopRecording")));
    EXPECT_FALSE(isTessaroURLString(QStringLiteral("TESSARO://stopRecording")));
    EXPECT_FALSE(isTessaroURLString(QStringLiteral("Tessaro://stopRecording")));
}

TEST(TessaroURLParsing, NamesIgnoreCaseTheFirstOccurrenceCountsAndAnEmptyValueIsAbsent)
{
    const auto request = parseTessaroURL(QStringLiteral(
        "tessaro://startRecording?RecordingName=first&recordingname=second&showCountdown=&showcountdown=true&a%20b=c%26d"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->item(QStringLiteral("recordingName")), QStringLiteral("first"));
    EXPECT_FALSE(request->has(QStringLiteral("showCountdown"))) << "the first, empty, occurrence counts";
    EXPECT_EQ(request->item(QStringLiteral("a b")), QStringLiteral("c&d"));
    EXPECT_TRUE(boolItem(*request, QStringLiteral("showCountdown"), true));
}

TEST(TessaroURLValues, ScaleRateModeAndBooleans)
{
    struct { const char* value; double scale; } scales[] = {
        {"50", 0.5}, {"100", 1.0}, {"0", 1.0}, {"101", 1.0}, {"-5", 1.0}, {"720", 720.0}, {"1080", 1080.0}, {"abc", 1.0}, {"1", 0.01}};
    for (const auto& c : scales)
        EXPECT_DOUBLE_EQ(captureScaleFromValue(QLatin1String(c.value)), c.scale) << c.value;
    struct { const char* value; int rate; } rates[] = {{"25", 30}, {"1", 1}, {"60", 60}, {"0", 30}, {"x", 30}, {"15", 15}};
    for (const auto& c : rates)
        EXPECT_EQ(captureRateFromValue(QLatin1String(c.value)), c.rate) << c.value;
    struct { const char* value; int mode; } modes[] = {
        {"centered-fixed", 0}, {"Centered", 1}, {"RELAXED", 2}, {"lazy", 3}, {"lazy relaxed", 2}, {"other", 0}};
    for (const auto& c : modes)
        EXPECT_EQ(cameraModeFromItem(QLatin1String(c.value)), c.mode) << c.value;
    const auto request = parseTessaroURL(QStringLiteral("tessaro://startRecording?a=TRUE&b=yes&c=1"));
    EXPECT_TRUE(boolItem(*request, QStringLiteral("a"), false));
    EXPECT_FALSE(boolItem(*request, QStringLiteral("b"), true));
    EXPECT_FALSE(boolItem(*request, QStringLiteral("c"), true));
    EXPECT_TRUE(boolItem(*request, QStringLiteral("missing"), true));
}

TEST(TessaroURLDestination, RefusesNamesAndFoldersThatEscapeOrReplaceAFolder)
{
    QTemporaryDir folder;
    QDir(folder.path()).mkdir(QStringLiteral("inTheWay.mov"));
    struct { QString folder; const char* name; bool ok; } cases[] = {
        {folder.path(), "movie.mov", true},
        {folder.path(), "", false},
        {folder.path(), ".", false},
        {folder.path(), "..", false},
        {folder.path(), "../escape.mov", false},
        {folder.path(), "a/b.mov", false},
        {QStringLiteral("relative/folder"), "movie.mov", false},
        {folder.path() + QStringLiteral("/missing"), "movie.mov", false},
        {folder.path(), "inTheWay.mov", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(destinationProblem(c.folder, QLatin1String(c.name)).isEmpty(), c.ok) << c.name << " in " << qPrintable(c.folder);
}

// The scheme against a private store and recorded calls.
class URLSchemeCommands : public testing::Test {
protected:
    void SetUp() override
    {
        shellTestApplication();
        RegisterDefaults(RegisterDefaultsForm::Application, m_store);
        m_services.defaults = &m_store;
        m_services.isRecording = [this] { return m_recording; };
        m_services.startRecording = [this](bool skip, const QString& name) { m_starts.push_back({skip, name}); };
        m_services.stopRecording = [this] { ++m_stops; };
        m_services.movieNamed = [](const QString&) { return std::shared_ptr<XRCapturedMovie>(); };
        m_services.mainScreenFrame = [] { return std::optional<QRectF>(QRectF(0, 0, 1920, 1080)); };
        m_services.isOnScreen = [](QPointF p) { return QRectF(0, 0, 1920, 1080).contains(p); };
        m_services.devices = [](platform::CaptureMediaType type) {
            std::vector<platform::CaptureDevice> devices;
            if (type == platform::CaptureMediaType::Audio) {
                platform::CaptureDevice mic;
                mic.uniqueID = QStringLiteral("alsa_input.usb");
                mic.localizedName = QStringLiteral("USB Microphone");
                devices.push_back(mic);
            }
            return devices;
        };
        m_services.desktopFolder = m_folder.path();
    }

    QVariantMap run(XRURLScheme& scheme, const QString& url, XRURLOrigin origin = XRURLOrigin::Automation)
    {
        QVariantMap reply;
        bool replied = false;
        scheme.handleURL(url, origin, [&](const QVariantMap& value) { reply = value; replied = true; });
        EXPECT_TRUE(replied) << qPrintable(url);
        return reply;
    }

    QTemporaryDir m_folder;
    platform::UserDefaultsStore m_store{QStringLiteral("org.tessaro.Tessaro"), m_folder.path()};
    XRURLScheme::Services m_services;
    bool m_recording = false;
    std::vector<std::pair<bool, QString>> m_starts;
    int m_stops = 0;
};

TEST_F(URLSchemeCommands, AStartWritesTheRecordingSettingsAndAsksTheControllerOnce)
{
    XRURLScheme scheme(m_services);
    const QVariantMap reply = run(scheme, QStringLiteral(
        "tessaro://startRecording?screenCaptureMode=relaxed&screenCaptureScale=50&screenCaptureMaxRate=25"
        "&recordMicrophone=USB%20microphone&showCountdown=false&recordingName=Demo&screenCaptureArea=main.fullScreen"));
    EXPECT_TRUE(reply.isEmpty());
    ASSERT_EQ(m_starts.size(), 1u);
    EXPECT_TRUE(m_starts[0].first);
    EXPECT_EQ(m_starts[0].second, QStringLiteral("Demo"));
    EXPECT_EQ(m_store.integerForKey(QStringLiteral("cameraMode")), 2);
    EXPECT_DOUBLE_EQ(m_store.doubleForKey(QStringLiteral("captureScale")), 0.5);
    EXPECT_EQ(m_store.integerForKey(QStringLiteral("captureRate")), 30);
    EXPECT_FALSE(m_store.boolForKey(QStringLiteral("recordSystemAudio"))) << "absent stores NO";
    EXPECT_TRUE(m_store.boolForKey(QStringLiteral("recordMicrophoneInput")));
    EXPECT_EQ(m_store.stringForKey(QStringLiteral("chosenMicrophoneDevice")), QStringLiteral("alsa_input.usb"));
    EXPECT_FALSE(m_store.boolForKey(QStringLiteral("showCountdownBeforeRecording")));
    EXPECT_EQ(platform::KeyedUnarchiver::rectFromString(m_store.stringForKey(QStringLiteral("screenSelectionRect"))),
              QRectF(0, 0, 1920, 1080));
}

TEST_F(URLSchemeCommands, AnAreaOffEveryScreenFailsButKeepsTheArea)
{
    XRURLScheme scheme(m_services);
    const QVariantMap reply = run(scheme, QStringLiteral("tessaro://startRecording?screenCaptureArea=%7B%7B5000,%2010%7D,%20%7B100,%20100%7D%7D"));
    EXPECT_EQ(reply, (QVariantMap{{QStringLiteral("error"), QStringLiteral("Could not find specified screen capture area")}}));
    EXPECT_TRUE(m_starts.empty());
    EXPECT_EQ(platform::KeyedUnarchiver::rectFromString(m_store.stringForKey(QStringLiteral("screenSelectionRect"))),
              QRectF(5000, 10, 100, 100));
}

TEST_F(URLSchemeCommands, AMicrophoneThatIsNotFoundTurnsRecordingItOffAndKeepsTheChoice)
{
    m_store.setValue(QStringLiteral("chosenMicrophoneDevice"), QStringLiteral("kept"));
    XRURLScheme scheme(m_services);
    run(scheme, QStringLiteral("tessaro://startRecording?recordMicrophone=nothing-like-it"));
    EXPECT_FALSE(m_store.boolForKey(QStringLiteral("recordMicrophoneInput")));
    EXPECT_EQ(m_store.stringForKey(QStringLiteral("chosenMicrophoneDevice")), QStringLiteral("kept"));
}

TEST_F(URLSchemeCommands, ExactRepliesOfTheFailures)
{
    XRURLScheme scheme(m_services);
    struct { const char* url; const char* error; } cases[] = {
        {"tessaro://stopRecording", "Tessaro is not recording."},
        {"tessaro://exportRecording?presetName=p&destinationFileName=f", "The recording name is required."},
        {"tessaro://exportRecording?recordingName=r&destinationFileName=f", "The preset name is required."},
        {"tessaro://exportRecording?recordingName=r&presetName=p", "The destination file name is required."},
        {"tessaro://exportRecording?recordingName=r&presetName=p&destinationFileName=f.mov", "The recording could not be found."},
        {"tessaro://exportRecording?recordingName=r&presetName=p&destinationFileName=..%2Fx.mov", "The destination file name is not valid."},
        {"tessaro://exportRecording?recordingName=r&presetName=p&destinationFileName=x.mov&destinationFolderPath=tmp",
         "The destination folder must be an absolute path."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(scheme, QLatin1String(c.url)), (QVariantMap{{QStringLiteral("error"), QLatin1String(c.error)}})) << c.url;
}

TEST_F(URLSchemeCommands, OtherCommandsGetNoReply)
{
    XRURLScheme scheme(m_services);
    for (const char* url : {"tessaro://StopRecording", "TESSARO:/", "tessaro://handle_stopRecording:", "mailto:x"}) {
        bool replied = false;
        scheme.handleURL(QLatin1String(url), XRURLOrigin::Automation, [&](const QVariantMap&) { replied = true; });
        EXPECT_FALSE(replied) << url;
    }
}

TEST_F(URLSchemeCommands, ALinkedStartAsksFirstAndARefusalWritesNothing)
{
    QString asked;
    std::function<void(XRLinkConsent)> answer;
    m_services.askConsent = [&](const QString& what, std::function<void(XRLinkConsent)> reply) { asked = what; answer = reply; };
    XRURLScheme scheme(m_services);
    const QVariantMap before = m_store.persistentDomain(QStringLiteral("org.tessaro.Tessaro"));
    QVariantMap reply;
    int replies = 0;
    scheme.handleURL(QStringLiteral("tessaro://startRecording?recordMicrophone=default&showCountdown=false"), XRURLOrigin::Link,
                     [&](const QVariantMap& value) { reply = value; ++replies; });
    EXPECT_TRUE(asked.contains(QStringLiteral("microphone"))) << qPrintable(asked);
    EXPECT_TRUE(asked.contains(QStringLiteral("without a countdown"))) << qPrintable(asked);
    EXPECT_EQ(m_store.persistentDomain(QStringLiteral("org.tessaro.Tessaro")), before) << "nothing is written before the answer";

    // A second link while the question shows is refused at once.
    QVariantMap second;
    scheme.handleURL(QStringLiteral("tessaro://startRecording"), XRURLOrigin::Link, [&](const QVariantMap& value) { second = value; });
    EXPECT_TRUE(second.contains(QStringLiteral("error")));

    answer(XRLinkConsent::DontAllow);
    EXPECT_EQ(replies, 1);
    EXPECT_TRUE(reply.contains(QStringLiteral("error")));
    EXPECT_TRUE(m_starts.empty());
    EXPECT_EQ(m_store.persistentDomain(QStringLiteral("org.tessaro.Tessaro")), before);
}

TEST_F(URLSchemeCommands, AlwaysAllowIsStoredAndAStopIsNeverAskedAbout)
{
    int questions = 0;
    m_services.askConsent = [&](const QString&, std::function<void(XRLinkConsent)> reply) { ++questions; reply(XRLinkConsent::AlwaysAllow); };
    XRURLScheme scheme(m_services);
    run(scheme, QStringLiteral("tessaro://startRecording"), XRURLOrigin::Link);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(consents::linkCommandsAlwaysAllowed(m_store));
    run(scheme, QStringLiteral("tessaro://startRecording"), XRURLOrigin::Link);
    run(scheme, QStringLiteral("tessaro://stopRecording"), XRURLOrigin::Link);
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(m_starts.size(), 2u);
}

TEST_F(URLSchemeCommands, AStopWithoutAMovieEndsAtTheEndNotAfterTheTimeout)
{
    m_recording = true;
    m_services.stopTimeoutMs = 5000;
    m_services.stopRecording = [this] {
        ++m_stops;
        platform::NotificationCenter::defaultCenter().post(QStringLiteral("XRRecordingDidEnd"), nullptr,
                                                           {{QStringLiteral("didRecordVideo"), false}});
    };
    XRURLScheme scheme(m_services);
    QVariantMap reply;
    bool replied = false;
    QElapsedTimer clock;
    clock.start();
    scheme.handleURL(QStringLiteral("tessaro://stopRecording"), XRURLOrigin::Automation, [&](const QVariantMap& value) {
        reply = value;
        replied = true;
    });
    while (!replied && clock.elapsed() < 6000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(replied);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_EQ(reply, (QVariantMap{{QStringLiteral("error"), QStringLiteral("The recording did not stop as expected.")}}));
    EXPECT_EQ(m_stops, 1);
}

TEST(URLSchemeReply, IsAnXmlPropertyListAndAnExportErrorIsAnArchivedDictionary)
{
    const QString text = replyText({{QStringLiteral("recordingName"), QStringLiteral("Demo")}});
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml")));
    platform::PropertyListFormat format;
    EXPECT_EQ(platform::readPropertyList(text.toUtf8(), &format, nullptr).toMap().value(QStringLiteral("recordingName")).toString(),
              QStringLiteral("Demo"));
    EXPECT_EQ(format, platform::PropertyListFormat::Xml);

    const QByteArray archive = archivedExportError(platform::Error(QStringLiteral("D"), 7, {{platform::NSLocalizedDescriptionKey, QStringLiteral("Bad")}}));
    const QVariantMap fields = platform::KeyedUnarchiver::unarchivedObjectOfClasses({QStringLiteral("NSDictionary"), QStringLiteral("NSString"), QStringLiteral("NSNumber")}, archive, nullptr).toMap();
    EXPECT_EQ(fields.value(QStringLiteral("domain")).toString(), QStringLiteral("D"));
    EXPECT_EQ(fields.value(QStringLiteral("code")).toLongLong(), 7);
    EXPECT_EQ(fields.value(platform::NSLocalizedDescriptionKey).toString(), QStringLiteral("Bad"));
    EXPECT_FALSE(fields.contains(platform::NSLocalizedFailureReasonErrorKey));
}

}  // namespace
