// What the console needs from the machine it runs on: a display that shows the
// screen model, and a keyboard that delivers keys. The terminal host
// (posix/terminal.cc, loaded by posix/terminal_loader.cc) draws on a real
// terminal; the headless host draws nothing and has no keyboard; tests
// script both.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace textio {

inline constexpr int kRows = 25;

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = 7;
  bool operator==(const Cell&) const = default;
};

// The page the display shows, as the console holds it.
struct ScreenView {
  const Cell* cells;  // kRows rows of `width` cells, row 1 first
  int width;
  int cursor_row;     // 1 to kRows
  int cursor_column;  // 1 to width; 0 while a wrap is pending
  bool cursor_shown;
};

// A key as the PC keyboard delivers it: its character (0 for keys without
// one) and its scan code.
struct Key {
  std::uint8_t character;
  std::uint8_t scan;
};

namespace keys {
inline constexpr Key kEnter{13, 28};
inline constexpr Key kBackspace{8, 14};
inline constexpr Key kEscape{27, 1};
inline constexpr Key kLeft{0, 75};
inline constexpr Key kRight{0, 77};
inline constexpr Key kUp{0, 72};
inline constexpr Key kDown{0, 80};
}  // namespace keys

class Display {
 public:
  virtual ~Display() = default;

  // Whether anyone can see this display.
  virtual bool visible() const = 0;
  // The display mode in force when the program started (3, or 7 for monochrome).
  virtual int start_mode() const { return 3; }
  // Where the host's cursor stood when the program started.
  virtual int start_row() const { return 1; }
  virtual int start_column() const { return 1; }

  // Switches the display into `mode`; the start mode gives the host its own screen back.
  virtual void switch_mode(int mode) = 0;
  // In a mode other than the start mode: the screen model changed, show it.
  virtual void show(const ScreenView& view) = 0;
  // In the start mode the host's own screen is a teletype: text at its cursor, and line ends.
  virtual void stream(std::string_view bytes) = 0;
  virtual void stream_line_end() = 0;
};

// Thrown by a keyboard when the user asks to leave the program (Ctrl-C): the
// program ends at once, writing nothing more (program.h).
struct Interrupted {};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // Waits for the next key; Interrupted for Ctrl-C.
  virtual Key read_key() = 0;
};

// A display nobody sees and no keyboard: reading a key fails with 68.
class HeadlessDisplay : public Display {
 public:
  bool visible() const override { return false; }
  void switch_mode(int) override {}
  void show(const ScreenView&) override {}
  void stream(std::string_view) override {}
  void stream_line_end() override {}
};

// A keyboard that is not there, and why: reading a key from it is 68.
class NoKeyboard : public Keyboard {
 public:
  explicit NoKeyboard(std::string why) : why_(std::move(why)) {}
  Key read_key() override;

 private:
  std::string why_;
};

struct ConsoleHost {
  std::unique_ptr<Display> display;
  std::unique_ptr<Keyboard> keyboard;
};

// The controlling terminal when there is one (and TERM names a usable
// terminal), else the headless host. A program that `needs_full_screen`
// waits, saying so, while the terminal is smaller than 80 by 25 cells.
ConsoleHost open_console_host(bool needs_full_screen = false);

// A display nobody sees and no keyboard; `why` says what keeps a program
// that reads keys from having one.
ConsoleHost headless_console_host(
    std::string why = "needs a terminal to read keys from, and has none");

}  // namespace textio
