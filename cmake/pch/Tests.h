// The test programs' precompiled headers: the project's common set and GoogleTest.
#pragma once

#include "Common.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
