// The bulletin's items as a run reads them, every one kept until the
// bulletin is written back: in 1 MB blocks, not one allocation each, and
// each known by where it starts (8 bytes), so a list of a million callers
// costs its bytes and little more.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace door {

class BulletinItems {
 public:
  void clear();
  // REQUIRES: item.size() <= 1 MB (a text value is at most 32,750 bytes).
  void add(std::string_view item);
  std::size_t size() const { return starts_.size(); }
  // Item `i`, counted from 0; valid until clear.
  std::string_view operator[](std::size_t i) const;
  // A hash of every item, in order: two reads of one list give the same.
  std::uint64_t fingerprint() const;

 private:
  static constexpr int kBlockBits = 20;
  static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::uint32_t> used_;  // bytes used in each block
  // Each item's block (the high bits) and offset in it (the low kBlockBits);
  // it ends where the next item of its block starts, or at the block's end.
  std::vector<std::uint64_t> starts_;
};

}  // namespace door
