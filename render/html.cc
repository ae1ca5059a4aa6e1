#include "render/html.h"

#include <array>

#include "render/render.h"
#include "render/scanner.h"
#include "textio/cp437.h"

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
const ByteForms& html_forms() {
  static const ByteForms forms = [] {
    ByteForms html = utf8_forms();
    html.escape("&<>\"'");
    for (const char c : html.escaped) {
      std::string form;
      append_escaped(form, std::string_view(&c, 1));
      html.set(static_cast<unsigned char>(c), form);
    }
    return html;
  }();
  return forms;
}

// The tag that opens a span in the colours `foreground` and `background`
// (-1: the page's own).
const std::string& span_tag(int foreground, int background) {
  static const auto tags = [] {
    std::array<std::array<std::string, 9>, 17> all;
    for (int fg = -1; fg < 16; ++fg) {
      for (int bg = -1; bg < 8; ++bg) {
        std::string classes;
        if (fg >= 0) classes = "f" + std::to_string(fg);
        if (bg >= 0) classes += (classes.empty() ? "b" : " b") + std::to_string(bg);
        all[fg + 1][bg + 1] = "<span class=\"" + classes + "\">";
      }
    }
    return all;
  }();
  return tags[foreground + 1][background + 1];
}

std::string style_sheet() {
  std::string css =
      "pre.bulletin { display: inline-block; margin: 0; padding: 0.5em; background: #000000;"
      " color: #aaaaaa; font-family: \"Perfect DOS VGA 437\", \"Courier New\", monospace;"
      " line-height: 1.15; }\n";
  for (int pc = 0; pc < 16; ++pc) {
    css += ".f" + std::to_string(pc) + " { color: " + kPcColours[pc] + "; }\n";
  }
  for (int pc = 0; pc < 8; ++pc) {
    css += ".b" + std::to_string(pc) + " { background-color: " + kPcColours[pc] + "; }\n";
  }
  return css;
}

// The bulletin's text inside the <pre>: a span wherever the colours change
// before text. A scanner's handler (scanner.h).
class Body {
 public:
  explicit Body(Output& out) : out_(out) {}
  void text(std::string_view run) {
    if (foreground_ != shown_fg_ || background_ != shown_bg_) open_span();
    add_mapped(out_, run, html_forms());
  }
  void foreground(int pc) { foreground_ = pc; }
  void background(int pc) { background_ = pc; }
  void clear() {}
  void pause() {}
  void line_end() { out_.add('\n'); }
  void end() {
    if (open_) out_.add("</span>");
  }

 private:
  void open_span() {
    if (open_) out_.add("</span>");
    out_.add(span_tag(foreground_, background_));
    open_ = true;
    shown_fg_ = foreground_;
    shown_bg_ = background_;
  }

  Output& out_;
  int foreground_ = -1, background_ = -1;  // asked for
  int shown_fg_ = -1, shown_bg_ = -1;      // of the open span
  bool open_ = false;
};

class HtmlExporter : public Exporter {
 public:
  HtmlExporter(const Board& board, Sink sink) : out_(std::move(sink)), body_(out_) {
    std::string title(kListTitle);
    if (!board.bbs_name.empty()) title += " - " + textio::utf8_from_cp437(board.bbs_name);
    std::string head =
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        "<title>";
    append_escaped(head, title);
    // The parser takes the line end after <pre> away, not the list's.
    head += "</title>\n<style>\n" + style_sheet() +
            "</style>\n</head>\n<body>\n<pre class=\"bulletin\">\n";
    out_.add(head);
  }
  void add(std::string_view bulletin) override { scanner_.add(bulletin, body_); }
  void finish() override {
    scanner_.finish(body_);
    body_.end();
    out_.add("</pre>\n</body>\n</html>\n");
    out_.flush();
  }

 private:
  Output out_;
  Body body_;
  Scanner scanner_;
};

}  // namespace

std::unique_ptr<Exporter> html_exporter(const Board& board, Sink sink) {
  return std::make_unique<HtmlExporter>(board, std::move(sink));
}

std::string html_page(std::string_view bulletin, const Board& board) {
  return exported(Format::kHtml, bulletin, board);
}

}  // namespace render
