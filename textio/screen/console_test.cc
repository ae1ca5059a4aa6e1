/*
 * Drives a Console with a display that records what it is told and a keyboard that delivers
 * scripted keys, then reads the screen model back cell by cell. Tests on the ConsoleTest fixture
 * start in mode 2, where the display is shown the model; those that build their own console begin
 * in the start mode and cover mode switches, streaming and a keyboard that is not there. Keys have
 * to be queued before the call that reads them. Several tests loop over a table of cases on one
 * console, so each case first resets or replaces what it depends on.
 */
#include "textio/screen/console.h"

#include <gtest/gtest.h>

#include <functional>

#include "textio/failure.h"
#include "textio/testing/failure_of.h"
#include "textio/testing/scripted_console.h"

namespace textio {
namespace {

using testing::RecordingDisplay;
using testing::ScriptedKeyboard;

using testing::failure_of;

class ConsoleTest : public ::testing::Test {
 protected:
  ConsoleTest() : console(display, keyboard) {
    // The clear runs in start mode 3. Selecting colour switch 0 at 80 columns then enters mode 2,
    // which resets the model, so each test begins with blank pages, attribute 7 and the cursor at
    // row 1, column 1.
    console.clear_screen();
    console.select_text_screen({.mode = 0, .colour_switch = 0});
  }

  // The characters of one row, trailing blanks kept.
  std::string row_text(int row) {
    std::string text;
    for (int column = 1; column <= console.width(); ++column) {
      text += static_cast<char>(console.cell(row, column).character);
    }
    return text;
  }
  std::string row_start(int row, int length) { return row_text(row).substr(0, length); }

