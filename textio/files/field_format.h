// The field format the programs read and write: a field ends at a comma (in
// a file also at a line end), may be enclosed in double quotes, and loses the
// blanks in front of it. Files and the keyboard's answer line read fields by
// the same core and differ only in the dialect below; the writer quotes what
// the reader would otherwise take apart.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "textio/failure.h"
#include "textio/text/text.h"

namespace textio {

inline constexpr char kEndMarker = 0x1A;

struct FieldDialect {
  // Skipped in front of a field: files skip spaces only, the keyboard's line
  // also TAB and LF.
  std::string_view skipped;
  // Files are lines: CR, LF or CR LF ends an unquoted field, TAB is dropped
  // from it, 0x1A ends the data, and a field where the data has ended fails
  // with 62. The keyboard's line has commas and quotes only, and gives empty
  // fields once it is used up.
  bool lines;
};

inline constexpr FieldDialect kFileFields{" ", true};
inline constexpr FieldDialect kKeyboardFields{" \t\n", false};

namespace field_format {

constexpr std::array<bool, 256> special_in_lines() {
  std::array<bool, 256> table{};
  for (char c : {',', '\r', '\n', '\t', kEndMarker}) table[static_cast<unsigned char>(c)] = true;
  return table;
}
inline constexpr std::array<bool, 256> kSpecialInLines = special_in_lines();

// How many bytes at the start of `bytes` are ordinary bytes of an unquoted
// field: sixteen at a time while none of them is special, then one by one.
inline std::size_t ordinary_run(std::string_view bytes, const FieldDialect& dialect) {
  if (!dialect.lines) {
    const std::size_t comma = bytes.find(',');
    return comma == std::string_view::npos ? bytes.size() : comma;
  }
  const char* const from = bytes.data();
  const char* const to = from + bytes.size();
  const char* p = from;
#if defined(__SSE2__)
  const __m128i comma = _mm_set1_epi8(','), cr = _mm_set1_epi8('\r'), lf = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t'), end = _mm_set1_epi8(kEndMarker);
  for (; to - p >= 16; p += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i special = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, comma), _mm_cmpeq_epi8(chunk, cr)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, tab)),
                     _mm_cmpeq_epi8(chunk, end)));
    const int found = _mm_movemask_epi8(special);
    if (found != 0) return static_cast<std::size_t>(p - from) + __builtin_ctz(found);
  }
#else
  using Chunk = unsigned char __attribute__((vector_size(16)));
  for (; to - p >= 16; p += 16) {
    Chunk chunk;
    std::memcpy(&chunk, p, sizeof chunk);
    const auto special = (chunk == ',') | (chunk == '\r') | (chunk == '\n') | (chunk == '\t') |
                         (chunk == static_cast<unsigned char>(kEndMarker));
    unsigned long long halves[2];
    std::memcpy(halves, &special, sizeof halves);
    if ((halves[0] | halves[1]) != 0) break;
  }
#endif
  while (p != to && !kSpecialInLines[static_cast<unsigned char>(*p)]) ++p;
  return static_cast<std::size_t>(p - from);
}

}  // namespace field_format

// The field reader's view of bytes in memory, from `at`.
struct BytesInMemory {
  std::string_view all;
  std::size_t at = 0;
  int peek() const { return at < all.size() ? static_cast<unsigned char>(all[at]) : -1; }
  std::string_view run() const { return all.substr(at); }
  void consume(std::size_t count) { at += count; }
};

