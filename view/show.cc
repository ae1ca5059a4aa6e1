#include "view/show.h"

#include <cstdio>
#include <cstdlib>

#include "render/render.h"
#include "textio/posix/standard_streams.h"
#include "textio/posix/terminfo.h"

namespace view {

namespace {

constexpr char kPausePrompt[] = "Press any key to continue...";

void write_out(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

bool no_color() {
  const char* set = std::getenv("NO_COLOR");
  return set != nullptr && *set != '\0';
}

// The style of the terminal's own sequences, in the locale's glyphs.
render::Style terminal_style(const textio::posix::TerminalSequences& sequences,
                             render::Glyphs glyphs) {
  render::Style style = render::plain_style(glyphs, false);
  style.clear = sequences.clear;
  if (!sequences.colours) return style;
  style.foreground = sequences.foreground;
  style.background = sequences.background;
  style.bright_foreground = sequences.bright_foreground;
  style.bold = sequences.bold;
  style.reset = sequences.reset;
  return style;
}

}  // namespace

void show(std::string_view bytes) {
  const render::Glyphs glyphs =
      textio::posix::utf8_locale() ? render::Glyphs::kUnicode : render::Glyphs::kAscii;
  const bool terminal = textio::posix::output_is_terminal();
  if (render::is_ansi_art(bytes)) {
    // ANSI art (an export): as a caller's terminal shows it; without its
    // sequences where standard output is no terminal, or NO_COLOR is set.
    write_out(render::ansi_art_shown(bytes, glyphs, terminal && !no_color()));
    return;
  }
  if (!terminal) {
    write_out(render::render(bytes, render::plain_style(glyphs, true)));
    return;
  }
  const textio::posix::TerminalSequences sequences = textio::posix::output_terminal_sequences();
  const render::Style style =
      no_color() ? render::plain_style(glyphs, false) : terminal_style(sequences, glyphs);
  const std::string prompt = kPausePrompt;
  const std::string erase =
      "\r" + (sequences.erase_line.empty() ? std::string(prompt.size(), ' ') + "\r"
                                           : sequences.erase_line);
  write_out(render::render(bytes, style, [&](const std::string& so_far) {
    write_out(so_far + prompt);
    textio::posix::wait_for_key();
    write_out(erase);
  }));
}

void write_form(render::Format format, const render::Board& board, std::string_view bytes,
                textio::Files& files, const std::string& output, const std::string& like) {
  // Made a piece at a time, straight to standard output or into the file.
  auto made = [&](render::Sink sink) {
    const auto making = render::exporter(format, board, std::move(sink));
    render::make_export(*making, [&](const auto& add) { add(bytes); });
  };
  if (output.empty()) {
    made([](std::string_view piece) { std::fwrite(piece.data(), 1, piece.size(), stdout); });
    std::fflush(stdout);
    return;
  }
  // Made after the list: readable by no more users than the list is.
  textio::Files::Publication file = files.publication(output, {.like = like});
  made([&](std::string_view piece) { file.write(piece); });
  file.close();
}

}  // namespace view