  // Console keeps references to the display and the keyboard, so both are declared first: built
  // before it and destroyed after it.
  RecordingDisplay display;
  ScriptedKeyboard keyboard;
  Console console;
};

TEST_F(ConsoleTest, ClearScreenBlanksEveryCellInTheCurrentColours) {
  console.set_colours(15, 1);
  console.move_cursor(12, 30);
  console.print_text("x");
  console.clear_screen();
  for (int row = 1; row <= 25; ++row) {
    for (int column = 1; column <= 80; ++column) {
      ASSERT_EQ(console.cell(row, column), (Cell{' ', 0x1F})) << row << "," << column;
    }
  }
  EXPECT_EQ(console.cursor_row(), 1);
  EXPECT_EQ(console.cursor_column(), 1);
}

// Printing: where the text lands, where the cursor ends, what scrolls.
TEST_F(ConsoleTest, PrintedTextWrapsAndScrolls) {
  struct Case {
    const char* name;
    int row, column;
    std::string text;
    bool then_line_end;
    // An end column of 0 stands for a pending wrap, not a place on the screen.
    int end_row, end_column;
    std::vector<std::pair<int, std::string>> rows;  // row, text at its column 1
  };
  // Fills row 24 exactly. Its last byte leaves the wrap pending, so the line end scrolls twice,
  // once for the wrap and once for itself, and the text is found on row 22.
  const std::string eighty(80, 'w');
  const std::vector<Case> cases = {
      {"plain", 3, 5, "abc", false, 3, 8, {{3, "    abc "}}},
      {"wraps at column 80",
       3,
       79,
       "abc",
       false,
       4,
       2,
       {{3, std::string(78, ' ') + "ab"}, {4, "c "}}},
      {"row 24 last byte pending",
       24,
       78,
       "abc",
       false,
       24,
       0,
       {{24, std::string(77, ' ') + "abc"}, {23, " "}}},
      {"row 24 more bytes scroll at once",
       24,
       79,
       "abc",
       false,
       24,
       2,
       {{23, std::string(78, ' ') + "ab"}, {24, "c "}, {25, " "}}},
      {"80 characters on row 24 then line end",
       24,
       1,
       eighty,
       true,
       24,
       1,
       {{22, eighty}, {23, " "}, {24, " "}}},
      {"line end from row 25", 25, 3, "z", true, 24, 1, {{25, "  z"}, {23, " "}}},
      {"control bytes are glyphs", 1, 1, "a\r\n\t\bz", false, 1, 7, {{1, "a\r\n\t\bz"}}},
      {"empty text", 5, 5, "", false, 5, 5, {}},
      {"past row 25 scrolls and goes on at row 24",
       25,
       80,
       "ab",
       false,
       24,
       2,
       {{25, std::string(79, ' ') + "a"}, {24, "b "}}},
  };
  for (const Case& c : cases) {
    // The clear also ends a wrap that the case before left pending, since it puts the cursor back
    // at row 1, column 1.
    console.clear_screen();
    console.move_cursor(c.row, c.column);
    console.print_text(c.text);
    if (c.then_line_end) console.line_end();
    EXPECT_EQ(console.cursor_row(), c.end_row) << c.name;
    EXPECT_EQ(console.cursor_column(), c.end_column) << c.name;
    for (const auto& [row, text] : c.rows) {
      // Only as many cells as the expected text has are compared, so a lone blank checks just
      // column 1 of its row.
      EXPECT_EQ(row_start(row, static_cast<int>(text.size())), text) << c.name << " row " << row;
    }
  }
}

TEST_F(ConsoleTest, ScrollingFillsRow24WithTheCurrentAttributeAndKeepsRow25) {
  console.move_cursor(25, 1);
  console.print_text("status");
  console.move_cursor(1, 1);
  console.print_text("top line");
  console.move_cursor(2, 1);
  console.print_text("second");
  console.set_colours(15, 1);
  console.move_cursor(24, 1);
  // A line end on row 24 scrolls rows 1 to 24 up by one: "second" moves from row 2 to row 1 and
  // "top line" is lost.
  console.line_end();
  EXPECT_EQ(row_start(1, 6), "second");
  EXPECT_EQ(console.cell(24, 1), (Cell{' ', 0x1F}));
  EXPECT_EQ(row_start(25, 6), "status");
}

TEST_F(ConsoleTest, SetColours) {
  struct Case {
    Omittable foreground, background, border;
    std::uint8_t attribute;
    FailureNumber failure;
  };
  const Case cases[] = {
      {15, 0, {}, 0x0F, 0},
      {15, 1, {}, 0x1F, 0},
      {20, {}, {}, 0x84, 0},  // 16 to 31: blink
      {15, 9, {}, 0x1F, 0},   // background 8 to 15 folds onto 0 to 7
      {{}, 2, {}, 0x27, 0},   // foreground kept
      {32, {}, {}, 0x07, failure::kArgument},
      {15, 16, {}, 0x0F, failure::kArgument},  // foreground applied before the background fails
      {{}, {}, 16, 0x07, failure::kArgument},
      {-1, {}, {}, 0x07, failure::kArgument},
  };
  for (const Case& c : cases) {
    // Back to 0x07, so the expected attribute does not depend on the case before. This also clears
    // the blink bit that foreground 20 set, as a foreground below 16 does.
    console.set_colours(7, 0);
    EXPECT_EQ(failure_of([&] { console.set_colours(c.foreground, c.background, c.border); }),
              c.failure);
    EXPECT_EQ(console.attribute(), c.attribute);
  }
  console.set_colours({}, {}, 4);
  EXPECT_EQ(console.border(), 4);
}

TEST_F(ConsoleTest, MoveCursor) {
  console.move_cursor(25, 80);
  EXPECT_EQ(console.cursor_row(), 25);
  EXPECT_EQ(console.cursor_column(), 80);
  // In {1, 81} the row alone would be valid; the cursor still must not go to row 1, because both
  // arguments are checked before either is stored.
  for (auto [row, column] : {std::pair{26, 1}, {0, 1}, {1, 81}, {1, 0}, {26, 81}}) {
    EXPECT_EQ(failure_of([&] { console.move_cursor(row, column); }), failure::kArgument);
    EXPECT_EQ(console.cursor_row(), 25) << "a failed move does not move";
    EXPECT_EQ(console.cursor_column(), 80);
  }
  console.move_cursor({}, 3);
  EXPECT_EQ(console.cursor_row(), 25);
  EXPECT_EQ(console.cursor_column(), 3);
}

TEST(ConsoleModeTest, SelectTextScreen) {
  RecordingDisplay display;
  ScriptedKeyboard keyboard;
  Console console(display, keyboard);
  EXPECT_EQ(console.mode(), 3);

  console.set_colours(14, 2);
  // Printed in the start mode, this reaches the model's first cell, but the switch to mode 2 drops
  // the pages, so the cell reads as a plain blank below.
  console.print_text("kept?");
  console.select_text_screen(
      {.mode = 0, .colour_switch = 0});  // mode 3 to mode 2: the screen is reinitialised
  EXPECT_EQ(console.mode(), 2);
  EXPECT_EQ(display.modes, std::vector<int>{2});
  EXPECT_EQ(console.cell(1, 1), (Cell{' ', 7}));
  EXPECT_EQ(console.attribute(), 7);
  EXPECT_FALSE(console.cursor_visible());

  console.set_colours(14, 2);
  // The switch put the cursor at row 1, column 1, so the k lands in the cell tested below, with
  // attribute (2 << 4) | 14 = 0x2E.
  console.print_text("kept");
  console.select_text_screen(
      {.mode = 0, .colour_switch = 0, .active_page = 0});  // the same mode keeps everything
  EXPECT_EQ(display.modes, std::vector<int>{2});
  EXPECT_EQ(console.cell(1, 1), (Cell{'k', 0x2E}));
  EXPECT_EQ(console.attribute(), 0x2E);

  EXPECT_EQ(failure_of([&] {
              console.select_text_screen({.mode = 0, .colour_switch = 0, .active_page = 4});
            }),
            failure::kArgument);
  EXPECT_EQ(failure_of([&] { console.select_text_screen({.mode = 1}); }), failure::kArgument);
  console.select_text_screen({.mode = 0, .colour_switch = 0, .active_page = 3});
  EXPECT_EQ(console.active_page(), 3);
  EXPECT_EQ(console.visual_page(), 3);
  console.select_text_screen({.mode = 0, .colour_switch = 0, .visual_page = 1});
  EXPECT_EQ(console.active_page(), 3);
  EXPECT_EQ(console.visual_page(), 1);

  // Mode 3 is the start mode here, so this switch already gives the host its screen back and end()
  // finds nothing to switch.
  console.select_text_screen({.mode = 0, .colour_switch = 1});  // colour on
  EXPECT_EQ(console.mode(), 3);
  console.end();
  EXPECT_EQ(console.mode(), 3) << "already in the start mode: no switch at the end";
  EXPECT_EQ(display.modes, (std::vector<int>{2, 3}));
}

TEST(ConsoleModeTest, TheEndPutsTheStartModeBack) {
  RecordingDisplay display;
  ScriptedKeyboard keyboard;
  Console console(display, keyboard);
  console.select_text_screen({.mode = 0, .colour_switch = 0});
  console.end();
  EXPECT_EQ(display.modes, (std::vector<int>{2, 3}));
  EXPECT_EQ(console.mode(), 3);
}

TEST(ConsoleModeTest, MonochromeAndStartOnRow25) {
  RecordingDisplay display(7, 25, 4);
  ScriptedKeyboard keyboard;
  Console console(display, keyboard);
  EXPECT_EQ(console.cursor_row(), 24) << "starting on row 25 does one line end";
  EXPECT_EQ(console.cursor_column(), 1);
  console.print_text("mono");
  // In start mode 7 the wanted mode is 7 whatever the colour switch says. Nothing is switched, so
  // the text printed before is still on row 24.
  console.select_text_screen({.mode = 0, .colour_switch = 0});
  EXPECT_EQ(console.mode(), 7);
  EXPECT_TRUE(display.modes.empty());
  EXPECT_EQ(console.cell(24, 1).character, 'm');
}

TEST(ConsoleModeTest, TheStartModeStreamsToTheHostsOwnScreen) {
  RecordingDisplay display;
  ScriptedKeyboard keyboard;
  Console console(display, keyboard);
  // In the start mode show() returns at once, so the clear changes the model only: the host gets
  // no bytes for it and no view.
  console.clear_screen();
  console.print_text("Error 53");
  console.line_end();
  EXPECT_EQ(display.streamed, "Error 53\r\n");
  EXPECT_EQ(display.shows, 0);
}

TEST_F(ConsoleTest, LineEditor) {
  struct Case {
    const char* name;
    std::vector<Key> keys;  // Enter is added
    std::string line;
  };
  // Scan code 0 will do, as the editor looks at the scan code only for keys whose character is 0.
  auto typed = [](std::string_view text) {
    std::vector<Key> keys;
    for (char c : text) keys.push_back(Key{static_cast<std::uint8_t>(c), 0});
    return keys;
  };
  auto plus = [](std::vector<Key> a, const std::vector<Key>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // In the last case 256 q's fill the line to 255 and lose one; Backspace makes it 254, r fills it
  // again and s is ignored.
  const std::vector<Case> cases = {
      {"plain", typed("abc"), "abc"},
      {"backspace", plus(typed("abc"), {keys::kBackspace}), "ab"},
      {"left arrow", plus(typed("abc"), {keys::kLeft, keys::kLeft}), "a"},
      {"backspace on empty", {keys::kBackspace, keys::kBackspace}, ""},
      {"escape", plus(plus(typed("abc"), {keys::kEscape}), typed("d")), "d"},
      {"keys without a character change nothing",
       plus(typed("ab"), {keys::kUp, keys::kRight, Key{0, 59}, Key{0, 71}, Key{0, 83}}), "ab"},
      {"tab and ctrl-c are characters", typed("\t\x03"), "\t\x03"},
      {"full line ignores keys", typed(std::string(300, 'q')), std::string(255, 'q')},
      {"backspace makes room",
       plus(plus(typed(std::string(256, 'q')), {keys::kBackspace}), typed("rs")),
       std::string(254, 'q') + "r"},
  };
  for (const Case& c : cases) {
    for (Key k : c.keys) keyboard.press(k);
    keyboard.press(keys::kEnter);
    console.clear_screen();
    console.keyboard_line_input({.prompt = " "});
    EXPECT_EQ(console.line_buffer(), c.line) << c.name;
    EXPECT_TRUE(keyboard.empty()) << c.name;
  }
}

TEST_F(ConsoleTest, LineEditorScreen) {
  console.set_colours(15, 1);
  console.move_cursor(5, 10);
  keyboard.type("abc");
  keyboard.press(keys::kEnter);
  console.keyboard_line_input({.prompt = " "});
  EXPECT_EQ(console.cell(5, 10), (Cell{' ', 0x1F})) << "the prompt on the field's first cell";
  EXPECT_EQ(console.cell(5, 11), (Cell{'a', 0x1F})) << "the echo one column to the right";
  EXPECT_EQ(console.cursor_row(), 6) << "after Enter, below the typed text";
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_FALSE(console.cursor_visible());

  // Escape after abc blanks the three cells and leaves the cursor where a stood.
  console.move_cursor(8, 10);
  keyboard.type("abc");
  keyboard.press(keys::kEscape);
  keyboard.press(keys::kEnter);
  // The prompt blank takes column 10 and "? " columns 11 and 12, so the answer starts at column
  // 13, where the cursor is back after the erasing.
  console.keyboard_line_input({.prompt = " ", .question_mark = true, .stay_on_line = true});
  EXPECT_EQ(row_start(8, 16), std::string(10, ' ') + "?     ");
  EXPECT_EQ(console.cursor_row(), 8) << "stay on line";
  EXPECT_EQ(console.cursor_column(), 13);

  // A long answer runs past column 80 onto the next row; erasing steps back over it.
  console.move_cursor(14, 78);
  keyboard.type("xyz");
  keyboard.press(keys::kBackspace);
  keyboard.press(keys::kEnter);
  // The prompt is at column 78, x and y fill 79 and 80, and z wraps to row 15, column 1. Backspace
  // blanks that cell and leaves the cursor on it.
  console.keyboard_line_input({.prompt = " ", .stay_on_line = true});
  EXPECT_EQ(row_start(14, 80).substr(77), " xy");
  EXPECT_EQ(console.cell(15, 1).character, ' ');
  EXPECT_EQ(console.cursor_row(), 15);
  EXPECT_EQ(console.cursor_column(), 1);
}

TEST_F(ConsoleTest, TakeField) {
  struct Case {
    std::string line;
    std::string field;
  };
  const Case cases[] = {
      {",abc", ""},
      {"  x y  ,z", "x y  "},
      {"\t\n  abc", "abc"},
      {"\"abc,def\"", "abc,def"},
      {"\"abc, def\" tail", "abc, def"},
      {"\"never closed, at all", "never closed, at all"},
      {"abc, def", "abc"},
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    keyboard.type(c.line);
    keyboard.press(keys::kEnter);
    // Each input resets the reading position to 0, so the unread rest of the line before, such as
    // abc after ",abc", cannot leak into the next case.
    console.keyboard_line_input({.prompt = " "});
    EXPECT_EQ(console.take_field(), c.field) << c.line;
  }
  keyboard.type("one,two");
  keyboard.press(keys::kEnter);
  console.keyboard_line_input({.prompt = " "});
  EXPECT_EQ(console.take_field(), "one");
  EXPECT_EQ(console.take_field(), "two");
}

TEST_F(ConsoleTest, ReadKeysAndRepeatedCharacter) {
  keyboard.press(Key{'y', 21});
  keyboard.press(keys::kDown);
  console.move_cursor(19, 1);
  EXPECT_EQ(console.read_keys(1), "y");
  // The down key has character 0 and is returned as a zero byte; the string is built with a length
  // because "\0" as a C string would compare as empty.
  EXPECT_EQ(console.read_keys(1), std::string(1, '\0'));
  EXPECT_EQ(console.read_keys(0), "");
  EXPECT_EQ(console.cell(19, 1).character, ' ') << "nothing echoed";
  EXPECT_EQ(console.cursor_column(), 1);
  EXPECT_FALSE(console.cursor_visible());
  EXPECT_EQ(failure_of([&] { console.read_keys(-1); }), failure::kArgument);
  EXPECT_EQ(failure_of([&] { console.read_keys(32751); }), failure::kTextTooLong);

  EXPECT_EQ(repeated_character(45, " "), std::string(45, ' '));
  EXPECT_EQ(repeated_character(3, "xyz"), "xxx");
  EXPECT_EQ(repeated_character(0, " "), "");
  EXPECT_EQ(failure_of([] { repeated_character(-1, " "); }), failure::kArgument);
  EXPECT_EQ(failure_of([] { repeated_character(1, ""); }), failure::kArgument);
  EXPECT_EQ(failure_of([] { repeated_character(32751, " "); }), failure::kTextTooLong);
}

TEST(ConsoleKeyboardTest, WithoutAKeyboardReadingFailsInsteadOfWaiting) {
  HeadlessDisplay display;
  NoKeyboard keyboard("standard input is not a terminal");
  Console console(display, keyboard);
  try {
    console.read_keys(1);
    // Reached only if read_keys() returns, so a missing exception fails the test too.
    ADD_FAILURE() << "a key was read";
  } catch (const Failure& f) {
    EXPECT_EQ(f.number(), failure::kDeviceUnavailable);
    EXPECT_EQ(f.concerning(), "standard input is not a terminal") << "it says why";
  }
  EXPECT_EQ(failure_of([&] { console.keyboard_line_input({.prompt = " "}); }),
            failure::kDeviceUnavailable);
}

}  // namespace
}  // namespace textio
