// The exports of the list a run wrote, made from it in memory and streamed
// into their files, each put in place as the bulletin is.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "door/new_list.h"
#include "render/formats.h"
#include "textio/failure.h"
#include "textio/files/files.h"

namespace door {

// How an export's file is made: like the bulletin `like` (its owner, group
// and mode), by the holder of the exports' lock.
textio::FileHost::Publishing export_file(std::string_view like);

// Writes the export of `list` in `format` into `file`, a piece at a time.
void render_into(textio::Files::Publication& file, render::Format format,
                 const render::Board& board, const NewList& list);

// Makes every export at once, one thread each: the files opened here (the
// host's walk belongs to this thread), their bytes made and written, and
// each put in place, on their own threads. Returns what
// each failed with, if anything; a failure that no retry is for (the run
// was stopped) is raised once every thread is done.
std::vector<std::optional<textio::Failure>> make_at_once(textio::Files& files,
                                                         const std::vector<render::Export>& exports,
                                                         std::string_view like,
                                                         const render::Board& board,
                                                         const NewList& list);

}  // namespace door
