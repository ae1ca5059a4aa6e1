/*
 * Exercises numbered text files end to end against real files, with a fault-injecting host between
 * Files and the POSIX host. Bytes are put in place or read back through the scratch directory, so
 * a result is checked on disk and not only through Files itself. Failures are compared by number
 * through failure_of, where 0 stands for no failure. Tests reuse number 1 and so must close it, or
 * let it go, before opening it again. Faults and lowered process limits outlast the call they are
 * meant for unless they are counted or undone, so the order of setting, acting and restoring
 * matters.
 */
#include "textio/files/files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "textio/failure.h"
#include "textio/files/files.h"
#include "textio/posix/file_host.h"
#include "textio/testing/failure_of.h"
#include "textio/testing/fault_file_host.h"
#include "textio/testing/scratch_dir.h"
#include "textio/text/text.h"

namespace textio {
namespace {

using posix::PosixFileHost;
using testing::FaultFileHost;
using testing::ScratchDir;

using testing::failure_of;

// The members are built in the order they are declared: faults wraps posix and files keeps a
// reference to faults, so each must come after the one it uses. Destruction runs the other way, so
// files lets go of what a test left open while its host still exists.
class FilesTest : public ::testing::Test {
 protected:
  // Bare names such as "in.txt" resolve against the working directory, hence the chdir. A fatal
  // assertion cannot be used in a constructor, so a failed chdir is recorded with ADD_FAILURE.
  FilesTest() : faults(posix), files(faults) {
    if (::chdir(dir.path().c_str()) != 0) ADD_FAILURE() << "chdir";
    // Writing past RLIMIT_FSIZE sends SIGXFSZ, which by default ends the process. With it ignored
    // the write fails instead, and the tests that lower that limit can see the failure.
    posix::ignore_file_size_signal();  // as the programs' start-up does
  }

  // Reads the file the way a program walks a list: end-of-file test, then
  // read field, until the test says the end is reached; then one read more.
  // Each field is a token; a failure is "!N"; the end is "<end>".
  std::vector<std::string> trace(std::string_view bytes) {
    // Written in capitals because host_name upper-cases "in.txt" before the host sees it.
    dir.write("IN.TXT", bytes);
    files.open("I", 1, "in.txt");
    std::vector<std::string> tokens;
    // The bound stops a reader that never comes to the end; the tokens then lack "<end>" and the
    // comparison fails.
    for (int i = 0; i < 100; ++i) {
      if (files.at_end(1)) {
        tokens.push_back("<end>");
        // Reading past the end must fail too, and the number is kept as a token: 62 in the cases
        // below.
        const FailureNumber past = failure_of([&] { files.read_field(1); });
        tokens.push_back("!" + std::to_string(past));
        break;
      }
      std::string field;
      const FailureNumber n = failure_of([&] { field = files.read_field(1); });
      // A failure before the end test says so ends the trace without "<end>", which tells the two
      // ways of running out of data apart.
      if (n != 0) {
        tokens.push_back("!" + std::to_string(n));
        break;
      }
      tokens.push_back(field);
    }
    // Number 1 has to be free again, since trace runs once for each case and opening a number in
    // use raises kFileAlreadyOpen.
    files.close(1);
    return tokens;
  }

