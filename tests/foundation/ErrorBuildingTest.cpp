#include "foundation/MVErrorAdditions.h"
#include "foundation/MVErrorRecoveryAttempter.h"
#include "foundation/MVNSErrorBuilder.h"
#include "foundation/MVSystemVersion.h"
#include "platform/Bundle.h"

#include <gtest/gtest.h>

#include <cerrno>

using platform::Error;

namespace {

class CountingAttempter : public MVErrorRecoveryAttempter
{
public:
    bool recoverFromError(const Error&, int optionIndex) override
    {
        lastOption = optionIndex;
        return true;
    }
    int lastOption = -1;
};

struct BuilderCase {
    const char* name;
    std::function<void(MVNSErrorBuilder&)> fill;
    QString domain;
    qint64 code;
    QVariantMap userInfo;
};

void PrintTo(const BuilderCase& c, std::ostream* os) { *os << c.name; }

const Error kCause(platform::NSPOSIXErrorDomain, ENOSPC);

class ErrorBuilder : public testing::TestWithParam<BuilderCase> {};

TEST_P(ErrorBuilder, MakesTheErrorFromItsParts)
{
    const BuilderCase& c = GetParam();
    const Error error = MVMakeError(c.fill);
    EXPECT_EQ(error.domain(), c.domain);
    EXPECT_EQ(error.code(), c.code);
    EXPECT_EQ(error.userInfo(), c.userInfo) << error.description().toStdString();
    EXPECT_EQ(MVNSErrorBuilder::buildError(c.fill), error);
}

const QString kUnknown = QStringLiteral("Unknown error.");

INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorBuilder,
    testing::Values(
        BuilderCase{"untouched", [](MVNSErrorBuilder&) {}, platform::NSCocoaErrorDomain, 0,
                    {{platform::NSLocalizedDescriptionKey, kUnknown}}},
        BuilderCase{"empty callable", {}, platform::NSCocoaErrorDomain, 0, {{platform::NSLocalizedDescriptionKey, kUnknown}}},
        BuilderCase{"property wins over the same user-info key",
                    [](MVNSErrorBuilder& b) {
                        b.setUserInfo({{platform::NSLocalizedDescriptionKey, QStringLiteral("from user info")},
                                       {platform::NSFilePathErrorKey, QStringLiteral("/old")}});
                        b.setLocalizedDescription(QStringLiteral("from property"));
                        b.setFilePath(QStringLiteral("/new"));
                    },
                    platform::NSCocoaErrorDomain, 0,
                    {{platform::NSLocalizedDescriptionKey, QStringLiteral("from property")},
                     {platform::NSFilePathErrorKey, QStringLiteral("/new")}}},
        BuilderCase{"no description when cleared",
                    [](MVNSErrorBuilder& b) {
                        b.setLocalizedDescription(QString());
                        b.setCode(-1);
                    },
                    platform::NSCocoaErrorDomain, -1, {}},
        BuilderCase{"appended user info: later entries win, setUserInfo replaces",
                    [](MVNSErrorBuilder& b) {
                        b.setUserInfo({{QStringLiteral("gone"), 1}});
                        b.setUserInfo({{QStringLiteral("a"), 1}});
                        b.appendUserInfo({{QStringLiteral("b"), 2}, {QStringLiteral("c"), 3}});
                        b.appendUserInfo({{QStringLiteral("b"), 20}});
                    },
                    platform::NSCocoaErrorDomain, 0,
                    {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 20}, {QStringLiteral("c"), 3},
                     {platform::NSLocalizedDescriptionKey, kUnknown}}},
        BuilderCase{"every part",
                    [](MVNSErrorBuilder& b) {
                        b.setDomain(platform::kApplicationErrorDomain);
                        b.setCode(-1101);
                        b.setLocalizedDescription(QStringLiteral("d"));
                        b.setLocalizedFailureReason(QStringLiteral("r"));
                        b.setLocalizedRecoverySuggestion(QStringLiteral("s"));
                        b.setLocalizedRecoveryOptions(QStringList{QStringLiteral("OK"), QStringLiteral("Repair")});
                        b.setUnderlyingError(kCause);
                        b.setHelpAnchor(QStringLiteral("h"));
                        b.setURL(QUrl(QStringLiteral("file:///tmp/x")));
                        b.setFilePath(QStringLiteral("/tmp/x"));
                    },
                    platform::kApplicationErrorDomain, -1101,
                    {{platform::NSLocalizedDescriptionKey, QStringLiteral("d")},
                     {platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("r")},
                     {platform::NSLocalizedRecoverySuggestionErrorKey, QStringLiteral("s")},
                     {platform::NSLocalizedRecoveryOptionsErrorKey, QStringList{QStringLiteral("OK"), QStringLiteral("Repair")}},
                     {platform::NSUnderlyingErrorKey, QVariant::fromValue(kCause)},
                     {platform::NSHelpAnchorErrorKey, QStringLiteral("h")},
                     {platform::NSURLErrorKey, QUrl(QStringLiteral("file:///tmp/x"))},
                     {platform::NSFilePathErrorKey, QStringLiteral("/tmp/x")}}},
        BuilderCase{"a null underlying error is no underlying error",
                    [](MVNSErrorBuilder& b) { b.setUnderlyingError(Error()); }, platform::NSCocoaErrorDomain, 0,
                    {{platform::NSLocalizedDescriptionKey, kUnknown}}}));

