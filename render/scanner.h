// The bulletin's display codes found as its bytes come in, in pieces that
// may end anywhere, even inside a code. The colour codes |00 to |15 set the
// foreground and |16 to |23 the background, %CL clears the screen, %PA
// pauses, %PO# (and %PO) mark the caller's name and show as nothing, CR LF
// ends a line; a 0x1A byte ends the text, as it ends a DOS text file.
// Everything else is text in code page 437, handed on in runs.
//
// A Handler has text(std::string_view run), foreground(int pc) (0 to 15),
// background(int pc) (0 to 7), clear(), pause() and line_end(); one that
// also has escape() is handed each ESC byte there, and runs without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace render {

namespace detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_special(char c) { return c == '|' || c == '%' || c == '\r' || c == '\x1A'; }

// The bytes that may begin a code (or end the text), and ESC where
// `with_escape`, among the 64 from `at`, as bits, bit i for at[i]; where
// fewer than 64 are left before `to`, only those.
template <bool with_escape>
inline std::uint64_t specials_in(const char* at, const char* to) {
  const std::size_t left = static_cast<std::size_t>(to - at);
#if defined(__SSE2__)
  char padded[64];
  if (left < 64) {
    // The last bytes, in a window of their own: what follows them is none.
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, at, left);
    at = padded;
  }
  const __m128i bar = _mm_set1_epi8('|'), percent = _mm_set1_epi8('%');
  const __m128i cr = _mm_set1_epi8('\r'), end = _mm_set1_epi8('\x1A');
  const __m128i escape = _mm_set1_epi8('\x1B');
  std::uint64_t found = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, bar), _mm_cmpeq_epi8(chunk, percent)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, end)));
    if (with_escape) special = _mm_or_si128(special, _mm_cmpeq_epi8(chunk, escape));
    found |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(special)))
             << (16 * i);
  }
  return found;
#else
  std::uint64_t found = 0;
  for (std::size_t i = 0; i < left && i < 64; ++i) {
    if (is_special(at[i]) || (with_escape && at[i] == '\x1B')) found |= std::uint64_t{1} << i;
  }
  return found;
#endif
}

// Whether `bytes`, the last of what has come so far, may be the start of a
// code that the bytes still to come complete.
inline bool may_begin_code(std::string_view bytes) {
  switch (bytes[0]) {
    case '|':
      return bytes.size() == 1 || (bytes.size() == 2 && is_digit(bytes[1]));
    case '%':
      for (std::string_view code : {"%CL", "%PA", "%PO#"}) {
        if (bytes.size() < code.size() && code.starts_with(bytes)) return true;
      }
      return false;
    case '\r':
      return bytes.size() == 1;
    default:
      return false;
  }
}

}  // namespace detail

// Whether `Handler` takes each ESC byte on its own (escape()).
template <class Handler>
constexpr bool kHandsOnEscapes = requires(Handler& handler) {
  handler.escape();
};

class Scanner {
 public:
  // The next bytes of the bulletin.
  template <class Handler>
  void add(std::string_view bytes, Handler& handler);
  // Nothing more comes: what was held back is text.
  template <class Handler>
  void finish(Handler& handler);

 private:
  // Hands on what `bytes` holds up to a code that may go on past its end
  // (when `more` may come); returns how many bytes it used.
  template <class Handler>
  std::size_t scan(std::string_view bytes, bool more, Handler& handler);
  // The length of the code `rest` starts with, handed to the handler after
  // `text_before`; 0 where it starts with none.
  template <class Handler>
  std::size_t code_at(std::string_view rest, std::string_view text_before, Handler& handler);

  char held_[8];  // the start of a code that the next bytes may complete
  std::size_t held_size_ = 0;
  bool ended_ = false;  // a 0x1A byte was met
};

