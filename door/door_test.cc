/*
 * Runs the door in-process on a scratch board and checks the list it leaves, its exit status and
 * its failure report. The fixture writes the configuration and the drop file; run() then builds a
 * new door over the POSIX file host, wrapped in one that can fail chosen calls or act just before
 * them. That host, the log and the clock live as long as the test, so a test with several runs
 * sees their calls and reports add up. Retries and waits pass on the fake clock. A last test,
 * apart from the fixture, holds the door's position numbers to the table in the manual.
 */
#include "door/door.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "door/positions.h"
#include "door/testing/expected_bulletin.h"
#include "product/failures.h"
#include "textio/failure.h"
#include "textio/posix/file_host.h"
#include "textio/testing/bbs_files.h"
#include "textio/testing/fake_clock.h"
#include "textio/testing/fault_file_host.h"
#include "textio/testing/scratch_dir.h"
#include "textio/testing/scripted_console.h"

namespace door {
namespace {

namespace failure = textio::failure;
using textio::testing::ScratchDir;

using namespace expected;

// The directory comes from a macro that the build has to define; the name is relative to it.
std::string read_testdata(const std::string& name) {
  return textio::testing::read_file(std::string(TALLYON_TESTDATA) + "/" + name);
}

// Ends every text with CR LF, the last one too, so the result can be compared byte for byte with a
// whole list.
std::string lines(const std::vector<std::string>& texts) {
  std::string bytes;
  for (const std::string& t : texts) bytes += t + "\r\n";
  return bytes;
}

// The door run in-process, in a scratch door directory, headless.
class DoorTest : public ::testing::Test {
 protected:
  // The door finds TALLYON.CFG through the current directory, so the test moves into the scratch
  // one. That holds for the whole process: two of these tests cannot run side by side in it. No
  // drop file is written here; a test that wants a caller listed has to call caller() first.
  DoorTest() {
    if (::chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
    configure("MISC\\CALLERS.BBS");
    dir.make_dir("misc");
  }

  // Both paths are given as DOS writes them, in capitals and with backslashes, while the
  // directories made on disk are misc and node1. A run that works thus also shows that the host
  // maps one spelling to the other.
  void configure(std::string_view bulletin, std::string_view drop_dir = "NODE1") {
    dir.write("TALLYON.CFG", textio::testing::configuration(drop_dir, bulletin));
  }

  void caller(std::string_view name, std::string_view from, std::string_view speed) {
    dir.write("node1/DOOR.SYS", textio::testing::drop_file(name, from, speed));
  }

  // One whole run, with a door, program and console of its own; faults set before the call and the
  // log's earlier lines carry over. The display is hidden and no key is scripted, so the run has
  // to end without anyone answering it.
  int run(const std::vector<render::Export>& exports = {}) {
    // The host counts calls over the whole test, so the count before the run is taken off to leave
    // this run's own.
    const int opens_before = faults.calls(textio::testing::FaultFileHost::Op::kOpen);
    textio::Files files(faults);
    textio::testing::RecordingDisplay display;
    display.visible_ = false;
    textio::testing::ScriptedKeyboard keyboard;
    textio::Console console(display, keyboard);
    textio::Program program(files, console, log, clock);
    Door door(program, files, console, {}, exports);
    const int status = program.run([&] { door.run(); });
    configuration = door.configuration();
    opens = faults.calls(textio::testing::FaultFileHost::Op::kOpen) - opens_before;
    return status;
  }

  std::string bulletin() { return dir.read("misc/CALLERS.BBS"); }

  // The order of these members matters: the host that fails calls refers to the POSIX host, which
  // points to the clock. Members are built from the top down and destroyed from the bottom up, so
  // each is there for as long as another uses it.
  ScratchDir dir;
  textio::testing::FakeClock clock;
  // The tests write the bulletin between runs, as a sysop would edit it: no
  // waiting for a recorded version to show, and the quiet spell an edit is
  // given is the fake clock's.
  textio::posix::PosixFileHost posix{
      {}, textio::posix::process_umask(), {.wait = std::chrono::milliseconds(0), .clock = &clock}};
  textio::testing::FaultFileHost faults{posix};
  textio::testing::RecordingLog log;
  // What the last run read, copied out because the door itself ends with run(). It is filled in
  // for a run that failed too.
  product::Configuration configuration;
  int opens = 0;
};

// No drop file is written and the paths lead nowhere on the scratch board, so the status of the
// run is not looked at, only the five values it read.
TEST_F(DoorTest, ReadsFiveConfigurationValues) {
  struct Case {
    const char* name;
    const char* file;
    std::vector<std::string> values;
  };
  const Case cases[] = {
      {"as the setup program writes it",
       "Vellmoor BBS\r\nThe "
       "Sysop\r\nC:\\DOORS\\TALLY\r\nC:\\BBS\r\nC:\\RENEGADE\\MISC\\CALLERS.DAT\r\n",
       {"Vellmoor BBS", "The Sysop", "C:\\DOORS\\TALLY", "C:\\BBS",
        "C:\\RENEGADE\\MISC\\CALLERS.DAT"}},
      {"leading spaces lost, trailing kept in a name, dropped from a path (DOS ends no name in "
       "one)",
       "  a\r\nb  \r\nc\r\nd \r\ne   \r\n",
       {"a", "b  ", "c", "d", "e"}},
      {"a sixth line is ignored", "a\r\nb\r\nc\r\nd\r\ne\r\nsixth\r\n", {"a", "b", "c", "d", "e"}},
      {"an empty fifth line", "a\r\nb\r\nc\r\nd\r\n\r\n", {"a", "b", "c", "d", ""}},
      {"a comma written by hand moves nothing",
       "My, BBS\r\nb\r\nc\r\nd\r\ne\r\n",
       {"My, BBS", "b", "c", "d", "e"}},
      {"LF line ends, as an editor on Linux saves it",
       "Vellmoor BBS\nThe Sysop\n/srv/door\n  /srv/node1\n/srv/misc/CALLERS.BBS\n",
       {"Vellmoor BBS", "The Sysop", "/srv/door", "/srv/node1", "/srv/misc/CALLERS.BBS"}},
      {"a quoted value keeps its comma",
       "\"My, BBS\"\r\nb\r\nc\r\nd\r\ne\r\n",
       {"My, BBS", "b", "c", "d", "e"}},
  };
  for (const Case& c : cases) {
    dir.write("TALLYON.CFG", c.file);
    run();
    EXPECT_EQ(std::vector<std::string>(configuration.lines.begin(), configuration.lines.end()),
              c.values)
        << c.name;
  }
}

TEST_F(DoorTest, AFreshBulletinIsTenLines) {
  caller("NIGHT OWL", "LAKE CITY, ST", "2400");
  ASSERT_EQ(run(), 0);
  // The comma of "LAKE CITY, ST" is listed as a semicolon. The list is read back item by item and
  // a comma ends an item, so a comma kept here would break the caller's line in two at the next
  // run.
  EXPECT_EQ(bulletin(), lines(fresh_bulletin(fresh_caller("NIGHT OWL", "LAKE CITY; ST", "2400"))));
  // This checks the builder of the expected text, not the door: the line compared above has to be
  // 100 bytes wide itself.
  EXPECT_EQ(fresh_caller("NIGHT OWL", "LAKE CITY", "2400").size(), 100u);
  EXPECT_EQ(opens, 4)
      << "the configuration, the missing bulletin, the configuration again, DOOR.SYS";
  // The lock file stays after the run; anything else here would be a leftover of writing the list.
  EXPECT_EQ(dir.list("misc"), (std::vector<std::string>{"CALLERS.BBS", "CALLERS.BBS.LCK"}));
}

// Nothing a caller types becomes a code of a board that shows the list:
// each board's codes, typed as a name and as a location.
TEST_F(DoorTest, NoCallersTextBecomesABoardsCode) {
  struct Case {
    const char* board;
    std::string typed;
    std::string listed;
  };
  // Each byte that could open a code becomes one underscore and the rest of the code stays as
  // plain text, so the text keeps its length and the columns do not move. The heart code's literal
  // is in two pieces because a hex escape takes every hex digit that follows: "\x034" would be one
  // byte, not 0x03 and a 4.
  const Case cases[] = {
      {"Synchronet's @-codes", "@HANGUP@", "_HANGUP_"},
      {"Synchronet's Ctrl-A", "\x01R\x01Hred", "_R_Hred"},
      {"PCBoard's @X", "@X1F", "_X1F"},
      {"Wildcat's @", "@0F@", "_0F_"},
      {"WWIV's heart codes",
       "\x03"
       "4RED",
       "_4RED"},
      {"pipe and MCI codes", "|UN %UN |12", "_UN _UN _12"},
      {"ANSI", "\x1B[2J", "_[2J"},
  };
  for (const Case& c : cases) {
    caller(c.typed, c.typed, "2400");
    // Without this the second case would add to the first one's list instead of starting a fresh
    // one. Removing a file that is not there is no error, so the first case passes too.
    std::filesystem::remove(dir / "misc/CALLERS.BBS");
    ASSERT_EQ(run(), 0) << c.board;
    EXPECT_EQ(bulletin(), lines(fresh_bulletin(fresh_caller(c.listed, c.listed, "2400"))))
        << c.board;
  }
}

TEST_F(DoorTest, DropFileFields) {
  // A case with a status other than 0 leaves the caller line empty, for then no list may be there
  // at all.
  struct Case {
    const char* name;
    std::string file;    // lines 1 to 11 and more
    std::string caller;  // name, location, speed as they stand in the caller line
    int status;
  };
  auto drop = [](std::string_view name_line, std::string_view from_line,
                 std::string_view speed = "2400") {
    return textio::testing::drop_file(name_line, from_line, speed);
  };
  // The columns are 25, 29 and 14 bytes wide and the text in them is cut to 24, 28 and 13, so a
  // blank is always left before the next one. Text is turned into code page 437 before the cut: 23
  // N and two o-umlauts are 27 bytes of UTF-8 but 25 characters, and the cut at 24 keeps the first
  // umlaut whole as 0x94. A cut of the UTF-8 bytes would have split it.
  const std::vector<Case> cases = {
      {"a location with a comma keeps what follows it", drop("NIGHT OWL", "LAKE CITY, ST"),
       fresh_caller("NIGHT OWL", "LAKE CITY; ST", "2400"), 0},
      {"location without a comma keeps its blanks", drop("NIGHT OWL", "LAKE CITY  "),
       fresh_caller("NIGHT OWL", "LAKE CITY  ", "2400"), 0},
      {"a name with a comma keeps what follows it, and the location is still line 11",
       drop("Lovelace, Ada", "LAKE CITY"), fresh_caller("Lovelace; Ada", "LAKE CITY", "2400"), 0},
      {"a quote that does not close ends at its line's end", drop("NIGHT OWL", "\"Nowhere Land"),
       fresh_caller("NIGHT OWL", "Nowhere Land", "2400"), 0},
      {"a TAB in a detail is written as every control byte is", drop("NIGHT\tOWL", "LAKE\tCITY"),
       fresh_caller("NIGHT_OWL", "LAKE_CITY", "2400"), 0},
      {"an empty name lists nobody", drop("", "LAKE CITY"), "", product::failure::kNoCaller},
      {"a name of blanks lists nobody", drop("   ", "LAKE CITY"), "", product::failure::kNoCaller},
      {"13-byte speed", drop("A", "B", "1234567890123"), fresh_caller("A", "B", "1234567890123"),
       0},
      {"a 14-byte speed is cut, a blank kept before the box", drop("A", "B", "12345678901234"),
       fresh_caller("A", "B", "1234567890123"), 0},
      {"a 25-byte name and a 29-byte location keep a blank between the columns",
       drop(std::string(25, 'N'), std::string(29, 'L')),
       fresh_caller(std::string(24, 'N'), std::string(28, 'L'), "2400"), 0},
      {"32-byte name and location are cut to their columns",
       drop(std::string(25, 'N') + "1234567", std::string(29, 'L') + "456"),
       fresh_caller(std::string(24, 'N'), std::string(28, 'L'), "2400"), 0},
      {"a UTF-8 name becomes code page 437 before it is cut",
       drop("Zo\xC3\xAB \xC3\x85ngstr\xC3\xB6m", "\xE2\x82\xAC" + std::string(30, 'L')),
       fresh_caller("Zo\x89 \x8Fngstr\x94m", "?" + std::string(27, 'L'), "2400"), 0},
      {"a UTF-8 name is not cut inside a character",
       drop(std::string(23, 'N') + "\xC3\xB6\xC3\xB6", "B"),
       fresh_caller(std::string(23, 'N') + "\x94", "B", "2400"), 0},
      {"bytes that are not UTF-8 stay as they are", drop("caf\x82 \xC3", "B"),
       fresh_caller("caf\x82 \xC3", "B", "2400"), 0},
      {"52 lines ended by LF alone", read_testdata("LF-NATIVE.SYS"),
       fresh_caller("Grey Heron", "Mill Pond; OR", "38400"), 0},
      {"a 32-character real name", read_testdata("LONG-NAME.SYS"),
       fresh_caller("Alexandria Featherstoneh", "Mill Pond; OR", "57600"), 0},
      {"ten lines", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nNAME\r\n", "",
       failure::kInputPastEnd},
      {"ten lines, one with a comma, are still ten",
       "1\r\n2400\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\nOWL, NIGHT\r\n", "",
       failure::kInputPastEnd},
      {"52 lines by a board on Linux, commas in the name and the location",
       read_testdata("COMMA-NAME.SYS"),
       fresh_caller("Ann _ace_ O'neil; Jr", "St. John's; East; NL", "38400"), 0},
      {"display codes and control bytes from a caller", drop("|12%CL\x1B[2J", "100%"),
       fresh_caller("_12_CL_[2J", "100_", "2400"), 0},
      {"quoted and unquoted, a comma or a quote cannot split the caller line",
       drop("O\"WL", "\"AUSTIN, TX\""), fresh_caller("O_WL", "AUSTIN; TX", "2400"), 0},
      {"a lone CR in line 9 starts no line",
       [&] {
         std::string file = drop("NIGHT OWL", "LAKE CITY");
         file.replace(file.find("Y\r\nNIGHT OWL"), 3, "Y\rSPOOFED NAME\r\n");
         return file;
       }(),
       fresh_caller("NIGHT OWL", "LAKE CITY", "2400"), 0},
      {"a lone CR in the name is one of its bytes", drop("MALLORY\rFAKE PLACE", "LAKE CITY"),
       fresh_caller("MALLORY_FAKE PLACE", "LAKE CITY", "2400"), 0},
      {"a 0x1A inside a line is one of its bytes, not the end of the file",
       drop("NIGHT\x1AOWL", "LAKE\x1A CITY"), fresh_caller("NIGHT_OWL", "LAKE_ CITY", "2400"), 0},
      {"0x1A bytes at the file's end are its end marker", drop("NIGHT OWL", "HERE") + "\x1A\x1A",
       fresh_caller("NIGHT OWL", "HERE", "2400"), 0},
      {"a file that ends, with its marker, before line 11",
       textio::testing::drop_file("N", "L", "1", 10) + "\x1A", "", failure::kInputPastEnd},
  };
  for (const Case& c : cases) {
    dir.write("node1/DOOR.SYS", c.file);
    std::filesystem::remove(dir / "misc/CALLERS.BBS");
    EXPECT_EQ(run(), c.status) << c.name;
    if (c.status != 0) {
      // The drop file is read before a fresh list is written, so a bad one must not leave an empty
      // or half-made list behind.
      EXPECT_FALSE(dir.exists("misc/CALLERS.BBS")) << c.name;
      continue;
    }
    EXPECT_EQ(bulletin(), lines(fresh_bulletin(c.caller))) << c.name;
  }
}

// The last two items, normally the closing line of the box and the end code, are dropped, and the
// new caller line, closing line and end code follow what is left. Leading blanks are lost in
// reading, so items 2 to 4 get six blanks again; item 1 and those from the fifth on get none.
TEST_F(DoorTest, ARewriteReadsTheListBackItemByItem) {
  struct Case {
    const char* name;
    std::string before;
    std::string after_items;  // what precedes the three new lines
  };
  // The three new lines. The blanks fill the columns: 3 bytes of OWL and 22 make 25, 4 of HERE and
  // 25 make 29, 3 of the speed and 11 make 14. The code after the name takes no room in its
  // column.
  const std::string tail = "|15|23 \xB3     |01|23OWL%PO#" + blanks(22) + "HERE" + blanks(25) +
                           "300" + blanks(11) + "|00|23\xB3 \r\n|15|23 \xC0|00|23" +
                           repeat(kDash, 71) + "\xD9 \r\n%PA \r\n";
  // With seven items, 1 to 5 stay and x and y go. With fewer than three nothing stays. An end
  // marker is no item, but an empty line is one: after "%PA" it is dropped together with it, and
  // the old closing line stays in the list. The comma in "first, second" makes two items, the
  // fifth and sixth, so neither gets blanks.
  const std::vector<Case> cases = {
      {"empty file", "", ""},
      {"one item", "a\r\n", ""},
      {"two items", "a\r\nb\r\n", ""},
      {"three items", "  a\r\nb\r\nc\r\n", "a\r\n"},
      {"items 2 to 4 get six blanks", "1\r\n  2\r\n3\r\n4\r\n5\r\nx\r\ny\r\n",
       "1\r\n      2\r\n      3\r\n      4\r\n5\r\n"},
      {"a trailing end marker", "a\r\nb\r\nc\r\nd\r\n\x1A", "a\r\n      b\r\n"},
      {"an extra empty line at the end", "a\r\nclosing\r\n%PA\r\n\r\n", "a\r\n      closing\r\n"},
      {"a sysop-edited line with a comma", "a\r\nb\r\nc\r\nd\r\nfirst, second\r\ny\r\nz\r\n",
       "a\r\n      b\r\n      c\r\n      d\r\nfirst\r\nsecond\r\n"},
      {"the end code with and without its blank", "a\r\nx\r\n%PA \r\n", "a\r\n"},
  };
  for (const Case& c : cases) {
    caller("OWL", "HERE", "300");
    dir.write("misc/CALLERS.BBS", c.before);
    ASSERT_EQ(run(), 0) << c.name;
    EXPECT_EQ(bulletin(), c.after_items + tail) << c.name;
  }
}

TEST_F(DoorTest, ABulletinThatCannotBePutInPlaceIsReportedNotLost) {
  using Op = textio::testing::FaultFileHost::Op;
  const std::string before = "a\r\nb\r\nc\r\n";
  caller("OWL", "HERE", "300");
  dir.write("misc/CALLERS.BBS", before);
  // Every put in place failing: the report names the file and why.
  faults.fail(Op::kPutInPlace, EIO, 0, INT_MAX, "MISC\\CALLERS.BBS");
  EXPECT_EQ(run(), failure::kDeviceIo);
  ASSERT_EQ(log.lines.size(), 1u);
  // The first number is the failure, the same one the run returned as its status; the second is
  // the position in the door where it arose.
  EXPECT_EQ(log.lines[0], "Error 57 at pgm-ctr: 39");
  EXPECT_EQ(log.concerning[0], "MISC\\CALLERS.BBS: I/O error");
  EXPECT_EQ(bulletin(), before);
}

TEST_F(DoorTest, ExportsInOneDirectoryShareOneFlushOfIt) {
  using Op = textio::testing::FaultFileHost::Op;
  caller("OWL", "HERE", "300");
  dir.make_dir("www");
  dir.make_dir("art");
  const std::vector<render::Export> exports = {{render::Format::kPlain, dir / "www/callers.txt"},
                                               {render::Format::kAnsi, dir / "art/callers.ans"},
                                               {render::Format::kText, dir / "www/callers.utf8"},
                                               {render::Format::kJson, dir / "www/callers.json"}};
  ASSERT_EQ(run(exports), 0);
  EXPECT_EQ(faults.calls(Op::kFlushDirectory), 2);  // www and art, each once
  for (const render::Export& target : exports) EXPECT_TRUE(std::filesystem::exists(target.path));

  // A flush that fails fails every export put in that directory: each is
  // made again on its own, and the run reports the failure after its work.
  faults.fail(Op::kFlushDirectory, EIO, 0, INT_MAX, dir / "www/callers.txt");
  // The journal goes on from run to run, so its length now marks where the second run's calls
  // begin.
  const std::size_t first_run = faults.journal().size();
  EXPECT_EQ(run(exports), textio::Program::kDoneButFailedStatus);
  ASSERT_EQ(log.concerning.size(), 1u);
  // The fault is tied to callers.txt, the name under which the flush for all of www is made. It
  // strikes that shared flush and again when callers.txt is made on its own; callers.utf8, made on
  // its own, is flushed under its own name and succeeds. That leaves one report, about
  // callers.txt.
  EXPECT_NE(log.concerning[0].find("www/callers.txt: I/O error"), std::string::npos)
      << log.concerning[0];
  // The two ends of the range come from separate calls of journal(), so it has to hand out one and
  // the same vector, not a copy.
  auto published = [&](const std::string& path) {
    return std::count(faults.journal().begin() + static_cast<std::ptrdiff_t>(first_run),
                      faults.journal().end(),
                      textio::testing::FaultFileHost::Call{Op::kPublish, path});
  };
  EXPECT_EQ(published(dir / "www/callers.utf8"), 2);  // with the others, then on its own
  EXPECT_EQ(published(dir / "art/callers.ans"), 1);   // its own directory was flushed
  for (const render::Export& target : exports) EXPECT_TRUE(std::filesystem::exists(target.path));
}

// Both faults strike only once. A run that carried on after them would find every later write
// working and could put a list with a broken line in place.
TEST_F(DoorTest, ANewVersionWhoseFailedLineCannotBeTakenBackIsNeverPutInPlace) {
  using Op = textio::testing::FaultFileHost::Op;
  const std::string before = "a\r\nb\r\nc\r\nd\r\n";
  dir.write("misc/CALLERS.BBS", before);
  caller("OWL", "HERE", "300");
  faults.fail(Op::kWrite, ENOSPC, 1, 1, "MISC\\CALLERS.BBS");  // the second line's text
  faults.fail(Op::kCut, EIO, 0, 1, "MISC\\CALLERS.BBS");       // the cut that would take it back
  // The report is of the full disk, which came first, and not of the cut that failed after it.
  EXPECT_EQ(run(), failure::kDiskFull);
  EXPECT_EQ(bulletin(), before);
  EXPECT_EQ(dir.list("misc"), (std::vector<std::string>{"CALLERS.BBS", "CALLERS.BBS.LCK"}));
}

// The same error from an open means that there is no list yet and a fresh one is started. Taken
// that way at a read, it would replace the three callers with a list of one.
TEST_F(DoorTest, ABulletinGoneAtItsFirstReadIsOpenedAgainByName) {
  using Op = textio::testing::FaultFileHost::Op;
  dir.write("misc/CALLERS.BBS", textio::testing::caller_list(3));
  caller("OWL", "HERE", "300");
  // A network file system that opened the bulletin lazily and finds the
  // version it meant gone at the first read.
  faults.fail(Op::kRead, ENOENT, 0, 1, "MISC\\CALLERS.BBS");
  EXPECT_EQ(run(), 0) << "not a missing bulletin";
  EXPECT_NE(bulletin().find("|01|23OWL%PO#"), std::string::npos);
  EXPECT_NE(bulletin().find("caller 2"), std::string::npos) << "the list kept";
}

// A missing list alone is no failure, since the run starts one. Here the missing drop file ends
// the run before anything is written.
TEST_F(DoorTest, ABulletinAndDropFileBothMissingCreatesNothing) {
  dir.make_dir("node1");
  EXPECT_EQ(run(), failure::kFileNotFound);
  EXPECT_FALSE(dir.exists("misc/CALLERS.BBS"));
}

// Another program saving the bulletin in place, as an editor does: the file
// emptied and written again, each step a real write to it.
void save_in_place(const std::string& path, std::string_view bytes, bool append = false) {
  // There is no O_CREAT, so the file has to exist already. These are plain system calls that go
  // past the fault host: a hook on its reads can use them without being counted or setting itself
  // off again.
  const int fd = ::open(path.c_str(), O_WRONLY | (append ? O_APPEND : O_TRUNC));
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST_F(DoorTest, AListChangedWhileItIsReadIsReadAgainOnceItHoldsStill) {
  using Op = textio::testing::FaultFileHost::Op;
  const std::string list = textio::testing::caller_list(20000);
  const std::size_t block = textio::Files::kBlockSize;
  // The hooks below act at the bulletin's second and third reads, so the list has to be long
  // enough to need more than those.
  ASSERT_GT(list.size(), 3 * block);
  dir.write("misc/CALLERS.BBS", list);
  caller("OWL", "HERE", "300");
  const std::string path = dir / "misc/CALLERS.BBS";
  // The configuration's one read comes first, then the bulletin's. Before
  // the bulletin's second block the other program has emptied it and
  // written its first block back; the rest follows before the next read.
  faults.before(
      Op::kRead, [&] { save_in_place(path, list.substr(0, block)); }, 2);
  // Reads are counted from 0: 0 is the configuration, 1 the bulletin's first block. At read 2 the
  // file ends just where that first block did, so a reader that took this for the end would keep
  // one block of callers and lose the rest. This hook then restores the original bytes, and
  // reading again can succeed.
  faults.before(
      Op::kRead, [&] { save_in_place(path, list.substr(block), true); }, 3);
  ASSERT_EQ(run(), 0);
  const std::string after = bulletin();
  EXPECT_NE(after.find("caller 19999\r\n|15|23 "), std::string::npos) << "no caller lost";
  // Two closing lines go and three lines come, so a rewrite adds one line: 20004 now means 20003
  // before, and just the one caller gained.
  EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 20000 + 4);
  EXPECT_NE(after.find("|01|23OWL%PO#"), std::string::npos);
}

TEST_F(DoorTest, AListThatWillNotHoldStillIsReportedAndLeftAsItIs) {
  using Op = textio::testing::FaultFileHost::Op;
  const std::string list = textio::testing::caller_list(3000);
  dir.write("misc/CALLERS.BBS", list);
  caller("OWL", "HERE", "300");
  const std::string path = dir / "misc/CALLERS.BBS";
  // Another program writing the list anew at every read the run makes of
  // it: no two reads agree.
  std::string last = list;
  int saves = 0;
  faults.before(
      Op::kRead,
      [&] {
        // The number makes each save differ from the one before, so no two readings can match by
        // chance. What was saved last is kept to compare with the file after the run.
        last = list + "closing " + std::to_string(++saves) + "\r\n";
        save_in_place(path, last);
      },
      1, INT_MAX);
  log.lines.clear();
  EXPECT_EQ(run(), product::failure::kChangedWhileRead);
  EXPECT_GE(clock.elapsed(), std::chrono::seconds(1)) << "read again for the retry bound";
  // The file holds exactly what the other program wrote last, so the door wrote nothing over it.
  EXPECT_EQ(bulletin(), last) << "nothing made of a mixture";
  ASSERT_FALSE(log.lines.empty());
  EXPECT_NE(log.lines.back().find("Error 69 at pgm-ctr: 15"), std::string::npos)
      << log.lines.back();
}

TEST_F(DoorTest, APersistentFailureIsReportedWithinTheBound) {
  // Four lines where five are needed, so reading the fifth value runs past the end however often
  // it is tried.
  dir.write("TALLYON.CFG", "a\r\nb\r\nc\r\nd\r\n");
  const int reads_before = faults.calls(textio::testing::FaultFileHost::Op::kRead);
  EXPECT_EQ(run(), failure::kInputPastEnd);
  EXPECT_GE(clock.elapsed(), std::chrono::seconds(1)) << "it was tried again for a while";
  EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(1200)) << "and then reported";
  EXPECT_GT(faults.calls(textio::testing::FaultFileHost::Op::kRead) - reads_before, 10)
      << "trying again means reading again";
}

// The position numbers the failure report gives, against the table the
// manual shows sysops: each statement's number lies in the row that names
// its step.
TEST(DoorPositionsTest, EachStatementIsWhereTheManualSaysItIs) {
  // Each step's text as the manual prints it, with the first and last position of its row.
  std::map<std::string, std::pair<int, int>> rows;
  std::istringstream manual(
      textio::testing::read_file(std::string(TALLYON_TESTDATA) + "/../../man/tallyon.1"));
  // A row is a number or a range, a tab and the step. The manual's source writes the dash of a
  // range as "\-", so "3\-7" gives 3 and 7, while "3" alone stands for 3 to 3. Lines of any other
  // form are passed over.
  const std::regex row(R"(^(\d+)(?:\\-(\d+))?\t(.+)$)");
  for (std::string line; std::getline(manual, line);) {
    std::smatch m;
    if (std::regex_match(line, m, row)) {
      const int first = std::stoi(m[1]);
      // The second number may be absent, and stoi throws on an empty string, so it is converted
      // only when it matched.
      rows[m[3]] = {first, m[2].matched ? std::stoi(m[2]) : first};
    }
  }
  // The texts have to equal the manual's source to the letter, its "\-" included; a row reworded
  // there has to be changed here as well.
  const std::pair<int, const char*> positions[] = {
      {kCloseAtStart, "start-up (screen)"},
      {kSelectScreen, "start-up (screen)"},
      {kOpenConfiguration, "reading the configuration"},
      {kCloseConfiguration, "reading the configuration"},
      {kLockBulletin, "locking and reading the bulletin"},
      {kCloseBulletin, "locking and reading the bulletin"},
      {kOpenDropFile, "reading DOOR.SYS"},
      {kReadDropFileItem + 10, "reading DOOR.SYS"},
      {kCloseDropFile, "reading DOOR.SYS"},
      {kTakeLengths, "composing the caller line"},
      {kJoinCallerLine, "composing the caller line"},
      {kOpenForRewrite, "writing the bulletin back"},
      {kCloseRewrite, "writing the bulletin back"},
      {kSetUpFreshLines, "writing a fresh bulletin (47: its lock)"},
      {kLockFresh, "writing a fresh bulletin (47: its lock)"},
      {kLockForReset, "\\-\\-reset: the lock, the removal"},
      {kRemoveBulletin, "\\-\\-reset: the lock, the removal"},
      {kLetTheListGo, "\\-\\-export: the list's lock given back, making an export"},
      {kWriteExport, "\\-\\-export: the list's lock given back, making an export"},
      {kLockExports, "\\-\\-export: the exports' own lock"},
      {kCheckShared, "\\-\\-shared: the shared volume"},
  };
  for (const auto& [position, step] : positions) {
    // This has to come before the lookups below: operator[] would add a missing row as 0 to 0 and
    // blame the position instead of the manual.
    ASSERT_TRUE(rows.count(step)) << "no row in the manual for " << step;
    EXPECT_GE(position, rows[step].first) << step;
    EXPECT_LE(position, rows[step].second) << step;
  }
  // The manual's row names 47 in its own words, so this one number is fixed; the range check alone
  // would let it move within the row.
  EXPECT_EQ(kLockFresh, 47);
  EXPECT_EQ(kWriteExport, 51) << "as the README's example report shows";
}

}  // namespace
}  // namespace door
