#include "door/exports.h"

#include <algorithm>
#include <exception>
#include <numeric>
#include <system_error>
#include <thread>

#include "door/options.h"
#include "door/positions.h"
#include "door/retries.h"
#include "render/shared_reading.h"
#include "textio/stop_signals.h"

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

// How an export's file is made: like the bulletin `like` (its owner, group
// and mode), by the holder of the exports' lock; its directory is flushed
// once it is in place, after the other exports put there too, once for all.
textio::FileHost::Publishing export_file(std::string_view like) {
  return {.like = like, .alone = true, .flush_directory_later = true};
}

// The directory of the host path `path`, as it is written.
std::string_view directory_of(std::string_view path) {
  const std::string_view::size_type slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

// Flushes the directory of every export put in place, once for each
// directory: one flush keeps every rename made in it before. Where it fails,
// every export put in that directory failed with it.
void flush_directories(std::vector<Making>& makings) {
  for (std::size_t i = 0; i < makings.size(); ++i) {
    if (!makings[i].file) continue;
    const std::string_view directory = directory_of(makings[i].target->path);
    keeping_failure(makings[i], [&] { makings[i].file->flush_directory(); });
    if (makings[i].stopped) return;
    for (std::size_t j = i + 1; j < makings.size(); ++j) {
      if (!makings[j].file || directory_of(makings[j].target->path) != directory) continue;
      makings[j].file.reset();
      makings[j].failed = makings[i].failed;
    }
    makings[i].file.reset();
  }
}

// Hands `list` to `add` as the exports read it: piece by piece, each line
// with its CR LF.
template <class Add>
void feed_list(const NewList& list, Add&& add) {
  list([&](const ListPiece& piece) {
    if (!piece.lead.empty()) add(piece.lead);
    if (!piece.text.empty()) add(piece.text);
    if (piece.line_end) add("\r\n");
  });
}

// Writes the export of `list` in `format` into `file`, a piece at a time,
// from a reading of the list of its own.
void render_into(textio::Files::Publication& file, render::Format format,
                 const render::Board& board, const NewList& list) {
  const auto making =
      render::exporter(format, board, [&](std::string_view bytes) { file.write(bytes); });
  render::make_export(*making, [&](const auto& add) { feed_list(list, add); });
}

// Makes the export on this thread, from a reading of its own.
void make_alone(Making& making, const render::Board& board, const NewList& list) {
  if (!making.file) return;
  keeping_failure(making, [&] {
    render_into(*making.file, making.target->format, board, list);
    making.file->close();
  });
}

// Makes the exports whose files are open, one thread each, all from one
// reading of the list, which this thread makes. One for which no thread can
// be started (a limit on them, or on memory) is made here afterwards.
void make_from_one_reading(std::vector<Making>& makings, const render::Board& board,
                           const NewList& list) {
  std::vector<std::unique_ptr<render::Exporter>> exporters;
  std::vector<unsigned> reads;
  for (Making& making : makings) {
    std::unique_ptr<render::Exporter> exporter;
    if (making.file) {
      exporter =
          render::exporter(making.target->format, board,
                           [file = &*making.file](std::string_view bytes) { file->write(bytes); });
    }
    reads.push_back(exporter ? exporter->reads() : 0);
    exporters.push_back(std::move(exporter));
  }
  render::SharedReading reading(reads);
  auto make = [&](std::size_t i) {
    keeping_failure(makings[i], [&] {
      reading.make(i, *exporters[i]);
      makings[i].file->close();
    });
  };
  std::vector<std::thread> threads;
  std::vector<std::size_t> alone;
  bool started = false;
  // The page first: it reads both the callers and the codes and writes the
  // most, so the run ends when it does. Each thread started takes the time
  // of a start from those after it.
  std::vector<std::size_t> order(makings.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_partition(order.begin(), order.end(), [&](std::size_t i) {
    return reads[i] == (render::kReadsCallers | render::kReadsCodes);
  });
  // Starts the threads; `after_reading`: the list is read, and this thread
  // makes the last export itself instead of waiting (one thread fewer to
  // start). Returns that export's number.
  auto start_threads = [&](bool after_reading) -> std::optional<std::size_t> {
    if (started) return std::nullopt;
    started = true;
    std::vector<std::size_t> made;
    for (const std::size_t i : order) {
      if (exporters[i]) made.push_back(i);
    }
    std::optional<std::size_t> here;
    if (after_reading && !made.empty()) {
      here = made.back();
      made.pop_back();
    }
    for (const std::size_t i : made) {
      try {
        threads.emplace_back(make, i);
      } catch (const std::system_error&) {
        reading.leave(i);
        alone.push_back(i);
      }
    }
    return here;
  };
  // The threads start once the list is read, or once the reading must wait
  // for them: a small list's exports are made without a wait between threads.
  std::exception_ptr unread;
  try {
    reading.read([&](const auto& add) { feed_list(list, add); }, [&] { start_threads(false); });
  } catch (...) {
    unread = std::current_exception();  // every export reading it failed with it
  }
  if (const std::optional<std::size_t> here = start_threads(true)) make(*here);
  for (std::thread& thread : threads) thread.join();
  for (const std::size_t i : alone) make_alone(makings[i], board, list);
  if (unread) std::rethrow_exception(unread);
}

// Makes every export at once: the files opened here (the host's walk
// belongs to this thread), their bytes made and written, and each put in
// place, on their own threads. Returns what each failed with, if anything;
// a failure that no retry is for (the run was stopped) is raised once every
// thread is done.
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
  const auto open = std::count_if(makings.begin(), makings.end(),
                                  [](const Making& making) { return making.file.has_value(); });
  if (open > 1) {
    make_from_one_reading(makings, board, list);
  } else {
    for (Making& making : makings) make_alone(making, board, list);
  }
  auto raise_if_stopped = [&] {
    for (const Making& making : makings) {
      if (making.stopped) std::rethrow_exception(making.stopped);
    }
  };
  raise_if_stopped();
  flush_directories(makings);
  raise_if_stopped();
  std::vector<std::optional<textio::Failure>> failed;
  for (Making& making : makings) failed.push_back(std::move(making.failed));
  return failed;
}

// The bulletin's second lock, the one its exports are made under
// (CALLERS.BBS.EXPORTS.LCK beside its own).
constexpr std::string_view kExportsLock = "EXPORTS";
constexpr textio::FileNumber kFile = 1;

std::string kept_name(const std::string& bulletin) { return bulletin + ".EXPORTS"; }

}  // namespace

