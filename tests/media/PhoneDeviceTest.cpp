// The phone-camera device and its protocol over a socket pair to a fake phone: the framing byte by byte, the
// introduction and the protocol check, what the phone may send and what is refused unread, the properties, the
// video frames and their format descriptions; and the clock fit from ping-pong exchanges.

#include "PhoneTestSupport.h"

#include "app/media/phone/RemotePingPong.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace phonetest;

namespace {


TEST(PhoneFraming, TypeTagAndLengthAreBigEndianBeforeThePayload)
{
    const QByteArray frame = RemoteCameraChannel::encodeFrame(202, 7, QByteArrayLiteral("abc"));
    EXPECT_EQ(frame.toHex(), QByteArrayLiteral("000000ca0000000700000003616263"));
    EXPECT_EQ(RemoteCameraChannel::encodeFrame(0x01020304, 0xa0b0c0d0, {}).toHex(),
              QByteArrayLiteral("01020304a0b0c0d000000000"));
}

TEST(PhoneDevice, IntroducesThisComputerWithABinaryPropertyList)
{
    sessiontest::application();
    ConnectedDevice connected;
    const std::optional<Frame> info = connected.phone->read();
    ASSERT_TRUE(info);
    EXPECT_EQ(info->type, 1u);
    EXPECT_EQ(info->tag, 0u);
    EXPECT_TRUE(info->payload.startsWith("bplist00"));
    EXPECT_EQ(info->message().value("protocolVersion").toLongLong(), 1);
    EXPECT_FALSE(info->message().value("deviceName").toString().isEmpty());
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connected.delegate.connects == 1; }));
}

TEST(PhoneDevice, AnotherProtocolVersionGetsNoPingsAndNoFrames)
{
    sessiontest::application();
    ConnectedDevice connected;
    ASSERT_TRUE(connected.phone->readType(1));
    connected.phone->send(1, {{"deviceName", "Phone Two"}, {"protocolVersion", 2}});
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connected.delegate.nameChanges == 1; }));
    EXPECT_EQ(connected.device->connectionState(), 2);
    EXPECT_EQ(connected.device->name(), QStringLiteral("Phone Two"));
    EXPECT_FALSE(connected.phone->read(300));  // no ping
    EXPECT_FALSE(connected.device->timebase().has_value());
}

TEST(PhoneDevice, TheRightVersionStartsAPingBurst)
{
    sessiontest::application();
    ConnectedDevice connected;
    ASSERT_TRUE(connected.phone->readType(1));
    connected.phone->send(1, {{"deviceName", "Phone"}, {"protocolVersion", 1}});
    const std::optional<Frame> ping = connected.phone->readType(100);
    ASSERT_TRUE(ping);
    EXPECT_EQ(connected.device->connectionState(), 3);
    EXPECT_TRUE(connected.device->isSendingPingBurst());
    EXPECT_EQ(ping->message().value("macHostTimeScale").toLongLong(), kNs);
    EXPECT_GT(ping->message().value("macHostTimeValue").toLongLong(), 0);
}

struct AdmissionCase
{
    const char* name;
    QByteArray bytes;     // what the phone sends
    bool staysConnected;  // else our end closes the connection
};

class PhoneAdmission : public testing::TestWithParam<AdmissionCase> {};