template <class Handler>
[[gnu::always_inline]] inline std::size_t Scanner::code_at(std::string_view rest,
                                                           std::string_view text_before,
                                                           Handler& handler) {
  // The code's length, once the text before it is handed on.
  auto code = [&](std::size_t length) {
    if (!text_before.empty()) handler.text(text_before);
    return length;
  };
  switch (rest[0]) {
    case '\x1A':
      ended_ = true;
      return code(1);
    case '|':
      if (rest.size() >= 3 && detail::is_digit(rest[1]) && detail::is_digit(rest[2])) {
        const int number = (rest[1] - '0') * 10 + (rest[2] - '0');
        if (number < 16) {
          code(3);
          handler.foreground(number);
          return 3;
        }
        if (number <= 23) {
          code(3);
          handler.background(number - 16);
          return 3;
        }
      }
      return 0;
    case '%':
      if (rest.starts_with("%CL")) {
        code(3);
        handler.clear();
        return 3;
      }
      if (rest.starts_with("%PA")) {
        code(3);
        handler.pause();
        return 3;
      }
      if (rest.starts_with("%PO")) return code(rest.starts_with("%PO#") ? 4 : 3);
      return 0;
    case '\r':
      if (rest.size() >= 2 && rest[1] == '\n') {
        code(2);
        handler.line_end();
        return 2;
      }
      return 0;
    case '\x1B':
      if constexpr (kHandsOnEscapes<Handler>) {
        code(1);
        handler.escape();
        return 1;
      }
      return 0;
  }
  return 0;
}

template <class Handler>
std::size_t Scanner::scan(std::string_view bytes, bool more, Handler& handler) {
  const char* const from = bytes.data();
  const char* const to = from + bytes.size();
  const char* run = from;  // the text not yet handed on starts here
  auto text_up_to = [&](const char* at) {
    return std::string_view(run, static_cast<std::size_t>(at - run));
  };
  // The bytes that may begin a code are found 64 at a time; one that begins
  // none stays in the run of text around it.
  for (const char* window = from; window < to;) {
    const char* next_window = window + 64;
    for (std::uint64_t specials = detail::specials_in<kHandsOnEscapes<Handler>>(window, to);
         specials != 0; specials &= specials - 1) {
      const char* const at = window + __builtin_ctzll(specials);
      if (at < run) continue;  // inside the code just handled
      const std::string_view rest(at, static_cast<std::size_t>(to - at));
      if (rest.size() < 4 && more && detail::may_begin_code(rest)) {
        if (at != run) handler.text(text_up_to(at));
        return static_cast<std::size_t>(at - from);
      }
      const std::size_t used = code_at(rest, text_up_to(at), handler);
      if (used == 0) continue;
      if (ended_) return bytes.size();
      run = at + used;
      if (run > next_window) next_window = run;
    }
    window = next_window;
  }
  if (run != to) handler.text(text_up_to(to));
  return bytes.size();
}

template <class Handler>
void Scanner::add(std::string_view bytes, Handler& handler) {
  if (ended_ || bytes.empty()) return;
  if (held_size_ > 0) {
    // What was held back, with enough of the new bytes to decide it.
    const std::size_t joined = held_size_ + (bytes.size() < 4 ? bytes.size() : 4);
    std::memcpy(held_ + held_size_, bytes.data(), joined - held_size_);
    const std::size_t before = held_size_;
    const std::size_t used = scan({held_, joined}, true, handler);
    if (ended_) return;
    if (used < before) {
      // Still undecided: the new bytes were too few.
      std::memmove(held_, held_ + used, joined - used);
      held_size_ = joined - used;
      return;
    }
    held_size_ = 0;
    bytes.remove_prefix(used - before);
  }
  const std::size_t used = scan(bytes, true, handler);
  if (ended_) return;
  held_size_ = bytes.size() - used;
  std::memcpy(held_, bytes.data() + used, held_size_);
}

template <class Handler>
void Scanner::finish(Handler& handler) {
  if (ended_ || held_size_ == 0) return;
  scan({held_, held_size_}, false, handler);
  held_size_ = 0;
}

}  // namespace render
