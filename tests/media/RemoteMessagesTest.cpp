// The messages of the phone link, against archives built by hand from the platform's keyed-archive layout: the
// phone application reads and writes exactly these bytes.

#include "app/media/remote/PLRMessage.h"
#include "app/media/remote/XRRemoteRecordingControl.h"
#include "platform/KeyedUnarchiver.h"
#include "platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QDateTime>

namespace {

using platform::PlistUid;

QVariant ref(quint64 value)
{
    return QVariant::fromValue(PlistUid{value});
}

QVariantMap classInfo(const QStringList& classes)
{
    return {{QStringLiteral("$classname"), classes.first()}, {QStringLiteral("$classes"), classes}};
}

QByteArray archive(const QVariantList& objects)
{
    const QVariantMap tree{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                           {QStringLiteral("$version"), qint64(100000)},
                           {QStringLiteral("$top"), QVariantMap{{QStringLiteral("root"), ref(1)}}},
                           {QStringLiteral("$objects"), objects}};
    platform::Error error;
    return platform::writePropertyList(tree, platform::PropertyListFormat::Binary, &error);
}

// Message time 2026-12-18 12:00:00 UTC, in seconds since 1 January 2001.
const double kStamp = 819'288'000.0;

QByteArray hostStateGolden()
{
    return archive({QStringLiteral("$null"),
                    QVariantMap{{QStringLiteral("$class"), ref(2)},
                                {QStringLiteral("messageTimestamp"), kStamp},
                                {QStringLiteral("recordingState"), qint64(3)},
                                {QStringLiteral("recordingTimestamp"), 61.5},
                                {QStringLiteral("recordingTimestampRelativeTo"), kStamp - 61.5},
                                {QStringLiteral("recordingByteSize"), qint64(5'000'000'000)}},
                    classInfo({QStringLiteral("PLRMessageHostState"), QStringLiteral("PLRMessage"),
                               QStringLiteral("NSObject")})});
}

const QByteArray kJpeg = QByteArray::fromHex("ffd8ffe000104a464946000101ffd9");

QByteArray thumbnailGolden()
{
    return archive({QStringLiteral("$null"),
                    QVariantMap{{QStringLiteral("$class"), ref(3)},
                                {QStringLiteral("messageTimestamp"), kStamp},
                                {QStringLiteral("imageData"), ref(2)}},
                    kJpeg,
                    classInfo({QStringLiteral("PLRMessageThumbnail"), QStringLiteral("PLRMessage"),
                               QStringLiteral("NSObject")})});
}

QByteArray commandGolden(const QVariantMap& fields)
{
    QVariantMap root = fields;
    root.insert(QStringLiteral("$class"), ref(2));
    return archive({QStringLiteral("$null"), root,
                    classInfo({QStringLiteral("PLRMessageCommand"), QStringLiteral("PLRMessage"),
                               QStringLiteral("NSObject")})});
}

// An archive's objects with every reference replaced by what it names, so two archives that order "$objects"
// differently compare equal when they say the same.
QVariant resolve(const QVariantList& objects, const QVariant& value, int depth = 0)
{
    if (depth > 8)
        return QVariant();
    if (value.metaType() == QMetaType::fromType<PlistUid>())
        return resolve(objects, objects.value(qsizetype(value.value<PlistUid>().value)), depth + 1);
    if (value.typeId() == QMetaType::QVariantMap) {
        QVariantMap map;
        const QVariantMap source = value.toMap();
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            map.insert(it.key(), resolve(objects, it.value(), depth + 1));
        return map;
    }
    return value;
}

QVariant resolvedRoot(const QByteArray& data)
{
    platform::Error error;
    const QVariantMap tree = platform::readPropertyList(data, nullptr, &error).toMap();
    const QVariantList objects = tree.value(QStringLiteral("$objects")).toList();
    return resolve(objects, tree.value(QStringLiteral("$top")).toMap().value(QStringLiteral("root")));
}

// Each field keeps its property-list type, not only its value: the phone reads integers and reals apart.
void expectSameArchive(const QByteArray& ours, const QByteArray& golden)
{
    const QVariantMap a = resolvedRoot(ours).toMap();
    const QVariantMap b = resolvedRoot(golden).toMap();
    ASSERT_FALSE(b.isEmpty());
    EXPECT_EQ(a.keys(), b.keys());
    for (auto it = b.cbegin(); it != b.cend(); ++it) {
        EXPECT_EQ(a.value(it.key()), it.value()) << qPrintable(it.key());
        EXPECT_EQ(platform::isPropertyListReal(a.value(it.key())), platform::isPropertyListReal(it.value()))
            << qPrintable(it.key());
    }
}

}  // namespace

TEST(RemoteMessages, HostStateMatchesTheHandBuiltArchiveBothWays)
{
    PLRMessageHostState state;
    state.setMessageTimestamp(kStamp);
    state.setRecordingState(PLRMessageHostState::Paused);
    state.setRecordingTimestamp(61.5);
    state.setRecordingTimestampRelativeTo(kStamp - 61.5);
    state.setRecordingByteSize(5'000'000'000);
    expectSameArchive(state.asData(), hostStateGolden());

    platform::Error error;
    const auto read = platform::KeyedUnarchiver::unarchivedObjectOfClass<PLRMessageHostState>(hostStateGolden(), &error);
    ASSERT_TRUE(read) << qPrintable(error.description());
    EXPECT_DOUBLE_EQ(read->messageTimestamp(), kStamp);
    EXPECT_EQ(read->recordingState(), 3u);
    EXPECT_DOUBLE_EQ(read->recordingTimestamp(), 61.5);
    EXPECT_DOUBLE_EQ(read->recordingTimestampRelativeTo(), kStamp - 61.5);
    EXPECT_EQ(read->recordingByteSize(), 5'000'000'000u);
}

TEST(RemoteMessages, ThumbnailMatchesTheHandBuiltArchiveBothWays)
{
    const auto thumbnail = PLRMessageThumbnail::thumbnailMessageWithData(kJpeg);
    thumbnail->setMessageTimestamp(kStamp);
    expectSameArchive(thumbnail->asData(), thumbnailGolden());

    platform::Error error;
    const auto read = platform::KeyedUnarchiver::unarchivedObjectOfClass<PLRMessageThumbnail>(thumbnailGolden(), &error);
    ASSERT_TRUE(read) << qPrintable(error.description());
    EXPECT_EQ(read->imageData(), kJpeg);
    EXPECT_DOUBLE_EQ(read->messageTimestamp(), kStamp);
}

TEST(RemoteMessages, CommandMatchesTheHandBuiltArchiveBothWays)
{
    const auto command = PLRMessageCommand::messageWithCommandID(PLRMessageCommand::Pause);
    command->setMessageTimestamp(kStamp);
    const QByteArray golden =
        commandGolden({{QStringLiteral("messageTimestamp"), kStamp}, {QStringLiteral("commandID"), qint64(3)}});
    expectSameArchive(command->asData(), golden);

    const auto read = PLRMessageCommand::fromData(golden);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->commandID(), 3u);
    EXPECT_DOUBLE_EQ(read->messageTimestamp(), kStamp);
}

TEST(RemoteMessages, CommandDecodingTakesOnlyCommands)
{
    // Another message, another root class, garbage: nothing.
    EXPECT_FALSE(PLRMessageCommand::fromData(thumbnailGolden()));
    EXPECT_FALSE(PLRMessageCommand::fromData(hostStateGolden()));
    EXPECT_FALSE(PLRMessageCommand::fromData(archive({QStringLiteral("$null"),
                                                      QVariantMap{{QStringLiteral("$class"), ref(2)},
                                                                  {QStringLiteral("commandID"), qint64(2)}},
                                                      classInfo({QStringLiteral("PLRMessage"),
                                                                 QStringLiteral("NSObject")})})));
    EXPECT_FALSE(PLRMessageCommand::fromData(QByteArray("bplist00 not really")));
    EXPECT_FALSE(PLRMessageCommand::fromData(QByteArray()));

    // An id the computer does not know still decodes (the link then does nothing with it).
    const auto unknown = PLRMessageCommand::fromData(commandGolden({{QStringLiteral("commandID"), qint64(7)}}));
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->commandID(), 7u);
}

TEST(RemoteMessages, MissingKeysReadAsZero)
{
    const auto command = PLRMessageCommand::fromData(commandGolden({}));
    ASSERT_TRUE(command);
    EXPECT_EQ(command->commandID(), 0u);
    EXPECT_EQ(command->messageTimestamp(), 0.0);

    platform::Error error;
    const auto thumbnail = platform::KeyedUnarchiver::unarchivedObjectOfClass<PLRMessageThumbnail>(
        archive({QStringLiteral("$null"), QVariantMap{{QStringLiteral("$class"), ref(2)}},
                 classInfo({QStringLiteral("PLRMessageThumbnail"), QStringLiteral("PLRMessage"),
                            QStringLiteral("NSObject")})}),
        &error);
    ASSERT_TRUE(thumbnail) << qPrintable(error.description());
    EXPECT_TRUE(thumbnail->imageData().isNull());
}

TEST(RemoteMessages, TimesCountFromTheReferenceDate)
{
    const double unixNow = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    const auto command = PLRMessageCommand::messageWithCommandID(PLRMessageCommand::Stop);
    EXPECT_NEAR(command->messageTimestamp(), unixNow - 978'307'200.0, 5.0);
    EXPECT_NEAR(PLRTimeIntervalSinceReferenceDate(), unixNow - 978'307'200.0, 5.0);
}

namespace {

struct ControllerState {
    const char* name;
    bool recording, paused, countingDown, awaiting;
    std::uint64_t expected;
};

class FixedControl final : public XRRemoteRecordingControl
{
public:
    explicit FixedControl(const ControllerState& s) : m_s(s) {}
    bool isRecording() const override { return m_s.recording; }
    bool isPaused() const override { return m_s.paused; }
    bool isCountingDown() const override { return m_s.countingDown; }
    bool isAwaitingDelayedRecordingStart() const override { return m_s.awaiting; }
    double recordingTime() const override { return m_s.recording ? 12.25 : 0.0; }
    std::uint64_t recordingFileSize() const override { return m_s.recording ? 4096 : 0; }
    void startRecordingByRemoteControl() override {}
    void stopRecording() override {}
    void pauseRecording() override {}
    void resumeRecording() override {}

private:
    ControllerState m_s;
};

class RemoteCurrentState : public testing::TestWithParam<ControllerState>
{
};

}  // namespace

TEST_P(RemoteCurrentState, CarriesTheControllersPhase)
{
    const FixedControl control(GetParam());
    double clock = 1000.0;
    const auto state = PLRMessageHostState::currentState(control, [&clock] { return clock += 0.5; });
    EXPECT_EQ(state->recordingState(), GetParam().expected);
    EXPECT_DOUBLE_EQ(state->messageTimestamp(), 1000.5);
    const double time = GetParam().recording ? 12.25 : 0.0;
    EXPECT_DOUBLE_EQ(state->recordingTimestamp(), time);
    // A second reading of the clock.
    EXPECT_DOUBLE_EQ(state->recordingTimestampRelativeTo(), 1001.0 - time);
    EXPECT_EQ(state->recordingByteSize(), GetParam().recording ? 4096u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Phases, RemoteCurrentState,
    testing::Values(ControllerState{"idle", false, false, false, false, 0},
                    ControllerState{"awaiting", false, false, false, true, 1},
                    ControllerState{"countdown", true, false, true, false, 0},
                    ControllerState{"recording", true, false, false, false, 2},
                    ControllerState{"paused", true, true, false, false, 3},
                    ControllerState{"pausedDuringCountdown", true, true, true, false, 3}),
    [](const testing::TestParamInfo<ControllerState>& info) { return std::string(info.param.name); });
