// The console host on a real terminal: the controlling terminal's device,
// never standard output, which a BBS may have connected to the caller.
//
// In the start mode the terminal's own screen is a teletype that the console
// streams text to. Switching to the programs' text mode starts ncursesw on the
// terminal, which enters its alternate screen; the screen model is then drawn
// cell by cell (CP437 glyphs as Unicode, the PC colours as the terminal allows)
// after every console operation. Switching back leaves the alternate screen.
//
// Reached only by a program that has a terminal (terminal_opening.cc).
#define NCURSES_WIDECHAR 1
#include "textio/posix/terminal.h"

#include <fcntl.h>
#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "textio/failure.h"
#include "textio/posix/system_call.h"
#include "textio/screen/console_host.h"
#include "textio/screen/pc_colours.h"
#include "textio/stop_signals.h"
#include "textio/text/cp437.h"

namespace textio {

namespace {

struct ScanCode {
  int key;
  std::uint8_t scan;
};

constexpr ScanCode kSpecialKeys[] = {
    {KEY_UP, 72},     {KEY_DOWN, 80},  {KEY_RIGHT, 77}, {KEY_HOME, 71},  {KEY_END, 79},
    {KEY_PPAGE, 73},  {KEY_NPAGE, 81}, {KEY_IC, 82},    {KEY_DC, 83},    {KEY_F(1), 59},
    {KEY_F(2), 60},   {KEY_F(3), 61},  {KEY_F(4), 62},  {KEY_F(5), 63},  {KEY_F(6), 64},
    {KEY_F(7), 65},   {KEY_F(8), 66},  {KEY_F(9), 67},  {KEY_F(10), 68}, {KEY_F(11), 133},
    {KEY_F(12), 134},
};

void use_utf8_locale() {
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

constexpr wint_t kCtrlC = 3;

class Terminal : public Display {
 public:
  Terminal(int fd, std::FILE* file, bool needs_full_screen)
      : fd_(fd), file_(file), needs_full_screen_(needs_full_screen) {}
  ~Terminal() override {
    if (active_) endwin();
    if (screen_ != nullptr) delscreen(screen_);
    std::fclose(file_);
  }

  bool visible() const override { return true; }

  void switch_mode(int mode) override {
    if (mode == start_mode()) {
      if (active_) endwin();
      active_ = false;
      std::fflush(file_);  // what ncurses wrote comes before what is streamed now
      return;
    }
    activate();
    werase(stdscr);
  }

  void show(const ScreenView& view) override {
    activate();
    last_ = std::vector<Cell>(view.cells, view.cells + kRows * 80);
    last_view_ = view;
    last_view_.cells = last_.data();
    draw();
  }

  void stream(std::string_view bytes) override { put(utf8_from_cp437(bytes)); }
  void stream_line_end() override { put("\r\n"); }

  Key read_key() {
    activate();
    for (;;) {
      wint_t c = 0;
      const int kind = wget_wch(stdscr, &c);
      if (kind == ERR) {
        if (errno != EINTR) raise(failure::kDeviceIo, "the terminal has gone");
        raise_if_stopped();
        continue;
      }
      if (kind == OK && c == kCtrlC) throw Interrupted{};
      if (kind == KEY_CODE_YES) {
        if (c == KEY_RESIZE) {
          draw();
          continue;
        }
        if (c == KEY_LEFT) return keys::kLeft;
        if (c == KEY_BACKSPACE) return keys::kBackspace;
        if (c == KEY_ENTER) return keys::kEnter;
        for (const ScanCode& special : kSpecialKeys) {
          if (special.key == static_cast<int>(c)) return Key{0, special.scan};
        }
        return Key{0, 0};
      }
      if (c == '\r' || c == '\n') return keys::kEnter;
      if (c == 8 || c == 127) return keys::kBackspace;
      if (c < 0x80) return Key{static_cast<std::uint8_t>(c), 0};
      const auto byte = cp437_byte(static_cast<char32_t>(c));
      return Key{byte.value_or(0), 0};
    }
  }

 private:
  void put(const std::string& bytes) {
    posix::write_what_goes(fd_, bytes);  // nothing can be shown on a terminal that has gone
  }

  void activate() {
    if (active_) return;
    if (screen_ == nullptr) {
      use_utf8_locale();
      screen_ = newterm(nullptr, file_, file_);
      if (screen_ == nullptr) raise(failure::kDeviceUnavailable);
      set_term(screen_);
      raw();
      noecho();
      nonl();
      keypad(stdscr, TRUE);
      set_escdelay(25);
      if (has_colors()) start_color();
    } else {
      reset_prog_mode();
      refresh();
    }
    active_ = true;
    if (needs_full_screen_) wait_for_full_screen();
  }

  // Says what size is needed, and waits until the terminal has it (or Ctrl-C).
  // The size is also asked of the terminal itself every fifth of a second:
  // a resize whose signal came while a read was restarted is seen all the same.
  //
  // Row 25 is the PC's status row: the form and its messages never reach it,
  // so a terminal of 80 by 24 (what most open at) is large enough; the
  // model's row 25 is then not shown.
  void wait_for_full_screen() {
    constexpr int kNeededRows = kRows - 1;
    wtimeout(stdscr, 200);
    while (LINES < kNeededRows || COLS < 80) {
      werase(stdscr);
      const std::string size = std::to_string(COLS) + " x " + std::to_string(LINES);
      mvwaddstr(stdscr, 0, 0, "This program needs a terminal of 80 columns by 24 rows;");
      mvwaddstr(stdscr, 1, 0,
                ("this one is " + size + ". Make it larger, or press Ctrl-C.").c_str());
      wrefresh(stdscr);
      wint_t c = 0;
      const int kind = wget_wch(stdscr, &c);
      raise_if_stopped();
      if (kind == OK && c == kCtrlC) {
        wtimeout(stdscr, -1);
        throw Interrupted{};
      }
      winsize now{};
      if (::ioctl(fd_, TIOCGWINSZ, &now) == 0 && now.ws_row > 0 &&
          (now.ws_row != LINES || now.ws_col != COLS)) {
        resize_term(now.ws_row, now.ws_col);
      }
    }
    wtimeout(stdscr, -1);
    werase(stdscr);
  }

  short pair_for(std::uint8_t attribute, attr_t& extra) {
    extra = (attribute & 0x80) ? A_BLINK : A_NORMAL;
    if (!has_colors()) return 0;
    const int foreground = attribute & 0x0F;
    const int background = (attribute >> 4) & 0x07;
    // Sixteen foregrounds on eight backgrounds need 16 colours and 128 pairs;
    // with fewer, a bright foreground is its dark form in bold.
    const bool sixteen = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
    short terminal_foreground = static_cast<short>(kTerminalColourOfPc[foreground & 7]);
    if (foreground & 8) {
      if (sixteen) {
        terminal_foreground = static_cast<short>(terminal_foreground + 8);
      } else {
        extra |= A_BOLD;
      }
    }
    const int pair = 1 + (sixteen ? foreground : foreground & 7) * 8 + background;
    if (pair >= COLOR_PAIRS) return 0;
    if (!paired_[pair]) {
      init_pair(static_cast<short>(pair), terminal_foreground,
                static_cast<short>(kTerminalColourOfPc[background]));
      paired_[pair] = true;
    }
    return static_cast<short>(pair);
  }

  void draw() {
    const int rows = std::min(LINES, kRows);
    const int shown_columns = std::min(COLS, last_view_.width);
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < shown_columns; ++column) {
        const Cell& cell = last_view_.cells[row * 80 + column];
        attr_t extra = A_NORMAL;
        const short pair = pair_for(cell.attribute, extra);
        const wchar_t text[2] = {static_cast<wchar_t>(glyph(cell.character)), 0};
        cchar_t drawn;
        setcchar(&drawn, text, extra, pair, nullptr);
        mvwadd_wch(stdscr, row, column, &drawn);
      }
    }
    const int cursor_column =
        last_view_.cursor_column == 0 ? last_view_.width : last_view_.cursor_column;
    if (last_view_.cursor_row <= LINES && cursor_column <= COLS) {
      wmove(stdscr, last_view_.cursor_row - 1, cursor_column - 1);
    }
    curs_set(last_view_.cursor_shown ? 1 : 0);
    wrefresh(stdscr);
  }

