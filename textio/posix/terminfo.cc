/*
 * Asks terminfo how to clear and colour the terminal on standard output, and the locale for its
 * character set. The entry is loaded, its capabilities are copied out as finished text, and it is
 * freed again, so callers keep plain strings.
 */
#include "textio/posix/terminfo.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "textio/screen/pc_colours.h"

namespace textio::posix {

namespace {

// tputs hands its callback a character and nothing else, so the string being filled is reached
// through this pointer.
std::string* g_into = nullptr;
int append_char(int c) {
  g_into->push_back(static_cast<char>(c));
  return c;
}

// A capability by name, with its padding worked out; empty when absent.
std::string capability(const char* name, int parameter = -1) {
  char* found = tigetstr(name);
  if (found == nullptr || found == reinterpret_cast<char*>(-1)) return {};
  const char* text = parameter < 0 ? found : tiparm(found, parameter);
  if (text == nullptr) return {};
  std::string out;
  g_into = &out;
  tputs(text, 1, append_char);
  g_into = nullptr;
  return out;
}

}  // namespace

bool utf8_locale() {
  std::setlocale(LC_CTYPE, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

TerminalSequences output_terminal_sequences() {
  TerminalSequences sequences;
  int status = 0;
  // With a null status pointer setupterm would end the program on a missing entry instead of
  // returning an error.
  if (setupterm(nullptr, STDOUT_FILENO, &status) != OK) return sequences;
  sequences.clear = capability("clear");
  sequences.erase_line = capability("el");
  const int colours = tigetnum("colors");
  if (colours >= 8 && !capability("setaf", 0).empty() && !capability("setab", 0).empty()) {
    sequences.colours = true;
    for (int pc = 0; pc < 8; ++pc) {
      sequences.foreground[pc] = capability("setaf", kTerminalColourOfPc[pc]);
      sequences.background[pc] = capability("setab", kTerminalColourOfPc[pc]);
      // Bright colours sit 8 above the plain ones: 4 becomes 12.
      if (colours >= 16)
        sequences.bright_foreground[pc] = capability("setaf", kTerminalColourOfPc[pc] + 8);
    }
    sequences.bold = capability("bold");
    sequences.reset = capability("sgr0");
  }
  del_curterm(cur_term);
  return sequences;
}

}  // namespace textio::posix
