#include "textio/posix/host_failures.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace textio {
namespace {

// A cause the table does not know is reported as the device's failure, never
// as a refusal a sysop would try to mend by changing a permission, and still
// in words.
TEST(HostFailuresTest, AnUnknownCauseIsAnIoErrorThatSaysWhatItWas) {
  EXPECT_EQ(failure_for_errno(EPROTO), failure::kDeviceIo);
  EXPECT_FALSE(reason_for_errno(EPROTO).empty());
}

}  // namespace
}  // namespace textio