  ScratchDir dir;
  PosixFileHost posix;
  FaultFileHost faults;
  Files files;
};

struct FieldCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> tokens;
};

// at_end looks at one byte only, while a field read first skips spaces. So "abc\r\n" followed by
// two spaces gives "abc" and then "!62" with no "<end>": the test sees a space and says there is
// more, and the read finds nothing behind it. With 0x1A directly after the line end, the test
// stops first and "<end>" appears.
TEST_F(FilesTest, FieldsEndAtCommasAndLineEnds) {
  const std::string a127(127, 'a');
  const std::string b200(200, 'b');
  const std::string x300(300, 'x');
  // A field may hold kMaxText bytes. One more raises 15, and trace stops there, so that case has a
  // single token.
  const std::string max(kMaxText, 'm');
  // Literals are split after \x1A where a hex digit follows, because a hex escape takes in as many
  // hex digits as it finds: \x1Acd would be one escape and not three bytes.
  const std::vector<FieldCase> cases = {
      {"leading spaces lost, trailing kept", "  abc  ,def\r\n", {"abc  ", "def", "<end>", "!62"}},
      {"empty line", "\r\n", {"", "<end>", "!62"}},
      {"line of spaces", "   \r\n", {"", "<end>", "!62"}},
      {"city and region", "LAKE CITY, ST\r\n", {"LAKE CITY", "ST", "<end>", "!62"}},
      {"quoted then more", "\"ab\" x,y", {"ab", "x", "y", "<end>", "!62"}},
      {"quoted comma", "  \"a, b\"\r\nc\r\n", {"a, b", "c", "<end>", "!62"}},
      {"quote closes then blanks tabs lf", "\"ab\" \t\n ,cd", {"ab", "cd", "<end>", "!62"}},
      {"quote then cr lf", "\"ab\"\r\ncd", {"ab", "cd", "<end>", "!62"}},
      {"unclosed quote", "\"abc,\r\ndef", {"abc,\r\ndef", "<end>", "!62"}},
      {"lf line ends", "one\n  two\nthree,four\n", {"one", "two", "three", "four", "<end>", "!62"}},
      {"empty lf line", "a\n\nb", {"a", "", "b", "<end>", "!62"}},
      {"cr lf is still one line end", "a\r\n\r\nb\r\n", {"a", "", "b", "<end>", "!62"}},
      {"lf cr: a line end, then a lone cr", "a\n\rb", {"a", "", "b", "<end>", "!62"}},
      {"lf after a closing quote is skipped", "\"ab\"\n\ncd\n", {"ab", "cd", "<end>", "!62"}},
      {"tab dropped", "a\tb\r\n", {"ab", "<end>", "!62"}},
      {"tab makes quote ordinary", "\t\"x\"\r\n", {"\"x\"", "<end>", "!62"}},
      {"cr cr lf", "a\r\r\nb", {"a", "", "b", "<end>", "!62"}},
      {"lone cr", "a\rb", {"a", "b", "<end>", "!62"}},
      {"end marker in field",
       "ab\x1A"
       "cd",
       {"ab", "<end>", "!62"}},
      {"end marker after spaces", "ab\r\n  \x1A", {"ab", "!62"}},
      {"end marker where a field begins", "ab\r\n\x1A  ", {"ab", "<end>", "!62"}},
      {"end marker inside quotes",
       "\"a\x1A"
       "b\"\r\n",
       {"a\x1A"
        "b",
        "<end>", "!62"}},
      {"last line without cr lf", "abc", {"abc", "<end>", "!62"}},
      {"spaces after last line end", "abc\r\n  ", {"abc", "!62"}},
      {"empty file", "", {"<end>", "!62"}},
      {"control and high bytes kept",
       "\x01\x0B\x0C\x1B\x80\xC4\xFF\r\n",
       {"\x01\x0B\x0C\x1B\x80\xC4\xFF", "<end>", "!62"}},
      {"300-byte line", x300 + "\r\n", {x300, "<end>", "!62"}},
      {"cr lf across a block", a127 + "\r\n" + "z", {a127, "z", "<end>", "!62"}},
      {"field across a block",
       std::string(100, 'a') + "," + b200 + "\r\n",
       {std::string(100, 'a'), b200, "<end>", "!62"}},
      {"quoted across a block",
       std::string(120, ' ') + "\"" + b200 + "\"\r\n",
       {b200, "<end>", "!62"}},
      {"longest field", max, {max, "<end>", "!62"}},
      {"field one byte too long", max + "m", {"!15"}},
  };
  for (const FieldCase& c : cases) {
    EXPECT_EQ(trace(c.bytes), c.tokens) << c.name;
  }
}

TEST_F(FilesTest, WrittenLinesAreByteExact) {
  files.open("O", 1, "out.txt");
  files.write_line(1, "first, with a comma");
  files.write_line(1, "");
  files.write_line(1, "\xDA\xC4\xBF |15|23");
  // write_text adds no line end, so the file stops right after these bytes.
  files.write_text(1, "no line end");
  files.close(1);
  EXPECT_EQ(dir.read("OUT.TXT"), "first, with a comma\r\n\r\n\xDA\xC4\xBF |15|23\r\nno line end");

  // One host write for each text and each line end; the empty text writes nothing.
  const int before = faults.calls(FaultFileHost::Op::kWrite);
  files.open("O", 1, "out.txt");
  files.write_line(1, "abc");
  files.write_line(1, "");
  files.close(1);
  // "abc" makes two writes, its text and its CR LF, and the empty line makes one, since put
  // returns before reaching the host when it has no bytes.
  EXPECT_EQ(faults.calls(FaultFileHost::Op::kWrite) - before, 3);

  files.open("I", 1, "OUT.TXT");
  EXPECT_EQ(files.read_field(1), "abc");
  EXPECT_EQ(files.read_field(1), "");
  EXPECT_TRUE(files.at_end(1));
  files.close(1);
}

// The open cuts an existing file to length 0, and the close cuts it to the bytes written, here
// also 0. The lower-case "o" shows that the mode's case does not matter.
TEST_F(FilesTest, OutputEmptiesAnExistingFileInPlace) {
  dir.write("OLD.TXT", "old contents\r\n");
  files.open("o", 1, "old.txt");
  files.close(1);
  EXPECT_EQ(dir.read("OLD.TXT"), "");
}

// A leading "/" makes a name native, and it is then created as spelled; other names are
// upper-cased first. Only creation depends on the spelling, as the last open shows by finding
// native.txt under NATIVE.TXT.
TEST_F(FilesTest, DosNamesReachTheHostUpperCasedNativeOnesAsWritten) {
  files.open("O", 7, "lower.txt");
  files.write_line(7, "x");
  files.close(7);
  files.open("O", 8, dir / "native.txt");
  files.write_line(8, "y");
  files.close(8);
  EXPECT_EQ(dir.list(), (std::vector<std::string>{"LOWER.TXT", "native.txt"}));
  files.open("I", 8, dir / "NATIVE.TXT");
  EXPECT_EQ(files.read_field(8), "y") << "found again without regard to case";
  files.close(8);
}

// -32768 and 32767 are the ends of the 16-bit FileNumber. Lookup goes by number first and
// direction second: an unused number gives kBadFileNumber, while one open the other way gives
// kBadFileMode.
TEST_F(FilesTest, OpeningAndClosingFileNumbers) {
  dir.write("A.TXT", "one,two\r\n");
  EXPECT_EQ(failure_of([&] { files.close(1); }), 0) << "closing what was never opened";
  files.open("Input", -32768, "a.txt");
  EXPECT_EQ(failure_of([&] { files.open("I", -32768, "a.txt"); }), failure::kFileAlreadyOpen);
  EXPECT_EQ(files.read_field(-32768), "one") << "the first file stays usable";
  EXPECT_EQ(failure_of([&] { files.write_line(-32768, "x"); }), failure::kBadFileMode);
  EXPECT_EQ(failure_of([&] { files.read_field(2); }), failure::kBadFileNumber);
  EXPECT_EQ(failure_of([&] { files.at_end(2); }), failure::kBadFileNumber);
  EXPECT_EQ(failure_of([&] { files.write_text(2, "x"); }), failure::kBadFileNumber);
  files.close(-32768);
  EXPECT_FALSE(files.is_open(-32768));

  files.open("O", 32767, "b.txt");
  EXPECT_EQ(failure_of([&] { files.read_field(32767); }), failure::kBadFileMode);
  EXPECT_EQ(failure_of([&] { files.at_end(32767); }), failure::kBadFileMode);
  files.close(32767);

  // The mode is checked before the name or the host is touched, so "a.txt" existing makes no
  // difference. "Input" passed above because only the first letter counts.
  for (const char* mode : {"", "X", "A", "B", "R"}) {
    EXPECT_EQ(failure_of([&] { files.open(mode, 1, "a.txt"); }), failure::kBadFileMode) << mode;
    EXPECT_FALSE(files.is_open(1));
  }
  for (const char* name : {"", "*.TXT", "A?.TXT"}) {
    EXPECT_EQ(failure_of([&] { files.open("I", 1, name); }), failure::kBadFileName) << name;
  }
  // A record joins the open list only after the host has opened the file and the first block has
  // been read, so a failure on the way leaves the number unused.
  EXPECT_EQ(failure_of([&] { files.open("I", 1, "missing.txt"); }), failure::kFileNotFound);
  EXPECT_FALSE(files.is_open(1)) << "a failed open leaves the number closed";
}

// New records go to the front of the list and close_all works from the front. close_record takes
// an ordinary file's record off the list before closing it, so a failing close still frees the
// number, and the exception ends the loop with file 1 untouched.
TEST_F(FilesTest, CloseAllClosesTheNewestFirstAndStopsAtAFailure) {
  files.open("O", 1, "one.txt");
  files.open("O", 2, "two.txt");
  faults.fail(FaultFileHost::Op::kClose, EIO, 0, 1);
  EXPECT_EQ(failure_of([&] { files.close_all(); }), failure::kDeviceIo);
  EXPECT_FALSE(files.is_open(2)) << "the newest file was closed first, failure and all";
  EXPECT_TRUE(files.is_open(1)) << "closing stopped at the failure";
  files.close_all();
  EXPECT_FALSE(files.is_open(1));
}

TEST_F(FilesTest, EveryReadSeesWhatAnotherProcessWroteMeanwhile) {
  dir.write("GROW.TXT", "a,");
  files.open("I", 1, "grow.txt");
  EXPECT_EQ(files.read_field(1), "a");
  EXPECT_TRUE(files.at_end(1));
  // at_end has just met the end at offset 2. The block is used up, so the next call asks the file
  // again from offset 2 and finds the three new bytes.
  const auto appended =
      testing::run_program("/bin/sh", {"-c", "printf 'b\\r\\n' >> GROW.TXT"}, dir.path());
  ASSERT_EQ(appended.exit_status, 0);
  EXPECT_FALSE(files.at_end(1));
  EXPECT_EQ(files.read_field(1), "b");
  files.close(1);
}

// Files written in place (the setup program's) take every line when it is
// written: another program reading the file meanwhile sees each line whole.
TEST_F(FilesTest, AFileWrittenInPlaceHoldsEachLineWhenItsWriteReturns) {
  files.open("O", 1, "tallyon.cfg");
  files.write_line(1, "Vellmoor BBS");
  // Read back while the file is still open, so a line held in memory until the close would be
  // missed here.
  EXPECT_EQ(dir.read("TALLYON.CFG"), "Vellmoor BBS\r\n");
  files.write_line(1, "The Sysop");
  EXPECT_EQ(dir.read("TALLYON.CFG"), "Vellmoor BBS\r\nThe Sysop\r\n");
  files.close(1);
}

// Files under /proc report size 0 yet hold data, so the end has to be found by a read that gives
// nothing and not from the size.
TEST_F(FilesTest, FilesWhoseSizeSaysNothingAreReadAndWrittenAllTheSame) {
  const std::string comm = testing::read_file("/proc/self/comm");
  ASSERT_FALSE(comm.empty());
  files.open("I", 1, "/proc/self/comm");  // its size says 0
  EXPECT_EQ(files.read_field(1), comm.substr(0, comm.find('\n')));
  EXPECT_TRUE(files.at_end(1));
  files.close(1);
  files.open("O", 1, "/dev/null");
  files.write_line(1, "into a device");
  files.close(1);
}

// The record is erased before the host's close fails, so close keeps its own copy of the name for
// the report. A name too long for a string's internal buffer lives on the heap, where a reference
// to the erased record's name would point at freed memory.
TEST_F(FilesTest, AFailedCloseNamesTheFileItWasClosing) {
  dir.write("A-NAME-LONGER-THAN-ANY-SHORT-STRING.TXT", "x\r\n");
  files.open("I", 1, "a-name-longer-than-any-short-string.txt");
  faults.fail(FaultFileHost::Op::kClose, EIO, 0, 1);
  try {
    files.close(1);
    ADD_FAILURE() << "the close did not fail";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceIo);
    EXPECT_EQ(f.concerning(), "a-name-longer-than-any-short-string.txt: I/O error");
  }
  EXPECT_FALSE(files.is_open(1));
}

