// What every form of the list is made by: an exporter, fed what the list's
// reading (reading.h) finds in it, and whose list it is.
#pragma once

#include <string>
#include <string_view>

#include "product/caller_line.h"
#include "render/output.h"
#include "render/reading.h"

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

// What an exporter reads of the list: its callers, its codes, or both (the
// callers whole first: a web page lists them before their art).
enum Reads : unsigned { kReadsCallers = 1, kReadsCodes = 2 };

// Makes an export from the list's reading, block by block, and hands its
// own bytes to the sink in pieces of about 64 KB: the memory it takes is
// the same whatever the size of the list.
class Exporter {
 public:
  virtual ~Exporter() = default;
  virtual unsigned reads() const = 0;
  // The next callers, in the list's order.
  virtual void callers(const Block&) {}
  // Every caller has come.
  virtual void callers_read() {}
  // The next of the list's codes and text.
  virtual void codes(const Block&) {}
  // The list has come whole: the rest of the export goes to the sink.
  virtual void finish() = 0;
};

// Makes the export from a reading of its own: `feed(add)` hands the list
// to `add` piece by piece, whole, as often as it is called; a piece need
// stay only until `add` returns.
template <class Feed>
void make_export(Exporter& making, Feed&& feed) {
  if (making.reads() & kReadsCallers) {
    read_list<CallerReader>(feed, [&](const Block& block) { making.callers(block); });
    making.callers_read();
  }
  if (making.reads() & kReadsCodes) {
    read_list<CodeReader>(feed, [&](const Block& block) { making.codes(block); });
  }
  making.finish();
}

}  // namespace render
