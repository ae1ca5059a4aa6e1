// The forms a bulletin is shown in outside the BBS's own display: ANSI art
// for boards that show .ANS files, UTF-8 text, an HTML page for the web and
// JSON for anything else, each made from the bulletin's bytes as they are.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "render/output.h"

namespace render {

// kAnsiNoSauce: the ANSI art without its SAUCE record, for a board that
// shows a record's bytes to its callers (WWIV prints the whole line that
// holds the end-of-file byte).
enum class Format { kAnsi, kAnsiNoSauce, kPlain, kText, kHtml, kJson };

// The bulletin kept in another form, at a host path taken as it stands.
struct Export {
  Format format;
  std::string path;
};

// "ansi", "ansi-nosauce", "plain", "text", "html" or "json".
std::optional<Format> format_named(std::string_view name);
std::string_view format_name(Format format);

// Whose list it is, for the page title, the JSON and the ANSI art's SAUCE
// record; code page 437, empty where unknown.
struct Board {
  std::string bbs_name;
  std::string sysop_name;
  std::string date;     // CCYYMMDD, the day the art is made
  std::string changed;  // when the list last changed, ISO 8601 with its offset; empty: unknown
};

inline constexpr std::string_view kListTitle = "Log Of Today's Calls";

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

std::unique_ptr<Exporter> exporter(Format format, const Board& board, Sink sink);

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

// The bulletin as an export in `format` holds it.
std::string exported(Format format, std::string_view bulletin, const Board& board);

// ANSI art: code page 437, CR LF, the colours as SGR sequences, %CL as clear
// and home, nothing else of the codes; then its SAUCE record.
std::string ansi_art(std::string_view bulletin, const Board& board);
// Code page 437 with CR LF, the box characters kept, and no code and no
// control byte: what a board shows a caller without ANSI.
std::string plain_cp437(std::string_view bulletin);
// UTF-8 text with LF line ends and no codes.
std::string plain_text(std::string_view bulletin);

}  // namespace render