// Takes the next field from `bytes`.
// REQUIRES: Bytes has int peek() (the next byte, -1 at the end of the data),
// std::string_view run() (the bytes that follow it, at least one unless at
// the end) and void consume(std::size_t count).
// The field goes into `field`, which is emptied first and keeps its
// capacity, so that a reader of many fields allocates once.
template <class Bytes>
void take_field(Bytes& bytes, const FieldDialect& dialect, std::string& field) {
  field.clear();
  auto take = [&](std::size_t length) {
    if (field.size() + length > kMaxText) {
      raise(failure::kTextTooLong, "a field longer than 32750 bytes");
    }
    field.append(bytes.run().data(), length);
    bytes.consume(length);
  };

  int c = bytes.peek();
  while (c != -1 && dialect.skipped.find(static_cast<char>(c)) != std::string_view::npos) {
    bytes.consume(1);
    c = bytes.peek();
  }
  if (dialect.lines && (c == -1 || c == kEndMarker)) {
    raise(failure::kInputPastEnd, "fewer fields than are read");
  }

  if (c != '"') {
    for (c = bytes.peek(); c != -1; c = bytes.peek()) {
      const std::string_view run = bytes.run();
      const std::size_t ordinary = field_format::ordinary_run(run, dialect);
      take(ordinary);
      if (ordinary == run.size()) continue;
      c = static_cast<unsigned char>(run[ordinary]);
      if (c == kEndMarker) break;  // it stays, for the end-of-file test
      bytes.consume(1);
      if (c == ',') break;
      if (c == '\r') {
        if (bytes.peek() == '\n') bytes.consume(1);
        break;
      }
      // LF is this host's own line end: files written on it end their lines
      // with LF alone, and those lines are read one by one.
      if (c == '\n') break;
      // TAB: dropped, the field goes on.
    }
    return;
  }

  bytes.consume(1);  // the opening quote
  for (c = bytes.peek(); c != -1; c = bytes.peek()) {
    const std::string_view run = bytes.run();
    const std::size_t quote = run.find('"');
    take(quote == std::string_view::npos ? run.size() : quote);
    if (quote != std::string_view::npos) break;
  }
  if (c == -1) return;
  bytes.consume(1);  // the closing quote
  for (c = bytes.peek(); c == ' ' || c == '\t' || c == '\n'; c = bytes.peek()) bytes.consume(1);
  if (c == ',') {
    bytes.consume(1);
  } else if (c == '\r' && dialect.lines) {
    bytes.consume(1);
    if (bytes.peek() == '\n') bytes.consume(1);
  }
  return;
}

template <class Bytes>
std::string take_field(Bytes& bytes, const FieldDialect& dialect) {
  std::string field;
  take_field(bytes, dialect, field);
  return field;
}

// Takes the rest of the current line of a file from `bytes`, without its
// line end (CR LF or LF, which is consumed): 62 where the data has ended, 15
// for a line longer than a text may be. A CR not followed by LF is a byte of
// its line (a value may hold one; it ends no line), unless the data ends
// with it. A 0x1A byte ends the data only where nothing but 0x1A bytes
// follows it (the end marker a DOS program leaves); inside the data it is a
// byte of its line like any other.
// REQUIRES: Bytes as for take_field.
template <class Bytes>
std::string take_line(Bytes& bytes) {
  if (bytes.peek() == -1) raise(failure::kInputPastEnd, "fewer lines than are read");
  std::string line;
  std::size_t markers = 0;  // 0x1A bytes met, held until it is known what follows them
  bool any = false;
  for (int c = bytes.peek(); c != -1; c = bytes.peek()) {
    if (c == kEndMarker) {
      ++markers;
      bytes.consume(1);
      continue;
    }
    any = true;
    line.append(markers, kEndMarker);  // more data follows: they were the line's
    markers = 0;
    if (line.size() > kMaxText) raise(failure::kTextTooLong, "a line longer than 32750 bytes");
    const std::string_view run = bytes.run();
    const std::size_t end = run.find_first_of(std::string_view("\r\n\x1A", 3));
    const std::size_t length = end == std::string_view::npos ? run.size() : end;
    if (line.size() + length > kMaxText) {
      raise(failure::kTextTooLong, "a line longer than 32750 bytes");
    }
    line.append(run.data(), length);
    bytes.consume(length);
    if (end == std::string_view::npos || run[end] == kEndMarker) continue;
    bytes.consume(1);
    if (run[end] == '\r') {
      const int next = bytes.peek();
      if (next == '\n') {
        bytes.consume(1);
      } else if (next != -1) {
        line += '\r';  // a lone CR, inside the line
        continue;
      }
    }
    return line;
  }
  // The data ended: the 0x1A bytes before its end were its end marker.
  if (!any) raise(failure::kInputPastEnd, "fewer lines than are read");
  return line;
}

// One line of a file as one value, for files whose every line holds one:
// the whole line, commas and all, less the blanks in front of it and any
// TAB (unless `tabs` keeps them); a value in double quotes (as the writer
// below quotes one) without its quotes. A quote that does not close ends
// at the line's end.
enum class Tabs { kDropped, kKept };
std::string value_of_line(std::string_view line, Tabs tabs = Tabs::kDropped);

// A value as a line to be read back as one field: as it stands, unless the
// reader would take it differently (a comma, TAB, LF or end marker in it, or
// a blank in front); then inside double quotes, which the reader takes back
// exactly. A value holding a double quote cannot be quoted and stays as it is.
std::string line_read_back_as_one_field(std::string_view value);

}  // namespace textio
