// A buffer of bytes that grows without clearing what it makes room for: a
// file read whole goes straight into it, and its memory is touched once, by
// the read itself.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace textio {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  // A buffer moved from is left empty, never with a size and no bytes.
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::move(other.data_)), size_(other.size_), capacity_(other.capacity_) {
    other.size_ = other.capacity_ = 0;
  }
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      data_ = std::move(other.data_);
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.size_ = other.capacity_ = 0;
    }
    return *this;
  }

  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.get(), size_}; }

  // Room for `count` more bytes after the ones held, to be filled and then
  // counted in by added().
  char* room(std::size_t count) {
    if (capacity_ - size_ < count) {
      const std::size_t wanted = size_ + count;
      const std::size_t capacity =
          wanted > capacity_ + capacity_ / 2 ? wanted : capacity_ + capacity_ / 2;
      auto grown = std::make_unique_for_overwrite<char[]>(capacity);
      if (size_ > 0) std::memcpy(grown.get(), data_.get(), size_);
      data_ = std::move(grown);
      capacity_ = capacity;
    }
    return data_.get() + size_;
  }
  void added(std::size_t count) { size_ += count; }
  void append(std::string_view bytes) {
    if (bytes.empty()) return;
    std::memcpy(room(bytes.size()), bytes.data(), bytes.size());
    added(bytes.size());
  }
  // Keeps the first `count` bytes.
  void cut(std::size_t count) { size_ = count < size_ ? count : size_; }
  void clear() { size_ = 0; }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace textio
