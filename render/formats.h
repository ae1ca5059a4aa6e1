// The forms a bulletin is shown in outside the BBS's own display: ANSI art
// for boards that show .ANS files, UTF-8 text, an HTML page for the web and
// JSON for anything else, each made from the bulletin's bytes as they are.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "render/exporter.h"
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

std::unique_ptr<Exporter> exporter(Format format, const Board& board, Sink sink);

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
