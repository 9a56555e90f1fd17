#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace storetest {

// A test name from a case's description: its letters and digits, words joined in camel case.
template <typename Case>
std::string caseName(const testing::TestParamInfo<Case>& info)
{
    std::string name;
    bool upper = true;
    for (const char* p = info.param.name; *p; ++p) {
        if (std::isalnum(static_cast<unsigned char>(*p))) {
            name += upper ? char(std::toupper(static_cast<unsigned char>(*p))) : *p;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

}  // namespace storetest
