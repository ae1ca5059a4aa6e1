// The bulletin's display codes found as its bytes come in, in pieces that
// may end anywhere, even inside a code. The colour codes |00 to |15 set the
// foreground and |16 to |23 the background, %CL clears the screen, %PA
// pauses, %PO# (and %PO) mark the caller's name and show as nothing, CR LF
// ends a line; a 0x1A byte ends the text, as it ends a DOS text file.
// Everything else is text in code page 437, handed on in runs.
//
// A Handler has text(std::string_view run), foreground(int pc) (0 to 15),
// background(int pc) (0 to 7), clear(), pause() and line_end().
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace render {

namespace detail {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

inline bool is_special(char c) { return c == '|' || c == '%' || c == '\r' || c == '\x1A'; }

// Where the next byte that may begin a code (or end the text) stands in
// [from, to): sixteen bytes at a time.
inline const char* next_special(const char* from, const char* to) {
  const char* p = from;
#if defined(__SSE2__)
  const __m128i bar = _mm_set1_epi8('|'), percent = _mm_set1_epi8('%');
  const __m128i cr = _mm_set1_epi8('\r'), end = _mm_set1_epi8('\x1A');
  for (; to - p >= 16; p += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, bar), _mm_cmpeq_epi8(chunk, percent)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, end)));
    const int found = _mm_movemask_epi8(special);
    if (found != 0) return p + __builtin_ctz(found);
  }
  if (to - p >= 8) {
    const __m128i chunk = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    const __m128i special =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, bar), _mm_cmpeq_epi8(chunk, percent)),
                     _mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, end)));
    const int found = _mm_movemask_epi8(special) & 0xFF;
    if (found != 0) return p + __builtin_ctz(found);
    p += 8;
  }
#endif
  while (p != to && !is_special(*p)) ++p;
  return p;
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

  char held_[8];  // the start of a code that the next bytes may complete
  std::size_t held_size_ = 0;
  bool ended_ = false;  // a 0x1A byte was met
};

template <class Handler>
std::size_t Scanner::scan(std::string_view bytes, bool more, Handler& handler) {
  const char* const from = bytes.data();
  const char* const to = from + bytes.size();
  const char* p = from;
  while (p != to) {
    const char* const special = detail::next_special(p, to);
    if (special != p) handler.text({p, static_cast<std::size_t>(special - p)});
    p = special;
    if (p == to) break;
    const std::string_view rest(p, static_cast<std::size_t>(to - p));
    if (rest.size() < 4 && more && detail::may_begin_code(rest)) break;
    switch (*p) {
      case '\x1A':
        ended_ = true;
        return bytes.size();
      case '|':
        if (rest.size() >= 3 && detail::is_digit(rest[1]) && detail::is_digit(rest[2])) {
          const int code = (rest[1] - '0') * 10 + (rest[2] - '0');
          if (code <= 23) {
            if (code < 16) {
              handler.foreground(code);
            } else {
              handler.background(code - 16);
            }
            p += 3;
            continue;
          }
        }
        break;
      case '%':
        if (rest.starts_with("%CL")) {
          handler.clear();
          p += 3;
          continue;
        }
        if (rest.starts_with("%PA")) {
          handler.pause();
          p += 3;
          continue;
        }
        if (rest.starts_with("%PO")) {
          p += rest.starts_with("%PO#") ? 4 : 3;
          continue;
        }
        break;
      case '\r':
        if (rest.size() >= 2 && rest[1] == '\n') {
          handler.line_end();
          p += 2;
          continue;
        }
        break;
    }
    handler.text(rest.substr(0, 1));  // a byte that begins no code
    ++p;
  }
  return static_cast<std::size_t>(p - from);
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
