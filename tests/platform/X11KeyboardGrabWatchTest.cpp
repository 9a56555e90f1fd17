#include "platform/X11InputMonitorClock.h"
#include "platform/X11InputMonitorGrabs.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstring>
#include <string>
#include <vector>

using platform::X11KeyboardGrabWatch;
using platform::X11ServerClock;

namespace {

constexpr std::uint32_t kProbe = 0x200000;
constexpr std::uint32_t kPrompt = 0x800000;
constexpr std::uint32_t kOther = 0xa00000;
constexpr int kXInput = 131;
constexpr std::uint16_t kMasterPointer = 2;
constexpr std::uint16_t kMasterKeyboard = 3;

// One step of what RECORD reports, in the server's order, and what must hold after it.
struct Step {
    enum Kind { GrabKeyboard, UngrabKeyboard, XIGrab, XIUngrab, XI1Grab, XI1Ungrab, Reply, Died, KeyWhilePrivate, Check };
    Kind kind;
    std::uint32_t client = 0;
    std::uint32_t value = 0;  // a reply's status, an ungrab's time, a check's "keys private"
    std::uint16_t device = 0;
    bool swapped = false;
};

Step grab(std::uint32_t client) { return {Step::GrabKeyboard, client}; }
Step ungrab(std::uint32_t client, std::uint32_t time = XCB_CURRENT_TIME) { return {Step::UngrabKeyboard, client, time}; }
Step xiGrab(std::uint32_t client, std::uint16_t device, bool swapped = false) { return {Step::XIGrab, client, 0, device, swapped}; }
Step xiUngrab(std::uint32_t client, std::uint16_t device, bool swapped = false) { return {Step::XIUngrab, client, 0, device, swapped}; }
Step xi1Grab(std::uint32_t client, std::uint16_t device) { return {Step::XI1Grab, client, 0, device}; }
Step xi1Ungrab(std::uint32_t client, std::uint16_t device) { return {Step::XI1Ungrab, client, 0, device}; }
Step reply(std::uint32_t client, std::uint8_t status) { return {Step::Reply, client, status}; }
Step died(std::uint32_t client) { return {Step::Died, client}; }
Step keyWhilePrivate() { return {Step::KeyWhilePrivate}; }
Step expectPrivate(bool isPrivate) { return {Step::Check, 0, isPrivate}; }
// The probe's question and its answer.
std::vector<Step> probe(std::uint8_t status) { return {grab(kProbe), reply(kProbe, status)}; }

template <typename Request>
std::vector<std::uint8_t> bytesOf(const Request& request)
{
    std::vector<std::uint8_t> bytes(sizeof request);
    std::memcpy(bytes.data(), &request, sizeof request);
    return bytes;
}

std::uint16_t maybeSwap(std::uint16_t v, bool swapped) { return swapped ? __builtin_bswap16(v) : v; }

void feed(X11KeyboardGrabWatch& watch, const Step& step, std::uint8_t& lastKind)
{
    switch (step.kind) {
    case Step::GrabKeyboard: {
        xcb_grab_keyboard_request_t r{};
        r.major_opcode = XCB_GRAB_KEYBOARD;
        r.length = 4;
        const auto b = bytesOf(r);
        watch.request(step.client, false, b.data(), b.size());
        lastKind = 0;
        return;
    }
    case Step::UngrabKeyboard: {
        xcb_ungrab_keyboard_request_t r{};
        r.major_opcode = XCB_UNGRAB_KEYBOARD;
        r.length = 2;
        r.time = step.value;
        const auto b = bytesOf(r);
        watch.request(step.client, false, b.data(), b.size());
        return;
    }
    case Step::XIGrab: {
        xcb_input_xi_grab_device_request_t r{};
        r.major_opcode = kXInput;
        r.minor_opcode = XCB_INPUT_XI_GRAB_DEVICE;
        r.deviceid = maybeSwap(step.device, step.swapped);
        const auto b = bytesOf(r);
        watch.request(step.client, step.swapped, b.data(), b.size());
        lastKind = 2;
        return;
    }
    case Step::XIUngrab: {
        xcb_input_xi_ungrab_device_request_t r{};
        r.major_opcode = kXInput;
        r.minor_opcode = XCB_INPUT_XI_UNGRAB_DEVICE;
        r.deviceid = maybeSwap(step.device, step.swapped);
        const auto b = bytesOf(r);
        watch.request(step.client, step.swapped, b.data(), b.size());
        return;
    }
    case Step::XI1Grab: {
        xcb_input_grab_device_request_t r{};
        r.major_opcode = kXInput;
        r.minor_opcode = XCB_INPUT_GRAB_DEVICE;
        r.device_id = std::uint8_t(step.device);
        const auto b = bytesOf(r);
        watch.request(step.client, false, b.data(), b.size());
        lastKind = 1;
        return;
    }
    case Step::XI1Ungrab: {
        xcb_input_ungrab_device_request_t r{};
        r.major_opcode = kXInput;
        r.minor_opcode = XCB_INPUT_UNGRAB_DEVICE;
        r.device_id = std::uint8_t(step.device);
        const auto b = bytesOf(r);
        watch.request(step.client, false, b.data(), b.size());
        return;
    }
    case Step::Reply: {
        // The three replies keep their status in different places.
        std::vector<std::uint8_t> b(32, 0);
        b[0] = 1;  // a reply
        if (lastKind == 0 || step.client == kProbe)
            b[1] = std::uint8_t(step.value);
        else
            b[8] = std::uint8_t(step.value);
        watch.reply(step.client, false, b.data(), b.size());
        return;
    }
    case Step::Died:
        watch.clientDied(step.client);
        return;
    case Step::KeyWhilePrivate:
        watch.keyWhilePrivate();
        return;
    case Step::Check:
        return;
    }
}

struct GrabCase {
    const char* name;
    std::vector<Step> steps;
};

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every case starts the way the monitor does: private until the first probe says nobody holds the keyboard.
const std::vector<Step> kKnownFree =
    std::vector<Step>{expectPrivate(true)} + probe(XCB_GRAB_STATUS_INVALID_TIME) + std::vector<Step>{expectPrivate(false)};

class X11KeyboardGrabWatchCases : public testing::TestWithParam<GrabCase> {};

TEST_P(X11KeyboardGrabWatchCases, KeysArePrivateExactlyWhileAnotherClientMayHoldTheKeyboard)
{
    X11KeyboardGrabWatch watch({kProbe, kXInput, {kMasterPointer, 4, 6}});
    std::uint8_t lastKind = 0;
    const std::vector<Step> steps = kKnownFree + GetParam().steps;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].kind == Step::Check) {
            ASSERT_EQ(watch.keysArePrivate(), steps[i].value != 0) << "step " << i;
        }
        feed(watch, steps[i], lastKind);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, X11KeyboardGrabWatchCases,
    testing::Values(
        GrabCase{"CoreGrabThenUngrab",
                 {grab(kPrompt), expectPrivate(false), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), expectPrivate(true),
                  ungrab(kPrompt), expectPrivate(false)}},
        GrabCase{"RefusedGrabChangesNothing",
                 {grab(kPrompt), reply(kPrompt, XCB_GRAB_STATUS_ALREADY_GRABBED), expectPrivate(false),
                  grab(kPrompt), reply(kPrompt, XCB_GRAB_STATUS_NOT_VIEWABLE), expectPrivate(false)}},
        GrabCase{"AnotherClientsUngrabIsIgnored",
                 {grab(kPrompt), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), ungrab(kOther), expectPrivate(true),
                  xiUngrab(kPrompt, kMasterKeyboard), expectPrivate(true), ungrab(kPrompt), expectPrivate(false)}},
        GrabCase{"UngrabNamingATimeWaitsForTheProbe",
                 std::vector<Step>{grab(kPrompt), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), ungrab(kPrompt, 12345),
                                   expectPrivate(true)} +
                     probe(XCB_GRAB_STATUS_INVALID_TIME) + std::vector<Step>{expectPrivate(false)}},
        GrabCase{"AnUngrabTheServerRefusedKeepsKeysPrivate",
                 std::vector<Step>{grab(kPrompt), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), ungrab(kPrompt, 1)} +
                     probe(XCB_GRAB_STATUS_ALREADY_GRABBED) +
                     std::vector<Step>{expectPrivate(true), ungrab(kPrompt), expectPrivate(false)}},
        GrabCase{"GrabberThatEndsReleasesIt",
                 {grab(kPrompt), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), died(kOther), expectPrivate(true),
                  died(kPrompt), expectPrivate(false)}},
        GrabCase{"GrabThatEndsUnseenIsFoundByTheProbe",
                 std::vector<Step>{grab(kPrompt), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), keyWhilePrivate()} +
                     probe(XCB_GRAB_STATUS_INVALID_TIME) + std::vector<Step>{expectPrivate(false)}},
        GrabCase{"XInput2KeyboardGrab",
                 {xiGrab(kPrompt, kMasterKeyboard), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), expectPrivate(true),
                  ungrab(kPrompt), expectPrivate(true), xiUngrab(kPrompt, kMasterKeyboard), expectPrivate(false)}},
        GrabCase{"XInput2GrabFromASwappedClient",
                 {xiGrab(kPrompt, kMasterKeyboard, true), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS),
                  expectPrivate(true), xiUngrab(kPrompt, kMasterKeyboard, true), expectPrivate(false)}},
        GrabCase{"PointerGrabsAreNoKeyboardGrabs",
                 {xiGrab(kPrompt, kMasterPointer), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), expectPrivate(false),
                  xi1Grab(kPrompt, 6), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), expectPrivate(false)}},
        GrabCase{"UnknownDevicesCountAsKeyboards",
                 {xiGrab(kPrompt, 17), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), expectPrivate(true),
                  xiUngrab(kPrompt, 17), expectPrivate(false)}},
        GrabCase{"XInput1KeyboardGrab",
                 {xi1Grab(kPrompt, 5), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), expectPrivate(true),
                  xi1Ungrab(kPrompt, 5), expectPrivate(false)}},
        GrabCase{"TwoGrabbersBothMustLetGo",
                 {xi1Grab(kOther, 5), reply(kOther, XCB_GRAB_STATUS_SUCCESS), grab(kPrompt),
                  reply(kPrompt, XCB_GRAB_STATUS_SUCCESS), ungrab(kPrompt), expectPrivate(true), died(kOther),
                  expectPrivate(false)}},
        GrabCase{"ProbeFindingAGrabUnseenKeepsKeysPrivateUntilItGoes",
                 probe(XCB_GRAB_STATUS_ALREADY_GRABBED) + std::vector<Step>{expectPrivate(true)} +
                     probe(XCB_GRAB_STATUS_FROZEN) + std::vector<Step>{expectPrivate(true)} +
                     probe(XCB_GRAB_STATUS_INVALID_TIME) + std::vector<Step>{expectPrivate(false)}},
        GrabCase{"ProbeAnswerAfterTheGrabStartedKeepsTheGrab",
                 std::vector<Step>{grab(kPrompt), reply(kPrompt, XCB_GRAB_STATUS_SUCCESS)} +
                     probe(XCB_GRAB_STATUS_ALREADY_GRABBED) +
                     std::vector<Step>{expectPrivate(true), ungrab(kPrompt), expectPrivate(false)}}),
    [](const testing::TestParamInfo<GrabCase>& info) { return std::string(info.param.name); });

