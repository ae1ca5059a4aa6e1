// What every form of the list is made by: an exporter, fed the bulletin's
// bytes as they come, and whose list it is.
#pragma once

#include <string>
#include <string_view>

#include "product/caller_line.h"
#include "render/output.h"

namespace render {

// Whose list it is, for the page title, the JSON and the ANSI art's SAUCE
// record; code page 437, empty where unknown.
struct Board {
  std::string bbs_name;
  std::string sysop_name;
  std::string date;     // CCYYMMDD, the day the art is made
  std::string changed;  // when the list last changed, ISO 8601 in UTC (…Z); empty: unknown
};

using product::kListTitle;

// Makes an export from the bulletin's bytes as they come, in pieces that
// may end anywhere, and hands its own bytes to the sink in pieces of about
// 64 KB: the memory it takes is the same whatever the size of the list.
class Exporter {
 public:
  virtual ~Exporter() = default;
  // How many times the bulletin is to come whole (a web page lists its
  // callers before their art), and the call between two of them.
  virtual int passes() const { return 1; }
  virtual void next_pass() {}
  virtual void add(std::string_view bulletin) = 0;
  // The bulletin has come whole: the rest of the export goes to the sink.
  virtual void finish() = 0;
};

// Makes the export: `feed(add)` hands the bulletin to `add` piece by piece,
// whole, as often as it is called (once for each of the exporter's passes).
template <class Feed>
void make_export(Exporter& making, Feed&& feed) {
  for (int pass = 0; pass < making.passes(); ++pass) {
    if (pass > 0) making.next_pass();
    feed([&](std::string_view piece) { making.add(piece); });
  }
  making.finish();
}

}  // namespace render
