#include "render/reading.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "textio/posix/processor.h"

namespace render {

namespace {

// Whether `part` lies inside `whole` (an empty part lies anywhere).
bool inside(std::string_view whole, std::string_view part) {
  if (part.empty()) return true;
  const std::less_equal<const char*> not_after;
  return not_after(whole.data(), part.data()) &&
         not_after(part.data() + part.size(), whole.data() + whole.size());
}

// What the 64 bytes of a window from `at` hold, as bits, bit i for at[i]:
// where fewer than 64 are left before `to`, only those count.
struct Window {
  std::uint64_t specials;  // a byte that may begin a code, end the text or be an ESC
  std::uint64_t high;      // a byte from 0x80
  std::uint64_t other;     // a control byte, 0x7F or one of & < > " '
};

[[gnu::always_inline]] inline Window window_at(const char* at, const char* to) {
  const std::size_t left = static_cast<std::size_t>(to - at);
#if defined(__SSE2__)
  char padded[64];
  if (left < 64) {
    // The last bytes, in a window of their own: what follows them is none.
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, at, left);
    at = padded;
  }
  auto each = [](char c) { return _mm_set1_epi8(c); };
  const __m128i bar = each('|'), percent = each('%'), cr = each('\r'), end = each('\x1A');
  const __m128i escape = each('\x1B'), space = each(' '), del = each('\x7F');
  const __m128i amp = each('&'), lt = each('<'), gt = each('>'), quote = each('"');
  const __m128i apostrophe = each('\'');
  Window window{0, 0, 0};
  for (int i = 0; i < 4; ++i) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    auto is = [&](__m128i byte) { return _mm_cmpeq_epi8(chunk, byte); };
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_or_si128(is(bar), is(percent)), _mm_or_si128(is(cr), is(end))),
        is(escape));
    // Signed: the bytes from 0x80 are below 0 and not controls.
    const __m128i control =
        _mm_and_si128(_mm_cmplt_epi8(chunk, space), _mm_cmpgt_epi8(chunk, _mm_set1_epi8(-1)));
    const __m128i other =
        _mm_or_si128(_mm_or_si128(_mm_or_si128(control, is(del)), _mm_or_si128(is(amp), is(lt))),
                     _mm_or_si128(_mm_or_si128(is(gt), is(quote)), is(apostrophe)));
    auto bits = [&](__m128i found) {
      return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(found)))
             << (16 * i);
    };
    window.specials |= bits(special);
    window.high |= bits(chunk);
    window.other |= bits(other);
  }
  return window;
#else
  auto is_other = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F || c == '&' || c == '<' || c == '>' || c == '"' || c == '\'';
  };
  Window window{0, 0, 0};
  for (std::size_t i = 0; i < left && i < 64; ++i) {
    const char c = at[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (c == '|' || c == '%' || c == '\r' || c == '\x1A' || c == '\x1B') window.specials |= bit;
    if (static_cast<unsigned char>(c) >= 0x80) window.high |= bit;
    if (is_other(c)) window.other |= bit;
  }
  return window;
#endif
}