TEST(X11KeyboardGrabWatch, AsksOnlyWhenAnAnswerCouldEndThePrivacy)
{
    X11KeyboardGrabWatch watch({kProbe, kXInput, {kMasterPointer}});
    std::uint8_t lastKind = 0;
    EXPECT_TRUE(watch.wantsProbe()) << "nothing is known before the first answer";
    watch.probeSent();
    EXPECT_FALSE(watch.wantsProbe()) << "one probe at a time";
    for (const Step& s : probe(XCB_GRAB_STATUS_INVALID_TIME) + std::vector<Step>{grab(kPrompt), reply(kPrompt, 0)})
        feed(watch, s, lastKind);
    EXPECT_FALSE(watch.wantsProbe()) << "a grab seen is no reason to ask";
    watch.keyWhilePrivate();
    EXPECT_TRUE(watch.wantsProbe()) << "a key during a grab: the grab may have ended unseen";
    watch.probeSent();
    feed(watch, ungrab(kPrompt), lastKind);
    watch.keyWhilePrivate();
    EXPECT_FALSE(watch.wantsProbe()) << "keys are not private";
}

TEST(X11KeyboardGrabWatch, AProbeGrantedTheKeyboardIsReportedOnce)
{
    X11KeyboardGrabWatch watch({kProbe, kXInput, {}});
    std::uint8_t lastKind = 0;
    for (const Step& s : probe(XCB_GRAB_STATUS_SUCCESS))
        feed(watch, s, lastKind);
    EXPECT_FALSE(watch.keysArePrivate());
    EXPECT_TRUE(watch.takeProbeGotKeyboard());
    EXPECT_FALSE(watch.takeProbeGotKeyboard());
}

