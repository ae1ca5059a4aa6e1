// Types any key sequence into the line editor, from anywhere on the screen:
// no crash, never more than 255 bytes in the line, the cursor always on the screen.
#include <cstdint>
#include <cstdlib>
#include <deque>

#include "textio/screen/console.h"

namespace {

class FuzzKeyboard : public textio::Keyboard {
 public:
  std::deque<textio::Key> keys;
  textio::Key read_key() override {
    if (keys.empty()) return textio::keys::kEnter;
    const textio::Key key = keys.front();
    keys.pop_front();
    return key;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  textio::HeadlessDisplay display;
  FuzzKeyboard keyboard;
  textio::Console console(display, keyboard);
  console.select_text_screen({.mode = 0, .colour_switch = 0});
  console.move_cursor(1 + data[0] % 25, 1 + data[1] % 80);
  for (std::size_t i = 2; i + 1 < size; i += 2) keyboard.keys.push_back({data[i], data[i + 1]});
  while (!keyboard.keys.empty()) {
    console.keyboard_line_input({.prompt = " ", .stay_on_line = (size & 1) != 0});
    if (console.line_buffer().size() > textio::Console::kLineMax) std::abort();
    const int row = console.cursor_row(), column = console.cursor_column();
    if (row < 1 || row > 25 || column < 0 || column > 80) std::abort();
    console.take_field();
  }
  return 0;
}
