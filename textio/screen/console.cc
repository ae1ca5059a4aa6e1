/*
 * Keeps a model of a 25-row text screen in memory, changes it for each print, scroll, mode or
 * cursor operation, and then passes the result to the display. Text goes from write() through
 * put(), which stores one byte in the active page and wraps or scrolls. In the start mode the
 * display receives the bytes as a stream; in another mode show() hands it the visual page. The
 * line editor prints through the same path and leaves its answer in line_, so
 * keyboard_line_input() has to come before take_field() or take_line().
 */
#include "textio/screen/console.h"

#include <algorithm>

#include "textio/failure.h"
#include "textio/files/field_format.h"
#include "textio/text/text.h"

namespace textio {

namespace {

constexpr int kWindowBottom = kRows - 1;  // the last row that scrolls

struct ModeInfo {
  int width;
  int last_page;
};

ModeInfo mode_info(int mode) {
  switch (mode) {
    case 0:
    case 1:
      return {40, 7};
    case 7:
      return {80, 0};
    default:
      return {80, 3};
  }
}

// An argument left out passes as in range, so callers test for a value again before they use it.
bool in_range(Omittable value, int low, int high) {
  return !value || (*value >= low && *value <= high);
}

}  // namespace

std::string repeated_character(int count, std::string_view text) {
  // The sign is tested before the cast, which would turn -1 into a huge size. A count of 0 gives
  // an empty string but still needs a text with a first byte.
  if (count < 0 || text.empty()) raise(failure::kArgument);
  if (static_cast<std::size_t>(count) > kMaxText) raise(failure::kTextTooLong);
  return std::string(static_cast<std::size_t>(count), text.front());
}

Key NoKeyboard::read_key() { raise(failure::kDeviceUnavailable, why_); }

ConsoleHost headless_console_host(std::string why) {
  return ConsoleHost{std::make_unique<HeadlessDisplay>(),
                     std::make_unique<NoKeyboard>(std::move(why))};
}

Console::Console(Display& display, Keyboard& keyboard)
    : display_(display),
      keyboard_(keyboard),
      start_mode_(display.start_mode()),
      mode_(start_mode_) {
  const ModeInfo info = mode_info(mode_);
  width_ = info.width;
  pages_.assign(static_cast<std::size_t>(info.last_page + 1), {});
  row_ = display.start_row();
  column_ = display.start_column();
  // Row 25 lies outside the scrolling window, so a start there does one line end: the model
  // scrolls, the cursor goes to row 24, column 1, and the host gets a line end too.
  if (row_ == kRows) line_end();
}

std::vector<Cell>& Console::page(int page) {
  std::vector<Cell>& cells = pages_[static_cast<std::size_t>(page)];
  if (cells.empty()) cells.assign(static_cast<std::size_t>(kRows * 80), Cell{});
  return cells;
}

Cell& Console::at(int page, int row, int column) {
  // Rows are 80 cells apart even in a 40-column mode: row 2, column 1 is index 80 at either width.
  return this->page(page)[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
}

Cell Console::cell(int row, int column) const {
  const std::vector<Cell>& cells = pages_[static_cast<std::size_t>(active_page_)];
  // A const read can't create the page, so an unused one answers with the default blank that
  // page() would fill in.
  if (cells.empty()) return Cell{};
  return cells[static_cast<std::size_t>((row - 1) * 80 + column - 1)];
}

void Console::show() {
  if (!program_mode()) return;
  display_.show(ScreenView{page(visual_page_).data(), width_, row_, column_, cursor_visible_});
}

void Console::clear_screen() {
  std::vector<Cell>& cells = page(active_page_);
  for (int row = 0; row < kRows; ++row) {
    const auto start = cells.begin() + row * 80;
    std::fill(start, start + width_, Cell{' ', attribute_});
  }
  row_ = 1;
  column_ = 1;
  // In the start mode the host's own screen is not ours to clear; the mode
  // switch that follows in every program blanks the display anyway.
  show();
}

void Console::enter_mode(int mode) {
  const ModeInfo info = mode_info(mode);
  mode_ = mode;
  width_ = info.width;
  pages_.assign(static_cast<std::size_t>(info.last_page + 1), {});
  attribute_ = 7;
  border_ = 0;
  row_ = 1;
  column_ = 1;
  active_page_ = 0;
  visual_page_ = 0;
  display_.switch_mode(mode);
}

void Console::select_text_screen(const TextScreen& screen) {
  const auto& [mode, colour_switch, active_page, visual_page] = screen;
  if (mode.value_or(0) != 0) raise(failure::kArgument);  // graphics screens are not served
  const bool monochrome = start_mode_ == 7;
  // The width picks the pair and the colour switch the member: 80 columns with the switch at 1
  // gives 2 + 1 = 3, left out or 0 gives 2.
  const int wanted =
      monochrome ? 7 : (width_ == 80 ? 2 : 0) + (colour_switch.value_or(0) != 0 ? 1 : 0);
  if (wanted != mode_) enter_mode(wanted);
  // The page limit is that of the mode now in force, so the check comes after the switch; a bad
  // page raises with the new mode already entered.
  const int last_page = mode_info(mode_).last_page;
  if (!in_range(active_page, 0, last_page) || !in_range(visual_page, 0, last_page)) {
    raise(failure::kArgument);
  }
  if (active_page) active_page_ = visual_page_ = *active_page;
  if (visual_page) visual_page_ = *visual_page;
  cursor_visible_ = false;
  show();
}

void Console::set_colours(Omittable foreground, Omittable background, Omittable border) {
  if (foreground) {
    if (!in_range(foreground, 0, 31)) raise(failure::kArgument);
    const int f = *foreground;
    // Bits 0 to 3 hold the foreground, 4 to 6 the background and 7 blink. Foreground 20 on
    // attribute 0x07 gives 4 | 0x80 = 0x84; one below 16 clears blink.
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | (f & 0x0F) | (f >= 16 ? 0x80 : 0));
  }
  if (background) {
    if (!in_range(background, 0, 15)) raise(failure::kArgument);
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((*background & 7) << 4));
  }
  if (border) {
    if (!in_range(border, 0, 15)) raise(failure::kArgument);
    border_ = *border;  // a terminal has no overscan area to show it in
  }
}

