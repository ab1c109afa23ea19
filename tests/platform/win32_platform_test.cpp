#include "platform/win32_platform.h"

#include <gtest/gtest.h>

namespace keldrun {
namespace {

TEST(Win32PlatformTest, Placeholder) { EXPECT_EQ(DisplayText("a"), L"a"); }

}  // namespace
}  // namespace keldrun
