// The real tallyon binary, run as a BBS runs it.
#include <gtest/gtest.h>

#include "textio/failure.h"
#include "textio/testing/scratch_dir.h"

namespace {

using textio::testing::run_program;
using textio::testing::ScratchDir;

TEST(DoorBinaryTest, MissingConfigurationIsReportedWithItsExitStatus) {
  ScratchDir dir;
  auto missing = run_program(TALLYON_BINARY, {}, dir.path(), {"TERM=dumb"});
  EXPECT_EQ(missing.exit_status, textio::failure::kFileNotFound);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "");
  EXPECT_TRUE(dir.list().empty()) << "nothing created";
}

}  // namespace
