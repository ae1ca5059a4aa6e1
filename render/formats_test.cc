#include "render/formats.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "render/caller_lines.h"
#include "render/json.h"
#include "render/sauce.h"
#include "render/testing/golden.h"

namespace render {
namespace {

using testing::kBoard;
using testing::testdata;

TEST(FormatsTest, EachFormatOfTheGoldenBulletin) {
  const std::string bulletin = testdata("golden.bbs");
  const std::pair<Format, const char*> cases[] = {
      {Format::kAnsi, "golden.ans"},  {Format::kPlain, "golden.plain"},
      {Format::kText, "golden.txt"},  {Format::kHtml, "golden.html"},
      {Format::kJson, "golden.json"},
  };
  for (const auto& [format, expected] : cases) {
    EXPECT_EQ(exported(format, bulletin, kBoard), testdata(expected)) << expected;
  }
}

// Made from the bulletin in pieces that end anywhere (inside a code, between
// CR and LF), every export is the one made from it whole.
TEST(FormatsTest, AnExportMadeAPieceAtATimeIsTheSame) {
  const std::string bulletin = testdata("golden.bbs") + "|1%P\r";  // ends inside codes
  for (Format format :
       {Format::kAnsi, Format::kPlain, Format::kText, Format::kHtml, Format::kJson}) {
    const std::string whole = exported(format, bulletin, kBoard);
    for (std::size_t piece : {1, 2, 3, 5, 7, 64}) {
      std::string made;
      const auto making = exporter(format, kBoard, [&](std::string_view bytes) { made += bytes; });
      make_export(*making, [&](const auto& add) {
        for (std::size_t at = 0; at < bulletin.size(); at += piece) {
          add(std::string_view(bulletin).substr(at, piece));
        }
      });
      EXPECT_EQ(made, whole) << static_cast<int>(format) << " in pieces of " << piece;
    }
  }
}

TEST(FormatsTest, AnsiArtLeavesNoCodeAndEndsWithItsSauceRecord) {
  const std::string art = ansi_art(testdata("golden.bbs"), kBoard);
  ASSERT_GT(art.size(), kSauceSize + 1);
  const std::string picture = art.substr(0, art.size() - kSauceSize - 1);
  for (const char* code : {"|0", "|1", "|2", "%CL", "%PA", "%PO"}) {
    EXPECT_EQ(picture.find(code), std::string::npos) << code;
  }
  EXPECT_EQ(art[picture.size()], '\x1A') << "the end-of-file byte before the record";

  const std::string sauce = art.substr(art.size() - kSauceSize);
  auto number = [&](std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
      value = value << 8 | static_cast<std::uint8_t>(sauce[at + i]);
    return value;
  };
  EXPECT_EQ(sauce.substr(0, 7), "SAUCE00");
  EXPECT_EQ(sauce.substr(7, 35), "Log Of Today's Calls" + std::string(15, ' '));
  EXPECT_EQ(sauce.substr(42, 20), "Ada Lovelace" + std::string(8, ' '));
  EXPECT_EQ(sauce.substr(62, 20), "The Night Owl BBS   ");
  EXPECT_EQ(sauce.substr(82, 8), "20261222");
  EXPECT_EQ(number(90, 4), picture.size()) << "the file size leaves out the EOF and the record";
  EXPECT_EQ(sauce[94], 1) << "character data";
  EXPECT_EQ(sauce[95], 1) << "ANSi";
  EXPECT_EQ(number(96, 2), 80u) << "columns";
  EXPECT_EQ(number(98, 2), 13u) << "lines";
  EXPECT_EQ(number(100, 4), 0u);
  EXPECT_EQ(sauce[104], 0) << "no comment lines";
  EXPECT_EQ(sauce.substr(106, 22), std::string("IBM VGA") + std::string(15, '\0'));
}

// What a board shows a caller without ANSI: no colour code, and no control
// byte of a hand-edited list (an escape sequence, Ctrl-A) that a terminal
// or a board would act on; line ends, TABs and box characters stay.
TEST(FormatsTest, PlainTextKeepsNoCodeAndNoControlByte) {
  EXPECT_EQ(exported(Format::kPlain, "|12\x1B[5mBLINK\x01R\x7F\tTAB\xB3\r\nA\x1A after", kBoard),
            "?[5mBLINK?R?\tTAB\xB3\r\nA");
}

TEST(FormatsTest, SauceFieldsAreCutToTheirWidths) {
  const std::string art = with_sauce("x", {.title = "t",
                                           .author = std::string(30, 'a'),
                                           .group = std::string(25, 'g'),
                                           .date = "20260101",
                                           .columns = 80});
  const std::string sauce = art.substr(art.size() - kSauceSize);
  EXPECT_EQ(art.size(), 1 + 1 + kSauceSize);
  EXPECT_EQ(sauce.substr(42, 20), std::string(20, 'a'));
  EXPECT_EQ(sauce.substr(62, 20), std::string(20, 'g'));
  EXPECT_EQ(sauce[98], 1) << "a last line without its line end counts";
}

TEST(FormatsTest, OnlyColourChangesAreWrittenBeforeText) {
  const std::string art = ansi_art("|15|23|15|23A|15B|07|23C|07|23", {});
  EXPECT_EQ(art.substr(0, art.size() - kSauceSize),
            "\x1B[0m\x1B[1m\x1B[37m\x1B[47mAB\x1B[0m\x1B[37m\x1B[47mC\x1B[0m\x1A");
}

// The art starts from a reset, whatever the board left set, and holds no
// code but its own colours, clear and home: an ESC from a hand-edited list
// (a clipboard write, a window title, a cursor report) is shown, never sent.
TEST(FormatsTest, TheArtStartsCleanAndHoldsOnlyItsOwnCodes) {
  const std::string art = ansi_art("%CL|04X\x1B]52;c;eA==\x07\x1B]0;t\x07\x1B[6n\r\n", {});
  EXPECT_EQ(art.substr(0, art.size() - kSauceSize),
            "\x1B[0m\x1B[2J\x1B[H\x1B[31mX?]52;c;eA==\x07?]0;t\x07?[6n\r\n\x1B[0m\x1A");
}

TEST(FormatsTest, CallersAreReadBackFromTheirColumns) {
  const auto callers = listed_callers(testdata("golden.bbs"));
  ASSERT_EQ(callers.size(), 3u);
  EXPECT_EQ(callers[0].name, "NIGHT OWL");
  EXPECT_EQ(callers[0].location, "LAKE CITY");
  EXPECT_EQ(callers[0].speed, "2400");
  EXPECT_EQ(callers[1].name, "Ann \"Ace\" O'Neil <&>");
  EXPECT_EQ(callers[2].name, "LONGEST NAME OF 25 BYTES!");
  EXPECT_EQ(callers[2].location, "A LOCATION OF TWENTY-NINE BY.");
  EXPECT_EQ(callers[2].speed, "14 BYTES SPEED");

  // A fresh bulletin's caller line (one blank more in front), and one a
  // sysop shortened by hand.
  const auto more =
      listed_callers(" |15|23 \xB3     |01|23OWL%PO#" + std::string(22, ' ') + "HERE" +
                     std::string(25, ' ') + "9600          |00|23\xB3 \r\n|01|23SHORT%PO#   \r\n");
  ASSERT_EQ(more.size(), 2u);
  EXPECT_EQ(more[0].location, "HERE");
  EXPECT_EQ(more[0].speed, "9600");
  EXPECT_EQ(more[1].name, "SHORT");
  EXPECT_EQ(more[1].location, "");
}

// Lines a sysop edited by hand read as they read, whatever their columns.
// A line in the door's own columns is read by them, whatever the fields
// hold; one a hand edit changed, by its marks; no value keeps a code or a
// box character.
TEST(FormatsTest, CallersAreReadByTheDoorsColumnsThenByTheirMarks) {
  const std::string box = "|15|23 \xB3     |01|23";
  const std::string end = "|00|23\xB3 \r\n";
  struct Case {
    const char* what;
    std::string line;
    ListedCaller caller;
  };
  const Case cases[] = {
      {"a name shortened without its padding",
       box + "NITE OWL%PO#" + std::string(16, ' ') + "LAKE CITY" + std::string(20, ' ') + "2400" +
           std::string(10, ' ') + end,
       {"NITE OWL", "LAKE CITY", "2400"}},
      {"a name lengthened without its padding",
       box + "NIGHT OWLS%PO#" + std::string(16, ' ') + "LAKE CITY" + std::string(20, ' ') + "2400" +
           end,
       {"NIGHT OWLS", "LAKE CITY", "2400"}},
      {"the mark taken away",
       box + "NIGHT OWL" + std::string(16, ' ') + "LAKE CITY" + std::string(20, ' ') + "2400" +
           std::string(10, ' ') + end,
       {"NIGHT OWL", "LAKE CITY", "2400"}},
      {"a speed and no location",
       box + "OWL%PO#" + std::string(22, ' ') + std::string(29, ' ') + "2400" + end,
       {"OWL", "", "2400"}},
      {"a location of two words and one blank before the speed",
       box + "OWL%PO#" + std::string(22, ' ') + "SOME VERY LONG CITY NAME, ST" + " 2400" + end,
       {"OWL", "SOME VERY LONG CITY NAME, ST", "2400"}},
      {"in the door's columns, a name that fills its column, the mark taken away",
       box + "Maximilian Alexander Mon " + "Arlington; VA" + std::string(16, ' ') + "115200" +
           std::string(8, ' ') + end,
       {"Maximilian Alexander Mon", "Arlington; VA", "115200"}},
      {"in the door's columns, blanks inside the location",
       box + "OWL%PO#" + std::string(22, ' ') + "ST.  MARY  MEAD" + std::string(14, ' ') +
           "TCP/IP" + std::string(8, ' ') + end,
       {"OWL", "ST.  MARY  MEAD", "TCP/IP"}},
      {"a line holding only a name", box + "Jane Doe" + end, {"Jane Doe", "", ""}},
      {"a name and the box's edge, no closing code",
       box + "Jane Doe \xB3\r\n",
       {"Jane Doe", "", ""}},
  };
  for (const Case& c : cases) {
    const auto callers = listed_callers(c.line);
    ASSERT_EQ(callers.size(), 1u) << c.what;
    EXPECT_EQ(callers[0].name, c.caller.name) << c.what;
    EXPECT_EQ(callers[0].location, c.caller.location) << c.what;
    EXPECT_EQ(callers[0].speed, c.caller.speed) << c.what;
  }
}

TEST(FormatsTest, AnEmptyListInJson) {
  EXPECT_EQ(
      exported(Format::kJson, "%CL\r\n%PA\r\n", {"", "S", "", ""}),
      "{\"bbs\": null, \"title\": \"Log Of Today's Calls\", \"changed\": null, \"callers\": [], "
      "\"count\": 0}\n")
      << "nothing known is null";
}

}  // namespace
}  // namespace render
