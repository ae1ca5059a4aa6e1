#include "render/render.h"

#include <algorithm>
#include <cstring>

#include "render/reading.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "textio/screen/pc_colours.h"
#include "textio/text/cp437.h"

namespace render {

bool Pen::keep(Change& kept, std::uint32_t key) {
  const std::string written = sequences();
  if (written.size() > sizeof kept.bytes) {
    out_.add(written);
    return false;
  }
  kept = {.from_to = key,
          .size = static_cast<std::uint8_t>(written.size()),
          .foreground = static_cast<std::int8_t>(shown_foreground_),
          .background = static_cast<std::int8_t>(shown_background_),
          .bold = bold_,
          .bytes = {}};
  written.copy(kept.bytes, written.size());
  return true;
}

std::string Pen::sequences() {
  std::string out;
  const bool bright_by_bold = foreground_ >= 8 && style_.bright_foreground[foreground_ & 7].empty();
  if (bold_ && !bright_by_bold && foreground_ >= 0) {
    // Bold goes only with everything else: the background comes back too.
    out += style_.reset;
    bold_ = false;
    shown_foreground_ = shown_background_ = -1;
  }
  if (foreground_ >= 0 && foreground_ != shown_foreground_) {
    if (bright_by_bold && !bold_) {
      out += style_.bold;
      bold_ = true;
    }
    out += foreground_ >= 8 && !bright_by_bold ? style_.bright_foreground[foreground_ & 7]
                                               : style_.foreground[foreground_ & 7];
    shown_foreground_ = foreground_;
  }
  if (background_ >= 0 && background_ != shown_background_) {
    out += style_.background[background_];
    shown_background_ = background_;
  }
  return out;
}

namespace {

// The most bytes mapped into the output's room at once.
constexpr std::size_t kMappedAtOnce = 4096;

// Writes the form of `byte` at `to`: its eight bytes (the form and what
// follows it in the table; the room has space for them), returns the end.
char* put_form(char* to, unsigned char byte, const ByteForms& forms) {
  std::memcpy(to, forms.form[byte].bytes, sizeof(ByteForms::Form));
  return to + forms.form[byte].size;
}

// Writes the forms of `size` bytes from `from` at `to`, which has room for
// seven bytes each and sixteen more; returns the end. The plain bytes go
// sixteen at a time, stored as they stand up to the first that is not.
char* map_into(char* to, const char* from, std::size_t size, const ByteForms& forms) {
  const char* const end = from + size;
#if defined(__SSE2__)
  if (size >= 8) {
    auto wide = [&](std::size_t i) {
      return _mm_loadu_si128(reinterpret_cast<const __m128i*>(forms.escaped_wide[i].data()));
    };
    const __m128i e0 = wide(0), e1 = wide(1), e2 = wide(2), e3 = wide(3), e4 = wide(4);
    const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7F);
    const __m128i high = forms.high_as_is ? _mm_set1_epi8(-1) : _mm_setzero_si128();
    // The bytes of `chunk` that are not plain, as a mask.
    auto not_plain = [&](__m128i chunk) {
      // Signed: the bytes from 0x80 are below 0x20.
      const __m128i ascii =
          _mm_and_si128(_mm_cmpgt_epi8(chunk, below), _mm_cmplt_epi8(chunk, above));
      const __m128i escaped = _mm_or_si128(
          _mm_or_si128(_mm_cmpeq_epi8(chunk, e0), _mm_cmpeq_epi8(chunk, e1)),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, e2), _mm_cmpeq_epi8(chunk, e3)),
                       _mm_cmpeq_epi8(chunk, e4)));
      const __m128i as_is =
          _mm_or_si128(_mm_andnot_si128(escaped, ascii),
                       _mm_and_si128(high, _mm_cmplt_epi8(chunk, _mm_setzero_si128())));
      return ~_mm_movemask_epi8(as_is) & 0xFFFF;
    };
    // Past a chunk of `width` whose bytes that are not plain are `found`:
    // its plain bytes stand (stored already), then the first that is not
    // takes its form.
    auto past = [&](int found, int width) {
      if (found == 0) {
        from += width;
        to += width;
        return;
      }
      const int plain = __builtin_ctz(found);
      to = put_form(to + plain, static_cast<unsigned char>(from[plain]), forms);
      from += plain + 1;
    };
    while (end - from >= 16) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to), chunk);
      past(not_plain(chunk), 16);
    }
    while (end - from >= 8) {
      const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(from));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(to), chunk);
      past(not_plain(chunk) & 0xFF, 8);
    }
  }
