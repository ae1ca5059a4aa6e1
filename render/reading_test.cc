/*
 * Checks that the two scans of CodeReader give the same events for the same bytes. Each list is
 * read twice in pieces of one size, once per scan, and the events are copied out block by block
 * and compared whole. Neither result is held against a written expectation, so a mistake both
 * scans share would pass.
 */
#include "render/reading.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "textio/posix/processor.h"

namespace render {
namespace {

// An event as the forms see it, its text copied out.
struct Seen {
  Event::What what;
  std::string text;
  int foreground, background, marks;
  bool operator==(const Seen&) const = default;
};

// Text runs break where a piece ends, "aaa" in pieces of 1 giving three events, so only results of
// the same `piece` compare. `piece` must not be 0, or the loop would not advance.
std::vector<Seen> events_of(std::string_view list, CodeReader::Scan scan, std::size_t piece) {
  CodeReader reader(scan);
  Block block;
  std::vector<Seen> seen;
  auto take = [&] {
    for (const Event& e : block.events) {
      // The text points into the list or into `block.kept`, which clear() empties; other events
      // have a null `text`.
      seen.push_back({e.what, e.what == Event::kText ? std::string(e.text, e.size) : "",
                      e.foreground, e.background, e.marks});
    }
    block.clear();
  };
  for (std::size_t at = 0; at < list.size(); at += piece) {
    reader.add(list.substr(at, piece), block);
    take();
  }
  // A list ending in "|1" has those two bytes held back until here, where they come out as text.
  reader.finish(block);
  take();
  return seen;
}

// Lists of every byte in every place of a window and across its edges,
// among codes and the pieces of codes, read 32 and 16 bytes at a time.
TEST(CodeReaderTest, ThirtyTwoBytesAtATimeReadAsSixteenDo) {
  // Without AVX2 kWidest reads as kSixteen does, and the comparison would prove nothing.
  if (!textio::posix::has_avx2()) GTEST_SKIP() << "this processor has no AVX2: only one scan";
  std::vector<std::string> lists;
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == 0x1A) continue;  // ends the text: tried on its own below
    // Both sides of the 16, 32 and 64 byte edges; read whole, 130 bytes leave a last window of 2.
    for (std::size_t at : {0, 15, 16, 31, 32, 63, 64, 65, 100}) {
      std::string list(130, 'a');
      list[at] = static_cast<char>(byte);
      lists.push_back(list);
    }
  }
  // Near misses stay text ("|24" is above 23), while neighbours may join into a code, as "\r" and
  // "\n" do.
  const std::string atoms[] = {"|07",
                               "|23",
                               "|24",
                               "|1",
                               "|",
                               "%CL",
                               "%PA",
                               "%PO#",
                               "%PO",
                               "%P",
                               "%",
                               "\r\n",
                               "\r",
                               "\n",
                               "\x1B",
                               "&<>\"'",
                               "\xB3\xC4",
                               " ",
                               "CALLER 0000001",
                               "\x7F",
                               "\t",
                               "\x1A"};
  // The fixed seed gives the same lists on every run.
  std::mt19937 random(44);
  for (int i = 0; i < 400; ++i) {
    std::string list;
    const int count = static_cast<int>(random() % 120);
    for (int a = 0; a < count; ++a) list += atoms[random() % std::size(atoms)];
    lists.push_back(list);
  }
  for (const std::string& list : lists) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, list.size() + 1}) {
      ASSERT_EQ(events_of(list, CodeReader::Scan::kWidest, piece),
                events_of(list, CodeReader::Scan::kSixteen, piece))
          << testing::PrintToString(list) << " in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace render
