#include "door/bulletin_items.h"

#include <algorithm>
#include <cstring>

namespace door {

void BulletinItems::clear() {
  blocks_.clear();
  used_ = kBlock;
  items_.clear();
}

void BulletinItems::add(std::string_view item) {
  if (item.size() > kBlock - used_) {
    // A new block; an item longer than a block gets one of its own.
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(std::max(kBlock, item.size())));
    used_ = 0;
  }
  char* at = blocks_.back().get() + used_;
  if (!item.empty()) std::memcpy(at, item.data(), item.size());
  used_ += item.size();
  items_.emplace_back(at, item.size());
}

}  // namespace door