#endif
  while (from != end) to = put_form(to, static_cast<unsigned char>(*from++), forms);
  return to;
}

}  // namespace

bool is_ansi_art(std::string_view file) {
  return file.substr(0, file.find('\x1A')).find("\x1B[") != std::string_view::npos;
}

std::string ansi_art_shown(std::string_view file, Glyphs glyphs, bool with_sequences) {
  const std::string_view art = file.substr(0, file.find('\x1A'));
  std::string shown;
  for (std::size_t i = 0; i < art.size(); ++i) {
    const auto byte = static_cast<unsigned char>(art[i]);
    if (byte == 0x1B) {
      // A control sequence: ESC [, parameters, one final byte.
      std::size_t end = i + 1;
      if (end < art.size() && art[end] == '[') {
        ++end;
        while (end < art.size() && (art[end] < 0x40 || art[end] > 0x7E)) ++end;
      }
      if (with_sequences) shown.append(art.substr(i, end + 1 - i));
      i = end;
    } else if (byte == '\r' || byte == '\n' || byte == '\t') {
      shown += static_cast<char>(byte);
    } else if (glyphs == Glyphs::kAscii) {
      shown += byte < 0x20 ? '?' : byte < 0x80 ? static_cast<char>(byte) : ascii_form(byte);
    } else {
      shown += textio::utf8_from_cp437(std::string_view(art.data() + i, 1));
    }
  }
  if (with_sequences) shown += "\x1B[0m";
  return shown;
}

void add_mapped(Output& out, std::string_view text, const ByteForms& forms) {
  while (!text.empty()) {
    const std::size_t size = std::min(text.size(), kMappedAtOnce);
    char* const room = out.room(size * 7 + 16);
    out.added_up_to(map_into(room, text.data(), size, forms));
    text.remove_prefix(size);
  }
}

const ByteForms* forms_for(Glyphs glyphs) {
  static constexpr ByteForms kCp437Text = forms_of(Glyphs::kCp437Text);
  static constexpr ByteForms kAscii = forms_of(Glyphs::kAscii);
  switch (glyphs) {
    case Glyphs::kCp437:
      return nullptr;
    case Glyphs::kCp437Text:
      return &kCp437Text;
    case Glyphs::kUnicode:
      return &kUtf8Forms;
    case Glyphs::kAscii:
      return &kAscii;
  }
  return nullptr;
}

std::string render(std::string_view bulletin, const Style& style,
                   const std::function<void(const std::string&)>& pause) {
  std::string shown;
  Output out([&](std::string_view bytes) { shown += bytes; });
  StyledWriter display(style, out, [&] {
    if (!pause) return;
    out.flush();
    pause(shown);
    shown.clear();
  });
  auto feed = [&](const auto& add) { add(bulletin); };
  read_list<CodeReader>(feed, [&](const Block& block) { replay(block, display); });
  display.end();
  out.flush();
  return shown;
}

Style ansi_style() {
  Style style;
  for (int pc = 0; pc < 8; ++pc) {
    const std::string colour = std::to_string(textio::kTerminalColourOfPc[pc]);
    // PC and terminal number the colours differently: PC 4, red, is terminal 1, giving ESC[31m.
    // bright_foreground is left alone, so Pen makes 8 to 15 with bold.
    style.foreground[pc] = "\x1B[3" + colour + "m";
    style.background[pc] = "\x1B[4" + colour + "m";
  }
  style.bold = "\x1B[1m";
  style.reset = "\x1B[0m";
  style.clear = "\x1B[2J\x1B[H";
  style.glyphs = Glyphs::kCp437;
  return style;
}

Style plain_style(Glyphs glyphs, bool lf_line_ends) {
  Style style;
  style.glyphs = glyphs;
  style.lf_line_ends = lf_line_ends;
  return style;
}

}  // namespace render
