#include "setup/setup.h"

#include "textio/cp437.h"
#include "textio/field_format.h"
#include "textio/text.h"

namespace setup {

namespace {

using textio::concat;

constexpr textio::FileNumber kFile = 1;
constexpr int kWhite = 15, kBlack = 0, kBlue = 1;
constexpr int kFieldWidth = 45;

constexpr char kTitle[] = " TALLYON v2.0 Configuration Program";
constexpr char kBbsExample[] = "Example: Vellmoor BBS";
constexpr char kBulletinExample[] = " Example:C:\\RENEGADE\\MISC\\CALLERS.DAT";
constexpr char kBatchQuestion[] = "Would you like me to make a Batch File for you(Y/N)";
constexpr char kPleaseWait[] = " Please Wait While I work...";
constexpr char kBatchCreated[] = " TALLYON.BAT CREATED";
constexpr char kThanks[] = " Thanks For using TALLYON v2.0";
constexpr char kConfigurationFile[] = "\\TALLYON.CFG";
constexpr char kBatchFile[] = "\\tallyon.bat";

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
enum At : int {
  kClear = 1,
  kSelectScreen,
  kFormColours,
  kClearForm,
  kDrawLabel,  // eight lines
  kFieldColours = kDrawLabel + 8,
  kDrawField,  // five fields
  kMoveToAnswer = kDrawField + 5,
  kReadAnswer = kMoveToAnswer + kAnswers,
  kTakeAnswer = kReadAnswer + kAnswers,
  kOpenConfiguration = kTakeAnswer + kAnswers,
  kWriteConfigurationLine,
  kCloseConfiguration = kWriteConfigurationLine + kAnswers,
  kQuestionColours,
  kMoveToQuestion,
  kAskQuestion,
  kReadKey,
  kPleaseWaitLine,
  kOpenBatch,
  kWriteDrive,
  kTakeTail,
  kWriteChangeDirectory,
  kWriteCopy,
  kWriteRunDoor,
  kCloseBatch,
  kCreatedLine,
  kThanksLine,
};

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
      {15, kBulletinExample},
  };
  for (int i = 0; i < 8; ++i) {
    program_.statement(kDrawLabel + i, [&] {
      console_.move_cursor(lines[i].row, 1);
      console_.print_line(lines[i].text);
    });
  }
  program_.statement(kFieldColours, [&] { console_.set_colours(kWhite, kBlue); });
  for (int i = 0; i < kAnswers; ++i) {
    program_.statement(kDrawField + i, [&] {
      console_.move_cursor(kFields[i].row, field_column(kFields[i]));
      console_.print_line(textio::repeated_character(kFieldWidth, " "));
    });
  }
}

void Setup::read_answers() {
  for (int i = 0; i < kAnswers; ++i) {
    program_.statement(kMoveToAnswer + i,
                       [&] { console_.move_cursor(kFields[i].row, field_column(kFields[i])); });
    program_.statement(kReadAnswer + i, [&] { console_.keyboard_line_input({.prompt = " "}); });
    answers_[i] = program_.statement(kTakeAnswer + i, [&] { return console_.take_field(); });
  }
}

void Setup::write_configuration() {
  program_.statement(kOpenConfiguration, [&] {
    files_.open("O", kFile, concat({answers_[kDoorDirectory], kConfigurationFile}));
  });
  for (int i = 0; i < kAnswers; ++i) {
    program_.statement(kWriteConfigurationLine + i, [&] {
      files_.write_line(kFile, textio::line_read_back_as_one_field(answers_[i]));
    });
  }
  program_.statement(kCloseConfiguration, [&] { files_.close(kFile); });
  tell_where(concat({answers_[kDoorDirectory], kConfigurationFile}));
}

void Setup::tell_where(const std::string& name) {
  // The host's path is UTF-8, the console's text code page 437.
  const std::string path = files_.host_path(name);
  program_.show_after_end("Wrote " + textio::cp437_from_utf8(path).value_or(path));
}

void Setup::batch_question() {
  const std::string& door_directory = answers_[kDoorDirectory];
  program_.statement(kQuestionColours, [&] { console_.set_colours(kWhite, kBlack); });
  program_.statement(kMoveToQuestion, [&] { console_.move_cursor(18, 1); });
  print_line(kAskQuestion, kBatchQuestion);
  const std::string key = program_.statement(kReadKey, [&] { return console_.read_keys(1); });
  if (key == "N" || key == "n") return;  // every other key, not only Y, writes the file

  print_line(kPleaseWaitLine, kPleaseWait);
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
    files_.write_line(kFile, concat({"COPY ", answers_[kDropFileDirectory], "\\DOOR.SYS"}));
  });
  program_.statement(kWriteRunDoor, [&] { files_.write_line(kFile, "TALLYON.EXE"); });
  program_.statement(kCloseBatch, [&] { files_.close(kFile); });
  tell_where(concat({door_directory, kBatchFile}));
  print_line(kCreatedLine, kBatchCreated);
}

}  // namespace setup
