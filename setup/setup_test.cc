/*
 * Runs the setup form in-process on a scratch directory that stands in for drive C:, then checks
 * the files it wrote, the cells it drew and the status it ended with. A test first queues its keys
 * and then calls run(), which builds a fresh program around the fixture's directory, display and
 * keyboard and lets the form read the script. Those three outlast a run, so a test that runs more
 * than once has to clear whatever an earlier pass could leave in the way of its checks. Some tests
 * go on to read the result back with the door's own reader, or start the door itself.
 */
#include "setup/setup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "product/configuration_file.h"
#include "textio/failure.h"
#include "textio/posix/file_host.h"
#include "textio/testing/bbs_files.h"
#include "textio/testing/drives.h"
#include "textio/testing/fake_clock.h"
#include "textio/testing/fault_file_host.h"
#include "textio/testing/scratch_dir.h"
#include "textio/testing/scripted_console.h"

namespace setup {
namespace {

namespace failure = textio::failure;
using textio::Cell;
using textio::Key;
namespace keys = textio::keys;

// tallyset run in-process on a recording display, typed at by a script.
class SetupTest : public ::testing::Test {
 protected:
  SetupTest() {
    // Relative door directories are expected to resolve under the scratch directory, and an
    // earlier TALLYON.CFG is looked for where the program runs. ADD_FAILURE is used because a
    // constructor cannot hold an ASSERT, which returns from its function.
    if (::chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";

    dir.make_dir("doors/tally");
    // Where the answers' bulletins go: a directory that is not there is
    // refused as soon as it is answered.
    dir.make_dir("renegade/misc");
    dir.make_dir("bbs");
  }

  // Only queues the keys; nothing is checked or shown until run() reads them.
  void answer(std::string_view typed) {
    keyboard.type(typed);
    keyboard.press(keys::kEnter);
  }
  // The order is the order in which the form asks. The batch question is left to the caller, as it
  // takes a single key without Enter.
  void answers(std::string_view door = "C:\\DOORS\\TALLY") {
    answer("Vellmoor BBS");
    answer("The Sysop");
    answer(door);
    answer("C:\\BBS");
    answer("C:\\RENEGADE\\MISC\\CALLERS.DAT");
  }

  // `faults`, when given, sets the disk faults of the run.
  int run(const std::function<void(textio::testing::FaultFileHost&)>& faults = {}) {
    // Each object holds on to those above it, so the order of declaration matters: the faults sit
    // between the real files and everything that uses them.
    textio::posix::PosixFileHost real(textio::testing::drive_c(dir.path()));
    textio::testing::FaultFileHost host(real);
    // Set before the form touches a file, so that a fault which counts operations starts from the
    // run's first one.
    if (faults) faults(host);
    textio::Files files(host);
    textio::Console console(display, keyboard);
    textio::testing::RecordingLog log;
    textio::testing::FakeClock clock;
    textio::Program program(files, console, log, clock);
    ::setup::Setup setup(program, files, console, door_program);
    // A failure inside the form comes back as the status, which tests compare with the failure
    // numbers; 0 is a run that reached its end.
    const int status = program.run([&] { setup.run(); });
    // Taken out here because the form is gone once run() returns. Indexed by the answer constants,
    // such as kBbsName.
    answers_read = setup.answers();
    return status;
  }

  // Row text as last shown, from `column` for `length` cells.
  std::string shown(int row, int column, int length) {
    std::string text;
    // Rows and columns count from 1. Nothing wraps to the next row, so the last column asked for,
    // column + length - 1, must not pass 80.
    for (int c = column; c < column + length; ++c)
      text += static_cast<char>(display.shown(row, c).character);
    return text;
  }

  textio::testing::ScratchDir dir;
  textio::testing::RecordingDisplay display;
  textio::testing::ScriptedKeyboard keyboard;
  std::array<std::string, kAnswers> answers_read;
  std::string door_program = "tallyon";  // as the start file names the door
};

TEST_F(SetupTest, FiveAnswersAndABatchFileByteForByte) {
  answers();
  keyboard.type("Y");
  ASSERT_EQ(run(), 0);
  const std::string cfg = dir.read("doors/tally/TALLYON.CFG");
  EXPECT_EQ(cfg,
            "Vellmoor BBS\r\nThe "
            "Sysop\r\nC:\\DOORS\\TALLY\r\nC:\\BBS\r\nC:\\RENEGADE\\MISC\\CALLERS.DAT\r\n");
  // 14 + 11 + 16 + 8 + 30 bytes, each line with its CR and LF: nothing follows the fifth line, not
  // even an end-of-file mark.
  EXPECT_EQ(cfg.size(), 79u);
  const std::string bat = dir.read("doors/tally/TALLYON.BAT");
  EXPECT_EQ(bat, "C:\r\ncd\\DOORS\\TALLY\r\nCOPY C:\\BBS\\DOOR.SYS\r\nTALLYON.EXE\r\n");
  EXPECT_EQ(bat.size(), 55u);
  EXPECT_EQ(display.modes, (std::vector<int>{2, 3})) << "text mode, then the start mode back";
}

TEST_F(SetupTest, TheFormOnTheScreen) {
  answers();
  keyboard.type("y");
  ASSERT_EQ(run(), 0);
  struct Text {
    int row, column;
    std::string text;
    std::uint8_t attribute;
  };
  // A field starts in the column after its label: "BBS Name:" is 9 characters, so its bar starts
  // at column 10. Each answer is padded to the bar's 45 cells, one leading blank included: 1 + 12
  // + 32 for the first.
  const Text texts[] = {
      {1, 1, " TALLYON v2.0 Configuration Program", 0x0F},
      {5, 1, "BBS Name:", 0x0F},
      {6, 1, "Example: Vellmoor BBS", 0x0F},
      {8, 1, "SysOp's Name:", 0x0F},
      {10, 1, "Path to TALLYON.EXE:", 0x0F},
      {12, 1, "Path to DOOR.SYS File:", 0x0F},
      {14, 1, "Bulletin Path and Name To Create:", 0x0F},
      {15, 1, " Example:C:\\RENEGADE\\MISC\\CALLERS.DAT", 0x0F},
      {5, 10, " Vellmoor BBS" + std::string(32, ' '), 0x1F},
      {8, 14, " The Sysop" + std::string(35, ' '), 0x1F},
      {10, 21, " C:\\DOORS\\TALLY" + std::string(30, ' '), 0x1F},
      {12, 23, " C:\\BBS" + std::string(38, ' '), 0x1F},
      {14, 34, " C:\\RENEGADE\\MISC\\CALLERS.DAT" + std::string(16, ' '), 0x1F},
      {18, 1, "Would you like me to make a Batch File for you(Y/N)", 0x0F},
      {19, 1, " Please Wait While I work...", 0x0F},
      {20, 1, " TALLYON.BAT CREATED", 0x0F},
      {21, 1, " Thanks For using TALLYON v2.0", 0x0F},
  };
  for (const Text& t : texts) {
    EXPECT_EQ(shown(t.row, t.column, static_cast<int>(t.text.size())), t.text) << "row " << t.row;
    for (int c = t.column; c < t.column + static_cast<int>(t.text.size()); ++c) {
      // ASSERT stops at the first wrong cell; otherwise one wrong colour would be reported for
      // every cell of the text.
      ASSERT_EQ(display.shown(t.row, c).attribute, t.attribute)
          << "row " << t.row << " column " << c;
    }
  }
  // The bar covers columns 10 to 54, so column 55 is the first cell that must have the form's
  // plain colours again.
  EXPECT_EQ(display.shown(5, 55), (Cell{' ', 0x0F})) << "the bar is 45 cells";
  EXPECT_EQ(shown(2, 1, 80), std::string(80, ' '));
  EXPECT_EQ(display.last_row, 22);
  EXPECT_GT(display.shows_with_cursor, 0) << "the cursor is shown while typing";
}

TEST_F(SetupTest, NoBatchFileOnN) {
  for (const char* key : {"N", "n"}) {
    // A file already there tells a declined question from one that empties or removes the batch
    // file.
    dir.write("doors/tally/TALLYON.BAT", "keep me\r\n");
    answers();
    keyboard.type(key);
    // Without a new display, the closing line of the first pass would still be on row 19 and
    // satisfy the check for the second. With no batch messages before it, that line moves up from
    // row 21 to row 19.
    display = textio::testing::RecordingDisplay();
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(dir.read("doors/tally/TALLYON.BAT"), "keep me\r\n") << key;
    EXPECT_EQ(shown(19, 1, 30), " Thanks For using TALLYON v2.0") << key;
  }
}

TEST_F(SetupTest, EveryOtherKeyWritesTheBatchFile) {
  // Only N and n decline. Even Esc and an arrow key count as a yes, so the form does not ask again
  // after a wrong key.
  const Key others[] = {keys::kEnter, keys::kEscape, Key{' ', 57}, keys::kUp, Key{'q', 16}};
  for (Key key : others) {
    // A file left by the previous key would make this pass succeed without writing anything.
    std::filesystem::remove(dir / "doors/tally/TALLYON.BAT");
    answers();
    keyboard.press(key);
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(dir.exists("doors/tally/TALLYON.BAT")) << int(key.character);
  }
}

TEST_F(SetupTest, BatchFileLinesByPosition) {
  dir.make_dir("ab/tally");
  dir.make_dir("doors");
  struct Case {
    const char* name;
    std::string door, drop, file, bat;
    int status;
  };
  // The door directory is cut by position, not parsed: the first two characters are the drive line
  // and the rest follows "cd". So "ab\tally" gives "ab" and "cd\tally", and "C:\" gives "cd\".
  // With "C:" there is no third character: the run fails after the drive line has been written,
  // which is why that file holds just "C:". The drop file directory always gets a backslash and
  // DOOR.SYS, even when it is empty.
  const std::vector<Case> cases = {
      {"three characters", "C:\\", "C:\\BBS", "TALLYON.BAT",
       "C:\r\ncd\\\r\nCOPY C:\\BBS\\DOOR.SYS\r\nTALLYON.EXE\r\n", 0},
      {"no drive letter", "ab\\tally", "C:\\BBS", "ab/tally/TALLYON.BAT",
       "ab\r\ncd\\tally\r\nCOPY C:\\BBS\\DOOR.SYS\r\nTALLYON.EXE\r\n", 0},
      {"lower case", "c:\\doors", "c:\\bbs", "doors/TALLYON.BAT",
       "c:\r\ncd\\doors\r\nCOPY c:\\bbs\\DOOR.SYS\r\nTALLYON.EXE\r\n", 0},
      {"ends with a backslash", "C:\\DOORS\\", "C:\\BBS", "doors/TALLYON.BAT",
       "C:\r\ncd\\DOORS\\\r\nCOPY C:\\BBS\\DOOR.SYS\r\nTALLYON.EXE\r\n", 0},
      {"empty drop file directory", "C:\\DOORS", "", "doors/TALLYON.BAT",
       "C:\r\ncd\\DOORS\r\nCOPY \\DOOR.SYS\r\nTALLYON.EXE\r\n", 0},
      {"two characters", "C:", "C:\\BBS", "TALLYON.BAT", "C:\r\n", failure::kArgument},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(dir / c.file);
    // The case with "C:\" saves its configuration in this very directory. Left there, it would be
    // loaded by later cases, and the bare Enter for the empty drop file directory would keep
    // C:\BBS.
    std::filesystem::remove(dir / "TALLYON.CFG");  // no earlier answers where it runs
    answer("BBS");
    answer("Sysop");
    answer(c.door);
    answer(c.drop);
    answer("C:\\BBS\\CALLERS.BBS");
    keyboard.type("Y");
    // The failing case checks that row 21 is blank, where the earlier cases put their closing
    // message.
    display = textio::testing::RecordingDisplay();
    EXPECT_EQ(run(), c.status) << c.name;
    EXPECT_EQ(dir.read(c.file), c.bat) << c.name;
    if (c.status != 0) {
      EXPECT_EQ(shown(21, 1, 10), std::string(10, ' ')) << "no closing message";
    }
  }
}

// A door directory that is a path of the host: a shell start file, which
// the board runs as it stands.
TEST_F(SetupTest, AHostPathGetsAShellStartFileThatRunsTheDoor) {
  const std::string door = dir / "doors/it's tally";  // a quote the shell must not see
  dir.make_dir("doors/it's tally");
  dir.make_dir("bbs/misc");
  // The drop file's name is in lower case here and is looked for as DOOR.SYS after the run, so the
  // start file has to find it in spite of its case.
  dir.write("bbs/door.sys", textio::testing::drop_file("NIGHT OWL", "LAKE CITY", "9600", 11));
  answer("Vellmoor BBS");
  answer("The Sysop");
  answer(door);
  answer(dir / "bbs");
  answer(dir / "bbs/misc/callers.bbs");
  keyboard.type("Y");
  door_program = TALLYON_BINARY;  // where tallyset found the door beside it
  ASSERT_EQ(run(), 0);
  // The host example takes 34 cells and the DOS one it replaces took 37. Reading 38 cells shows
  // that the tail of the longer text was blanked.
  EXPECT_EQ(shown(15, 1, 38), " Example:/srv/bbs/misc/callers.bbs    ")
      << "an example of the board's kind, once its door directory is a host path";
  const std::string question = "Would you like me to make a Start File, tallyon.sh, for you(Y/N)";
  EXPECT_EQ(shown(18, 1, static_cast<int>(question.size())), question);
  // The kind of door directory selects one start file or the other, not both.
  EXPECT_FALSE(dir.exists("doors/it's tally/TALLYON.BAT"));
  struct stat st;
  ASSERT_EQ(::stat((door + "/tallyon.sh").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & S_IXUSR, 0u) << "executable";

  // The door not on the search path: the start file names it where it is.
  auto started = textio::testing::run_program(door + "/tallyon.sh", {"1"}, "/",
                                              {"TERM=dumb", "PATH=/usr/bin:/bin"});
  // The script was started from the root directory, so it must reach the door directory and the
  // drop file by the paths written into it.
  ASSERT_EQ(started.exit_status, 0) << started.err;
  EXPECT_TRUE(dir.exists("doors/it's tally/DOOR.SYS")) << "copied from the node's directory";
  EXPECT_EQ(dir.list("bbs/misc"), (std::vector<std::string>{"callers.bbs", "callers.bbs.LCK"}))
      << "a host path keeps its case";
  EXPECT_NE(dir.read("bbs/misc/callers.bbs").find("NIGHT OWL%PO#"), std::string::npos);
}

// A bulletin whose directory is not there could never be written: refused
// as soon as it is answered, nothing written.
TEST_F(SetupTest, ABulletinInADirectoryThatIsNotThereIsRefused) {
  answer("Vellmoor BBS");
  answer("The Sysop");
  answer("C:\\DOORS\\TALLY");
  answer("C:\\BBS");
  answer("C:\\BBS\\NOMISC\\CALLERS.BBS");
  // Never read: the fifth answer is refused before the batch question comes up.
  keyboard.type("Y");
  EXPECT_EQ(run(), failure::kPathNotFound);
  EXPECT_FALSE(dir.exists("doors/tally/TALLYON.CFG"));
  EXPECT_FALSE(dir.exists("doors/tally/TALLYON.BAT"));
}

TEST_F(SetupTest, ARelativeDoorDirectoryIsWrittenDownInFull) {
  dir.make_dir("doors/tally");
  struct Case {
    const char* typed;
    std::string full;  // empty: refused, nothing written
  };
  const Case cases[] = {
      {".", dir.path()},
      {"doors/tally", dir / "doors/tally"},
      {"nowhere/tally", ""},
  };
  for (const Case& c : cases) {
    // The first case saves its configuration in the working directory, so the next ones start from
    // those answers. Every field is typed with some text, which replaces what was loaded.
    answer("BBS");
    answer("Sysop");
    answer(c.typed);
    // Accepted though this test never makes it: unlike the door directory and the bulletin's, the
    // drop file directory need not exist at setup time.
    answer("/srv/bbs/node1");
    answer(dir / "bbs/callers.bbs");
    keyboard.type("Y");
    display = textio::testing::RecordingDisplay();
    const int status = run();
    if (c.full.empty()) {
      EXPECT_EQ(status, failure::kPathNotFound) << c.typed;
      EXPECT_FALSE(dir.exists("nowhere")) << c.typed;
      // The refused case has to stay last. Its remaining answers are still on the fixture's
      // keyboard and would be typed into a following run.
      continue;
    }
    ASSERT_EQ(status, 0) << c.typed;
    EXPECT_EQ(answers_read[kDoorDirectory], c.full) << c.typed;
    EXPECT_NE(textio::testing::read_file(c.full + "/TALLYON.CFG").find(c.full + "\r\n"),
              std::string::npos)
        << c.typed;
    EXPECT_TRUE(std::filesystem::exists(c.full + "/tallyon.sh")) << c.typed;
  }
}

TEST_F(SetupTest, AnswersAsTheKeysMakeThem) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    std::string answer;
    std::string line;  // as written to the configuration file
    // As the door reads it back, where that differs from the answer: the
    // file's lines have no escape for a double quote, and a value that
    // starts with one is read as quoted.
    std::optional<std::string> door_reads = std::nullopt;
  };
  // Plain characters only; keys such as Backspace are added with plus(), as they have no text
  // form.
  auto typed = [](std::string_view text) {
    std::vector<Key> keys;
    for (char c : text) keys.push_back(Key{static_cast<std::uint8_t>(c), 0});
    return keys;
  };
  auto plus = [](std::vector<Key> a, std::vector<Key> b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string max(255, 'x');
  // An answer is put in quotes only when it has a comma and no double quote of its own. The limit
  // is 255 characters: after 255 and one Backspace, 254 are left, so the "y" goes in and the "z"
  // is dropped.
  const std::vector<Case> cases = {
      {"empty", {}, "", ""},
      {"blanks before lost, after kept", typed("   My BBS  "), "My BBS  ", "My BBS  "},
      {"a comma is part of the answer, written quoted", typed("Jane, Doe"), "Jane, Doe",
       "\"Jane, Doe\""},
      {"typed quotes stay as typed", typed("\"abc, def\""), "\"abc, def\"", "\"abc, def\"",
       "abc, def"},
      {"an unclosed quote stays as typed", typed("\"abc, def"), "\"abc, def", "\"abc, def",
       "abc, def"},
      {"a double quote inside stays as typed", typed("say \"hi\", there"), "say \"hi\", there",
       "say \"hi\", there"},
      {"255 characters, the 256th ignored", typed(max + "y"), max, max},
      {"backspace makes room", plus(plus(typed(max), {keys::kBackspace}), typed("yz")),
       max.substr(0, 254) + "y", max.substr(0, 254) + "y"},
      {"an arrow key adds nothing", plus(typed("a"), {keys::kUp, keys::kDown}), "a", "a"},
  };
  for (const Case& c : cases) {
    for (Key k : c.keys) keyboard.press(k);
    keyboard.press(keys::kEnter);
    answer("The Sysop");
    answer("C:\\DOORS\\TALLY");
    answer("C:\\BBS");
    answer("C:\\BBS\\CALLERS.BBS");
    keyboard.type("N");
    ASSERT_EQ(run(), 0) << c.name;
    EXPECT_EQ(answers_read[kBbsName], c.answer) << c.name;
    EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG"),
              c.line + "\r\nThe Sysop\r\nC:\\DOORS\\TALLY\r\nC:\\BBS\r\nC:\\BBS\\CALLERS.BBS\r\n")
        << c.name;

    // What was typed into the form is what the door reads back.
    textio::posix::PosixFileHost host(textio::testing::drive_c(dir.path()));
    textio::Files files(host);
    // The number given to the reader must be the one the callback opens the file on, here 1.
    const product::Configuration read = product::read_configuration(
        files, 1, [&] { files.open("I", 1, "C:\\DOORS\\TALLY\\TALLYON.CFG"); });
    EXPECT_EQ(read.bbs_name(), c.door_reads.value_or(c.answer)) << c.name;
  }
}

TEST_F(SetupTest, EmptyAnswersAndASecondRun) {
  // (An empty door directory would put the file in the root directory of the host.)
  dir.write("doors/tally/TALLYON.CFG", "an older, longer configuration\r\n\r\n\r\n\r\n\r\n\r\n");
  // The older file lies in the door directory, not where the program runs, so its lines are not
  // offered as answers and a bare Enter gives an empty one.
  answer("");
  answer("");
  answer("C:\\DOORS\\TALLY");
  answer("");
  answer("");
  keyboard.type("n");
  ASSERT_EQ(run(), 0);
  // Empty answers still take a line each, as the lines are told apart by position. The older file
  // was longer, so a rewrite that did not drop its tail would show here.
  EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG"), "\r\n\r\nC:\\DOORS\\TALLY\r\n\r\n\r\n");
}

TEST_F(SetupTest, ALongAnswerRunsPastTheBarWithoutScrolling) {
  answer("a");
  answer("b");
  answer("C:\\DOORS\\TALLY");
  answer("d");
  answer(std::string(255, 'z'));
  keyboard.type("n");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(shown(1, 1, 35), " TALLYON v2.0 Configuration Program") << "no scroll";
  // The text starts at column 35, after the bar's leading blank, and fills the 46 cells up to
  // column 80. The other 209 take rows 15 and 16 whole and 49 cells of row 17, just short of the
  // batch question on row 18.
  EXPECT_EQ(shown(14, 35, 46), std::string(46, 'z'));
  EXPECT_EQ(display.shown(17, 49).character, 'z');  // 35 + 255 - 1 = 289 = 3 * 80 + 49
  EXPECT_EQ(display.shown(17, 50).character, ' ');
  EXPECT_EQ(display.shown(17, 1).attribute, 0x1F)
      << "typed over the next rows in the field's colours";
}

TEST_F(SetupTest, FailuresEndTheRunWithoutTheClosingMessage) {
  // A door directory that is not there is refused as soon as it is answered.
  answer("Vellmoor BBS");
  answer("The Sysop");
  answer("C:\\NOWHERE");
  // Just three answers are queued, because the form stops at the third and any others would spill
  // into the second run below.
  EXPECT_EQ(run(), failure::kPathNotFound);
  EXPECT_FALSE(dir.exists("nowhere"));
  EXPECT_EQ(shown(12, 24, 10), std::string(10, ' ')) << "not asked for DOOR.SYS's directory";
  EXPECT_EQ(shown(18, 1, 10), std::string(10, ' ')) << "no batch question";

  dir.write("doors/tally/TALLYON.CFG", "old\r\n");
  ::chmod((dir / "doors/tally/TALLYON.CFG").c_str(), 0444);
  answers();
  keyboard.type("Y");
  display = textio::testing::RecordingDisplay();
  // On POSIX, renaming a new file over an old one needs write permission on the directory alone,
  // so the save itself has to honour the read-only mode of the file.
  EXPECT_EQ(run(), failure::kAccessDenied);
  EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG"), "old\r\n");
  EXPECT_FALSE(dir.exists("doors/tally/TALLYON.BAT"));
}

// A save that fails part way (a full disk, a lost volume) leaves the
// configuration that was there, whole, and nothing beside it; the next save
// goes in.
TEST_F(SetupTest, AFailedSaveLeavesTheEarlierConfigurationWhole) {
  using Op = textio::testing::FaultFileHost::Op;
  const std::string earlier = "Old BBS\r\nOld Sysop\r\nC:\\DOORS\\TALLY\r\nC:\\BBS\r\nC:\\BBS\\OLD.BBS\r\n";
  struct Case {
    const char* name;
    std::function<void(textio::testing::FaultFileHost&)> faults;
    textio::FailureNumber status;
  };
  const std::string file = "C:\\DOORS\\TALLY\\TALLYON.CFG";
  // The counts are operations let through, then operations failed: 2 and 1 lose the third line, 0
  // and 1 the first attempt to put the file in place. A write that goes in only in part is
  // reported as a full disk too.
  const Case cases[] = {
      {"the disk fills at the third line",
       [&](auto& host) { host.fail(Op::kWrite, ENOSPC, 2, 1, file); }, failure::kDiskFull},
      {"the third line goes in only in part", [&](auto& host) { host.short_write(3, 2, file); },
       failure::kDiskFull},
      {"the volume goes as it is put in place",
       [&](auto& host) { host.fail(Op::kPutInPlace, EIO, 0, 1, file); }, failure::kDeviceIo},
  };
  for (const Case& c : cases) {
    dir.write("doors/tally/TALLYON.CFG", earlier);
    // No key for the batch question: the configuration is saved before it is asked, so a failed
    // save would leave that key for the next run.
    answers();
    EXPECT_EQ(run(c.faults), c.status) << c.name;
    EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG"), earlier) << c.name;
    // The listing must hold this one name, which rules out both a half-written file beside it and
    // a batch file.
    EXPECT_EQ(dir.list("doors/tally"), std::vector<std::string>{"TALLYON.CFG"}) << c.name;
  }
  answers();
  keyboard.type("N");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG"),
            "Vellmoor BBS\r\nThe Sysop\r\nC:\\DOORS\\TALLY\r\nC:\\BBS\r\n"
            "C:\\RENEGADE\\MISC\\CALLERS.DAT\r\n");
}

// Run where a TALLYON.CFG is, the form starts from its answers: Enter keeps
// one, the first key typed replaces it, Esc clears it.
TEST_F(SetupTest, AnEarlierConfigurationsAnswersAreTheStartingPoint) {
  // Read from the working directory, while the result is saved in the door directory it names. The
  // two UTF-8 bytes C3 AB become the single code page 437 byte 89, and are written back as that
  // byte.
  dir.write("TALLYON.CFG",
            "Zo\xC3\xAB's BBS\r\nThe Sysop\r\nC:\\DOORS\\TALLY\r\nC:\\BBS\r\n"
            "C:\\BBS\\CALLERS.BBS\r\n");
  keyboard.press(keys::kEnter);      // kept, shown in code page 437
  answer("New Sysop");               // replaced
  keyboard.press(keys::kEnter);      // kept
  // Backspace as the first key edits the loaded answer instead of replacing it: C:\BBS becomes
  // C:\BB, and the "S2" typed next makes it C:\BBS2.
  keyboard.press(keys::kBackspace);  // edited: C:\BB
  answer("S2");
  keyboard.press(keys::kEscape);  // cleared
  answer("C:\\BBS\\TODAY.BBS");
  keyboard.type("n");
  ASSERT_EQ(run(), 0);
  EXPECT_EQ(dir.read("doors/tally/TALLYON.CFG"),
            "Zo\x89's BBS\r\nNew Sysop\r\nC:\\DOORS\\TALLY\r\nC:\\BBS2\r\nC:\\BBS\\TODAY.BBS\r\n");
}

TEST_F(SetupTest, TheDoorRunsOnTheConfigurationWritten) {
  dir.make_dir("bbs/misc");
  dir.write("bbs/DOOR.SYS", textio::testing::drop_file("NIGHT OWL", "LAKE CITY, ST", "9600", 11));
  answer("Vellmoor BBS");
  answer("The Sysop");
  answer("C:\\DOORS\\TALLY");
  answer("C:\\BBS");
  answer("C:\\BBS\\MISC\\CALLERS.BBS");
  keyboard.type("Y");
  ASSERT_EQ(run(), 0);
  // The door runs as a process of its own in the door directory, where there is no DOOR.SYS: it
  // has to find the drop file and the bulletin through the configuration just saved.
  auto door = textio::testing::run_program(TALLYON_BINARY, {}, dir / "doors/tally",
                                           {"TERM=dumb", "TALLYON_DRIVE_C=" + dir.path()});
  ASSERT_EQ(door.exit_status, 0);
  EXPECT_NE(dir.read("bbs/misc/CALLERS.BBS").find("NIGHT OWL%PO#"), std::string::npos);
}

}  // namespace
}  // namespace setup
