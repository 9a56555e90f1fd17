#include "SessionFakes.h"

#include "app/capture/session/XRCaptureErrors.h"
#include "app/capture/session/XRCapturePermissions.h"
#include "platform/Bundle.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using namespace sessiontest;
using platform::CaptureMediaType;

namespace {

// Permission services whose status the test sets and whose user answers when the test says so.
struct FakePermissions
{
    std::int64_t status = capture::AuthorizationStatusAuthorized;
    std::vector<platform::Error> alerts;
    std::vector<CaptureMediaType> asked;
    std::function<void(bool)> pendingAnswer;

    FakePermissions()
    {
        application();
        capture::CapturePermissionServices services;
        services.authorizationStatus = [this](CaptureMediaType) { return status; };
        services.requestAccess = [this](CaptureMediaType mediaType, std::function<void(bool)> answer) {
            asked.push_back(mediaType);
            pendingAnswer = std::move(answer);
        };
        services.runAlert = [this](const platform::Error& error) { alerts.push_back(error); };
        capture::setCapturePermissionServices(services);
    }
    ~FakePermissions() { capture::setCapturePermissionServices({}); }
};

struct Request
{
    CaptureMediaType mediaType;
    platform::Error refusal;

    void operator()(capture::PermissionCompletion completion) const
    {
        if (mediaType == CaptureMediaType::Video)
            capture::tessaro_requestAccessForVideo(std::move(completion));
        else
            capture::tessaro_requestAccessForAudio(std::move(completion));
    }
};

class CapturePermissionRequest : public testing::TestWithParam<CaptureMediaType>
{
protected:
    Request request() const
    {
        return GetParam() == CaptureMediaType::Video ? Request{CaptureMediaType::Video, capture::videoPermissionError()}
                                                     : Request{CaptureMediaType::Audio, capture::audioPermissionError()};
    }
    FakePermissions m_fake;
};

TEST_P(CapturePermissionRequest, RefusedBeforeShowsTheAlertAndAnswersUserCancelled)
{
    for (const std::int64_t status : {capture::AuthorizationStatusRestricted, capture::AuthorizationStatusDenied}) {
        m_fake.status = status;
        m_fake.alerts.clear();
        std::optional<platform::Error> result;
        request()([&](const platform::Error& error) { result = error; });
        ASSERT_TRUE(result);
        EXPECT_EQ(result->domain(), platform::NSCocoaErrorDomain);
        EXPECT_EQ(result->code(), capture::NSUserCancelledError);
        ASSERT_EQ(m_fake.alerts.size(), 1u);
        EXPECT_EQ(m_fake.alerts[0], request().refusal);
        EXPECT_TRUE(m_fake.asked.empty());
    }
}

TEST_P(CapturePermissionRequest, UndecidedAnswersOnTheMainQueueAfterTheUser)
{
    for (const bool granted : {false, true}) {
        m_fake.status = capture::AuthorizationStatusNotDetermined;
        m_fake.asked.clear();
        std::optional<platform::Error> result;
        request()([&](const platform::Error& error) {
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            result = error;
        });
        ASSERT_EQ(m_fake.asked, std::vector<CaptureMediaType>{GetParam()});
        EXPECT_FALSE(result);
        // The platform answers on a thread of its own.
        std::thread user([answer = m_fake.pendingAnswer, granted] { answer(granted); });
        user.join();
        EXPECT_FALSE(result) << "the answer must come through the main queue";
        ASSERT_TRUE(spinUntil([&] { return result.has_value(); }));
        if (granted)
            EXPECT_FALSE(*result);
        else
            EXPECT_EQ(*result, request().refusal);
        // A refusal given just now is the user's answer: no alert on top of it.
        EXPECT_TRUE(m_fake.alerts.empty());
    }
}

TEST_P(CapturePermissionRequest, AuthorisedAnswersAtOnce)
{
    m_fake.status = capture::AuthorizationStatusAuthorized;
    std::optional<platform::Error> result;
    request()([&](const platform::Error& error) { result = error; });
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(m_fake.alerts.empty());
}

INSTANTIATE_TEST_SUITE_P(MediaTypes, CapturePermissionRequest,
                         testing::Values(CaptureMediaType::Video, CaptureMediaType::Audio),
                         [](const testing::TestParamInfo<CaptureMediaType>& info) {
                             return std::string(info.param == CaptureMediaType::Video ? "Video" : "Audio");
                         });

TEST(CapturePermissions, TheScreenIsAuthorisedOnThisPlatform)
{
    FakePermissions fake;
    EXPECT_EQ(capture::tessaro_authorizationStatusForScreen(), capture::AuthorizationStatusAuthorized);
    std::optional<platform::Error> result;
    capture::tessaro_requestAccessForScreen([&](const platform::Error& error) { result = error; });
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_TRUE(fake.alerts.empty());
}

TEST(CapturePermissions, RefusalErrorsAreTheApplicationsWithTheirTexts)
{
    for (const platform::Error& error :
         {capture::screenPermissionError(), capture::videoPermissionError(), capture::audioPermissionError()}) {
        EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
        EXPECT_EQ(error.code(), -1702);
    }
    EXPECT_EQ(capture::videoPermissionError().localizedDescription(),
              QStringLiteral("You must give Tessaro permission to record from the video device before starting the "
                             "recording."));
    EXPECT_EQ(capture::audioPermissionError().localizedDescription(),
              QStringLiteral("You must give Tessaro permission to record audio before starting the recording."));
}

TEST(CapturePermissions, ADeviceThatMayNotBeUsedIsNamedAndItsErrorNested)
{
    const platform::Error failure(capture::AVFoundationErrorDomain,
                                  capture::AVErrorApplicationIsNotAuthorizedToUseDevice);
    EXPECT_TRUE(capture::isAuthorizationFailure(failure));
    EXPECT_FALSE(capture::isAuthorizationFailure(platform::Error(capture::AVFoundationErrorDomain, -11808)));
    EXPECT_FALSE(capture::isAuthorizationFailure(
        platform::Error(QStringLiteral("Other"), capture::AVErrorApplicationIsNotAuthorizedToUseDevice)));

    platform::CaptureDevice device;
    device.localizedName = QStringLiteral("HD Pro Webcam C920");
    const platform::Error error = capture::tessaroErrorForDevice(device, failure);
    EXPECT_EQ(error.domain(), platform::kApplicationErrorDomain);
    EXPECT_EQ(error.code(), -1702);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("Tessaro is not authorized to use \"HD Pro Webcam C920\"."));
    EXPECT_EQ(error.localizedFailureReason(),
              QStringLiteral("You must allow Tessaro to use the device to be able to record from it."));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(*error.underlyingError(), failure);
}

}  // namespace
