// A real terminal for end-to-end tests: a program run in a tmux pane of
// 80x25 cells, typed at with send-keys and read back with capture-pane,
// colours included.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace textio::testing {

struct TerminalCell {
  char32_t character = U' ';
  int foreground = 7;  // terminal colour numbers: 0 to 7, 8 to 15 bright
  int background = 0;
  bool bold = false;
};

class TmuxPane {
 public:
  // Starts `command` (a shell command line) in `directory`, on a terminal of
  // `columns` by `rows` cells.
  TmuxPane(const std::string& command, const std::string& directory, int columns = 80,
           int rows = 25, const std::string& term = "tmux-256color");
  ~TmuxPane();

  void send_keys(const std::vector<std::string>& keys);  // tmux key names
  void resize(int columns, int rows);
  void type(const std::string& text);  // literal UTF-8 text

  // The screen, 25 rows of 80 cells.
  std::vector<std::vector<TerminalCell>> screen();
  std::string row_text(int row);                  // row from 1, as UTF-8, trailing blanks dropped
  std::string format(const std::string& format);  // tmux's #{...} formats for the pane

  // Waits (up to fifteen seconds: an emulated, loaded machine is slow) until
  // `ready` holds; false when it never did.
  bool wait_until(const std::function<bool()>& ready);
  bool wait_for_text(const std::string& text);
  // Waits for the program to end; its exit status, or -1.
  int wait_for_exit();

 private:
  std::string tmux(const std::vector<std::string>& arguments);

  std::string socket_;
  std::string config_;
  std::string script_;
  std::string status_file_;
};

}  // namespace textio::testing
