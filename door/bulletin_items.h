// The bulletin's items as a run reads them, every one kept until the
// bulletin is written back: in large blocks, not one allocation each, so a
// list of a million callers costs its bytes and little more.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace door {

class BulletinItems {
 public:
  void clear();
  void add(std::string_view item);
  std::size_t size() const { return items_.size(); }
  // Item `i`, counted from 0; valid until clear.
  std::string_view operator[](std::size_t i) const { return items_[i]; }

 private:
  static constexpr std::size_t kBlock = 1 << 20;

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = kBlock;  // in the last block
  std::vector<std::string_view> items_;
};

}  // namespace door
