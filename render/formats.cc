#include "render/formats.h"

#include "render/html.h"
#include "render/json.h"
#include "render/render.h"
#include "render/sauce.h"

namespace render {

std::optional<Format> format_named(std::string_view name) {
  if (name == "ansi") return Format::kAnsi;
  if (name == "plain") return Format::kPlain;
  if (name == "text") return Format::kText;
  if (name == "html") return Format::kHtml;
  if (name == "json") return Format::kJson;
  return std::nullopt;
}

std::string exported(Format format, std::string_view bulletin, const Board& board) {
  switch (format) {
    case Format::kAnsi:
      return ansi_art(bulletin, board);
    case Format::kPlain:
      return plain_cp437(bulletin);
    case Format::kText:
      return plain_text(bulletin);
    case Format::kHtml:
      return html_page(bulletin, board);
    case Format::kJson:
      return json_list(bulletin, board);
  }
  return {};
}

std::string ansi_art(std::string_view bulletin, const Board& board) {
  return with_sauce(render(bulletin, ansi_style()), {.title = kListTitle,
                                                     .author = board.sysop_name,
                                                     .group = board.bbs_name,
                                                     .date = board.date,
                                                     .columns = 80});
}

std::string plain_cp437(std::string_view bulletin) {
  return render(bulletin, plain_style(Glyphs::kCp437Text, false));
}

std::string plain_text(std::string_view bulletin) {
  return render(bulletin, plain_style(Glyphs::kUnicode, true));
}

}  // namespace render
