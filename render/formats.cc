/*
 * Maps a form's name to a Format and builds the exporter that writes that form. make_export()
 * drives the exporter: blocks of codes are replayed into a StyledWriter, which writes to an Output
 * that passes bytes on to the caller's sink. finish() has to come last, since it closes the
 * display and flushes what the Output still holds. exported() wraps this for a list held in
 * memory.
 */
#include "render/formats.h"

#include "render/html.h"
#include "render/json.h"
#include "render/render.h"
#include "render/sauce.h"

namespace render {

// The match is exact, so "ANSI" gives nullopt. A new form needs its name both here and in
// format_name().
std::optional<Format> format_named(std::string_view name) {
  if (name == "ansi") return Format::kAnsi;
  if (name == "ansi-nosauce") return Format::kAnsiNoSauce;
  if (name == "plain") return Format::kPlain;
  if (name == "text") return Format::kText;
  if (name == "html") return Format::kHtml;
  if (name == "json") return Format::kJson;
  return std::nullopt;
}

std::string_view format_name(Format format) {
  switch (format) {
    case Format::kAnsi:
      return "ansi";
    case Format::kAnsiNoSauce:
      return "ansi-nosauce";
    case Format::kPlain:
      return "plain";
    case Format::kText:
      return "text";
    case Format::kHtml:
      return "html";
    case Format::kJson:
      return "json";
  }
  return "";
}

namespace {

// ANSI art, code page 437 or UTF-8 text: the list's codes shown in a Style.
class StyledExporter : public Exporter {
 public:
  // display_ is built from style_ and out_, so those two must stay declared before it.
  StyledExporter(Style style, Sink sink)
      : style_(std::move(style)), out_(std::move(sink)), display_(style_, out_) {}
  unsigned reads() const override { return kReadsCodes; }
  void codes(const Block& block) override { replay(block, display_); }
  void finish() override {
    display_.end();
    out_.flush();
  }

 protected:
  Style style_;
  Output out_;
  StyledWriter display_;
};

// ANSI art, its lines counted as they go, for the SAUCE record after it
// (where it has one).
class AnsiExporter : public StyledExporter {
 public:
  // The sink given to the base captures this and uses lines_, which is constructed after the base.
  // The reset is therefore added in the body, once lines_ exists, and its bytes count towards the
  // art's size.
  AnsiExporter(const Board& board, bool with_sauce, Sink sink)
      : StyledExporter(ansi_style(),
                       [this, sink = std::move(sink)](std::string_view art) {
                         lines_.add(art);
                         sink(art);
                       }),
        board_(board),
        with_sauce_(with_sauce) {
    // Whatever the board left set (bold, underline, a background) ends here.
    out_.add(style_.reset);
  }
  void finish() override {
    // This flush pushes the last of the art through the sink, so lines_ has counted all of it
    // before the record is made. The record then needs a flush of its own.
    StyledExporter::finish();
    if (!with_sauce_) return;
    out_.add(sauce_after(out_.total(), lines_.count(),
                         {.title = kListTitle,
                          .author = board_.sysop_name,
                          .group = board_.bbs_name,
                          .date = board_.date,
                          .columns = 80}));
    out_.flush();
  }

 private:
  ArtLines lines_;
  Board board_;
  bool with_sauce_;
};

}  // namespace

// The plain and text forms differ only in their style and ignore the board, so their wrappers
// below pass an empty one.
std::unique_ptr<Exporter> exporter(Format format, const Board& board, Sink sink) {
  switch (format) {
    case Format::kAnsi:
    case Format::kAnsiNoSauce:
      return std::make_unique<AnsiExporter>(board, format == Format::kAnsi, std::move(sink));
    case Format::kPlain:
      return std::make_unique<StyledExporter>(plain_style(Glyphs::kCp437Text, false),
                                              std::move(sink));
    case Format::kText:
      return std::make_unique<StyledExporter>(plain_style(Glyphs::kUnicode, true), std::move(sink));
    case Format::kHtml:
      return html_exporter(board, std::move(sink));
    case Format::kJson:
      return json_exporter(board, std::move(sink));
  }
  return nullptr;
}

std::string exported(Format format, std::string_view bulletin, const Board& board) {
  std::string out;
  const auto making = exporter(format, board, [&](std::string_view bytes) { out += bytes; });
  // The feed must be repeatable: HTML reads callers and then codes, so the bulletin is handed over
  // twice.
  make_export(*making, [&](const auto& add) { add(bulletin); });
  return out;
}

std::string ansi_art(std::string_view bulletin, const Board& board) {
  return exported(Format::kAnsi, bulletin, board);
}

std::string plain_cp437(std::string_view bulletin) {
  return exported(Format::kPlain, bulletin, {});
}

std::string plain_text(std::string_view bulletin) { return exported(Format::kText, bulletin, {}); }

}  // namespace render