TEST(X11KeyboardGrabWatch, CutRequestsAndRepliesAreIgnored)
{
    X11KeyboardGrabWatch watch({kProbe, kXInput, {}});
    const std::uint8_t shortGrab[] = {kXInput, XCB_INPUT_XI_GRAB_DEVICE, 1, 0, 0, 0};
    watch.request(kPrompt, false, shortGrab, sizeof shortGrab);
    const std::uint8_t shortReply[] = {1, 0};
    watch.reply(kPrompt, false, shortReply, sizeof shortReply);
    watch.request(kPrompt, false, shortReply, 1);
    EXPECT_TRUE(watch.keysArePrivate());
}

struct ClockCase {
    const char* name;
    std::uint32_t firstServerMs;
};

class X11ServerClockCases : public testing::TestWithParam<ClockCase> {};

TEST_P(X11ServerClockCases, MapsStampsOntoHostTimeByTheQuickestDelivery)
{
    // The server's clock runs 5 s behind ours; deliveries take 0.3 to 4 ms.
    const std::uint32_t first = GetParam().firstServerMs;
    const std::uint64_t hostAtFirst = 1'000'000'000'000;
    auto hostOf = [&](std::uint32_t serverMs) {
        return hostAtFirst + std::uint64_t(std::uint32_t(serverMs - first)) * 1'000'000;
    };
    X11ServerClock clock;
    EXPECT_EQ(clock.hostTime(first), 0u);
    const std::uint32_t delaysUs[] = {4000, 2500, 300, 1700, 900};
    for (std::uint32_t i = 0; i < 5; ++i) {
        const std::uint32_t stamp = first + i * 10;
        clock.observe(stamp, hostOf(stamp) + delaysUs[i] * 1000ull);
    }
    // Through the wrap of the 32-bit milliseconds, and for a stamp a little older than the latest.
    for (const std::uint32_t later : {first + 45u, first + 30u, first + 100'000u}) {
        SCOPED_TRACE(later);
        const std::int64_t error = std::int64_t(clock.hostTime(later)) - std::int64_t(hostOf(later));
        EXPECT_GE(error, 0);
        EXPECT_LE(error, 300'000);
    }
    EXPECT_EQ(clock.latestServerTime(), first + 40);
}

INSTANTIATE_TEST_SUITE_P(Stamps, X11ServerClockCases,
                         testing::Values(ClockCase{"Plain", 5'000}, ClockCase{"AcrossTheWrap", 0xffffffe0u}),
                         [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

TEST(X11ServerClock, FollowsAClockThatDriftsWithinTwoWindows)
{
    // A quick delivery sets the bound; then the server's clock falls 2 ms behind ours and old bounds age out.
    X11ServerClock clock;
    clock.observe(1'000, 1'000'000'000 + 500'000);
    const std::uint32_t windowMs = std::uint32_t(X11ServerClock::kWindowNs / 1'000'000);
    const std::uint64_t laterHost = 1'000'000'000 + 3 * X11ServerClock::kWindowNs;
    const std::uint32_t laterMs = 1'000 + 3 * windowMs - 2;
    for (std::uint32_t i = 0; i < 3; ++i)
        clock.observe(laterMs + i * windowMs, laterHost + i * X11ServerClock::kWindowNs + 500'000);
    const double mapped = double(clock.hostTime(laterMs + 2 * windowMs));
    EXPECT_NEAR(mapped, double(laterHost + 2 * X11ServerClock::kWindowNs + 500'000), 1e5);
}

}  // namespace