TEST(ErrorBuilder, RecoveryAttempterIsSharedNotCopied)
{
    auto attempter = std::make_shared<CountingAttempter>();
    const Error error = MVMakeError([&](MVNSErrorBuilder& b) { b.setRecoveryAttempter(attempter); });
    const Error copy = foundation::errorByAppendingUserInfo(error, {{QStringLiteral("x"), 1}});
    const auto found = MVErrorRecoveryAttempter::fromError(copy);
    ASSERT_EQ(found.get(), attempter.get());
    EXPECT_TRUE(found->recoverFromError(copy, 1));
    EXPECT_EQ(attempter->lastOption, 1);
    EXPECT_EQ(MVErrorRecoveryAttempter::fromError(kCause), nullptr);
}

TEST(ErrorMakers, PosixErrorCarriesTheCLibraryText)
{
    const Error error = MVMakeErrorWithPOSIXError(ENOENT);
    EXPECT_EQ(error.domain(), platform::NSPOSIXErrorDomain);
    EXPECT_EQ(error.code(), ENOENT);
    EXPECT_EQ(error.localizedDescription(), QStringLiteral("An error occurred."));
    EXPECT_EQ(error.localizedFailureReason(), QStringLiteral("Error (2) No such file or directory"));
}

struct StatusCase {
    QString operation;
    qint32 status;
    QString expected;
};

class StatusString : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusString, NamesKnownCodesElseTheFourCharacters)
{
    EXPECT_EQ(MVMakeStandardMacErrorString(GetParam().operation, GetParam().status), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, StatusString,
    testing::Values(
        StatusCase{QString(), -50, QStringLiteral("Error code -50 (paramErr). Error in user parameter list.")},
        StatusCase{QStringLiteral("VTCompressionSessionEncodeFrame"), -12912,
                   QStringLiteral("VTCompressionSessionEncodeFrame failed with error code -12912 "
                                  "(kVTVideoEncoderMalfunctionErr). Video encoder malfunction.")},
        StatusCase{QStringLiteral("CMBufferQueueEnqueue"), -12764,
                   QStringLiteral("CMBufferQueueEnqueue failed with error code -12764 "
                                  "(kCMBufferQueueError_QueueIsFull). The queue is full.")},
        StatusCase{QStringLiteral("op"), 0, QStringLiteral("op failed with error code 0 (noErr).")},
        StatusCase{QString(), 0x666D743F, QStringLiteral("Error code 1718449215 ('fmt?').")},
        StatusCase{QString(), 0x66FF7420, QStringLiteral("Error code 1728017440.")},   // a byte outside ASCII
        StatusCase{QString(), 0x61620000, QStringLiteral("Error code 1633812480.")},   // stops at a zero byte
        StatusCase{QString(), -9999, QStringLiteral("Error code -9999.")},
        StatusCase{QStringLiteral("load %2"), 1, QStringLiteral("load %2 failed with error code 1.")}));

TEST(ErrorMakers, WrapPutsANewDescriptionOverTheOldError)
{
    const Error old(platform::NSPOSIXErrorDomain, ENOSPC,
                    {{platform::NSLocalizedDescriptionKey, QStringLiteral("Disk full.")},
                     {platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("No space left.")},
                     {platform::NSLocalizedRecoverySuggestionErrorKey, QStringLiteral("Free some space.")}});
    const Error wrapped = MVWrapErrorWithDescription(old, QStringLiteral("The recording could not be saved."));
    EXPECT_EQ(wrapped.domain(), old.domain());
    EXPECT_EQ(wrapped.code(), old.code());
    EXPECT_EQ(wrapped.userInfo(),
              (QVariantMap{{platform::NSLocalizedDescriptionKey, QStringLiteral("The recording could not be saved.")},
                           {platform::NSLocalizedFailureReasonErrorKey, QStringLiteral("Disk full. No space left.")},
                           {platform::NSLocalizedRecoverySuggestionErrorKey, QStringLiteral("Free some space.")},
                           {platform::NSUnderlyingErrorKey, QVariant::fromValue(old)}}));

    const Error bare(platform::NSCocoaErrorDomain, 4, {{platform::NSLocalizedDescriptionKey, QStringLiteral("Gone.")}});
    const Error wrappedBare = MVWrapErrorWithDescription(bare, QStringLiteral("New."));
    EXPECT_EQ(wrappedBare.localizedFailureReason(), QStringLiteral("Gone."));
    EXPECT_FALSE(wrappedBare.userInfo().contains(platform::NSLocalizedRecoverySuggestionErrorKey));

    for (const std::optional<Error>& none : {std::optional<Error>(), std::optional<Error>(Error())}) {
        const Error fresh = MVWrapErrorWithDescription(none, QStringLiteral("Nothing underneath."));
        EXPECT_EQ(fresh.domain(), platform::mainBundleIdentifier());
        EXPECT_EQ(fresh.code(), 0);
        EXPECT_EQ(fresh.userInfo(), (QVariantMap{{platform::NSLocalizedDescriptionKey, QStringLiteral("Nothing underneath.")}}));
    }
}

TEST(ErrorAdditions, AppendingUserInfoLetsTheGivenEntriesWin)
{
    const Error error(platform::NSCocoaErrorDomain, 513, {{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}});
    const Error appended = foundation::errorByAppendingUserInfo(error, {{QStringLiteral("b"), 3}, {QStringLiteral("c"), 4}});
    EXPECT_EQ(appended.domain(), error.domain());
    EXPECT_EQ(appended.code(), 513);
    EXPECT_EQ(appended.userInfo(), (QVariantMap{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 3}, {QStringLiteral("c"), 4}}));
    EXPECT_EQ(error.userInfo().value(QStringLiteral("b")), 2);
}