void Console::move_cursor(Omittable row, Omittable column) {
  if (!in_range(row, 1, kRows) || !in_range(column, 1, width_)) raise(failure::kArgument);
  if (row) row_ = *row;
  if (column) column_ = *column;
  show();
}

void Console::scroll() {
  for (int row = 1; row < kWindowBottom; ++row) {
    for (int column = 1; column <= width_; ++column) {
      at(active_page_, row, column) = at(active_page_, row + 1, column);
    }
  }
  for (int column = 1; column <= width_; ++column)
    at(active_page_, kWindowBottom, column) = {' ', attribute_};
}

void Console::take_pending_wrap() {
  if (column_ != 0) return;
  scroll();
  row_ = kWindowBottom;
  column_ = 1;
}

void Console::put(std::uint8_t byte, bool last) {
  take_pending_wrap();
  at(active_page_, row_, column_) = {byte, attribute_};
  if (++column_ <= width_) return;
  if (row_ < kWindowBottom) {
    ++row_;
    column_ = 1;
    return;
  }
  // Past the end of row 24 or 25 the cursor belongs on row 24. The last byte of a write only marks
  // the wrap with column 0, so a full bottom row stays put until more output comes.
  row_ = kWindowBottom;
  if (last) {
    column_ = 0;
  } else {
    scroll();
    column_ = 1;
  }
}

void Console::write(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    put(static_cast<std::uint8_t>(bytes[i]), i + 1 == bytes.size());
  }
  if (program_mode()) {
    show();
  } else if (!bytes.empty()) {
    display_.stream(bytes);
  }
}

void Console::print_text(std::string_view text) { write(text); }

