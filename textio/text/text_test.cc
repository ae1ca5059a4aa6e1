/*
 * Exercises the joining, padding and cutting of texts, with their limits. Failures are compared by
 * the code that failure_of gets from a lambda.
 */
#include "textio/text/text.h"

#include <gtest/gtest.h>

#include <functional>

#include "textio/failure.h"
#include "textio/testing/failure_of.h"

namespace textio {
namespace {

using testing::failure_of;

TEST(TextTest, OperationsAndTheirLimits) {
  EXPECT_EQ(concat({"C:\\BBS", "\\", "DOOR.SYS"}), "C:\\BBS\\DOOR.SYS");
  // 32749 bytes and one more make exactly kMaxText, which is still allowed; the next line goes one
  // byte over.
  EXPECT_EQ(concat({std::string(kMaxText - 1, 'a'), "b"}).size(), kMaxText);
  EXPECT_EQ(failure_of([] { concat({std::string(kMaxText, 'a'), "b"}); }), failure::kTextTooLong);

  EXPECT_EQ(spaces(0), "");
  EXPECT_EQ(spaces(3), "   ");
  EXPECT_EQ(failure_of([] { spaces(-1); }), failure::kTextTooLong);

  EXPECT_EQ(left("C:\\DOORS", 2), "C:");
  EXPECT_EQ(left("C", 2), "C");
  EXPECT_EQ(right("C:\\DOORS", 5), "DOORS");
  EXPECT_EQ(right("C:\\", 0), "");
  EXPECT_EQ(failure_of([] { right("C:", -1); }), failure::kArgument);
  EXPECT_EQ(failure_of([] { left("C:", -1); }), failure::kArgument);
}

}  // namespace
}  // namespace textio
