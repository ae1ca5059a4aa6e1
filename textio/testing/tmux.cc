/*
 * Runs a shell command inside a private tmux server and reads its pane back as coloured cells,
 * text or an exit status. The constructor writes a config and a script named after the server's
 * socket, then starts a detached session; the destructor stops that server and removes the files.
 * Every call to tmux goes through one helper that passes the same socket and config. Sending keys
 * or resizing does not wait for the program to react, so a caller polls with one of the waits
 * before reading the screen.
 */
#include "textio/testing/tmux.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "textio/text/cp437.h"
#include "textio/testing/scratch_dir.h"

namespace textio::testing {

namespace {

// Applies one SGR sequence's parameters.
void apply_sgr(const std::string& parameters, TerminalCell& pen) {
  // An empty piece counts as 0, and the <= lets the loop reach one at the very end: "" gives {0},
  // a plain reset, and "1;" gives {1, 0}.
  std::vector<int> values;
  std::size_t start = 0;
  while (start <= parameters.size()) {
    const std::size_t end = parameters.find(';', start);
    const std::string piece =
        parameters.substr(start, end == std::string::npos ? std::string::npos : end - start);
    values.push_back(piece.empty() ? 0 : std::stoi(piece));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      pen = TerminalCell{};
    } else if (v == 1) {
      pen.bold = true;
    } else if (v == 22) {
      pen.bold = false;
    } else if (v >= 30 && v <= 37) {
      pen.foreground = v - 30;
    } else if (v == 39) {
      pen.foreground = 7;
    } else if (v >= 40 && v <= 47) {
      pen.background = v - 40;
    } else if (v == 49) {
      pen.background = 0;
    } else if (v >= 90 && v <= 97) {
      // The bright colours follow the eight normal ones: 91 becomes 91 - 90 + 8 = 9.
      pen.foreground = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      pen.background = v - 100 + 8;
    } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      (v == 38 ? pen.foreground : pen.background) = values[i + 2];
      // Skips the 5 and the colour number, which would otherwise be read as codes of their own:
      // the last 1 of "38;5;1" would turn bold on.
      i += 2;
    }
  }
}

char32_t decode_utf8(const std::string& s, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(s[i++]);
  if (byte < 0x80) return byte;
  int extra = byte >= 0xF0 ? 3 : byte >= 0xE0 ? 2 : 1;
  // Keeps the payload bits of the lead byte: for E2 94 8C, extra is 2, the mask is 0x0F and c
  // starts as 2; the two continuation bytes then make it 0x94 and 0x250C.
  char32_t c = byte & (0x3F >> extra);
  while (extra-- > 0 && i < s.size()) c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  return c;
}

int counter = 0;

}  // namespace

TmuxPane::TmuxPane(const std::string& command, const std::string& directory, int columns, int rows,
                   const std::string& term) {
  // The process ID keeps test processes apart, and the counter keeps apart the panes of one
  // process.
  socket_ = "tallyon-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  config_ = (std::filesystem::temp_directory_path() / (socket_ + ".conf")).string();
  write_file(config_, "set -g status off\nset -g remain-on-exit on\nset -g default-terminal " +
                          term + "\nset -g escape-time 0\n");
  script_ = (std::filesystem::temp_directory_path() / (socket_ + ".sh")).string();
  // The script writes the status under a ".new" name and renames it, so this name appears only
  // once the status is written.
  status_file_ = (std::filesystem::temp_directory_path() / (socket_ + ".status")).string();
  // The shell stays after the program, so that the pane shows what the
  // program left on the terminal, not what tmux shows in a dead pane.
  write_file(script_, command + "\necho $? >" + status_file_ + ".new && mv " + status_file_ +
                          ".new " + status_file_ + "\nexec sleep 600\n");
  tmux({"new-session", "-d", "-x", std::to_string(columns), "-y", std::to_string(rows), "-c",
        directory, "sh " + script_});
}

TmuxPane::~TmuxPane() {
  // Goes first because the call itself still passes config_, and the pane's shell may still be
  // using the script.
  tmux({"kill-server"});
  std::filesystem::remove(config_);
  std::filesystem::remove(script_);
  std::filesystem::remove(status_file_);
}

std::string TmuxPane::tmux(const std::vector<std::string>& arguments) {
  // -L picks a server of its own, so a developer's running tmux is left alone, and -f replaces the
  // user's configuration.
  std::vector<std::string> all = {"-L", socket_, "-f", config_};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return run_program("/usr/bin/tmux", all, "/").out;
}

void TmuxPane::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"send-keys", "-t", "0"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  tmux(arguments);
}

void TmuxPane::resize(int columns, int rows) {
  tmux({"resize-window", "-t", "0", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

// With -l the text is not looked up as key names: "Enter" types five letters instead of pressing
// the key.
void TmuxPane::type(const std::string& text) { tmux({"send-keys", "-t", "0", "-l", text}); }

std::string TmuxPane::format(const std::string& format) {
  std::string out = tmux({"display-message", "-p", "-t", "0", format});
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::vector<std::vector<TerminalCell>> TmuxPane::screen() {
  // -e keeps the colour sequences and -N the trailing blanks, which may have a background colour.
  const std::string captured = tmux({"capture-pane", "-p", "-e", "-N", "-t", "0"});
  // The grid is 25 by 80 whatever size the pane has: cells the capture does not reach stay default
  // blanks, and what lies beyond is dropped.
  std::vector<std::vector<TerminalCell>> rows(25, std::vector<TerminalCell>(80));
  // Not reset at a newline, so a colour set on one row carries on to the next until a sequence
  // changes it.
  TerminalCell pen;
  int row = 0, column = 0;
  for (std::size_t i = 0; i < captured.size() && row < 25;) {
    if (captured[i] == '\n') {
      ++row;
      column = 0;
      ++i;
    } else if (captured[i] == '\x1b' && i + 1 < captured.size() && captured[i + 1] == '[') {
      const std::size_t end = captured.find_first_of("ABCDEFGHJKSTfmsu", i + 2);
      if (end == std::string::npos) break;
      if (captured[end] == 'm') apply_sgr(captured.substr(i + 2, end - i - 2), pen);
      i = end + 1;
    } else {
      TerminalCell cell = pen;
      cell.character = decode_utf8(captured, i);
      if (column < 80) rows[row][column] = cell;
      ++column;
    }
  }
  return rows;
}

std::string TmuxPane::row_text(int row) {
  const auto rows = screen();
  std::string text;
  // Only rows 1 to 25 exist, and the index is not checked.
  for (const TerminalCell& cell : rows[row - 1]) append_utf8(text, cell.character);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

bool TmuxPane::wait_until(const std::function<bool()>& ready) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look, for a condition that came true during the final sleep.
  return ready();
}

bool TmuxPane::wait_for_text(const std::string& text) {
  return wait_until([&] {
    // Captured without -e, so a colour change in the middle of the text cannot split it.
    const std::string all = tmux({"capture-pane", "-p", "-t", "0"});
    return all.find(text) != std::string::npos;
  });
}

int TmuxPane::wait_for_exit() {
  // The pane runs a shell that waits for the program and writes its exit
  // status down, which does not depend on when tmux itself reaps the pane.
  std::string status;
  const bool ended = wait_until([&] {
    status.clear();
    if (::access(status_file_.c_str(), R_OK) == 0) status = read_file(status_file_);
    return !status.empty() && status.back() == '\n';
  });
  // A shell's exit status is 0 to 255, so -1 can only mean that the wait ran out.
  return ended ? std::stoi(status) : -1;
}

}  // namespace textio::testing
