// The command line as the three programs read it: the reader itself, and
// each program's answers to help, version and options it does not know.
#include "textio/program/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "textio/testing/bbs_files.h"
#include "textio/testing/scratch_dir.h"

namespace {

using textio::testing::run_program;
using textio::testing::ScratchDir;

// What the reader takes from each argument, written as the test expects it:
// "flag", "value=V", "none" (neither), in the order it reads them.
std::vector<std::string> read(std::vector<const char*> words) {
  words.insert(words.begin(), "program");
  textio::Arguments arguments(static_cast<int>(words.size()), words.data());
  std::vector<std::string> seen;
  while (!arguments.done()) {
    if (arguments.flag("--quiet", "-q")) {
      seen.push_back("flag");
    } else if (const auto value = arguments.value("--log", "-l")) {
      seen.push_back("value=" + *value);
    } else {
      seen.push_back("none:" + std::string(arguments.take()));
    }
  }
  return seen;
}

TEST(ArgumentsTest, FlagsAndValuesInEveryWayTheyAreWritten) {
  struct Case {
    std::vector<const char*> words;
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {{"--quiet", "-q"}, {"flag", "flag"}},
      {{"--log", "run.log", "-l", "b.log"}, {"value=run.log", "value=b.log"}},
      {{"--log=run.log", "--log="}, {"value=run.log", "value="}},
      {{"--log"}, {"value="}},  // a value missing at the end is empty, not read past
      {{"--logs=x", "--quieter", "2"}, {"none:--logs=x", "none:--quieter", "none:2"}},
      {{"-q=1", "-l=x"}, {"none:-q=1", "none:-l=x"}},  // short forms take no "="
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.words), c.seen) << c.words[0];
}

TEST(CommandLineTest, HelpVersionAndUnknownOptionsTouchNoFile) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out_starts, err_has;
  };
  const Case cases[] = {
      {{"--version"}, 0, "", ""},
      {{"--help"}, 0, "Usage: ", ""},
      {{"-h"}, 0, "Usage: ", ""},
      {{"--rest"}, 2, "", "unknown option --rest\nUsage: "},  // meant --reset
      {{"-x"}, 2, "", "unknown option -x\nUsage: "},
  };
  for (const char* binary : {TALLYON_BINARY, TALLYSET_BINARY, TALLYVIEW_BINARY}) {
    for (const Case& c : cases) {
      ScratchDir dir;
      dir.write("TALLYON.CFG", "B\r\nS\r\nD\r\nNODE\r\nCALLERS.BBS\r\n");
      dir.write("node/DOOR.SYS", textio::testing::drop_file("OWL", "HERE", "2400", 11));
      auto result = run_program(binary, c.arguments, dir.path(), {"TERM=dumb"});
      const std::string what = std::string(binary) + " " + c.arguments[0];
      EXPECT_EQ(result.exit_status, c.status) << what << ": " << result.err;
      EXPECT_EQ(result.out.rfind(c.out_starts, 0), 0u) << what << ": " << result.out;
      EXPECT_NE(result.err.find(c.err_has), std::string::npos) << what << ": " << result.err;
      if (c.arguments[0] == "--version") {
        EXPECT_NE(result.out.find(" 2.0.0\n"), std::string::npos) << what;
      }
      EXPECT_EQ(dir.list(), (std::vector<std::string>{"TALLYON.CFG", "node"})) << what;
    }
  }
}

}  // namespace