void Exports::read_kept(const std::string& bulletin) {
  program_.statement(kReadKeptExports, [&] {
    targets_.clear();
    try {
      // Settings: another user's file makes a root run that user, and one
      // that others may write is refused, as for TALLYON.CFG.
      files_.open("I", kFile, kept_name(bulletin), textio::Input::kSettings);
      while (!files_.at_end(kFile)) {
        const std::string line = files_.read_line_value(kFile);
        if (line.empty()) continue;
        const std::optional<render::Export> target = export_target(line);
        if (!target) {
          textio::raise(failure::kBadCommandLine,
                        kept_name(bulletin) + ": \"" + line + "\" is not FORMAT:PATH");
        }
        targets_.push_back(*target);
      }
      files_.close(kFile);
    } catch (const textio::Failure& f) {
      files_.close_all();
      targets_.clear();
      if (f.number() != failure::kFileNotFound) throw;  // none kept: no exports
    }
  });
}

void Exports::check(const std::string& bulletin,
                    std::vector<std::pair<std::string, textio::FileKey>> own) {
  if (targets_.empty()) return;
  program_.statement(kCheckExports, [&] {
    // Each file where it can be known; one that cannot (a directory not
    // there) is no export's either.
    auto add = [&](std::string what, auto&& key) {
      try {
        own.emplace_back(std::move(what), key());
      } catch (const textio::Failure& f) {
        if (f.number() >= failure::kFirstUntrappable) throw;
      }
    };
    add("the bulletin", [&] { return files_.key_of(bulletin); });
    add("the bulletin's lock file", [&] { return files_.lock_key_of(bulletin); });
    add("the exports' lock file", [&] { return files_.lock_key_of(bulletin, kExportsLock); });
    for (const render::Export& target : targets_) {
      textio::FileKey key;
      try {
        key = files_.key_of(textio::NativeName{target.path, {}});
      } catch (const textio::Failure& f) {
        if (f.number() >= failure::kFirstUntrappable) throw;
        continue;  // reported when it is made, after the caller is in
      }
      for (const auto& [what, file] : own) {
        if (file.same_file(key)) {
          textio::raise(failure::kBadCommandLine,
                        "--export " + target.path + " is " + what +
                            ": an export never replaces a file the door reads or keeps");
        }
      }
      own.emplace_back("another export", std::move(key));
    }
  });
}

