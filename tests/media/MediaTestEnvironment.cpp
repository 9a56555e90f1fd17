#include "MediaTestSupport.h"

namespace {

[[maybe_unused]] testing::Environment* const kServerEnvironment =
    testing::AddGlobalTestEnvironment(new mediatest::ServerEnvironment());

}  // namespace