TEST_P(PhoneAdmission, RefusesUnknownAndOversizedFramesUnread)
{
    sessiontest::application();
    ConnectedDevice connected;
    ASSERT_TRUE(connected.phone->readType(1));
    ASSERT_TRUE(connected.phone->sendRaw(GetParam().bytes));
    if (GetParam().staysConnected) {
        EXPECT_FALSE(connected.phone->waitForClose(300));
        EXPECT_EQ(connected.delegate.disconnects, 0);
    } else {
        EXPECT_TRUE(connected.phone->waitForClose());
        EXPECT_TRUE(sessiontest::spinUntil([&] { return connected.delegate.disconnects == 1; }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frames, PhoneAdmission,
    testing::Values(
        AdmissionCase{"UnknownType150", RemoteCameraChannel::encodeFrame(150, 0, "x"), false},
        AdmissionCase{"PingFromThePhoneIgnored", RemoteCameraChannel::encodeFrame(100, 0, {}), true},
        // Only the header arrives: a refusal must not wait for (or allocate) the claimed payload.
        AdmissionCase{"OversizedProperties", RemoteCameraChannel::encodeFrame(201, 0, {}).left(8) + QByteArray::fromHex("00100000"), false},
        AdmissionCase{"OversizedVideoFrame", RemoteCameraChannel::encodeFrame(202, 0, {}).left(8) + QByteArray::fromHex("7fffffff"), false}),
    [](const testing::TestParamInfo<AdmissionCase>& info) { return std::string(info.param.name); });

TEST(PhoneDevice, DidStartCapturingWithoutAPropertyListIsStillReported)
{
    sessiontest::application();
    ConnectedDevice connected;
    ASSERT_TRUE(connected.phone->readType(1));
    connected.phone->sendRaw(RemoteCameraChannel::encodeFrame(204, 0, "not a property list"));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connected.delegate.didStarts == 1; }));
    connected.phone->send(206, {{"reason", "Thermal"}});
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connected.delegate.failures.size() == 1; }));
    EXPECT_EQ(connected.delegate.failures[0], QStringLiteral("Thermal"));
}

TEST(PhoneDevice, PropertiesSetTheStateAndAMissingCameraSettingsClearsThem)
{
    sessiontest::application();
    ConnectedDevice connected;
    const QVariantMap settings{{"width", 1920}, {"height", 1080},
                               {"frameRate", RemoteCameraDevice::dictionaryFromMediaTime(platform::MediaTime(1, 30))}};
    connected.phone->send(201, {{"captureState", 1}, {"settingsAreLocked", true}, {"cameraSettings", settings}});
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connected.delegate.propertyChanges == 1; }));
    EXPECT_EQ(connected.device->captureState(), 1);
    EXPECT_TRUE(connected.device->captureSettingsAreLocked());
    ASSERT_TRUE(connected.device->cameraSettings());
    EXPECT_EQ(connected.device->cameraSettings()->width, 1920);
    EXPECT_EQ(connected.device->cameraSettings()->frameRate, platform::MediaTime(1, 30));
    connected.phone->send(201, {{"captureState", 2}});
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connected.delegate.propertyChanges == 2; }));
    EXPECT_FALSE(connected.device->cameraSettings());
    EXPECT_EQ(connected.device->captureState(), 2);
}

TEST(PhoneClock, AHundredPartsPerMillionFastPhoneFitsARateOfOnePointZeroZeroZeroOne)
{
    sessiontest::application();
    ConnectedDevice connected;
    connected.phone->send(1, {{"deviceName", "Phone"}, {"protocolVersion", 1}});
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connected.device->isSendingPingBurst(); }));
    const std::int64_t base = 1000 * kNs;
    feedPongs(*connected.device, base, 1e-4, false, 99);
    EXPECT_FALSE(connected.device->timebase());
    EXPECT_EQ(connected.device->pingPongs().count(), 99u);
    feedPongs(*connected.device, base + 99 * 20'000'000, 1e-4, false, 1);
    ASSERT_TRUE(connected.device->timebase());
    EXPECT_FALSE(connected.device->isSendingPingBurst());
    EXPECT_EQ(connected.device->pingPongs().count(), 0u);
    EXPECT_NEAR(connected.device->timebase()->rate(), 1.0001, 1e-7);
    EXPECT_NEAR(connected.device->latency(), 0.0015, 1e-9);
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connected.delegate.synchronizations == 1; }));

    // Anchored at the last pong's arrival with the offset at the newest usable exchange, in whole milliseconds.
    const std::int64_t now = base + 99 * 20'000'000 + 1'000'000;
    const double newestUsableMid = double(base + 97 * 20'000'000) / kNs;
    const double offset = std::round((newestUsableMid * 1e-4 + 5.0) * 1000) / 1000;
    EXPECT_NEAR(connected.device->timebase()->timeAtHostTime(std::uint64_t(now)).seconds(), double(now) / kNs + offset, 1e-6);
    const platform::MediaTime oneSecondLater = platform::MediaTime::fromSeconds(double(now) / kNs + offset + 1.0001, 1'000'000);
    EXPECT_NEAR(double(*connected.device->timebase()->hostTimeForTime(oneSecondLater)), double(now + kNs), 1000);
}

