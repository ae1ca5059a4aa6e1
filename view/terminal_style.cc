/*
 * Builds an output style from terminfo: capabilities are looked up by name, expanded by tputs into
 * strings and stored in the style. The lookups depend on setupterm having loaded the terminal
 * first. They collect through one file-wide pointer, so two must not run at once.
 */
#include "view/terminal_style.h"

#include <langinfo.h>
#include <ncursesw/curses.h>
#include <ncursesw/term.h>

#include <clocale>
#include <cstring>

#include "textio/screen/pc_colours.h"

namespace view {

namespace {

std::string* g_into = nullptr;
int append_char(int c) {
  g_into->push_back(static_cast<char>(c));
  return c;
}

// A capability by name, with its padding worked out; empty when absent.
std::string capability(const char* name, int parameter = -1) {
  char* found = tigetstr(name);
  // Null means the capability is absent, and -1 that the name is no string capability; both become
  // an empty string.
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

Style terminal_style(int fd, bool utf8, std::string& erase_line) {
  Style style =
      render::plain_style(utf8 ? render::Glyphs::kUnicode : render::Glyphs::kAscii, false);
  int status = 0;
  if (setupterm(nullptr, fd, &status) != OK) return style;
  style.clear = capability("clear");
  erase_line = capability("el");
  const int colours = tigetnum("colors");
  if (colours >= 8 && !capability("setaf", 0).empty() && !capability("setab", 0).empty()) {
    // PC and terminal order colours differently: PC blue, 1, is terminal 4, and its bright form is
    // 4 + 8 = 12, which needs 16 colours.
    for (int pc = 0; pc < 8; ++pc) {
      style.foreground[pc] = capability("setaf", textio::kTerminalColourOfPc[pc]);
      style.background[pc] = capability("setab", textio::kTerminalColourOfPc[pc]);
      if (colours >= 16)
        style.bright_foreground[pc] = capability("setaf", textio::kTerminalColourOfPc[pc] + 8);
    }
    style.bold = capability("bold");
    style.reset = capability("sgr0");
  }
  del_curterm(cur_term);
  return style;
}

}  // namespace view
