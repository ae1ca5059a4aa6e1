#include "door/exports.h"

#include <exception>
#include <system_error>
#include <thread>

namespace door {

namespace failure = textio::failure;

namespace {

// One export on its way: its file while it is open, and how it ended.
struct Making {
  const render::Export* target;
  std::optional<textio::Files::Publication> file;
  std::optional<textio::Failure> failed;
  std::exception_ptr stopped;  // what ended the run meanwhile
};

bool trappable(const textio::Failure& f) { return f.number() < failure::kFirstUntrappable; }

// Runs `step` for `making`, keeping what it failed with; the file is let
// go (abandoned) once anything failed.
template <class Step>
void keeping_failure(Making& making, Step&& step) {
  try {
    step();
  } catch (const textio::Failure& f) {
    if (trappable(f)) {
      making.failed = f;
    } else {
      making.stopped = std::current_exception();
    }
    making.file.reset();
  } catch (...) {
    making.stopped = std::current_exception();
    making.file.reset();
  }
}

}  // namespace

textio::FileHost::Publishing export_file(std::string_view like) {
  return {.like = like, .alone = true};
}

void render_into(textio::Files::Publication& file, render::Format format,
                 const render::Board& board, const NewList& list) {
  const auto making =
      render::exporter(format, board, [&](std::string_view bytes) { file.write(bytes); });
  render::make_export(*making, [&](const auto& add) {
    list([&](const ListPiece& piece) {
      if (!piece.lead.empty()) add(piece.lead);
      if (!piece.text.empty()) add(piece.text);
      if (piece.line_end) add("\r\n");
    });
  });
}

std::vector<std::optional<textio::Failure>> make_at_once(textio::Files& files,
                                                         const std::vector<render::Export>& exports,
                                                         std::string_view like,
                                                         const render::Board& board,
                                                         const NewList& list) {
  std::vector<Making> makings;
  for (const render::Export& target : exports) {
    Making& making = makings.emplace_back(Making{&target, std::nullopt, std::nullopt, nullptr});
    keeping_failure(
        making, [&] { making.file.emplace(files.publication(target.path, export_file(like))); });
  }
  auto make = [&](Making& making) {
    if (!making.file) return;
    keeping_failure(making, [&] {
      render_into(*making.file, making.target->format, board, list);
      making.file->close();
    });
  };
  // This thread makes the first itself; where no thread can be started (a
  // limit on them, or on memory), it makes that one too.
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < makings.size(); ++i) {
    try {
      threads.emplace_back(make, std::ref(makings[i]));
    } catch (const std::system_error&) {
      make(makings[i]);
    }
  }
  if (!makings.empty()) make(makings.front());
  for (std::thread& thread : threads) thread.join();
  for (const Making& making : makings) {
    if (making.stopped) std::rethrow_exception(making.stopped);
  }
  std::vector<std::optional<textio::Failure>> failed;
  for (Making& making : makings) failed.push_back(std::move(making.failed));
  return failed;
}

}  // namespace door
