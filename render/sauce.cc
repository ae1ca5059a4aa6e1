#include "render/sauce.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace render {

namespace {

void field(std::string& out, std::string_view text, std::size_t width, char pad = ' ') {
  text = text.substr(0, width);
  out += text;
  out.append(width - text.size(), pad);
}

void little_endian(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Whether `text` shows anything: bytes other than ESC [ ... sequences.
bool shows_something(std::string_view text) {
  while (!text.empty()) {
    if (!text.starts_with("\x1B[")) return true;
    const std::size_t end =
        text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 2);
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 1);
  }
  return false;
}

// How many LF bytes `text` holds: sixteen bytes at a time, each match
// counted in a byte of its own, the bytes added up before one can overflow.
std::uint64_t line_ends_in(std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  std::uint64_t count = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n'), zero = _mm_setzero_si128();
  while (end - p >= 16) {
    __m128i counts = zero;  // each match makes its byte one smaller
    for (int i = 0; i < 255 && end - p >= 16; ++i, p += 16) {
      counts = _mm_add_epi8(
          counts, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), lf));
    }
    const __m128i sums = _mm_sad_epu8(_mm_sub_epi8(zero, counts), zero);
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si32(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; p != end; ++p) count += *p == '\n';
  return count;
}

}  // namespace

void ArtLines::add(std::string_view art) {
  constexpr std::size_t kKept = 4096;  // past that a line shows something, whatever it holds
  const std::size_t last_end = art.rfind('\n');
  if (last_end != std::string_view::npos) {
    ends_ += line_ends_in(art.substr(0, last_end + 1));
    last_.clear();
    art.remove_prefix(last_end + 1);
  }
  last_.append(art.substr(0, kKept - std::min(kKept, last_.size())));
}

std::uint32_t ArtLines::count() const {
  const std::uint64_t lines = ends_ + (last_.size() >= 4096 || shows_something(last_) ? 1 : 0);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, UINT16_MAX));
}

std::string sauce_after(std::uint64_t size, std::uint32_t lines, const SauceFields& fields) {
  constexpr std::uint8_t kCharacter = 1, kAnsi = 1;
  std::string out =
      "\x1A"
      "SAUCE00";
  field(out, fields.title, 35);
  field(out, fields.author, 20);
  field(out, fields.group, 20);
  field(out, fields.date, 8);
  little_endian(out, static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)), 4);
  out += static_cast<char>(kCharacter);
  out += static_cast<char>(kAnsi);
  little_endian(out, static_cast<std::uint32_t>(fields.columns), 2);
  little_endian(out, lines, 2);
  little_endian(out, 0, 4);  // TInfo3, TInfo4
  out += '\0';               // no comment block
  out += '\0';               // no flags: the viewer's own spacing and aspect
  field(out, "IBM VGA", 22, '\0');
  return out;
}

std::string with_sauce(std::string art, const SauceFields& fields) {
  ArtLines lines;
  lines.add(art);
  const std::uint64_t size = art.size();
  return art + sauce_after(size, lines.count(), fields);
}

}  // namespace render
