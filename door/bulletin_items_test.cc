/*
 * Checks BulletinItems against a slow reference that reads the same list one field at a time with
 * take_field. The helpers compare items, written lines and byte counts for every range, then
 * repeat this with the list shifted to many offsets and with both scans. The remaining tests cover
 * what that comparison leaves out: failing reads, how many pieces a run is written in, and
 * fingerprints.
 */
#include "door/bulletin_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "textio/failure.h"
#include "textio/files/field_format.h"
#include "textio/testing/failure_of.h"

namespace door {
namespace {

// The items of `list` as the file layer reads them, field after field up to
// the end of the data: what BulletinItems must agree with.
std::vector<std::string> fields_of(const std::string& list) {
  textio::BytesInMemory bytes{list, 0};
  std::vector<std::string> fields;
  // The end marker is looked for only between fields here, as BulletinItems::take does; one inside
  // a field is left to take_field, which also moves bytes.at on.
  while (bytes.at < list.size() && list[bytes.at] != textio::kEndMarker) {
    fields.push_back(textio::take_field(bytes, textio::kFileFields));
  }
  return fields;
}

// Returning the items by value is fine because their spans hold offsets, not pointers, into the
// list.
BulletinItems read(const std::string& list,
                   BulletinItems::Scan scan = BulletinItems::Scan::kWidest) {
  textio::ByteBuffer bytes;
  bytes.append(list);
  BulletinItems items;
  items.read(std::move(bytes), scan);
  return items;
}

// Every item in order, and lines() from every item to every later one.
void expect_agrees_once(const std::string& list, BulletinItems::Scan scan, const char* what) {
  const std::vector<std::string> fields = fields_of(list);
  const BulletinItems items = read(list, scan);
  // Stops this comparison on a mismatch, since the loops below index both sides by the same count.
  ASSERT_EQ(items.size(), fields.size()) << what;
  for (std::size_t i = 0; i < fields.size(); ++i)
    EXPECT_EQ(items[i], fields[i]) << what << " " << i;
  // Both bounds run up to size() itself, so empty ranges, including the one past the last item,
  // must write nothing and count 0 bytes. The work grows steeply with the number of items, so the
  // lists are kept short.
  for (std::size_t from = 0; from <= fields.size(); ++from) {
    for (std::size_t to = from; to <= fields.size(); ++to) {
      std::string expected, written;
      for (std::size_t i = from; i < to; ++i) expected += fields[i] + "\r\n";
      // A run arrives with its CR LFs inside, an item on its own without; adding one regardless of
      // line_end would double those of the runs.
      items.lines(from, to, [&](std::string_view bytes, bool line_end) {
        written += bytes;
        if (line_end) written += "\r\n";
      });
      EXPECT_EQ(written, expected) << what << " lines " << from << " to " << to;
      EXPECT_EQ(items.bytes_of_lines(from, to), expected.size()) << what;
    }
  }
}

// The same with both scans, and after plain lines that put the case at
// every place in the blocks the scans take (16, 32 and 64 bytes).
void expect_agrees(const std::string& list, const char* what) {
  for (const std::size_t before : {0, 1, 14, 15, 16, 17, 30, 31, 33, 62, 63, 64, 65, 100}) {
    // The filler takes before + 1 bytes, or none for 0, and the line of q's 47 more. With before =
    // 16 that is 17 + 47 = 64, so the case starts exactly on a block of 64.
    const std::string plain = before == 0 ? "" : std::string(before - 1, 'p') + "\r\n";
    const std::string lead = plain + std::string(45, 'q') + "\r\n";
    for (const auto scan : {BulletinItems::Scan::kWidest, BulletinItems::Scan::kSixteenBytes}) {
      SCOPED_TRACE(testing::Message()
                   << "after " << before << " bytes, scan " << static_cast<int>(scan));
      expect_agrees_once(lead + list, scan, what);
    }
  }
  // Without a lead the case itself meets the start of the scan, which has its own rule for the
  // first byte, and the empty list stays empty.
  expect_agrees_once(list, BulletinItems::Scan::kWidest, what);
  expect_agrees_once(list, BulletinItems::Scan::kSixteenBytes, what);
}

TEST(BulletinItemsTest, EveryItemIsWhatTheFieldRuleReads) {
  // Each case leaves the plain path in a different way. In "CITY, ST" the run holding "one" ends,
  // CITY becomes an item of 4 bytes in the list, and " ST" goes to take_field because of its
  // blank.
  const struct {
    const char* what;
    std::string list;
  } cases[] = {
      {"lines that stand as they are", "%CL\r\n|15 a\r\nb \xB3 \r\n\r\nlast\r\n"},
      {"a comma splits a line", "one\r\nCITY, ST\r\nthree\r\n"},
      {"blanks in front", "one\r\n   two\r\nthree\r\n"},
      {"quoted", "one\r\n\"a, quoted\" \r\n\"open\r\nthree\r\n"},
      {"a TAB is dropped", "one\r\nt\tab\r\nthree\r\n"},
      {"a lone CR ends a field", "one\r\ntw\ro\r\nthree\r\n"},
      {"LF alone ends a line", "one\nsecond\r\nthird\n"},
      {"an LF alone first", "\nshort\r\nshort\r\n12345"},
      {"0x1A ends the data",
       "one\r\ntwo\x1A"
       "after\r\n"},
      {"0x1A at a line's start", "one\r\n\x1A\x1A"},
      {"no line end at the end", "one\r\nlast"},
      {"a CR at the very end", "one\r\nlast\r"},
      {"a text's length exactly", "a\r\n" + std::string(textio::kMaxText, 'x') + "\r\nz\r\n"},
      {"a quote or blank after plain lines",
       std::string(70, 'a') + "\r\n\"q, r\"\r\n" + std::string(40, 'b') + "\r\n b\r\n"},
      {"a CR LF split by a block's end", std::string(30, 'c') + "\r\n" + std::string(29, 'd') +
                                             "\r\r\n" + std::string(40, 'e') + "\n\r\n"},
      {"empty lines among plain ones",
       std::string(20, 'f') + "\r\n\r\n\r\n" + std::string(50, 'g') + "\r\n\r\n"},
      {"empty", ""},
  };
  for (const auto& c : cases) expect_agrees(c.list, c.what);
}

TEST(BulletinItemsTest, AnItemLongerThanATextFailsAsReadingItWould) {
  const std::string longest(textio::kMaxText, 'x');
  // These two lines take 84 bytes, so the long line is followed by more than a whole block and the
  // scan cannot miss it merely by running out of data.
  const std::string more = std::string(40, 'y') + "\r\n" + std::string(40, 'z') + "\r\n";
  // The long line last, and among other lines (read many bytes at a time).
  for (const std::string& after : {std::string(), more}) {
    // One x more than a text holds. The scan gives up on a line that goes on too long without an
    // end, so it is the field rule that raises.
    const std::string list = "a\r\n" + longest + "x\r\n" + after;
    EXPECT_EQ(textio::testing::failure_of([&] { read(list); }), textio::failure::kTextTooLong)
        << after.size();
    // The counterpart at exactly the limit must be read: items a and the long line, plus the y and
    // z lines when they follow.
    const BulletinItems items = read("a\r\n" + longest + "\r\n" + after);
    ASSERT_EQ(items.size(), after.empty() ? 2u : 4u);
    EXPECT_EQ(items[1], longest);
  }
}

// A read that fails is tried again on the same bytes: they must still be
// there, whole, and the items of the last good read with them.
TEST(BulletinItemsTest, AFailedReadLeavesItsBytesToBeReadAgain) {
  BulletinItems items;
  textio::ByteBuffer good;
  good.append("one\r\ntwo\r\n");
  items.read(std::move(good));
  EXPECT_EQ(good.size(), 0u) << "taken: a buffer moved from holds nothing";
  // The first list fails only after "a" has been gathered, so it would show items left behind by a
  // half-done read.
  for (const std::string& list : {std::string("a\r\n   "), std::string(40000, '\0')}) {
    textio::ByteBuffer bytes;
    bytes.append(list);
    // std::move only offers the buffer here; read takes the bytes after every item has been found,
    // so a failure before that leaves `bytes` usable below.
    const int first = textio::testing::failure_of([&] { items.read(std::move(bytes)); });
    ASSERT_NE(first, 0);
    ASSERT_EQ(bytes.view(), list) << "left as it was";
    EXPECT_EQ(textio::testing::failure_of([&] { items.read(std::move(bytes)); }), first);
    // Still "one" and "two" from the good read, as the failing one filled a separate object.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], "two");
  }
}

TEST(BulletinItemsTest, ARunOfLinesIsWrittenInOnePiece) {
  std::string list = "head\r\n";
  for (int i = 0; i < 1000; ++i) list += "caller " + std::to_string(i) + "\r\n";
  list += "x, y\r\nclosing\r\n%PA\r\n";
  const BulletinItems items = read(list);
  std::vector<std::size_t> pieces;
  // Item 0 is head, 1 to 1000 are the callers, 1001 and 1002 are x and y, and the last two are
  // left out. The range starts inside the run that head opened, so the run must be cut at its
  // second line and still come out whole from there.
  items.lines(1, items.size() - 2,
              [&](std::string_view bytes, bool) { pieces.push_back(bytes.size()); });
  EXPECT_EQ(pieces.size(), 3u) << "the thousand callers in one piece, then x and y on their own";
  // Item 1000 is the last of a run of 1001, so its start is found by counting back from the run's
  // end.
  EXPECT_EQ(items[1000], "caller 999");
}

TEST(BulletinItemsTest, TwoReadsAgreeWhereTheListsDo) {
  const std::string list = "a\r\nb, c\r\n  d\r\n";
  EXPECT_EQ(read(list).fingerprint(), read(list).fingerprint());
  // The lists differ only in an item with blanks in front, whose bytes are kept apart from the
  // list, so the hash must cover those too.
  EXPECT_NE(read(list).fingerprint(), read("a\r\nb, c\r\n  e\r\n").fingerprint());
  // The same letters split into different items must differ; a run is hashed with its CR LFs,
  // which mark the split.
  EXPECT_NE(read("ab\r\n").fingerprint(), read("a\r\nb\r\n").fingerprint());
}

}  // namespace
}  // namespace door