#if defined(__x86_64__)
// The same, 32 bytes at a time, each byte's classes looked up by its two
// halves: a bit of the table of its low four bits and of its high four
// stands for the bytes that have both. Bits 0 to 3: | % CR and 0x1A-0x1B;
// bits 4 to 7: the control bytes, DEL, " & ' and < >.
__attribute__((target("avx2"))) Window window_wide(const char* at, const char* to) {
  const std::size_t left = static_cast<std::size_t>(to - at);
  char padded[64];
  if (left < 64) {
    std::memset(padded, 0, sizeof padded);
    std::memcpy(padded, at, left);
    at = padded;
  }
  const __m256i by_low =
      _mm256_setr_epi8(0x10, 0x10, 0x50, 0x10, 0x10, 0x12, 0x50, 0x50, 0x10, 0x10, 0x18, 0x18,
                       char(0x91), 0x14, char(0x90), 0x30, 0x10, 0x10, 0x50, 0x10, 0x10, 0x12, 0x50,
                       0x50, 0x10, 0x10, 0x18, 0x18, char(0x91), 0x14, char(0x90), 0x30);
  const __m256i by_high =
      _mm256_setr_epi8(0x14, 0x18, 0x42, char(0x80), 0, 0, 0, 0x21, 0, 0, 0, 0, 0, 0, 0, 0, 0x14,
                       0x18, 0x42, char(0x80), 0, 0, 0, 0x21, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i halves = _mm256_set1_epi8(0x0F), special = _mm256_set1_epi8(0x0F);
  const __m256i other = _mm256_set1_epi8(char(0xF0)), none = _mm256_setzero_si256();
  Window window{0, 0, 0};
  for (int i = 0; i < 2; ++i) {
    const __m256i chunk = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * i));
    const __m256i low = _mm256_and_si256(chunk, halves);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(chunk, 4), halves);
    const __m256i classes =
        _mm256_and_si256(_mm256_shuffle_epi8(by_low, low), _mm256_shuffle_epi8(by_high, high));
    // (No lambdas here: they would not share the function's AVX2.)
    const auto specials = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(classes, special), none)));
    const auto others = static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_and_si256(classes, other), none)));
    const auto highs = static_cast<std::uint32_t>(_mm256_movemask_epi8(chunk));
    window.specials |= std::uint64_t{~specials} << (32 * i);
    window.other |= std::uint64_t{~others} << (32 * i);
    window.high |= std::uint64_t{highs} << (32 * i);
  }
  return window;
}
#endif

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Whether `bytes`, the last of what has come so far, may be the start of a
// code that the bytes still to come complete.
bool may_begin_code(std::string_view bytes) {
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

// The most events the bytes of one window (64) can give: a code at each,
// and the text between.
constexpr std::size_t kWindowEvents = 2 * 64 + 2;

// The bytes every form writes as they stand: printable ASCII but the
// quotes, the ampersand, the angle brackets and the backslash.
constexpr std::array<bool, 256> kPlainEverywhere = [] {
  std::array<bool, 256> plain{};
  for (int b = 0x20; b < 0x7F; ++b) plain[b] = true;
  for (const unsigned char c : std::string_view("\"&'<>\\")) plain[c] = false;
  return plain;
}();

bool plain_everywhere(std::string_view text) {
#if defined(__SSE2__)
  if (text.size() >= 16) {
    // Sixteen at a time, the last sixteen overlapping those before.
    const __m128i below = _mm_set1_epi8(0x1F), above = _mm_set1_epi8(0x7F);
    auto each = [](char c) { return _mm_set1_epi8(c); };
    const __m128i quote = each('"'), amp = each('&'), apostrophe = each('\'');
    const __m128i lt = each('<'), gt = each('>'), backslash = each('\\');
    auto plain_at = [&](const char* at) {
      const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      auto is = [&](__m128i byte) { return _mm_cmpeq_epi8(chunk, byte); };
      // Signed: the bytes from 0x80 are below 0x20.
      const __m128i ascii =
          _mm_and_si128(_mm_cmpgt_epi8(chunk, below), _mm_cmplt_epi8(chunk, above));
      const __m128i marked = _mm_or_si128(
          _mm_or_si128(_mm_or_si128(is(quote), is(amp)), _mm_or_si128(is(apostrophe), is(lt))),
          _mm_or_si128(is(gt), is(backslash)));
      return _mm_movemask_epi8(_mm_andnot_si128(marked, ascii)) == 0xFFFF;
    };
    for (std::size_t at = 0; at + 16 <= text.size(); at += 16) {
      if (!plain_at(text.data() + at)) return false;
    }
    return plain_at(text.data() + text.size() - 16);
  }
#endif
  for (const char c : text) {
    if (!kPlainEverywhere[static_cast<unsigned char>(c)]) return false;
  }
  return true;
}

// Which of `caller`'s details are plain everywhere: looked at together
// where they lie in one stretch of their line, as they do in the door's.
std::uint8_t plain_details(const CallerInLine& caller) {
  const std::less_equal<const char*> not_after;
  if (!caller.name.empty() && !caller.speed.empty() &&
      not_after(caller.name.data(), caller.speed.data()) &&
      caller.speed.data() + caller.speed.size() - caller.name.data() <= 256 &&
      plain_everywhere(
          {caller.name.data(), static_cast<std::size_t>(caller.speed.data() + caller.speed.size() -
                                                        caller.name.data())})) {
    return CallerInLine::kName | CallerInLine::kLocation | CallerInLine::kSpeed;
  }
  return static_cast<std::uint8_t>(
      (plain_everywhere(caller.name) ? CallerInLine::kName : 0) |
      (plain_everywhere(caller.location) ? CallerInLine::kLocation : 0) |
      (plain_everywhere(caller.speed) ? CallerInLine::kSpeed : 0));
}

}  // namespace

