// Renders any bytes as every export: no crash, and the promises each form
// makes hold whatever the bulletin holds: the ANSI art ends with exactly one
// SAUCE record that counts the art before it, nothing in the bulletin
// becomes HTML markup, and every export made a piece at a time (the pieces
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

// The page's <pre> with the spans the renderer writes taken out: what is
// left came from the bulletin and must hold no markup.
void check_html(const std::string& page) {
  const std::size_t open = page.find("<pre class=\"bulletin\">");
  const std::size_t close = page.rfind("</pre>");
  check(open != std::string::npos && close != std::string::npos && open < close);
  std::string_view body(page.data() + open + 22, close - open - 22);
  while (!body.empty()) {
    const std::size_t tag = body.find('<');
    if (tag == std::string_view::npos) break;
    body.remove_prefix(tag);
    if (body.starts_with("</span>")) {
      body.remove_prefix(7);
    } else {
      check(body.starts_with("<span class=\""));
      const std::size_t end = body.find("\">");
      check(end != std::string_view::npos);
      for (char c : body.substr(13, end - 13))
        check(c == ' ' || c == 'f' || c == 'b' || (c >= '0' && c <= '9'));
      body.remove_prefix(end + 2);
    }
  }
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
