/*
 * Checks the output for one small bulletin without and with colour, and what the pause callback is
 * handed.
 */
#include "view/render.h"

#include <gtest/gtest.h>

namespace view {
namespace {

// A bulletin in small: every kind of code, box bytes, and line ends.
const std::string kBulletin =
    "%CL\r\n"
    "|15|17\xDA\xC4\xBF |24 stays\r\n"
    "|04|23Caller%PO#  \x82\r\n"
    "%PA";

// |24 is past the last colour code and stays as text; %PA without a callback leaves no trace.
TEST(RenderTest, PlainTextWithoutColour) {
  EXPECT_EQ(render(kBulletin, false),
            "\r\n"
            "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 |24 stays\r\n"
            "Caller  \xC3\xA9\r\n");
}

// |15 has its own bright sequence, so no bold and no reset comes before |04.
TEST(RenderTest, ColoursForATerminal) {
  EXPECT_EQ(render(kBulletin, true),
            "\x1b[2J\x1b[H\r\n"
            "\x1b[97m\x1b[44m\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90 |24 stays\r\n"
            "\x1b[31m\x1b[47mCaller  \xC3\xA9\r\n"
            "\x1b[0m");
}

// The second call gets "two" alone, because the text starts anew after each pause.
TEST(RenderTest, PausesShowWhatCameBefore) {
  std::vector<std::string> shown;
  const std::string rest =
      render("one%PAtwo%PA", false, [&](const std::string& so_far) { shown.push_back(so_far); });
  EXPECT_EQ(shown, (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(rest, "");
}

}  // namespace
}  // namespace view
