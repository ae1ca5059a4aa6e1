/*
 * Runs what_the_list_lacks over whole and damaged lists, most of them cut from or built around one
 * good list, and compares the words it returns.
 */
#include "product/list.h"

#include <gtest/gtest.h>

#include <string>

namespace product {
namespace {

// What a list caught mid-save (or cut short) lacks, and what a whole one
// may hold.
TEST(ListTest, AWholeListHasItsHeadingAndItsClosingLinesAtItsEnd) {
  const std::string closing = "|15|23 \xC0|00|23\xC4\xC4\xD9 \r\n";
  const std::string whole = "%CL\r\nA CALLER\r\n" + closing + "%PA \r\n";
  // The cuts count back from the six bytes of "%PA \r\n": dropping 3 leaves "%PA", still whole;
  // dropping 5 leaves "%", a cut line; dropping 6 ends cleanly after the box's closing line, so
  // only the end code is missing.
  const struct {
    std::string list;
    const char* lacks;  // null: whole
  } cases[] = {
      {whole, nullptr},
      {whole.substr(0, whole.size() - 3), nullptr},  // "%PA" with no line end
      {whole + "\x1A" + "SAUCE00", nullptr},
      {"%CL\nA CALLER\n \xC0\xD9\n%PA\n", nullptr},
      {"", "it is empty"},
      {"A CALLER\r\n" + closing + "%PA \r\n", "its heading is not at its start"},
      {whole.substr(0, 12), "its last line is cut"},
      {whole.substr(0, whole.size() - 5), "its last line is cut"},
      {whole.substr(0, whole.size() - 6), "its closing lines are not at its end"},
      {"%CL\r\nA CALLER\r\n", "its closing lines are not at its end"},
      {"%CL\r\n%PA\r\nA CALLER\r\n" + closing + "%PA \r\n", "its closing lines are in its middle too"},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> lacks = what_the_list_lacks(c.list);
    if (c.lacks == nullptr) {
      EXPECT_FALSE(lacks) << c.list << ": " << *lacks;
    } else {
      // A damaged list that passes shows up as "whole" against the expected words, instead of an
      // empty optional being read.
      EXPECT_EQ(lacks.value_or("whole"), c.lacks) << c.list;
    }
  }
}

}  // namespace
}  // namespace product