  int fd_;
  std::FILE* file_;
  bool needs_full_screen_;
  SCREEN* screen_ = nullptr;
  bool active_ = false;
  bool paired_[1 + 16 * 8] = {};
  std::vector<Cell> last_ = std::vector<Cell>(kRows * 80);
  ScreenView last_view_{last_.data(), 80, 1, 1, false};
};

class TerminalKeyboard : public Keyboard {
 public:
  explicit TerminalKeyboard(Terminal& terminal) : terminal_(terminal) {}
  Key read_key() override { return terminal_.read_key(); }

 private:
  Terminal& terminal_;
};

}  // namespace

}  // namespace textio

namespace textio::posix {

bool open_terminal(int fd, const char* term, bool needs_full_screen, ConsoleHost* host) {
  int status = 0;
  if (setupterm(term, fd, &status) != OK || status != 1) {
    ::close(fd);
    return false;
  }
  del_curterm(cur_term);
  std::FILE* file = ::fdopen(fd, "r+");
  if (file == nullptr) {
    ::close(fd);
    return false;
  }
  auto terminal = std::make_unique<Terminal>(fd, file, needs_full_screen);
  auto keyboard = std::make_unique<TerminalKeyboard>(*terminal);
  *host = ConsoleHost{std::move(terminal), std::move(keyboard)};
  return true;
}

}  // namespace textio::posix
