#include "door/door.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "textio/failure.h"
#include "textio/posix_file_host.h"
#include "textio/testing/scratch_dir.h"

namespace door {
namespace {

using textio::testing::ScratchDir;

class ConfigurationTest : public ::testing::Test {
 protected:
  ConfigurationTest() : files(host), door(files) {
    if (::chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
  }

  // The failure number the door's run raised, 0 when it completed.
  int run_with(std::string_view config) {
    dir.write("TALLYON.CFG", config);
    try {
      door.run();
    } catch (const textio::Failure& f) {
      return f.number();
    }
    return 0;
  }

  ScratchDir dir;
  textio::PosixFileHost host;
  textio::Files files;
  Door door;
};

TEST_F(ConfigurationTest, ReadsFiveFieldsByTheFieldRule) {
  struct Case {
    const char* name;
    const char* file;
    int failure;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"as the setup program writes it",
       "Vellmoor BBS\r\nThe "
       "Sysop\r\nC:\\DOORS\\TALLY\r\nC:\\BBS\r\nC:\\RENEGADE\\MISC\\CALLERS.DAT\r\n",
       0,
       {"Vellmoor BBS", "The Sysop", "C:\\DOORS\\TALLY", "C:\\BBS",
        "C:\\RENEGADE\\MISC\\CALLERS.DAT"}},
      {"leading spaces lost, trailing kept",
       "  a\r\nb  \r\nc\r\nd \r\ne\r\n",
       0,
       {"a", "b  ", "c", "d ", "e"}},
      {"a sixth line is ignored",
       "a\r\nb\r\nc\r\nd\r\ne\r\nsixth\r\n",
       0,
       {"a", "b", "c", "d", "e"}},
      {"an empty fifth line", "a\r\nb\r\nc\r\nd\r\n\r\n", 0, {"a", "b", "c", "d", ""}},
      {"a comma shifts the later values",
       "My, BBS\r\nb\r\nc\r\nd\r\ne\r\n",
       0,
       {"My", "BBS", "b", "c", "d"}},
      {"a quoted value keeps its comma",
       "\"My, BBS\"\r\nb\r\nc\r\nd\r\ne\r\n",
       0,
       {"My, BBS", "b", "c", "d", "e"}},
      {"four lines", "a\r\nb\r\nc\r\nd\r\n", textio::failure::kInputPastEnd, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run_with(c.file), c.failure) << c.name;
    if (c.failure != 0) {
      files.close_all();
      continue;
    }
    EXPECT_FALSE(files.is_open(1)) << c.name;
    const Configuration& got = door.configuration();
    EXPECT_EQ((std::vector<std::string>{got.bbs_name, got.sysop_name, got.door_directory,
                                        got.drop_file_directory, got.bulletin_path}),
              c.values)
        << c.name;
  }
}

TEST(DoorBinaryTest, ReadsItsConfigurationFromTheCurrentDirectory) {
  ScratchDir dir;
  auto missing = textio::testing::run_program(TALLYON_BINARY, {}, dir.path());
  EXPECT_EQ(missing.exit_status, textio::failure::kFileNotFound);
  dir.write("tallyon.cfg", "a\r\nb\r\nc\r\nd\r\ne\r\n");
  auto found = textio::testing::run_program(TALLYON_BINARY, {}, dir.path());
  EXPECT_EQ(found.exit_status, 0);
  EXPECT_EQ(found.out, "");
  EXPECT_EQ(found.err, "");
}

}  // namespace
}  // namespace door