TEST_F(FilesTest, AReservedNewVersionIsWholeWhenClosedAndUnseenBefore) {
  dir.write("LIST.TXT", "old\r\n");
  files.open_replacing(1, "list.txt");
  const std::string line(1000, 'x');
  // reserve answers true only for a replacement with nothing written yet, so it must come before
  // the first line. The total counts the CR LF of each line: 300 * 1002 = 300,600 bytes.
  ASSERT_TRUE(files.reserve(1, 300 * (line.size() + 2)));
  for (int i = 0; i < 300; ++i) files.write_line(1, line);
  EXPECT_EQ(dir.read("LIST.TXT"), "old\r\n") << "nobody sees the new version before it is closed";
  files.close(1);
  std::string expected;
  for (int i = 0; i < 300; ++i) expected += line + "\r\n";
  // Compared inside EXPECT_TRUE so that a mismatch does not print two strings of 300,600 bytes.
  EXPECT_TRUE(dir.read("LIST.TXT") == expected);
  EXPECT_EQ(dir.list(), std::vector<std::string>{"LIST.TXT"});
}

TEST_F(FilesTest, AFileSizeLimitInsideALineFailsThatLineAndKeepsTheOldFile) {
  dir.write("LIST.TXT", "old\r\n");
  files.open_replacing(1, "list.txt");
  // The limit holds for the whole process, so the old value is put back before the results are
  // checked. Only the soft limit is lowered, which lets an ordinary user raise it again.
  struct rlimit old;
  ::getrlimit(RLIMIT_FSIZE, &old);
  struct rlimit lowered = old;
  lowered.rlim_cur = 100000;
  ::setrlimit(RLIMIT_FSIZE, &lowered);
  const std::string line(1000, 'x');
  EXPECT_EQ(failure_of([&] { files.reserve(1, 200 * (line.size() + 2)); }), failure::kDiskFull)
      << "known before a line is written";
  // Unreserved, every line goes to the file as it is written.
  int written = 0;
  FailureNumber failed = 0;
  while (written < 200 && (failed = failure_of([&] { files.write_line(1, line); })) == 0) {
    ++written;
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_EQ(failed, failure::kDiskFull);
  // Each line takes 1002 bytes: 99 of them make 99,198, and the hundredth would end at 100,200,
  // past the limit of 100,000.
  EXPECT_EQ(written, 99) << "the line that crosses the limit is the one that fails";
  // Lets the unfinished replacement go, so the old file stands.
  files.close_all();
  EXPECT_EQ(dir.read("LIST.TXT"), "old\r\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"LIST.TXT"});
}

TEST_F(FilesTest, AFieldWhoseReadFailsHalfWayIsReadWholeTheNextTime) {
  // Short fields up to just before the end of the first block (what the
  // open read), then one that reaches into the second.
  const std::size_t short_fields = (Files::kFirstRead - 100) / 3;
  std::string bytes;
  for (std::size_t i = 0; i < short_fields; ++i) bytes += "x\r\n";
  const std::string long_field(200, 'a');
  dir.write("LONG.TXT", bytes + long_field + "\r\nb\r\n");
  files.open("I", 1, "long.txt");
  for (std::size_t i = 0; i < short_fields; ++i) ASSERT_EQ(files.read_field(1), "x");
  faults.fail(FaultFileHost::Op::kRead, EIO, 0, 1);  // the field's second block
  EXPECT_EQ(failure_of([&] { files.read_field(1); }), failure::kDeviceIo);
  // The failed read moved the position back to the field's first byte, offset 3996, and emptied
  // the block, so this read fetches the whole field again and not just its last 100 bytes.
  EXPECT_EQ(files.read_field(1), long_field);
  EXPECT_EQ(files.read_field(1), "b");
  files.close(1);
}

TEST_F(FilesTest, ADeviceIsReadOneByteAtATimeWithoutLosingAny) {
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0600), 0);
  // The shell's redirection waits until the FIFO has a reader, so the writer has to run alongside
  // the test; waiting for it before the open would never end.
  testing::RunningProgram writer("/bin/sh", {"-c", "printf 'ab,cd\\r\\n' > PIPE"}, dir.path());
  files.open("I", 1, "pipe");
  // On a device this fetches one byte and leaves it unconsumed in the block, so the field read
  // that follows still starts with "a".
  EXPECT_FALSE(files.at_end(1));
  EXPECT_EQ(files.read_field(1), "ab");
  EXPECT_FALSE(files.at_end(1));
  EXPECT_EQ(files.read_field(1), "cd");
  EXPECT_TRUE(files.at_end(1));
  files.close(1);
  EXPECT_EQ(writer.wait().exit_status, 0);
}

