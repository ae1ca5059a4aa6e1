// The PC text screen and keyboard: 25 rows of character and attribute cells,
// a logical cursor counted from 1, a text window of rows 1 to 24 that scrolls
// while row 25 never does, and a line editor for keyboard answers.
//
// Every operation works on the exact screen model first; the display is told
// afterwards, once per operation, so what a test reads cell by cell is what a
// terminal shows. No control byte is ever interpreted: CR, LF, TAB and BS are
// shown as their glyphs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "textio/screen/console_host.h"

namespace textio {

// An argument a program may leave out, which is not the same as giving 0:
// each operation says what it does with one left out.
using Omittable = std::optional<int>;

// select text screen's arguments, by name.
struct TextScreen {
  Omittable mode = {};
  Omittable colour_switch = {};
  Omittable active_page = {};
  Omittable visual_page = {};
};

// keyboard line input's arguments, by name.
struct LineInput {
  std::optional<std::string_view> prompt = {};  // printed first, when given
  bool question_mark = false;                   // "? " after the prompt
  bool stay_on_line = false;                    // no line end after the answer
  // An answer given before, shown ready to be taken with Enter: the first
  // character typed replaces it, Backspace and Esc edit it.
  std::string_view earlier = {};
};

class Console {
 public:
  static constexpr std::size_t kLineMax = 255;

  Console(Display& display, Keyboard& keyboard);

  void clear_screen();
  void select_text_screen(const TextScreen& screen);
  void set_colours(Omittable foreground, Omittable background = {}, Omittable border = {});
  void move_cursor(Omittable row, Omittable column);
  void print_text(std::string_view text);
  void line_end();
  void print_line(std::string_view text) {
    print_text(text);
    line_end();
  }
  void keyboard_line_input(const LineInput& input);
  std::string take_field();
  // The rest of the answer line, less the blanks in front: one answer,
  // whatever commas or quotes it holds.
  std::string take_line();
  std::string read_keys(int count);

  // The program's end: host cursor at the logical cursor, the start mode back.
  void end();

  bool display_visible() const { return display_.visible(); }

  // The screen model.
  Cell cell(int row, int column) const;  // on the active page
  int width() const { return width_; }
  int mode() const { return mode_; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  bool cursor_visible() const { return cursor_visible_; }
  std::uint8_t attribute() const { return attribute_; }
  int border() const { return border_; }
  int active_page() const { return active_page_; }
  int visual_page() const { return visual_page_; }
  const std::string& line_buffer() const { return line_; }

 private:
  bool program_mode() const { return mode_ != start_mode_; }
  Cell& at(int page, int row, int column);
  std::vector<Cell>& page(int page);
  void enter_mode(int mode);
  void write(std::string_view bytes);
  // A wrap that the last column left pending happens now: the window
  // scrolls and the cursor stands at the start of its bottom row.
  void take_pending_wrap();
  void put(std::uint8_t byte, bool last);
  void scroll();
  void erase_last();
  void step_back();
  void edit_line(std::string_view earlier);
  void show();

  Display& display_;
  Keyboard& keyboard_;
  int start_mode_;
  int mode_;
  int width_ = 80;
  // The mode's pages, each of kRows rows of 80 cells; a page is made blank
  // when it is first used, since most programs use one page of the four.
  std::vector<std::vector<Cell>> pages_;
  int active_page_ = 0;
  int visual_page_ = 0;
  std::uint8_t attribute_ = 7;
  int border_ = 0;
  int row_ = 1;
  int column_ = 1;  // 0: wrap pending
  bool cursor_visible_ = false;
  std::string line_;
  std::size_t line_position_ = 0;
};

// `count` copies of the first byte of `text`: 5 for a negative count or an
// empty text, 15 for a count longer than a text.
std::string repeated_character(int count, std::string_view text);

}  // namespace textio