TEST(PhoneClock, EqualLatenciesOrForeignPongsKeepThePreviousFit)
{
    sessiontest::application();
    ConnectedDevice connected;
    feedPongs(*connected.device, 1000 * kNs, 0.0, true);
    EXPECT_FALSE(connected.device->timebase());  // nothing usable: no clock rather than a NaN one
    feedPongs(*connected.device, 2000 * kNs, 1e-4);
    ASSERT_TRUE(connected.device->timebase());
    feedPongs(*connected.device, 3000 * kNs, 0.0, true);
    EXPECT_NEAR(connected.device->timebase()->rate(), 1.0001, 1e-7);
    EXPECT_TRUE(std::isfinite(connected.device->timebase()->rate()));

    // A pong that is not the echo of our ping is not an exchange.
    connected.device->receivedPong({{"macHostTimeValue", qint64(5)}, {"macHostTimeScale", 600},
                                    {"remoteHostTimeValue", qint64(5)}, {"remoteHostTimeScale", 600}}, 10);
    connected.device->receivedPong({{"remoteHostTimeValue", qint64(5)}}, 10);
    EXPECT_EQ(connected.device->pingPongs().count(), 0u);
}

TEST(PhonePingPongs, AnExchangeOneDeviationFromTheMeanIsNotUsable)
{
    RemotePingPongs pps(4);
    for (double latency : {1.0, 3.0, 1.0, 3.0, 2.0}) {
        RemotePingPong pp;
        pp.latency = latency;
        pps.append(pp);
    }
    // The oldest went: 3, 1, 3, 2 — mean 2.25, deviation 0.957: the 1 lies farther off.
    ASSERT_EQ(pps.count(), 4u);
    const RemotePingPongArray usable = pps.usablePingPongs();
    ASSERT_EQ(usable.size(), 3u);
    EXPECT_EQ(usable[0].latency, 3.0);
    EXPECT_EQ(usable[1].latency, 3.0);
    EXPECT_EQ(usable[2].latency, 2.0);

    RemotePingPongs exact(2);
    for (double latency : {1.0, 3.0}) {
        RemotePingPong pp;
        pp.latency = latency;
        exact.append(pp);
    }
    // Mean 2, deviation 1.414: both lie 1 away, within it. Then a case of exactly one deviation:
    EXPECT_EQ(exact.usablePingPongs().size(), 2u);
    RemotePingPongs edge(3);
    for (double latency : {0.0, 1.0, 2.0}) {  // mean 1, deviation exactly 1
        RemotePingPong pp;
        pp.latency = latency;
        edge.append(pp);
    }
    const RemotePingPongArray edgeUsable = edge.usablePingPongs();
    ASSERT_EQ(edgeUsable.size(), 1u);
    EXPECT_EQ(edgeUsable[0].latency, 1.0);
}

QVariantMap videoFrame(double phoneSeconds, std::optional<QVariantMap> description)
{
    QVariantMap frame{{"pts", RemoteCameraDevice::dictionaryFromMediaTime(platform::MediaTime::fromSeconds(phoneSeconds, 600))},
                      {"dataBuffer", QByteArray::fromHex("0000000265880000000141ff")}};
    if (description)
        frame.insert("formatDescription", *description);
    return frame;
}