struct JoinCase {
    QString description, reason, suggestion, expected;
};

class JoinedText : public testing::TestWithParam<JoinCase> {};

TEST_P(JoinedText, JoinsThePresentPartsWithSingleSpaces)
{
    const JoinCase& c = GetParam();
    QVariantMap info;
    if (!c.description.isEmpty())
        info.insert(platform::NSLocalizedDescriptionKey, c.description);
    if (!c.reason.isEmpty())
        info.insert(platform::NSLocalizedFailureReasonErrorKey, c.reason);
    if (!c.suggestion.isEmpty())
        info.insert(platform::NSLocalizedRecoverySuggestionErrorKey, c.suggestion);
    EXPECT_EQ(foundation::localizedDescriptionFailureReasonAndSuggestion(Error(platform::NSCocoaErrorDomain, 1, info)),
              c.expected);
}

INSTANTIATE_TEST_SUITE_P(Parts, JoinedText,
                         testing::Values(JoinCase{"D.", "R.", "S.", "D. R. S."}, JoinCase{"D.", "", "S.", "D. S."},
                                         JoinCase{"", "", "S.", "S."}, JoinCase{"", "R.", "", "R."},
                                         JoinCase{"", "", "", ""}));

TEST(ErrorAdditions, UnderlyingErrorSearchWalksTheChain)
{
    const Error bottom(platform::NSPOSIXErrorDomain, ENOSPC);
    const Error middle(platform::NSCocoaErrorDomain, 640, {{platform::NSUnderlyingErrorKey, QVariant::fromValue(bottom)}});
    const Error top(platform::kApplicationErrorDomain, -1301, {{platform::NSUnderlyingErrorKey, QVariant::fromValue(middle)}});

    EXPECT_EQ(foundation::mv_underlyingError(top), middle);
    EXPECT_FALSE(foundation::mv_underlyingError(bottom).has_value());
    EXPECT_EQ(foundation::mv_underlyingErrorWithDomain(top, platform::NSPOSIXErrorDomain, ENOSPC), bottom);
    EXPECT_EQ(foundation::mv_underlyingErrorWithDomain(top, platform::kApplicationErrorDomain, -1301), top);
    EXPECT_FALSE(foundation::mv_underlyingErrorWithDomain(top, platform::NSPOSIXErrorDomain, ENOENT).has_value());
    EXPECT_FALSE(foundation::mv_underlyingErrorWithDomain(bottom, platform::NSCocoaErrorDomain, 640).has_value());
}

TEST(SystemVersion, PacksAndCompares)
{
    EXPECT_EQ(macOSVersionMake(12, 3, 0), 0x0C0300u);
    EXPECT_EQ(macOSVersionMake(12, 3, 256), 0x0C0300u);
    EXPECT_EQ(macOSVersionMake(10, 10, 0), 0x0A0A00u);
    EXPECT_GT(macOSVersionMake(13, 0, 0), macOSVersionMake(12, 255, 255));

    EXPECT_EQ(macOSVersion(), macOSVersionMake(14, 0, 0));
    const quint32 previous = foundation::setEmulatedMacOSVersion(macOSVersionMake(12, 2, 0));
    EXPECT_LT(macOSVersion(), macOSVersionMake(12, 3, 0));
    foundation::setEmulatedMacOSVersion(0);
    EXPECT_EQ(macOSVersion(), previous);
}

}  // namespace
