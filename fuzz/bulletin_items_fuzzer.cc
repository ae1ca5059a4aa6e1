// Any byte sequence read as the door reads its list, whole and then item by
// item (with the widest scan and with the sixteen-byte one), gives exactly
// the items the field rule reads one after another, the
// same failure where that reading fails (again when tried again), and
// written back the same lines.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "door/bulletin_items.h"
#include "textio/failure.h"
#include "textio/files/field_format.h"

namespace {

int failure_number(const auto& body) {
  try {
    body();
  } catch (const textio::Failure& f) {
    return f.number();
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string list(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> fields;
  const int expected_failure = failure_number([&] {
    textio::BytesInMemory bytes{list, 0};
    while (bytes.at < list.size() && list[bytes.at] != textio::kEndMarker) {
      fields.push_back(textio::take_field(bytes, textio::kFileFields));
    }
  });
  // The input in a buffer of exactly its size, so that a read past its end
  // is seen; a read that fails is tried again on the same buffer, as the
  // door's resume does, and must fail the same way, every byte still there.
  door::BulletinItems items;
  textio::ByteBuffer bytes;
  bytes.append(list);
  const int failure = failure_number([&] { items.read(std::move(bytes)); });
  if (failure != expected_failure) std::abort();
  // The scan sixteen bytes at a time, which this processor may not use
  // itself, reads the same.
  {
    door::BulletinItems narrow;
    textio::ByteBuffer again;
    again.append(list);
    const int narrow_failure = failure_number(
        [&] { narrow.read(std::move(again), door::BulletinItems::Scan::kSixteenBytes); });
    if (narrow_failure != expected_failure) std::abort();
    if (narrow_failure == 0) {
      if (narrow.size() != fields.size()) std::abort();
      for (std::size_t i = 0; i < fields.size(); ++i) {
        if (narrow[i] != fields[i]) std::abort();
      }
    }
  }
  if (failure != 0) {
    if (bytes.view() != list) std::abort();
    if (failure_number([&] { items.read(std::move(bytes)); }) != failure) std::abort();
    return 0;
  }
  if (items.size() != fields.size()) std::abort();
  std::string expected;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (items[i] != fields[i]) std::abort();
    expected += fields[i] + "\r\n";
  }
  // The lines from item `from` (picked by the input's first byte) to the end.
  const std::size_t from = size == 0 ? 0 : data[0] % (fields.size() + 1);
  std::size_t skipped = 0;
  for (std::size_t i = 0; i < from; ++i) skipped += fields[i].size() + 2;
  std::string written;
  items.lines(from, fields.size(), [&](std::string_view bytes, bool line_end) {
    written += bytes;
    if (line_end) written += "\r\n";
  });
  if (written != expected.substr(skipped)) std::abort();
  if (items.bytes_of_lines(from, fields.size()) != written.size()) std::abort();
  return 0;
}