void Console::line_end() {
  // A pending wrap scrolls first and the line end scrolls again, so 80 characters filling row 24
  // end up on row 22.
  take_pending_wrap();
  if (row_ >= kWindowBottom) {
    row_ = kWindowBottom;
    scroll();
  } else {
    ++row_;
  }
  column_ = 1;
  if (program_mode()) {
    show();
  } else {
    display_.stream_line_end();
  }
}

void Console::step_back() {
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    --row_;
    column_ = width_;
  }
}

void Console::erase_last() {
  line_.pop_back();
  // Settling the wrap first keeps the step back right: the last character, at row 24, column 80,
  // scrolls to row 23, and step_back() goes there from row 24, column 1.
  take_pending_wrap();
  step_back();
  // The blank lands where the cursor now stands, and the cursor stays on it.
  at(active_page_, row_, column_) = {' ', attribute_};
  if (!program_mode()) display_.stream("\b \b");
}

void Console::edit_line(std::string_view earlier) {
  line_.assign(earlier.substr(0, kLineMax));
  line_position_ = 0;
  cursor_visible_ = true;
  if (!line_.empty()) write(line_);
  show();
  // The `continue` branches also run `untouched = false`, so after an arrow key a typed character
  // adds to the earlier answer instead of replacing it.
  for (bool untouched = !line_.empty();; untouched = false) {
    const Key key = keyboard_.read_key();
    if (key.character == keys::kEnter.character) break;
    const bool printable = key.character != 0 && key.character != keys::kBackspace.character &&
                           key.character != keys::kEscape.character;
    if (untouched && printable) {
      while (!line_.empty()) erase_last();
    }
    const bool erase_one = key.character == keys::kBackspace.character ||
                           (key.character == 0 && key.scan == keys::kLeft.scan);
    if (erase_one) {
      if (!line_.empty()) erase_last();
    } else if (key.character == 0) {
      continue;  // arrows, Home, End, function keys: no character of their own, no change
    } else if (key.character == keys::kEscape.character) {
      while (!line_.empty()) erase_last();
    } else if (line_.size() < kLineMax) {
      line_.push_back(static_cast<char>(key.character));
      write(std::string_view(&line_.back(), 1));
      continue;
    } else {
      continue;  // the line is full: the key is ignored without a sign
    }
    show();
  }
  cursor_visible_ = false;
  show();
}

void Console::keyboard_line_input(const LineInput& input) {
  if (input.prompt) write(*input.prompt);
  if (input.question_mark) write("? ");
  edit_line(input.earlier);
  if (!input.stay_on_line) line_end();
}

std::string Console::take_field() {
  // The field reader's view of the answer line: all of it at once.
  struct LineBytes {
    std::string_view line;
    // A reference to line_position_, so the next call goes on where this field ended.
    std::size_t& position;
    int peek() const {
      // The unsigned cast keeps bytes from 0x80 up apart from the -1 that marks the end.
      return position < line.size() ? static_cast<unsigned char>(line[position]) : -1;
    }
    std::string_view run() const { return line.substr(position); }
    void consume(std::size_t count) { position += count; }
  } bytes{line_, line_position_};
  return textio::take_field(bytes, kKeyboardFields);
}

std::string Console::take_line() {
  std::string_view rest = std::string_view(line_).substr(std::min(line_position_, line_.size()));
  line_position_ = line_.size();
  const std::size_t first = rest.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string() : std::string(rest.substr(first));
}

std::string Console::read_keys(int count) {
  if (count < 0) raise(failure::kArgument);
  if (static_cast<std::size_t>(count) > kMaxText) raise(failure::kTextTooLong);
  std::string keys;
  while (keys.size() < static_cast<std::size_t>(count)) {
    keys.push_back(static_cast<char>(keyboard_.read_key().character));
  }
  return keys;
}

void Console::end() {
  cursor_visible_ = true;  // the start cursor shape back
  // The display sees the cursor at its last place before enter_mode() moves it to row 1, column 1.
  show();
  if (program_mode()) enter_mode(start_mode_);
}

}  // namespace textio
