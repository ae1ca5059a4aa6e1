// Renders any bytes as every export: no crash, and the promises each form
// makes hold whatever the bulletin holds: the ANSI art ends with exactly one
// SAUCE record that counts the art before it, nothing in the bulletin
// becomes HTML markup in the page's art or its callers' table, and every export made a piece at a time (the pieces
// cut where the bulletin's first byte says) is the one made from it whole.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "render/formats.h"
#include "render/html.h"
#include "render/json.h"
#include "render/sauce.h"

namespace {

void check(bool holds) {
  if (!holds) std::abort();
}

// Checks that what lies between `open` and `close` in the page holds no
// markup but the tags `allowed` says the renderer writes there: anything
// else came from the bulletin.
template <class Allowed>
void check_markup_between(const std::string& page, std::string_view open, std::string_view close,
                          Allowed&& allowed) {
  const std::size_t from = page.find(open);
  const std::size_t to = page.find(close, from);
  check(from != std::string::npos && to != std::string::npos);
  std::string_view body(page.data() + from + open.size(), to - from - open.size());
  while (!body.empty()) {
    const std::size_t tag = body.find('<');
    if (tag == std::string_view::npos) break;
    body.remove_prefix(tag);
    const std::size_t end = body.find('>');
    check(end != std::string_view::npos && allowed(body.substr(0, end + 1)));
    body.remove_prefix(end + 1);
  }
}

// The art's spans: a class of colour names ("f15 b1") and nothing else.
bool is_colour_span(std::string_view tag) {
  if (tag == "</span>") return true;
  if (!tag.starts_with("<span class=\"") || !tag.ends_with("\">")) return false;
  for (char c : tag.substr(13, tag.size() - 15)) {
    if (c != ' ' && c != 'f' && c != 'b' && (c < '0' || c > '9')) return false;
  }
  return true;
}

// The callers' table: rows and cells, nothing more.
bool is_table_cell(std::string_view tag) {
  return tag == "<tr>" || tag == "</tr>" || tag == "<td>" || tag == "</td>";
}

void check_html(const std::string& page) {
  check_markup_between(page, "<pre class=\"bulletin\" aria-hidden=\"true\">", "</pre>",
                       is_colour_span);
  check_markup_between(page, "<tbody>", "</tbody>", is_table_cell);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bulletin(reinterpret_cast<const char*>(data), size);
  const render::Board board{"Fuzz <BBS>", "S&op", "20261222"};
  const std::string art = render::ansi_art(bulletin, board);
  check(art.size() >= render::kSauceSize + 1);
  const std::size_t picture = art.size() - render::kSauceSize - 1;
  check(art[picture] == '\x1A' && art.compare(picture + 1, 7, "SAUCE00") == 0);
  std::uint32_t counted = 0;
  for (int i = 3; i >= 0; --i)
    counted = counted << 8 | static_cast<std::uint8_t>(art[picture + 91 + i]);
  check(counted == picture);
  check_html(render::exported(render::Format::kHtml, bulletin, board));
  const std::size_t piece = size == 0 ? 1 : data[0] % 9 + 1;
  for (render::Format format :
       {render::Format::kAnsi, render::Format::kPlain, render::Format::kText, render::Format::kHtml,
        render::Format::kJson}) {
    std::string made;
    const auto making =
        render::exporter(format, board, [&](std::string_view bytes) { made += bytes; });
    render::make_export(*making, [&](const auto& add) {
      for (std::size_t at = 0; at < size; at += piece) add(bulletin.substr(at, piece));
    });
    check(made == render::exported(format, bulletin, board));
  }
  return 0;
}