void Events::grow(std::size_t more) {
  const std::size_t capacity = std::max(2 * capacity_, size_ + more);
  auto events = std::make_unique_for_overwrite<Event[]>(capacity);
  if (size_ > 0) std::memcpy(events.get(), events_.get(), size_ * sizeof(Event));
  events_ = std::move(events);
  capacity_ = capacity;
}

namespace {

// What the reader has read so far: the colours asked for, and whether the
// text has ended.
struct ReaderState {
  std::int8_t& foreground;
  std::int8_t& background;
  bool& ended;
};

// CodeReader::scan, the bytes looked at a window at a time by `classify`.
template <Window (*classify)(const char*, const char*)>
[[gnu::always_inline]] inline std::size_t scan_codes(std::string_view bytes, bool more,
                                                     bool lasting, Block& into, ReaderState state) {
  const char* const from = bytes.data();
  const char* const to = from + bytes.size();
  const char* run = from;  // the text not yet handed on starts here
  std::uint8_t marks = 0;  // of its bytes in the windows before this one
  Event* out = nullptr;    // where the next event goes
  const char* window = from;
  Window found{0, 0, 0};
  std::uint64_t in_run = 0;  // the bits of the window's bytes in the run
  // The bits of the window below `at`, at most 63 bytes into it.
  auto below = [&](const char* at) {
    return (std::uint64_t{1} << static_cast<unsigned>(at - window)) - 1;
  };
  // The marks of the run's bytes among `bits` of the window, with those before.
  auto marks_among = [&](std::uint64_t bits) __attribute__((always_inline)) {
    return static_cast<std::uint8_t>(marks | ((found.high & bits) != 0 ? Event::kHigh : 0) |
                                     ((found.other & bits) != 0 ? Event::kOther : 0));
  };
  auto text_up_to = [&](const char* at) __attribute__((always_inline)) {
    if (at == run) return;
    std::string_view text(run, static_cast<std::size_t>(at - run));
    const std::uint8_t run_marks = window < to ? marks_among(in_run & below(at)) : marks;
    if (!lasting) text = into.kept.emplace_back(text);
    *out++ = {text.data(),      static_cast<std::uint32_t>(text.size()),
              Event::kText,     state.foreground,
              state.background, run_marks};
  };
  // The text before `at` handed on; the next run starts `length` after it.
  auto past_code = [&](const char* at, std::size_t length) __attribute__((always_inline)) {
    text_up_to(at);
    run = at + length;
    marks = 0;
    in_run = run - window < 64 ? ~below(run) : 0;
  };
  auto code = [&](const char* at, std::size_t length, Event::What what)
      __attribute__((always_inline)) {
    past_code(at, length);
    *out++ = {nullptr, 0, what, state.foreground, state.background, 0};
  };
  // The bytes that may begin a code are found 64 at a time; one that begins
  // none stays in the run of text around it. No code holds such a byte
  // after its first, so none is found inside the code just read.
  while (window < to) {
    out = into.events.room(kWindowEvents);
    found = classify(window, to);
    in_run = ~std::uint64_t{0};  // the run starts here or before
    const char* next_window = window + 64;
    for (std::uint64_t specials = found.specials; specials != 0; specials &= specials - 1) {
      const char* const at = window + __builtin_ctzll(specials);
      const std::size_t left = static_cast<std::size_t>(to - at);
      if (left < 4 && more && may_begin_code({at, left})) {
        text_up_to(at);
        into.events.written_up_to(out);
        return static_cast<std::size_t>(at - from);
      }
      switch (*at) {
        case '|': {
          if (left < 3) break;
          const unsigned tens = static_cast<unsigned char>(at[1]) - '0';
          const unsigned ones = static_cast<unsigned char>(at[2]) - '0';
          if (tens > 9 || ones > 9) break;
          const unsigned number = tens * 10 + ones;
          if (number > 23) break;
          past_code(at, 3);
          if (number < 16) {
            state.foreground = static_cast<std::int8_t>(number);
          } else {
            state.background = static_cast<std::int8_t>(number - 16);
          }
          break;
        }
        case '%':
          if (left < 3) break;
          if (at[1] == 'C' && at[2] == 'L') {
            code(at, 3, Event::kClear);
          } else if (at[1] == 'P' && at[2] == 'A') {
            code(at, 3, Event::kPause);
          } else if (at[1] == 'P' && at[2] == 'O') {
            past_code(at, left >= 4 && at[3] == '#' ? 4 : 3);  // the name's mark shows as nothing
          }
          break;
        case '\r':
          if (left >= 2 && at[1] == '\n') code(at, 2, Event::kLineEnd);
          break;
        case '\x1A':
          text_up_to(at);
          into.events.written_up_to(out);
          state.ended = true;
          return bytes.size();
        default:  // ESC
          code(at, 1, Event::kEscape);
      }
      if (run > next_window) next_window = run;
    }
    // What of the run lies in this window counts for it in the next.
    if (to - window < 64) in_run &= below(to);
    marks = marks_among(in_run);
    into.events.written_up_to(out);
    window = next_window;
  }
  out = into.events.room(1);
  text_up_to(to);
  into.events.written_up_to(out);
  return bytes.size();
}

}  // namespace

