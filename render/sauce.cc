/*
 * Counts the lines of a picture and builds the record that follows it. ArtLines takes the art in
 * order, in pieces of any size; its count and the art's byte size then go to sauce_after, which
 * appends fixed-width fields. Readers find fields by position, so their order and widths must
 * stay.
 */
#include "render/sauce.h"

#include <algorithm>
#include <cstdint>

namespace render {

namespace {

void field(std::string& out, std::string_view text, std::size_t width, char pad = ' ') {
  // Cutting first keeps the subtraction below from wrapping: a 40-byte title leaves 35 bytes and
  // no padding.
  text = text.substr(0, width);
  out += text;
  out.append(width - text.size(), pad);
}

void little_endian(std::string& out, std::uint32_t value, int bytes) {
  // Low byte first: 80 columns in two bytes are 0x50 0x00.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Whether `text` shows anything: bytes other than ESC [ ... sequences.
bool shows_something(std::string_view text) {
  while (!text.empty()) {
    if (!text.starts_with("\x1B[")) return true;
    const std::size_t end =
        text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 2);
    // A sequence broken off before its letter counts as something shown.
    if (end == std::string_view::npos) return true;
    text.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace

void ArtLines::add(std::string_view art) {
  constexpr std::size_t kKept = 4096;  // past that a line shows something, whatever it holds
  for (std::size_t at = 0;;) {
    const std::size_t end = art.find('\n', at);
    if (end == std::string_view::npos) {
      const std::string_view rest = art.substr(at);
      // Appending carries an unfinished line over to the next call; once 4096 bytes are held the
      // room is 0, so endless lines cost no more memory.
      last_.append(rest.substr(0, kKept - std::min(kKept, last_.size())));
      return;
    }
    ++ends_;
    last_.clear();
    at = end + 1;
  }
}

std::uint32_t ArtLines::count() const {
  const std::uint64_t lines = ends_ + (last_.size() >= 4096 || shows_something(last_) ? 1 : 0);
  // The record has two bytes for this: 70000 lines become 65535, not 4464.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(lines, UINT16_MAX));
}

std::string sauce_after(std::uint64_t size, std::uint32_t lines, const SauceFields& fields) {
  constexpr std::uint8_t kCharacter = 1, kAnsi = 1;
  // After the 0x1A byte the parts add up to 7 + 83 + 4 + 2 + 8 + 2 + 22 = 128 bytes.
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
