/*
 * Checks render() by comparing whole output strings. One small bulletin goes through four styles,
 * pauses are caught by a callback, and ascii_form is tried on sample bytes. The marked style
 * writes readable tags for its sequences, so the expected text shows which colour change is
 * written and just where.
 */
#include "render/render.h"

#include <gtest/gtest.h>

namespace render {
namespace {

// A bulletin in small: every kind of code, box bytes, and line ends.
const std::string kBulletin =
    "%CL\r\n"
    "|15|17\xDA\xC4\xBF |24 stays\r\n"
    "|04|23Caller%PO#  \x82\r\n"
    "%PA";

// A terminal whose sequences can be read in the expected text.
Style marked_style(bool sixteen_colours) {
  Style style;
  for (int pc = 0; pc < 8; ++pc) {
    style.foreground[pc] = "<f" + std::to_string(pc) + ">";
    style.background[pc] = "<b" + std::to_string(pc) + ">";
    // Left empty, colour 15 has to come out as <bold><f7> (15 - 8 = 7) instead of <F7>.
    if (sixteen_colours) style.bright_foreground[pc] = "<F" + std::to_string(pc) + ">";
  }
  style.bold = "<bold>";
  style.reset = "<reset>";
  style.clear = "<clear>";
  return style;
}

TEST(RenderTest, Styles) {
  struct Case {
    const char* name;
    Style style;
    std::string shown;
  };
  const Style ascii = plain_style(Glyphs::kAscii, true);
  // |17 is background 17 - 16 = 1, while |24 is past the last code, 23, and stays text. Without a
  // callback %PA adds nothing.
  const Case cases[] = {
      {"plain, UTF-8", Style{},
       "\r\n\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 |24 stays\r\nCaller  \xC3\xA9\r\n"},
      {"plain ASCII with LF line ends", ascii, "\n+-+ |24 stays\nCaller  ?\n"},
      {"sixteen colours", marked_style(true),
       "<clear>\r\n<F7><b1>\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 |24 stays\r\n"
       "<f4><b7>Caller  \xC3\xA9\r\n<reset>"},
      {"eight colours: bright is bold, and bold ends with everything else", marked_style(false),
       "<clear>\r\n<bold><f7><b1>\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 |24 stays\r\n"
       "<reset><f4><b7>Caller  \xC3\xA9\r\n<reset>"},
  };
  for (const Case& c : cases) EXPECT_EQ(render(kBulletin, c.style), c.shown) << c.name;
}

TEST(RenderTest, PausesShowWhatCameBefore) {
  std::vector<std::string> shown;
  const std::string rest =
      render("one%PAtwo%PA", Style{}, [&](const std::string& so_far) { shown.push_back(so_far); });
  // Text restarts at each pause, so the second call gets "two", not "onetwo", and nothing is left
  // to return.
  EXPECT_EQ(shown, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(rest, "");
}

TEST(RenderTest, CodePage437AsAscii) {
  // The first char is made a string because char + char would add numbers.
  EXPECT_EQ(std::string(1, ascii_form(0xB3)) + ascii_form(0xBA), "||");
  EXPECT_EQ(std::string(1, ascii_form(0xC4)) + ascii_form(0xCD), "--");
  EXPECT_EQ(std::string(1, ascii_form(0xDA)) + ascii_form(0xC5) + ascii_form(0xBC), "+++");
  EXPECT_EQ(std::string(1, ascii_form(0xB1)) + ascii_form(0xDB), "##");
  EXPECT_EQ(std::string(1, ascii_form(0x82)) + ascii_form(0xE1), "??");
}

}  // namespace
}  // namespace render
