#include "setup/setup.h"

#include "product/configuration_file.h"
#include "product/drop_file.h"
#include "textio/text/cp437.h"
#include "textio/files/field_format.h"
#include "textio/text/text.h"

namespace setup {

namespace {

using textio::concat;

constexpr textio::FileNumber kFile = 1;
constexpr int kWhite = 15, kBlack = 0, kBlue = 1;
constexpr int kFieldWidth = 45;

constexpr char kTitle[] = " TALLYON v2.0 Configuration Program";
constexpr char kBbsExample[] = "Example: Vellmoor BBS";
constexpr char kBulletinExample[] = " Example:C:\\RENEGADE\\MISC\\CALLERS.DAT";
// The same for a board whose paths are the host's own, written over it (as
// long, so that nothing of the other is left).
constexpr char kHostBulletinExample[] = " Example:/srv/bbs/misc/callers.bbs   ";
static_assert(sizeof kHostBulletinExample == sizeof kBulletinExample);
constexpr int kBulletinExampleRow = 15;
constexpr char kBatchQuestion[] = "Would you like me to make a Batch File for you(Y/N)";
constexpr char kPleaseWait[] = " Please Wait While I work...";
constexpr char kBatchCreated[] = " TALLYON.BAT CREATED";
constexpr char kThanks[] = " Thanks For using TALLYON v2.0";
// The configuration beside the door, as the form names it.
const std::string kConfigurationBeside = std::string("\\") + product::kConfigurationFile;
constexpr char kBatchFile[] = "\\tallyon.bat";
// For a door directory that is a path of the host itself ("/srv/bbs/..."):
// a POSIX shell start file instead of the DOS batch file.
constexpr char kStartFileQuestion[] =
    "Would you like me to make a Start File, tallyon.sh, for you(Y/N)";
constexpr char kStartFile[] = "/tallyon.sh";
constexpr char kStartFileCreated[] = " tallyon.sh CREATED";

struct Field {
  const char* label;
  int row;
};
// Each answer field starts on the blank that ends its label.
constexpr Field kFields[kAnswers] = {
    {"BBS Name: ", 5},
    {"SysOp's Name: ", 8},
    {"Path to TALLYON.EXE: ", 10},
    {"Path to DOOR.SYS File: ", 12},
    {"Bulletin Path and Name To Create: ", 14},
};
constexpr int field_column(const Field& field) {
  return static_cast<int>(std::char_traits<char>::length(field.label));
}

// Position numbers of the statements, as the failure report shows them.
// Each has its own fixed value: a statement added later takes a new number
// and never moves the others.
enum At : int {
  kClear = 1,
  kSelectScreen = 2,
  kFormColours = 3,
  kClearForm = 4,
  kDrawLabel = 5,  // eight lines: 5 to 12
  kFieldColours = 13,
  kDrawField = 14,  // five fields: 14 to 18
  kMoveToAnswer = 19,  // five: 19 to 23
  kReadAnswer = 24,  // five: 24 to 28
  kTakeAnswer = 29,  // five: 29 to 33
  kOpenConfiguration = 34,
  kWriteConfigurationLine = 35,  // five lines: 35 to 39
  kCloseConfiguration = 40,
  kQuestionColours = 41,
  kMoveToQuestion = 42,
  kAskQuestion = 43,
  kReadKey = 44,
  kPleaseWaitLine = 45,
  kOpenBatch = 46,
  kWriteDrive = 47,
  kTakeTail = 48,
  kWriteChangeDirectory = 49,
  kWriteCopy = 50,
  kWriteRunDoor = 51,
  kCloseBatch = 52,
  kCreatedLine = 53,
  kThanksLine = 54,
  kResolveDoorDirectory = 55,
  kOpenStartFile = 56,
  kWriteStartFile = 57,
  kCloseStartFile = 58,
  kMakeStartFileExecutable = 59,
  kResolveDropDirectory = 60,
  kReadEarlierAnswers = 61,
  kHostExample = 62,
  kResolveBulletinDirectory = 63,
};
static_assert(kFieldColours - kDrawLabel == 8 && kMoveToAnswer - kDrawField == kAnswers &&
              kReadAnswer - kMoveToAnswer == kAnswers && kTakeAnswer - kReadAnswer == kAnswers &&
              kOpenConfiguration - kTakeAnswer == kAnswers);

// A DOS-style path has a drive letter or a backslash; anything else (an
// absolute path of the host, or "." and the like) is the host's own.
bool dos_style(std::string_view path) {
  const bool drive = path.size() >= 2 && path[1] == ':' &&
                     ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return path.empty() || drive || path.find('\\') != std::string_view::npos;
}

// `text` as one word for the shell, whatever it holds: inside single
// quotes, each single quote written as '\''.
std::string shell_word(std::string_view text) {
  std::string word = "'";
  for (char c : text) {
    if (c == '\'') {
      word += "'\\''";
    } else {
      word += c;
    }
  }
  return word + "'";
}

// The directory a host path of a file stands in: "/a/./b/F" gives "/a/b".
std::string directory_part(const std::string& file_path) {
  std::string directory = file_path.substr(0, file_path.rfind('/'));
  for (std::string::size_type at; (at = directory.find("/./")) != std::string::npos;) {
    directory.erase(at, 2);
  }
  if (directory.size() >= 2 && directory.compare(directory.size() - 2, 2, "/.") == 0) {
    directory.resize(directory.size() - 2);
  }
  return directory.empty() ? "/" : directory;
}

}  // namespace

void Setup::print_line(int position, std::string_view text) {
  program_.statement(position, [&] { console_.print_line(text); });
}

void Setup::run() {
  program_.statement(kClear, [&] { console_.clear_screen(); });
  program_.statement(kSelectScreen, [&] {
    console_.select_text_screen({.mode = 0, .colour_switch = 0, .active_page = 0});
  });
  program_.statement(kFormColours, [&] { console_.set_colours(kWhite, kBlack); });
  program_.statement(kClearForm, [&] { console_.clear_screen(); });
  draw_form();
  read_earlier_answers();
  read_answers();
  write_configuration();
  batch_question();
  print_line(kThanksLine, kThanks);
}

void Setup::draw_form() {
  struct Line {
    int row;
    const char* text;
  };
  const Line lines[] = {
      {1, kTitle},
      {kFields[kBbsName].row, kFields[kBbsName].label},
      {6, kBbsExample},
      {kFields[kSysopName].row, kFields[kSysopName].label},
      {kFields[kDoorDirectory].row, kFields[kDoorDirectory].label},
      {kFields[kDropFileDirectory].row, kFields[kDropFileDirectory].label},
      {kFields[kBulletinPath].row, kFields[kBulletinPath].label},
      {kBulletinExampleRow, kBulletinExample},
  };
  for (int i = 0; i < 8; ++i) {
    program_.statement(kDrawLabel + i, [&] {
      console_.move_cursor(lines[i].row, 1);
      console_.print_line(lines[i].text);
    });
  }
  program_.statement(kFieldColours, [&] { console_.set_colours(kWhite, kBlue); });
  for (std::size_t i = 0; i < kAnswers; ++i) {
    program_.statement(kDrawField + i, [&] {
      console_.move_cursor(kFields[i].row, field_column(kFields[i]));
      console_.print_line(textio::repeated_character(kFieldWidth, " "));
    });
  }
}

void Setup::read_earlier_answers() {
  // A TALLYON.CFG where tallyset runs (the door directory, as a rule) is
  // the form's starting point: its answers are shown, to be kept with
  // Enter. Without one, or with one it cannot read, the form starts empty.
  program_.statement(kReadEarlierAnswers, [&] {
    try {
      earlier_ = product::read_configuration(files_, kFile, [&] {
                   files_.open("I", kFile, product::kConfigurationFile);
                 }).lines;
    } catch (const textio::Failure& f) {
      if (f.number() >= textio::failure::kFirstUntrappable) throw;
      files_.close_all();
      earlier_ = {};
    }
  });
}

void Setup::read_answers() {
  for (std::size_t i = 0; i < kAnswers; ++i) {
    program_.statement(kMoveToAnswer + i,
                       [&] { console_.move_cursor(kFields[i].row, field_column(kFields[i])); });
    program_.statement(kReadAnswer + i, [&] {
      console_.keyboard_line_input({.prompt = " ", .earlier = earlier_[i]});
    });
    // The whole line is the answer: a comma in a name is part of it, and
    // the configuration's writer quotes it so that the door reads it whole.
    answers_[i] = program_.statement(kTakeAnswer + i, [&] { return console_.take_line(); });
    if (i == kBulletinPath) check_bulletin_directory();
    if (i == kDoorDirectory) {
      check_door_directory();
      // A board on the host's own paths is shown a bulletin path of its kind.
      if (!dos_style(answers_[kDoorDirectory])) {
        program_.statement(kHostExample, [&] {
          console_.set_colours(kWhite, kBlack);
          console_.move_cursor(kBulletinExampleRow, 1);
          console_.print_line(kHostBulletinExample);
          console_.set_colours(kWhite, kBlue);
        });
      }
    }
  }
}

void Setup::check_door_directory() {
  std::string& door_directory = answers_[kDoorDirectory];
  // Checked as soon as it is answered: one that does not exist is reported
  // (76) before the next question. A relative directory (".",
  // "doors/tally") means the one it names from here; the door runs
  // elsewhere, so it is written down in full.
  const std::string separator = dos_style(door_directory) ? "\\" : "/";
  const std::string full = program_.statement(kResolveDoorDirectory, [&] {
    return files_.host_path(concat({door_directory, separator, product::kConfigurationFile}));
  });
  if (!dos_style(door_directory) && door_directory.front() != '/') {
    door_directory = directory_part(full);
  }
}

void Setup::check_bulletin_directory() {
  // The list itself need not be there yet (the first call makes it). An
  // empty answer is left for the sysop to fill in later.
  if (answers_[kBulletinPath].empty()) return;
  program_.statement(kResolveBulletinDirectory,
                     [&] { return files_.host_path(answers_[kBulletinPath]); });
}

void Setup::write_configuration() {
  static_assert(kCloseConfiguration - kOpenConfiguration + 1 == product::kConfigurationSteps);
  product::write_configuration(
      files_, kFile, concat({answers_[kDoorDirectory], kConfigurationBeside}), {answers_},
      [&](int step, const std::function<void()>& work) {
        program_.statement(kOpenConfiguration + step, work);
      });
  tell_where(concat({answers_[kDoorDirectory], kConfigurationBeside}));
}

void Setup::tell_where(const std::string& name) {
  // The host's path is UTF-8, the console's text code page 437.
  const std::string path = files_.host_path(name);
  program_.show_after_end("Wrote " + textio::cp437_from_utf8(path).value_or(path));
}

void Setup::batch_question() {
  const bool native = !dos_style(answers_[kDoorDirectory]);
  program_.statement(kQuestionColours, [&] { console_.set_colours(kWhite, kBlack); });
  program_.statement(kMoveToQuestion, [&] { console_.move_cursor(18, 1); });
  print_line(kAskQuestion, native ? kStartFileQuestion : kBatchQuestion);
  const std::string key = program_.statement(kReadKey, [&] { return console_.read_keys(1); });
  if (key == "N" || key == "n") return;  // every other key, not only Y, writes the file

  print_line(kPleaseWaitLine, kPleaseWait);
  if (native) {
    write_start_file();
  } else {
    write_batch_file();
  }
}

void Setup::write_start_file() {
  const std::string& door_directory = answers_[kDoorDirectory];
  const std::string name = concat({door_directory, kStartFile});
  // The drop file's directory as the shell must name it: a DOS-style one
  // through the drive letters the door is given too.
  const std::string& drop = answers_[kDropFileDirectory];
  const std::string drop_directory =
      dos_style(drop) && !drop.empty()
          ? program_.statement(kResolveDropDirectory,
                               [&] {
                                 return directory_part(files_.host_path(
                                     concat({drop, "\\", product::kDropFileName})));
                               })
          : drop;
  const std::string lines[] = {
      "#!/bin/sh",
      "# Runs the door for one caller (written by tallyset): in the door",
      "# directory, with the caller's DOOR.SYS copied there from the node's.",
      "cd " + shell_word(door_directory) + " || exit 1",
      "for drop in " + shell_word(drop_directory) + "/[Dd][Oo][Oo][Rr].[Ss][Yy][Ss]; do",
      "  [ -f \"$drop\" ] && ! [ \"$drop\" -ef DOOR.SYS ] && cp -- \"$drop\" DOOR.SYS",
      "done",
      "exec " + shell_word(door_) + " \"$@\"",
  };
  program_.statement(kOpenStartFile, [&] { files_.open("O", kFile, name); });
  for (const std::string& line : lines) {
    program_.statement(kWriteStartFile, [&] {
      files_.write_text(kFile, line);
      files_.write_text(kFile, "\n");
    });
  }
  program_.statement(kCloseStartFile, [&] { files_.close(kFile); });
  program_.statement(kMakeStartFileExecutable, [&] { files_.make_executable(name); });
  tell_where(name);
  print_line(kCreatedLine, kStartFileCreated);
}

void Setup::write_batch_file() {
  const std::string& door_directory = answers_[kDoorDirectory];
  program_.statement(kOpenBatch, [&] {
    files_.open("O", kFile, concat({door_directory, kBatchFile}));
  });
  program_.statement(kWriteDrive,
                     [&] { files_.write_line(kFile, textio::left(door_directory, 2)); });
  const std::string tail = program_.statement(kTakeTail, [&] {
    return textio::right(door_directory, static_cast<long>(door_directory.size()) - 3);
  });
  program_.statement(kWriteChangeDirectory, [&] {
    files_.write_line(kFile, concat({"cd\\", tail}));
  });
  program_.statement(kWriteCopy, [&] {
    files_.write_line(
        kFile, concat({"COPY ", answers_[kDropFileDirectory], "\\", product::kDropFileName}));
  });
  program_.statement(kWriteRunDoor, [&] { files_.write_line(kFile, "TALLYON.EXE"); });
  program_.statement(kCloseBatch, [&] { files_.close(kFile); });
  tell_where(concat({door_directory, kBatchFile}));
  print_line(kCreatedLine, kBatchCreated);
}

}  // namespace setup