std::optional<Afterwards> Exports::make(const std::string& bulletin, const std::string& version,
                                        const render::Board& board, const NewList& list) {
  if (targets_.empty() || !lock_while_current(bulletin, version)) return std::nullopt;
  std::vector<std::optional<textio::Failure>> failed =
      make_at_once(files_, targets_, bulletin, board, list);
  std::optional<Afterwards> first;
  for (std::size_t i = 0; i < targets_.size(); ++i) {
    if (failed[i] && failed[i]->number() != failure::kDiskFull) {
      failed[i] = publish(targets_[i], bulletin, board, list);
    }
    if (failed[i] && !first) first.emplace(std::move(*failed[i]), kWriteExport);
  }
  std::optional<Afterwards> kept = keep(bulletin);
  files_.release_lock(bulletin, kExportsLock);
  return first ? first : kept;
}

bool Exports::lock_while_current(const std::string& bulletin, const std::string& version) {
  return program_.statement(kLockExports, [&] {
    // Waited for in short turns, looking between them for a newer list:
    // its run makes the exports, and this one need not wait for them. The
    // wait is the lock's, by the clock, whatever the looks take.
    constexpr std::chrono::milliseconds kTurn{100};
    const textio::Clock::TimePoint start = program_.clock().now();
    for (;;) {
      if (files_.recorded_version(bulletin) != version) return false;
      const auto left = lock_wait_ - (program_.clock().now() - start);
      if (left <= textio::Clock::TimePoint::duration::zero()) {
        textio::raise(
            failure::kFileInUse,
            bulletin + "." + std::string(kExportsLock) +
                ".LCK: the exports' lock, held by another run for " +
                std::to_string(
                    std::chrono::duration_cast<std::chrono::seconds>(lock_wait_).count()) +
                " seconds");
      }
      try {
        files_.lock_for_update(
            bulletin, std::min(kTurn, std::chrono::duration_cast<std::chrono::milliseconds>(left)),
            kExportsLock);
        break;
      } catch (const textio::Failure& f) {
        if (f.number() != failure::kFileInUse) throw;
      }
    }
    return files_.recorded_version(bulletin) == version;
  });
}

std::optional<textio::Failure> Exports::publish(const render::Export& target,
                                                const std::string& bulletin,
                                                const render::Board& board, const NewList& list) {
  Retries retries(program_.clock());
  for (;;) {
    textio::raise_if_stopped();
    try {
      textio::Files::Publication file = files_.publication(target.path, export_file(bulletin));
      render_into(file, target.format, board, list);
      file.close();
      file.flush_directory();
      return std::nullopt;
    } catch (const textio::Failure& f) {
      if (f.number() >= failure::kFirstUntrappable) throw;
      if (f.number() == failure::kDiskFull || retries.spent()) return f;
    }
    retries.pause();
  }
}

std::string Exports::kept_text() const {
  std::string text;
  for (const render::Export& target : targets_) text += export_text(target) + "\r\n";
  return text;
}

std::optional<Afterwards> Exports::keep(const std::string& bulletin) {
  std::optional<Afterwards> failed;
  program_.statement(kKeepExports, [&] {
    const std::string wanted = kept_text();
    try {
      if (files_.contents(kept_name(bulletin)) == wanted) return;
    } catch (const textio::Failure& f) {
      if (f.number() >= failure::kFirstUntrappable) throw;
    }
    // Like an export: what fails here is reported after the run's work.
    try {
      textio::Files::Publication file =
          files_.publication(files_.host_path(kept_name(bulletin)),
                             {.like = {}, .alone = true, .only_its_owner_writes = true});
      file.write(wanted);
      file.close();
    } catch (const textio::Failure& f) {
      if (f.number() >= failure::kFirstUntrappable) throw;
      failed.emplace(f, kKeepExports);
    }
  });
  return failed;
}

}  // namespace door