TEST(PhoneDevice, VideoFramesBecomeSamplesInHostTime)
{
    sessiontest::application();
    ConnectedDevice connected;
    synchronize(connected);
    ASSERT_TRUE(connected.device->timebase());
    const std::uint64_t hostNow = std::uint64_t(platform::DispatchTime::nowNs());
    const double phoneNow = connected.device->timebase()->timeAtHostTime(hostNow).seconds();
    connected.phone->send(202, videoFrame(phoneNow, formatDescription()));
    connected.phone->send(202, videoFrame(phoneNow + 0.5, std::nullopt));
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connected.delegate.sampleCount() == 2; }));
    const auto first = connected.delegate.samples[0]->payload<RemoteCameraSample>();
    ASSERT_TRUE(first && first->format);
    EXPECT_EQ(first->format->width, 1280);
    EXPECT_EQ(first->format->parameterSets, avcC());
    EXPECT_NEAR(double(first->hostTimeNs), double(hostNow), 2e6);  // within the 600-timescale rounding
    EXPECT_EQ(connected.delegate.samples[0]->presentationTimeStamp().timescale(), 1'000'000'000);
    EXPECT_FALSE(RemoteCameraSampleDependsOnOthers(*first));  // an IDR slice
    const auto second = connected.delegate.samples[1]->payload<RemoteCameraSample>();
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->format);
    EXPECT_NEAR(double(second->hostTimeNs - first->hostTimeNs), 0.5e9, 2e6);
}

struct HostileDescription
{
    const char* name;
    QVariantMap description;
};

class PhoneHostileDescription : public testing::TestWithParam<HostileDescription> {};

TEST_P(PhoneHostileDescription, DropsTheFrame)
{
    sessiontest::application();
    ConnectedDevice connected;
    synchronize(connected);
    ASSERT_TRUE(connected.device->timebase());
    const double phoneNow = connected.device->timebase()->timeAtHostTime(std::uint64_t(platform::DispatchTime::nowNs())).seconds();
    connected.phone->send(202, videoFrame(phoneNow, GetParam().description));
    connected.phone->send(202, videoFrame(phoneNow + 0.1, formatDescription()));  // a good one after it arrives
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connected.delegate.sampleCount() == 1; }));
    sessiontest::spinFor(30);
    EXPECT_EQ(connected.delegate.sampleCount(), 1u);
    EXPECT_EQ(connected.delegate.samples[0]->payload<RemoteCameraSample>()->format->parameterSets, avcC());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PhoneHostileDescription,
    testing::Values(
        HostileDescription{"UnknownCodec", formatDescription(0x6d703476)},
        HostileDescription{"HugeWidth", formatDescription(0x61766331, 1'000'000, 720)},
        HostileDescription{"ZeroHeight", formatDescription(0x61766331, 1280, 0)},
        HostileDescription{"NoParameterSets", formatDescription(0x61766331, 1280, 720, {})},
        HostileDescription{"OtherAtomOnly", formatDescription(0x61766331, 1280, 720,
                                                              {{"SampleDescriptionExtensionAtoms", QVariantMap{{"hvcC", avcC()}}}})},
        HostileDescription{"HugeParameterSets", formatDescription(0x61766331, 1280, 720,
                                                                  {{"avcC", QByteArray(1 << 20, '\1')}})}),
    [](const testing::TestParamInfo<HostileDescription>& info) { return std::string(info.param.name); });

TEST(PhoneDevice, FramesBeforeTheFirstFitAreDropped)
{
    sessiontest::application();
    ConnectedDevice connected;
    connected.phone->send(202, videoFrame(1.0, formatDescription()));
    connected.phone->send(201, {{"captureState", 1}});
    ASSERT_TRUE(sessiontest::spinUntil([&] { return connected.delegate.propertyChanges == 1; }));
    sessiontest::spinFor(30);
    EXPECT_EQ(connected.delegate.sampleCount(), 0u);
}

}  // namespace