#if defined(__x86_64__)
namespace {

// (Flattened: the window's AVX2 can be inlined only into a function that
// has it.)
__attribute__((target("avx2"), flatten)) std::size_t scan_wide(std::string_view bytes, bool more,
                                                               bool lasting, Block& into,
                                                               ReaderState state) {
  return scan_codes<window_wide>(bytes, more, lasting, into, state);
}

}  // namespace
#endif

CodeReader::CodeReader(Scan scan) : wide_(scan == Scan::kWidest && textio::posix::has_avx2()) {}

std::size_t CodeReader::scan(std::string_view bytes, bool more, bool lasting, Block& into) {
  const ReaderState state{foreground_, background_, ended_};
#if defined(__x86_64__)
  if (wide_) return scan_wide(bytes, more, lasting, into, state);
#endif
  return scan_codes<window_at>(bytes, more, lasting, into, state);
}

void CodeReader::add(std::string_view bytes, Block& into) {
  if (ended_ || bytes.empty()) return;
  if (held_size_ > 0) {
    // What was held back, with enough of the new bytes to decide it.
    const std::size_t joined = held_size_ + (bytes.size() < 4 ? bytes.size() : 4);
    std::memcpy(held_ + held_size_, bytes.data(), joined - held_size_);
    const std::size_t before = held_size_;
    const std::size_t used = scan({held_, joined}, true, false, into);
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
  const std::size_t used = scan(bytes, true, true, into);
  if (ended_) return;
  held_size_ = bytes.size() - used;
  std::memcpy(held_, bytes.data() + used, held_size_);
}

void CodeReader::finish(Block& into) {
  if (ended_ || held_size_ == 0) return;
  scan({held_, held_size_}, false, false, into);
  held_size_ = 0;
}

void CallerReader::add(std::string_view piece, Block& into) {
  into_ = &into;
  piece_ = piece;
  lines_.add(piece);
}

void CallerReader::finish(Block& into) {
  into_ = &into;
  piece_ = {};
  lines_.finish();
}

void CallerReader::found(const CallerInLine& caller) {
  CallerInLine& listed = into_->callers.emplace_back(caller);
  listed.plain = plain_details(caller);
  // A line two pieces share is read from a copy of it that the next line
  // replaces.
  if (inside(piece_, caller.name) && inside(piece_, caller.location) &&
      inside(piece_, caller.speed)) {
    return;
  }
  listed.name = into_->kept.emplace_back(caller.name);
  listed.location = into_->kept.emplace_back(caller.location);
  listed.speed = into_->kept.emplace_back(caller.speed);
}

}  // namespace render
