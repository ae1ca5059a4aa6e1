#include "render/html.h"

#include <array>
#include <cstdint>

#include "render/render.h"
#include "textio/text/cp437.h"

namespace render {

namespace {

// The PC's sixteen text colours as a VGA shows them.
constexpr const char* kPcColours[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// Text as HTML text: nothing in it can become markup.
void append_escaped(std::string& out, std::string_view utf8) {
  for (const char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
}

// Every byte of code page 437 as HTML text: its glyph in UTF-8, escaped.
constexpr ByteForms kHtmlForms = [] {
  ByteForms html = kUtf8Forms;
  html.escape("&<>\"'");
  html.set('&', "&amp;");
  html.set('<', "&lt;");
  html.set('>', "&gt;");
  html.set('"', "&quot;");
  html.set('\'', "&#39;");
  return html;
}();

// A tag, or two, of at most 31 bytes.
struct Tag {
  char bytes[31] = {};
  std::uint8_t size = 0;

  constexpr Tag& operator+=(std::string_view more) {
    for (const char c : more) bytes[size++] = c;
    return *this;
  }
  constexpr Tag& operator+=(int number) {  // 0 to 15
    if (number >= 10) bytes[size++] = '1';
    bytes[size++] = static_cast<char>('0' + number % 10);
    return *this;
  }
  constexpr operator std::string_view() const { return {bytes, size}; }
};

// The tags that open a span in each pair of colours, [foreground +
// 1][background + 1] (-1: the page's own): on their own, and after the
// tag that closes the span before.
struct SpanTags {
  std::array<std::array<Tag, 9>, 17> opening;
  std::array<std::array<Tag, 9>, 17> after_another;
};

constexpr SpanTags kSpanTags = [] {
  SpanTags all;
  for (int fg = -1; fg < 16; ++fg) {
    for (int bg = -1; bg < 8; ++bg) {
      Tag& opening = all.opening[fg + 1][bg + 1];
      opening += "<span class=\"";
      if (fg >= 0) (opening += "f") += fg;
      if (bg >= 0) (opening += fg >= 0 ? " b" : "b") += bg;
      opening += "\">";
      (all.after_another[fg + 1][bg + 1] += "</span>") += opening;
    }
  }
  return all;
}();

// The page as the board looks: black, the list's art wherever it fits at a
// readable size (it scales with the window: 80 columns and its margin in
// the width, at most 16 px a character), and where it does not (under 600
// px), the callers as a table instead. The table is there at every width
// for what reads a page aloud (the art is hidden from it), drawn out of
// sight where the art is shown. Every text to be read is light on black,
// well past 4.5:1; the art keeps the PC's colours. Printed: the table,
// dark on white.
std::string style_sheet() {
  std::string css =
      "html { background: #000000; }\n"
      "body { margin: 0; padding: 12px; background: #000000; color: #e8e8e8;"
      " font: 16px/1.4 sans-serif; }\n"
      "h1 { margin: 0 0 0.4em; font-size: 1.25em; color: #ffffff; }\n"
      "p.summary { margin: 0 0 0.8em; }\n"
      "pre.bulletin { display: inline-block; margin: 0; padding: 0.5em; background: #000000;"
      " color: #aaaaaa; font-family: \"Perfect DOS VGA 437\", \"Courier New\", monospace;"
      " font-size: min(16px, calc((100vw - 24px) / 50)); line-height: 1; }\n"
      "table.callers { width: 100%; table-layout: fixed; border-collapse: collapse;"
      " font: 15px/1.35 sans-serif; color: #e8e8e8; }\n"
      "div.callers:has(tbody:empty) { display: none; }\n"
      "table.callers caption { font-weight: bold; text-align: left; padding: 0 0 0.4em; }\n"
      "table.callers th, table.callers td { text-align: left; vertical-align: top;"
      " padding: 0.3em 0.3em; border-bottom: 1px solid #888888; overflow-wrap: anywhere; }\n"
      "table.callers th:nth-child(1) { width: 38%; }\n"
      "table.callers th:nth-child(2) { width: 34%; }\n"
      "table.callers th:last-child, table.callers td:last-child { text-align: right; }\n"
      "@media (min-width: 600px) {\n"
      "  div.callers { position: absolute; width: 1px; height: 1px; overflow: hidden;"
      " clip-path: inset(50%); white-space: nowrap; }\n"
      "}\n"
      "@media (max-width: 599.98px) {\n"
      "  pre.bulletin { display: none; }\n"
      "}\n"
      "@media print {\n"
      "  html, body { background: #ffffff; color: #000000; }\n"
      "  h1, table.callers { color: #000000; }\n"
      "  pre.bulletin { display: none; }\n"
      "  div.callers { position: static; width: auto; height: auto; overflow: visible;"
      " clip-path: none; white-space: normal; }\n"
      "  table.callers th, table.callers td { border-bottom: 1px solid #000000; }\n"
      "}\n";
  for (int pc = 0; pc < 16; ++pc) {
    css += ".f" + std::to_string(pc) + " { color: " + kPcColours[pc] + "; }\n";
  }
  for (int pc = 0; pc < 8; ++pc) {
    css += ".b" + std::to_string(pc) + " { background-color: " + kPcColours[pc] + "; }\n";
  }
  return css;
}

// "2026-12-22T20:30:00Z" as a visitor reads it: "2026-12-22 20:30 UTC".
std::string readable_time(std::string_view iso) {
  if (iso.size() < 16) return std::string(iso);
  std::string text = std::string(iso.substr(0, 10)) + " " + std::string(iso.substr(11, 5));
  return iso.back() == 'Z' ? text + " UTC" : text;
}

// Code page 437 text as HTML text.
void add_text(Output& out, std::string_view cp437) { add_mapped(out, cp437, kHtmlForms); }

// The bulletin's text inside the <pre>: a span wherever the colours change
// before text, from the list's reading (replay(), reading.h).
class Body {
 public:
  explicit Body(Output& out) : out_(out) {}
  void text(std::string_view run, int foreground, int background, std::uint8_t marks) {
    if (foreground != shown_fg_ || background != shown_bg_) open_span(foreground, background);
    if (marks == 0) {
      out_.add(run);  // nothing in it to escape or to write in UTF-8
    } else {
      add_text(out_, run);
    }
  }
  void escape(int foreground, int background) {
    text("\x1B", foreground, background, Event::kOther);
  }
  void clear() {}
  void pause() {}
  void line_end() { out_.add('\n'); }
  void end() {
    if (open_) out_.add("</span>");
  }

 private:
  void open_span(int foreground, int background) {
    out_.add((open_ ? kSpanTags.after_another : kSpanTags.opening)[foreground + 1][background + 1]);
    open_ = true;
    shown_fg_ = foreground;
    shown_bg_ = background;
  }

  Output& out_;
  int shown_fg_ = -1, shown_bg_ = -1;  // of the open span
  bool open_ = false;
};

// The page: a heading with the board's name, the callers as a table (for
// narrow screens and what reads a page aloud), made from the list's
// callers, how many they are and as of when, then the list itself as its
// art, made from its codes.
class HtmlExporter : public Exporter {
 public:
  HtmlExporter(const Board& board, Sink sink)
      : out_(std::move(sink)), body_(out_), changed_(board.changed) {
    std::string title(kListTitle);
    if (!board.bbs_name.empty()) title += " - " + textio::utf8_from_cp437(board.bbs_name);
    std::string escaped_title;
    append_escaped(escaped_title, title);
    out_.add(
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>");
    out_.add(escaped_title);
    out_.add("</title>\n<style>\n" + style_sheet() + "</style>\n</head>\n<body>\n<main>\n<h1>");
    out_.add(escaped_title);
    out_.add(
        "</h1>\n<div class=\"callers\">\n<table class=\"callers\">\n"
        "<caption>Today's callers</caption>\n"
        "<thead><tr><th scope=\"col\">Callers Name</th>"
        "<th scope=\"col\">Calling From</th><th scope=\"col\">Baud Rate</th></tr></thead>\n"
        "<tbody>");
  }
  unsigned reads() const override { return kReadsCallers | kReadsCodes; }
  void callers(const Block& block) override {
    for (const CallerInLine& caller : block.callers) add_row(caller);
  }
  void callers_read() override {
    out_.add("</tbody>\n</table>\n</div>\n<p class=\"summary\">");
    std::string summary = count_ == 0   ? "No callers yet today"
                          : count_ == 1 ? "1 caller today"
                                        : std::to_string(count_) + " callers today";
    if (!changed_.empty()) summary += ", as of " + readable_time(changed_);
    append_escaped(summary, ".");
    out_.add(summary);
    // The art is for the eye: what reads the page aloud has the table. The
    // parser takes the line end after <pre> away, not the list's.
    out_.add("</p>\n<pre class=\"bulletin\" aria-hidden=\"true\">\n");
  }
  void codes(const Block& block) override { replay(block, body_); }
  void finish() override {
    body_.end();
    out_.add("</pre>\n</main>\n</body>\n</html>\n");
    out_.flush();
  }

 private:
  void add_row(const CallerInLine& caller) {
    out_.add(count_ == 0 ? "\n<tr><td>" : "<tr><td>");
    ++count_;
    auto cell = [&](std::string_view text, std::uint8_t plain) {
      if ((caller.plain & plain) != 0) {
        out_.add(text);  // nothing in it to escape or to write in UTF-8
      } else {
        add_text(out_, text);
      }
    };
    cell(caller.name, CallerInLine::kName);
    out_.add("</td><td>");
    cell(caller.location, CallerInLine::kLocation);
    out_.add("</td><td>");
    cell(caller.speed, CallerInLine::kSpeed);
    out_.add("</td></tr>\n");
  }

  Output out_;
  Body body_;
  std::string changed_;
  std::uint64_t count_ = 0;
};

}  // namespace

std::unique_ptr<Exporter> html_exporter(const Board& board, Sink sink) {
  return std::make_unique<HtmlExporter>(board, std::move(sink));
}

}  // namespace render
