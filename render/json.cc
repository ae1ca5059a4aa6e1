#include "render/json.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "render/render.h"
#include "textio/text/cp437.h"

namespace render {

namespace {

// Every byte of code page 437 inside a JSON string: its glyph in UTF-8,
// with quotes, backslashes and control characters escaped.
constexpr ByteForms kJsonForms = [] {
  ByteForms json;
  json.escape("\"\\");
  for (int b = 0; b < 256; ++b) {
    const textio::Utf8Char glyph = textio::utf8_of(textio::glyph(static_cast<std::uint8_t>(b)));
    char form[sizeof(ByteForms::Form::bytes)] = {};
    std::size_t size = 0;
    for (std::size_t i = 0; i < glyph.size; ++i) {
      const char c = glyph.bytes[i];
      const auto byte = static_cast<unsigned char>(c);
      if (c == '"' || c == '\\') {
        form[size++] = '\\';
        form[size++] = c;
      } else if (byte < 0x20) {
        constexpr std::string_view kHex = "0123456789abcdef";
        for (const char e : {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 15]})
          form[size++] = e;
      } else {
        form[size++] = c;
      }
    }
    json.set(static_cast<unsigned char>(b), std::string_view(form, size));
  }
  return json;
}();

// A JSON string of code page 437 text (`plain`: printable ASCII with no
// quote or backslash, as it stands).
void add_quoted(Output& out, std::string_view cp437, bool plain = false) {
  out.add('"');
  if (plain) {
    out.add(cp437);
  } else {
    add_mapped(out, cp437, kJsonForms);
  }
  out.add('"');
}

// A JSON string of code page 437 text, or null for none.
void add_quoted_or_null(Output& out, std::string_view cp437) {
  if (cp437.empty()) {
    out.add("null");
  } else {
    add_quoted(out, cp437);
  }
}

// The speed as the list shows it, always a string, and beside it the
// number it is where it is digits alone (without the zeros in front of
// them), else null: one type a key, for tools.
void add_speed(Output& out, std::string_view speed, bool plain) {
  add_quoted(out, speed, plain);
  out.add(", \"bps\": ");
  const bool digits =
      !speed.empty() && speed.size() < 16 &&
      std::all_of(speed.begin(), speed.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) {
    out.add("null");
    return;
  }
  const std::size_t first = std::min(speed.find_first_not_of('0'), speed.size() - 1);
  out.add(speed.substr(first));
}

// The shape the manual gives (and callers.schema.json): the board, the
// list's title, when it last changed, its callers and their number.
class JsonExporter : public Exporter {
 public:
  JsonExporter(const Board& board, Sink sink) : out_(std::move(sink)) {
    out_.add("{\"bbs\": ");
    add_quoted_or_null(out_, board.bbs_name);
    out_.add(", \"title\": ");
    add_quoted(out_, kListTitle);
    out_.add(", \"changed\": ");
    add_quoted_or_null(out_, board.changed);
    out_.add(", \"callers\": [");
  }
  unsigned reads() const override { return kReadsCallers; }
  void callers(const Block& block) override {
    for (const CallerInLine& caller : block.callers) add_caller(caller);
  }
  void finish() override {
    out_.add(count_ == 0 ? "], \"count\": 0}\n" : "\n], \"count\": ");
    if (count_ > 0) {
      out_.add(std::to_string(count_));
      out_.add("}\n");
    }
    out_.flush();
  }

 private:
  void add_caller(const CallerInLine& caller) {
    if (count_ > 0) out_.add(',');
    out_.add("\n  {\"name\": ");
    add_quoted(out_, caller.name, caller.plain & CallerInLine::kName);
    out_.add(", \"location\": ");
    add_quoted(out_, caller.location, caller.plain & CallerInLine::kLocation);
    out_.add(", \"speed\": ");
    add_speed(out_, caller.speed, caller.plain & CallerInLine::kSpeed);
    out_.add('}');
    ++count_;
  }

  Output out_;
  std::uint64_t count_ = 0;
};

}  // namespace

std::unique_ptr<Exporter> json_exporter(const Board& board, Sink sink) {
  return std::make_unique<JsonExporter>(board, std::move(sink));
}

}  // namespace render