TEST_F(FilesTest, ADeviceWhoseReadFailedIsNotReadOnIntoAShiftedField) {
  ASSERT_EQ(::mkfifo((dir / "PIPE").c_str(), 0600), 0);
  testing::RunningProgram writer("/bin/sh", {"-c", "printf 'NAME\\r\\nTOWN\\r\\n' > PIPE"},
                                 dir.path());
  files.open("I", 1, "pipe");
  // Opening a device reads nothing, so the two reads let through give "N" and "A" and the third
  // one fails.
  faults.fail(FaultFileHost::Op::kRead, EIO, 2, 1);  // inside the first field
  EXPECT_EQ(failure_of([&] { files.read_field(1); }), failure::kDeviceIo);
  EXPECT_EQ(failure_of([&] { files.read_field(1); }), failure::kDeviceIo)
      << "the field's start is gone: no later field may pass for it";
  // The first failure is kept in the record and raised again by at_end as well as by field reads,
  // until the number is closed.
  EXPECT_EQ(failure_of([&] { files.at_end(1); }), failure::kDeviceIo);
  files.close(1);
  writer.wait();
}

TEST_F(FilesTest, AReplacementTakesEffectOnlyWhenClosed) {
  dir.write("LIST.TXT", "old\r\n");
  files.open_replacing(1, "list.txt");
  files.write_line(1, "new");
  EXPECT_EQ(dir.read("LIST.TXT"), "old\r\n") << "the old version stands while writing";
  files.close(1);
  EXPECT_EQ(dir.read("LIST.TXT"), "new\r\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"LIST.TXT"});

  files.open_replacing(1, "list.txt");
  files.write_line(1, "abandoned");
  files.close_all();
  EXPECT_EQ(dir.read("LIST.TXT"), "new\r\n") << "close all abandons an unfinished version";
  EXPECT_EQ(dir.list(), std::vector<std::string>{"LIST.TXT"}) << "and leaves nothing behind";
}

TEST_F(FilesTest, AReplacementWhoseCloseFailedCanBeClosedAgain) {
  dir.write("LIST.TXT", "old\r\n");
  files.open_replacing(1, "list.txt");
  files.write_line(1, "new");
  // The fault strikes once, so the first close fails before the new version is in place and the
  // second can succeed. Had the failure come after the change, the record would have been dropped,
  // with nothing left to close.
  faults.fail(FaultFileHost::Op::kPutInPlace, EIO, 0, 1, "LIST.TXT");
  EXPECT_EQ(failure_of([&] { files.close(1); }), failure::kDeviceIo);
  EXPECT_TRUE(files.is_open(1)) << "not lost: still to be put in place";
  EXPECT_EQ(dir.read("LIST.TXT"), "old\r\n");
  files.close(1);
  EXPECT_EQ(dir.read("LIST.TXT"), "new\r\n");
  EXPECT_EQ(dir.list(), std::vector<std::string>{"LIST.TXT"});
}

// Both ways a line can fail are covered: part of its text goes in, or its text goes in without the
// line end. Each time the new version is cut back to 5 bytes, the length of "one\r\n", and the
// count of bytes written goes back with it. The cut works, so the record is not marked broken and
// the same line can be written again.
TEST_F(FilesTest, AFailedLineIsTakenBackOutOfAReplacement) {
  files.open_replacing(1, "list.txt");
  files.write_line(1, "one");
  faults.short_write(2);  // the text of the next line goes in only in part
  EXPECT_EQ(failure_of([&] { files.write_line(1, "two"); }), failure::kDiskFull);
  faults.fail(FaultFileHost::Op::kWrite, ENOSPC, 1, 1);  // the text goes in, its line end does not
  EXPECT_EQ(failure_of([&] { files.write_line(1, "two"); }), failure::kDiskFull);
  files.write_line(1, "two");
  files.close(1);
  EXPECT_EQ(dir.read("LIST.TXT"), "one\r\ntwo\r\n");
}

// Only a replacement is cut back after a failed line. Here the two bytes taken were added to the
// count, and the close cuts the file to that count, so "tw" remains.
TEST_F(FilesTest, AFailedLineStaysInAFileWrittenInPlace) {
  files.open("O", 1, "list.txt");
  faults.short_write(2);
  EXPECT_EQ(failure_of([&] { files.write_line(1, "two"); }), failure::kDiskFull);
  files.close(1);
  EXPECT_EQ(dir.read("LIST.TXT"), "tw");
}

// Each cause a host can fail for, made real where a test can make it real.
TEST_F(FilesTest, HostFailuresByCause) {
  // make sets the cause up without being checked; act is the call whose failure number is
  // compared.
  struct Row {
    const char* cause;
    std::function<void()> make;
    std::function<void()> act;
    FailureNumber number;
  };
  using Op = FaultFileHost::Op;
  auto read_x = [&] { files.open("I", 1, "x.txt"); };
  auto write_x = [&] { files.open("O", 1, "x.txt"); };
  auto write_line_x = [&] {
    files.open("O", 1, "x.txt");
    files.write_line(1, "line");
  };
  // Lowers the soft limit only, so that the loop below can raise it again after the row.
  auto limit = [](int resource, rlim_t value) {
    struct rlimit old;
    getrlimit(resource, &old);
    struct rlimit lowered = old;
    lowered.rlim_cur = value;
    setrlimit(resource, &lowered);
    return old;
  };
  // A descriptor limit of 3 leaves just numbers 0 to 2, so the next open fails, while a file-size
  // limit of 0 still lets the file be created and fails at the first byte. The name with a NUL is
  // built with its length, or it would end at "a". The read error shows at the open already,
  // because opening an input file reads its first block.
  const std::vector<Row> rows = {
      {"file missing in an existing directory", [] {}, read_x, failure::kFileNotFound},
      {"missing directory, input", [] {}, [&] { files.open("I", 1, "no\\x.txt"); },
       failure::kPathNotFound},
      {"missing directory, output", [] {}, [&] { files.open("O", 1, "no/x.txt"); },
       failure::kPathNotFound},
      {"a file where a directory is expected", [&] { dir.write("F", ""); },
       [&] { files.open("O", 1, "f\\x.txt"); }, failure::kPathNotFound},
      {"read-only file for output",
       [&] {
         dir.write("X.TXT", "keep");
         chmod((dir / "X.TXT").c_str(), 0444);
       },
       write_x, failure::kAccessDenied},
      {"directory opened as a file, input", [&] { dir.make_dir("X.TXT"); }, read_x,
       failure::kAccessDenied},
      {"directory opened as a file, output", [&] { dir.make_dir("X.TXT"); }, write_x,
       failure::kAccessDenied},
      {"drive not set up", [] {}, [&] { files.open("I", 1, "Q:\\X.TXT"); },
       failure::kDeviceUnavailable},
      {"name too long for the host", [] {}, [&] { files.open("O", 1, std::string(300, 'n')); },
       failure::kBadFileName},
      {"name holding a NUL byte", [] {}, [&] { files.open("O", 1, std::string("a\0b", 3)); },
       failure::kBadFileName},
      {"file-size limit reached", [&] { limit(RLIMIT_FSIZE, 0); }, write_line_x,
       failure::kDiskFull},
      {"too many open files", [&] { limit(RLIMIT_NOFILE, 3); }, write_x, failure::kTooManyFiles},
      {"no space left while writing", [&] { faults.fail(Op::kWrite, ENOSPC); }, write_line_x,
       failure::kDiskFull},
      {"I/O error while reading",
       [&] {
         dir.write("X.TXT", "abc");
         faults.fail(Op::kRead, EIO);
       },
       read_x, failure::kDeviceIo},
  };
  for (const Row& row : rows) {
    // Both limits are saved for each row, whichever it lowers, and restored before the check and
    // the clean-up, which need files and descriptors themselves.
    struct rlimit fsize, nofile;
    getrlimit(RLIMIT_FSIZE, &fsize);
    getrlimit(RLIMIT_NOFILE, &nofile);
    row.make();
    const FailureNumber got = failure_of(row.act);
    setrlimit(RLIMIT_FSIZE, &fsize);
    setrlimit(RLIMIT_NOFILE, &nofile);
    EXPECT_EQ(got, row.number) << row.cause;
    // A row that fails while writing leaves number 1 open, and the next row needs it.
    files.close_all();
    // Faults set without a count go on failing calls until they are cleared.
    faults.clear();
    // X.TXT may be a file, a read-only file or a directory, and may not exist at all; remove_all
    // copes with each, and the next row starts without it.
    std::filesystem::remove_all(dir / "X.TXT");
    std::filesystem::remove_all(dir / "F");
  }
}

}  // namespace
}  // namespace textio
