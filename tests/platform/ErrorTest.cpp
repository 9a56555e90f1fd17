#include "platform/Bundle.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <cerrno>

using platform::Error;

TEST(Error, UnderlyingErrorSurvivesTheUserInfo)
{
    const Error cause = Error::posix(ENOSPC);
    Error outer(platform::kApplicationErrorDomain, -1101, {{platform::NSUnderlyingErrorKey, QVariant::fromValue(cause)}});
    ASSERT_TRUE(outer.underlyingError().has_value());
    EXPECT_EQ(outer.underlyingError()->code(), ENOSPC);
    EXPECT_EQ(outer.underlyingError()->domain(), platform::NSPOSIXErrorDomain);
    EXPECT_NE(outer, Error(platform::kApplicationErrorDomain, -1101));
    EXPECT_EQ(outer, outer);
}
