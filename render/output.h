// Where a form of the bulletin goes as it is made: gathered in a buffer of
// 64 KB and handed on to the sink each time it is full, so that making one
// costs the same small memory whatever the size of the list.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string_view>

namespace render {

using Sink = std::function<void(std::string_view)>;

class Output {
 public:
  explicit Output(Sink sink)
      : sink_(std::move(sink)), buffer_(std::make_unique_for_overwrite<char[]>(kPiece)) {}

  void add(std::string_view bytes) {
    if (bytes.size() <= kPiece - used_) [[likely]] {
      copy(buffer_.get() + used_, bytes.data(), bytes.size());
      used_ += bytes.size();
      return;
    }
    add_after_flush(bytes);
  }
  void add(char byte) {
    if (used_ == kPiece) flush();
    buffer_[used_++] = byte;
  }
  // Room for `size` bytes (at most 64 KB) that the caller writes in place,
  // then hands back with added_up_to().
  char* room(std::size_t size) {
    if (size > kPiece - used_) flush();
    return buffer_.get() + used_;
  }
  void added_up_to(const char* end) { used_ = static_cast<std::size_t>(end - buffer_.get()); }
  // What is gathered goes to the sink.
  void flush() {
    if (used_ == 0) return;
    total_ += used_;
    sink_({buffer_.get(), used_});
    used_ = 0;
  }
  // Every byte added so far.
  std::uint64_t total() const { return total_ + used_; }

 private:
  static constexpr std::size_t kPiece = 1 << 16;

  // What does not fit: the buffer goes first, then the bytes, gathered or
  // (a large piece) as they are.
  [[gnu::noinline]] void add_after_flush(std::string_view bytes) {
    flush();
    if (bytes.size() >= kPiece) {
      total_ += bytes.size();
      sink_(bytes);
      return;
    }
    copy(buffer_.get(), bytes.data(), bytes.size());
    used_ = bytes.size();
  }

  // Most of what is added is a few bytes (a colour's sequence, a word):
  // those are copied in place, with two moves that may overlap.
  static void copy(char* to, const char* from, std::size_t size) {
    if (size >= 8 && size <= 16) {
      std::memcpy(to, from, 8);
      std::memcpy(to + size - 8, from + size - 8, 8);
    } else if (size >= 4 && size < 8) {
      std::memcpy(to, from, 4);
      std::memcpy(to + size - 4, from + size - 4, 4);
    } else if (size > 16 && size <= 32) {
      std::memcpy(to, from, 16);
      std::memcpy(to + size - 16, from + size - 16, 16);
    } else {
      std::memcpy(to, from, size);
    }
  }

  Sink sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  std::uint64_t total_ = 0;
};

}  // namespace render
