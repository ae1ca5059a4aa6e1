#include "render/html.h"

#include "render/render.h"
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
// before text.
std::string body(std::string_view bulletin) {
  std::string out;
  int foreground = -1, background = -1;  // asked for
  int shown_fg = -1, shown_bg = -1;      // of the open span
  bool open = false;
  std::string glyph;
  scan(bulletin, [&](const Piece& piece) {
    switch (piece.kind) {
      case Piece::Kind::kForeground:
        foreground = piece.value;
        break;
      case Piece::Kind::kBackground:
        background = piece.value;
        break;
      case Piece::Kind::kLineEnd:
        out += '\n';
        break;
      case Piece::Kind::kClear:
      case Piece::Kind::kPause:
        break;
      case Piece::Kind::kText:
        if (foreground != shown_fg || background != shown_bg) {
          if (open) out += "</span>";
          std::string classes;
          if (foreground >= 0) classes = "f" + std::to_string(foreground);
          if (background >= 0)
            classes += (classes.empty() ? "b" : " b") + std::to_string(background);
          out += "<span class=\"" + classes + "\">";
          open = true;
          shown_fg = foreground;
          shown_bg = background;
        }
        glyph.clear();
        append_glyph(glyph, piece.byte, Glyphs::kUnicode);
        append_escaped(out, glyph);
        break;
    }
  });
  if (open) out += "</span>";
  return out;
}

}  // namespace

std::string html_page(std::string_view bulletin, const Board& board) {
  std::string title(kListTitle);
  if (!board.bbs_name.empty()) title += " - " + textio::utf8_from_cp437(board.bbs_name);
  std::string page =
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>";
  append_escaped(page, title);
  page += "</title>\n<style>\n" + style_sheet() +
          "</style>\n</head>\n<body>\n<pre class=\"bulletin\">\n";
  page += body(bulletin);  // the parser takes the line end after <pre> away, not the list's
  page += "</pre>\n</body>\n</html>\n";
  return page;
}

}  // namespace render
