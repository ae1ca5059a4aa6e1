// How a BBS shows a bulletin: its display codes, read once (reading.h), shown
// in every form it is shown in, in the output's own sequences and glyphs.
//
// The door never interprets the bulletin it keeps; what reads the codes is
// the preview on a terminal and the exports made for boards and the web.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "render/byte_forms.h"
#include "render/output.h"
#include "render/reading.h"

namespace render {

// What the output can show, as its own sequences; an empty sequence is one
// the output does not have.
struct Style {
  std::array<std::string, 8> foreground;         // the PC's dark colours 0 to 7
  std::array<std::string, 8> bright_foreground;  // 8 to 15; empty: dark colour in bold
  std::array<std::string, 8> background;
  std::string bold;
  std::string reset;  // back to the output's own colours (and no bold)
  std::string clear;
  Glyphs glyphs = Glyphs::kUnicode;
  bool lf_line_ends = false;  // CR LF written as LF

  bool colour() const { return !foreground[0].empty(); }
};

// The bulletin as output text. Colours are written where they change, just
// before the text they colour, and reset at the end. At each %PA, `pause`
// (when given) is handed the text so far to show before it waits; the text
// then starts anew.
std::string render(std::string_view bulletin, const Style& style,
                   const std::function<void(const std::string&)>& pause = nullptr);

// ANSI as BBS terminals take it: foregrounds 30 to 37, bold for the bright
// eight, backgrounds 40 to 47, ESC[2J ESC[H for %CL, code page 437, CR LF.
Style ansi_style();

// Text without a sequence: Unicode or ASCII glyphs, LF or CR LF line ends.
Style plain_style(Glyphs glyphs, bool lf_line_ends);

// Whether `file` is ANSI art (an export, say) rather than a bulletin: an
// escape sequence before its end-of-file byte.
bool is_ansi_art(std::string_view file);

// ANSI art as a terminal shows it to a caller: the text before the
// end-of-file byte (a SAUCE record after it is no part of it) in `glyphs`,
// its escape sequences kept for a terminal that takes them
// (`with_sequences`) and left out otherwise; a reset at the end.
std::string ansi_art_shown(std::string_view file, Glyphs glyphs, bool with_sequences);

// Adds `text` to `out` as `forms` has it, runs of bytes that stand for
// themselves at once.
void add_mapped(Output& out, std::string_view text, const ByteForms& forms);
// The forms of the bytes as `glyphs` writes them; none for kCp437, whose
// bytes stand as they are (ESC aside: StyledWriter).
const ByteForms* forms_for(Glyphs glyphs);

// The colours the bulletin asks for and the colours the output stands in:
// the difference is written only when text follows.
class Pen {
 public:
  Pen(const Style& style, Output& out) : style_(style), out_(out), colour_(style.colour()) {}
  // Before text: the output takes the colours asked for (-1: none yet).
  void apply(int foreground, int background) {
    if (!colour_ || (foreground == shown_foreground_ && background == shown_background_)) return;
    foreground_ = foreground;
    background_ = background;
    change();
  }
  void end() {
    if (colour_) out_.add(style_.reset);
  }

 private:
  // What a change from the colours shown to those asked for writes, and
  // where it leaves them. A list changes between the same few colours
  // line after line: the last changes made are kept, by what they were
  // from and to.
  struct Change {
    std::uint32_t from_to = 0;  // 0: none kept
    std::uint8_t size = 0;
    std::int8_t foreground = -1, background = -1;
    bool bold = false;
    char bytes[28];
  };

  void change() {
    const std::uint32_t key = from_to();
    Change& kept = changes_[(key * 0x9E3779B1U) >> 28];
    if (kept.from_to != key && !keep(kept, key)) return;
    out_.add(std::string_view(kept.bytes, kept.size));
    shown_foreground_ = kept.foreground;
    shown_background_ = kept.background;
    bold_ = kept.bold;
  }
  // Makes the change asked for and keeps it in `kept` (as `key`), where it
  // can be kept; false where it is made already.
  [[gnu::noinline]] bool keep(Change& kept, std::uint32_t key);
  std::uint32_t from_to() const {
    // Each colour from -1 to 15 in five bits; 1 << 31 tells a kept change.
    const auto colour = [](int pc) { return static_cast<std::uint32_t>(pc + 1); };
    return 1U << 31 | static_cast<std::uint32_t>(bold_) << 20 | colour(shown_foreground_) << 15 |
           colour(shown_background_) << 10 | colour(foreground_) << 5 | colour(background_);
  }
  // The sequences of the change asked for; the colours shown become those.
  std::string sequences();

  const Style& style_;
  Output& out_;
  const bool colour_;                      // the output has colours
  int foreground_ = -1, background_ = -1;  // asked for; -1: the output's own
  int shown_foreground_ = -1, shown_background_ = -1;
  bool bold_ = false;
  std::array<Change, 16> changes_{};
};

// Shows the bulletin in a Style, from its reading (replay(), reading.h),
// handed each ESC on its own, so that its runs of text hold none.
class StyledWriter {
 public:
  StyledWriter(const Style& style, Output& out, std::function<void()> pause = nullptr)
      : style_(style),
        out_(out),
        pen_(style, out),
        forms_(forms_for(style.glyphs)),
        mapped_(forms_ == nullptr    ? 0
                : forms_->high_as_is ? Event::kOther
                                     : Event::kOther | Event::kHigh),
        pause_(std::move(pause)) {}
  // A run that holds nothing its forms change goes as it stands.
  void text(std::string_view run, int foreground, int background, std::uint8_t marks) {
    pen_.apply(foreground, background);
    if ((marks & mapped_) == 0) {
      out_.add(run);
    } else {
      add_mapped(out_, run, *forms_);
    }
  }
  // Code page 437 for an art viewer or a terminal has it as "?": they would
  // take ESC as the start of a sequence.
  void escape(int foreground, int background) {
    pen_.apply(foreground, background);
    out_.add(forms_ == nullptr ? std::string_view("?") : forms_->of(0x1B));
  }
  void clear() { out_.add(style_.clear); }
  void pause() {
    if (pause_) pause_();
  }
  void line_end() { out_.add(style_.lf_line_ends ? std::string_view("\n") : "\r\n"); }
  void end() { pen_.end(); }

 private:
  const Style& style_;
  Output& out_;
  Pen pen_;
  const ByteForms* forms_;
  std::uint8_t mapped_;  // the marks of a run that its forms change (reading.h)
  std::function<void()> pause_;
};

}  // namespace render
