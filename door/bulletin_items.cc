#include "door/bulletin_items.h"

#include <cstring>

namespace door {

void BulletinItems::clear() {
  blocks_.clear();
  used_.clear();
  starts_.clear();
}

void BulletinItems::add(std::string_view item) {
  if (blocks_.empty() || item.size() > kBlock - used_.back()) {
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
    used_.push_back(0);
  }
  const std::size_t block = blocks_.size() - 1;
  const std::uint32_t at = used_.back();
  if (!item.empty()) std::memcpy(blocks_.back().get() + at, item.data(), item.size());
  used_.back() += static_cast<std::uint32_t>(item.size());
  starts_.push_back(static_cast<std::uint64_t>(block) << kBlockBits | at);
}

std::string_view BulletinItems::operator[](std::size_t i) const {
  constexpr std::uint64_t kOffset = kBlock - 1;
  const std::uint64_t start = starts_[i];
  const std::size_t block = static_cast<std::size_t>(start >> kBlockBits);
  const std::size_t offset = static_cast<std::size_t>(start & kOffset);
  const bool next_in_block = i + 1 < starts_.size() && (starts_[i + 1] >> kBlockBits) == block;
  const std::size_t end =
      next_in_block ? static_cast<std::size_t>(starts_[i + 1] & kOffset) : used_[block];
  return {blocks_[block].get() + offset, end - offset};
}

std::uint64_t BulletinItems::fingerprint() const {
  std::uint64_t hash = 14695981039346656037ull;
  auto mix = [&](unsigned char byte) { hash = (hash ^ byte) * 1099511628211ull; };
  for (std::size_t i = 0; i < size(); ++i) {
    const std::string_view item = (*this)[i];
    for (std::size_t length = item.size(), k = 0; k < 4; ++k, length >>= 8) {
      mix(static_cast<unsigned char>(length));  // where one item ends and the next begins
    }
    for (const char c : item) mix(static_cast<unsigned char>(c));
  }
  return hash;
}

}  // namespace door
