/*
 * Checks that AppendRecord adds one formatted line to the file's end and, on failure, returns the
 * path with the error and leaves the file unchanged.
 */
#include "collector/append_record.h"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/fake_platform.h"

namespace keldrun {
namespace {

TEST(AppendRecordTest, AppendsOneLineAndReportsFailureWithPath) {
  FakePlatform platform;
  platform.files["/s"].bytes = "old\r\n";
  ASSERT_TRUE(AppendRecord(platform, "/s", {std::string("x"), std::uint64_t{0}}).ok());
  EXPECT_EQ(platform.files["/s"].bytes, "old\r\nx;0\r\n");

  // The injected error makes the append fail; the message comes back prefixed with "/s: ".
  platform.append_errors["/s"] = "No space left on device";
  const Status failed = AppendRecord(platform, "/s", {std::string("y")});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.message(), "/s: No space left on device");
  EXPECT_EQ(platform.files["/s"].bytes, "old\r\nx;0\r\n");
}

}  // namespace
}  // namespace keldrun
