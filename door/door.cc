#include "door/door.h"

#include <algorithm>
#include <chrono>
#include <variant>

#include "door/exports.h"
#include "door/options.h"
#include "door/positions.h"
#include "door/retries.h"
#include "product/caller_line.h"
#include "product/configuration_file.h"
#include "product/drop_file.h"
#include "product/failures.h"
#include "product/list.h"
#include "textio/clock.h"
#include "textio/text/cp437.h"
#include "textio/failure.h"
#include "textio/stop_signals.h"
#include "textio/text/text.h"

namespace door {

namespace {

using textio::concat;
namespace failure = textio::failure;

constexpr textio::FileNumber kFile = 1;

// The run log's line for a caller added: the details as the caller line
// holds them, in UTF-8 like the rest of the host's logs.
std::string added_line(const CallerDetails& caller) {
  using textio::utf8_from_cp437;
  return "added \"" + utf8_from_cp437(caller.name) + "\", \"" + utf8_from_cp437(caller.location) +
         "\", \"" + utf8_from_cp437(caller.speed) + "\"";
}
constexpr std::string_view kTitleIndent = "      ";  // lines 2 to 4 after a rewrite
constexpr std::size_t kTitlesEnd = 4;  // the items before this are the first line and the titles

void open_input(textio::Files& files, const InputName& name, textio::Input input) {
  if (const auto* native = std::get_if<textio::NativeName>(&name)) {
    files.open(kFile, *native, input);
  } else {
    files.open("I", kFile, std::get<std::string>(name), input);
  }
}

textio::FileKey key_of(textio::Files& files, const InputName& name) {
  return std::visit([&](const auto& n) { return files.key_of(n); }, name);
}

// A new list: the heading, the first caller (none after a reset), the
// box's closing lines.
NewList fresh_list(const FreshLines& lines, const std::string* caller_line) {
  return [&lines, caller_line](const PieceSink& put) {
    for (const std::string& heading : lines.heading) put({kWriteHeadingLine, {}, heading});
    if (caller_line != nullptr) put({kWriteFreshCallerLine, {}, *caller_line});
    put({kWriteFreshClosingLine, {}, lines.closing});
    put({kWriteFreshEndCode, {}, lines.end_code});
  };
}

std::uint64_t bytes_of(const NewList& list) {
  std::uint64_t total = 0;
  list([&](const ListPiece& piece) {
    total += piece.lead.size() + piece.text.size() + (piece.line_end ? 2 : 0);
  });
  return total;
}

}  // namespace

InputName Door::configuration_file() const {
  if (options_.configuration) return textio::NativeName{*options_.configuration, {}};
  return std::string(product::kConfigurationName);
}

InputName Door::drop_file() const {
  if (options_.drop_file) return textio::NativeName{*options_.drop_file, product::kDropFileName};
  // A directory of the host ("/srv/bbs/node1") is joined as the host joins
  // names, a DOS-style one as DOS does: the report names the file as it reads.
  const std::string& directory = configuration_.drop_file_directory();
  const char* separator = directory.starts_with('/') ? "/" : "\\";
  return concat({directory, separator, product::kDropFileName});
}

void Door::run() {
  program_.statement(kCloseAtStart, [&] { files_.close(kFile); });
  program_.statement(kClearScreen, [&] { console_.clear_screen(); });
  program_.statement(kSelectScreen,
                     [&] { console_.select_text_screen({.mode = 0, .colour_switch = 0}); });
  program_.arm([this] { return handle_failure(); });
  try {
    read_configuration();
    check_exports();
    check_shared();
    // Read again, within the settle wait, where another program changed the
    // list after the run read it: its version would undo that change.
    const textio::Clock::TimePoint start = program_.clock().now();
    for (;;) {
      read_bulletin();
      read_drop_file();
      compose_caller_line(Form::kRewrite);
      if (write_bulletin()) return;
      program_.statement(kCloseRewrite, [&] {
        if (program_.clock().now() - start > kSettleWait) {
          textio::raise(product::failure::kChangedWhileRead,
                        configuration_.bulletin_path() +
                            ": changed by another program every time the run had written "
                            "its version; left as it is");
        }
      });
    }
  } catch (const textio::HandlerLeft&) {
    fresh_bulletin();
  }
}

void Door::reset() {
  program_.arm([this] { return retry_or_report(); });
  read_configuration();
  if (exports_.empty()) exports_.read_kept(configuration_.bulletin_path());
  check_exports();
  check_shared();
  lock_bulletin(kLockForReset);
  // The log names the file as it was on the host, whatever the spelling.
  std::string removed;
  bool was_there = false;
  make_the_change(kRemoveBulletin, [&] {
    removed = files_.host_path(configuration_.bulletin_path());
    was_there = !files_.key_of(configuration_.bulletin_path()).file.empty();
    program_.work_to_do(was_there ? "reset: removed " + removed
                                  : "reset: no list at " + removed + " to remove");
    files_.remove(configuration_.bulletin_path());
  });
  program_.work_done();
  const FreshLines empty = fresh_bulletin_lines();
  write_exports(fresh_list(empty, nullptr));
  report_what_failed_afterwards();
}

template <class Body>
void Door::make_the_change(int position, Body&& body) {
  program_.statement(position, [&] {
    try {
      body();
    } catch (const textio::Failure& f) {
      // The change is made: tried again, it would be made twice. What
      // failed after it is reported once the run has done the rest.
      if (!f.after_the_change()) throw;
      afterwards_.emplace(f, position);
    }
  });
}

void Door::report_what_failed_afterwards() {
  if (afterwards_) program_.report_after_done(afterwards_->first, afterwards_->second);
}

textio::Decision Door::handle_failure() {
  if (program_.last_failure() == failure::kFileNotFound) {
    return textio::Decision::kMoveOn;  // on to the fresh-bulletin path
  }
  return retry_or_report();
}

textio::Decision Door::retry_or_report() {
  const textio::FailurePlace& place = program_.failure_place();
  // The lock has been waited for already, as long as another node may take.
  const bool waited = program_.last_failure() == failure::kFileInUse &&
                      (place.position == kLockBulletin || place.position == kLockForReset ||
                       place.position == kLockExports);
  // Where the volume is not as the sysop said, trying again changes nothing.
  // Nor where the failure is what became of trying again for the bound, a
  // disk that is full or memory that ran out (a limit the run is under): it
  // is found once, and the lock is not held on it.
  // Nor where the list's volume kept showing an older version than the last
  // run left for as long as a run waits for it: that wait was the retry.
  const bool settled =
      place.position == kCheckShared || place.position == kCheckExports ||
      (place.position == kOpenBulletin && program_.last_failure() == failure::kDriveNotReady) ||
      program_.last_failure() == product::failure::kChangedWhileRead ||
      program_.last_failure() == product::failure::kNoCaller ||
      program_.last_failure() == failure::kDiskFull ||
      program_.last_failure() == failure::kOutOfMemory;
  if (waited || settled || program_.failing_for() >= kRetryBound) {
    return textio::Decision::kReport;
  }
  program_.clock().sleep(pause_after(place.attempts));
  return textio::Decision::kTryAgain;
}

void Door::check_shared() {
  if (!options_.shared) return;
  // Before anything is written: a list on a mount point that fell back to
  // this machine's disk is a list nobody else sees.
  program_.statement(kCheckShared, [&] { files_.require_shared(configuration_.bulletin_path()); });
}

void Door::check_exports() {
  if (exports_.empty()) return;
  // The files the run reads or keeps besides the list, each where it can
  // be known.
  std::vector<std::pair<std::string, textio::FileKey>> own;
  auto add = [&](std::string what, auto&& key) {
    try {
      own.emplace_back(std::move(what), key());
    } catch (const textio::Failure& f) {
      if (f.number() >= failure::kFirstUntrappable) throw;
    }
  };
  add("the configuration", [&] { return key_of(files_, configuration_file()); });
  add("the drop file", [&] { return key_of(files_, drop_file()); });
  if (!options_.log.empty()) {
    add("the log", [&] { return files_.key_of(textio::NativeName{options_.log, {}}); });
  }
  exports_.check(configuration_.bulletin_path(), std::move(own));
}

void Door::lock_bulletin(int position) {
  // Other nodes wait until this run has written the bulletin back.
  program_.statement(position, [&] {
    files_.lock_for_update(configuration_.bulletin_path(),
                           std::chrono::duration_cast<std::chrono::milliseconds>(kLockWait));
  });
}

void Door::read_configuration() {
  // Its lines name the files the run works on: they are its owner's word.
  static_assert(kCloseConfiguration - kOpenConfiguration + 1 == product::kConfigurationSteps);
  configuration_ = product::read_configuration(
      files_, kFile, [&] { open_input(files_, configuration_file(), textio::Input::kSettings); },
      [&](int step, const std::function<void()>& work) {
        program_.statement(kOpenConfiguration + step, work);
      });
}

void Door::read_bulletin() {
  program_.arm([this] { return handle_failure(); });
  lock_bulletin(kLockBulletin);
  // Only a list read whole from one version of the file is written back: a
  // list changed meanwhile is read again. One another program changed (an
  // editor saving, a restore) is taken once it has held still for as long
  // as its shape asks; the door's own version at once, and when only its
  // times, mode or owner changed meanwhile (a backup tool restoring them),
  // once it is read twice alike.
  const textio::Clock::TimePoint start = program_.clock().now();
  Retries retries(program_.clock());
  std::optional<std::uint64_t> previous;
  for (;;) {
    const ListRead read = read_bulletin_once();
    std::chrono::milliseconds wait = pause_after(1);
    std::string why;
    if (!read.changed_outside) {
      if (read.held_still) return;
      const std::uint64_t seen = items_.fingerprint();
      if (previous == seen) return;
      previous = seen;
      why = "changed by another program every time it was read";
      wait = retries.spent() ? std::chrono::milliseconds::max() : pause_after(2);
    } else if (read.held_still) {
      const std::optional<std::string> lacks = product::what_the_list_lacks(items_.bytes());
      const std::chrono::milliseconds quiet = lacks ? kCutListQuiet : kWholeListQuiet;
      if (*read.changed_outside >= quiet) return;
      // A list that is not whole is looked at again soon: a save that is
      // still going on makes it whole.
      wait = std::min(quiet - *read.changed_outside,
                      lacks ? std::chrono::milliseconds(100) : kWholeListQuiet);
      why = concat({"changed by another program ", std::to_string(read.changed_outside->count()),
                    " ms ago", lacks ? ", and " + *lacks : std::string(),
                    ": taken once it has stayed as it is for ", lacks ? "10 seconds" : "a second"});
    } else {
      why = "changed by another program while it was read, again and again";
    }
    program_.statement(kCloseBulletin, [&] {
      if (wait == std::chrono::milliseconds::max() ||
          program_.clock().now() - start + wait > kSettleWait) {
        textio::raise(product::failure::kChangedWhileRead,
                      configuration_.bulletin_path() + ": " + why + "; left as it is");
      }
    });
    program_.clock().sleep(wait);
  }
}

Door::ListRead Door::read_bulletin_once() {
  const std::string& path = configuration_.bulletin_path();
  program_.statement(kOpenBulletin, [&] { files_.open("I", kFile, path); });
  // The list whole, then its items taken from it: each step can be tried
  // again as it stands.
  textio::ByteBuffer list;
  program_.statement(kEndOfBulletin, [&] { files_.read_all(kFile, list, product::kLargestList); });
  program_.statement(kReadBulletinItem, [&] {
    try {
      items_.read(std::move(list));
    } catch (textio::Failure& f) {
      f.name_file(path);
      throw;
    }
  });
  // Asked once: a close that fails and is tried again finds the file closed.
  std::optional<ListRead> read;
  program_.statement(kCloseBulletin, [&] {
    if (!read) read = ListRead{files_.held_still(kFile), files_.changed_outside(kFile)};
    files_.close(kFile);
  });
  return *read;
}

void Door::read_drop_file() {
  // A drop file the command line names may be another user's (the board's,
  // whatever user runs the door): the run acts as its owner, as for a
  // directory on the way.
  program_.statement(kOpenDropFile, [&] {
    open_input(files_, drop_file(),
               options_.drop_file ? textio::Input::kItsOwnersWord : textio::Input::kData);
  });
  std::vector<std::string> items;
  for (std::size_t i = 0; i < product::kLinesNeeded; ++i) {
    // A TAB in a detail stays, to be written as every control byte is.
    items.push_back(program_.statement(kReadDropFileItem + static_cast<int>(i), [&] {
      try {
        return files_.read_line_value(kFile, textio::Tabs::kKept);
      } catch (const textio::Failure& f) {
        if (f.number() != failure::kInputPastEnd) throw;
        // Named as the file it is, with what was wanted of it.
        textio::raise(failure::kInputPastEnd,
                      concat({files_.path_of(kFile), ": ", std::to_string(i),
                              " lines; the door reads the first ",
                              std::to_string(product::kLinesNeeded), " of the ",
                              std::to_string(product::kDropFileLines), " a board writes"}));
      }
    }));
  }
  std::string name = items[product::kNameLine - 1];
  if (options_.by_handle) {
    // The handle, where the board writes one; a drop file that stops
    // short of it (the 31-line layout of older boards) has none.
    const std::string handle = program_.statement(kReadHandle, [&] {
      std::string line;
      try {
        for (std::size_t i = product::kLinesNeeded; i < product::kHandleLine; ++i) {
          line = files_.read_line_value(kFile, textio::Tabs::kKept);
        }
      } catch (const textio::Failure& f) {
        if (f.number() != failure::kInputPastEnd) throw;
        line.clear();
      }
      return line;
    });
    if (handle.find_first_not_of(' ') != std::string::npos) name = handle;
  }
  caller_ = {column_detail(name, product::kNameWidth),
             column_detail(items[product::kLocationLine - 1], product::kLocationWidth),
             column_detail(items[product::kSpeedLine - 1], product::kSpeedWidth)};
  program_.statement(kCloseDropFile, [&] {
    files_.close(kFile);
    // A caller line with no name on it lists nobody.
    if (caller_.name.find_first_not_of(' ') == std::string::npos) {
      textio::raise(product::failure::kNoCaller, "DOOR.SYS names no caller (its line 10 is empty)");
    }
  });
}

void Door::compose_caller_line(Form form) {
  long name_length = 0, location_length = 0, speed_length = 0;
  program_.statement(kTakeLengths, [&] {
    name_length = static_cast<long>(caller_.name.size());
    location_length = static_cast<long>(caller_.location.size());
    speed_length = static_cast<long>(caller_.speed.size());
  });
  const std::string name_pad = program_.statement(kNamePad, [&] {
    return textio::spaces(static_cast<long>(product::kNameWidth) - name_length);
  });
  const std::string location_pad = program_.statement(kLocationPad, [&] {
    return textio::spaces(static_cast<long>(product::kLocationWidth) - location_length);
  });
  const std::string speed_pad = program_.statement(kSpeedPad, [&] {
    return textio::spaces(static_cast<long>(product::kSpeedWidth) - speed_length);
  });
  caller_line_ = program_.statement(kJoinCallerLine, [&] {
    return concat({caller_lead_in(form), caller_.name, product::kPositionCode, name_pad,
                   caller_.location, location_pad, caller_.speed, speed_pad, caller_end(form)});
  });
}

void Door::rewritten_list(const PieceSink& put) const {
  // The last two items are the closing line and the end code line, written anew.
  const std::size_t kept = items_.size() < 2 ? 0 : items_.size() - 2;
  for (std::size_t m = 0; m < std::min<std::size_t>(kept, kTitlesEnd); ++m) {
    put({kWriteItem, m == 0 ? std::string_view() : kTitleIndent, items_[m]});
  }
  items_.lines(kTitlesEnd, kept, [&](std::string_view bytes, bool line_end) {
    put({kWriteItem, {}, bytes, line_end});
  });
  put({kWriteCallerLine, caller_line_, " "});
  put({kWriteClosingLine, closing_line_, " "});
  put({kWriteEndCode, kEndCode, " "});
}

void Door::reserve_room(const NewList& list) {
  // Every byte the new version will hold is known: its space is reserved
  // at once, so that the lines can go in large writes. A reservation that
  // fails gives the new version up: the statement that opened it is then
  // the one to run again.
  try {
    files_.reserve(kFile, bytes_of(list));
  } catch (const textio::Failure&) {
    files_.let_go(kFile);
    throw;
  }
}

void Door::write_list(const NewList& list) {
  list([&](const ListPiece& piece) {
    program_.statement(piece.position, [&] {
      if (!piece.line_end) {
        files_.write_lines(kFile, piece.text);
      } else if (piece.lead.empty()) {
        files_.write_line(kFile, piece.text);
      } else {
        files_.write_line(kFile, concat({piece.lead, piece.text}));
      }
    });
  });
}

bool Door::write_bulletin() {
  const std::string& path = configuration_.bulletin_path();
  closing_line_ = rewrite_closing_line();
  const NewList list = [this](const PieceSink& put) { rewritten_list(put); };
  program_.statement(kOpenForRewrite, [&] {
    files_.open_replacing(kFile, path);
    reserve_room(list);
  });
  write_list(list);
  program_.work_to_do(added_line(caller_));
  try {
    make_the_change(kCloseRewrite, [&] { files_.close(kFile); });
  } catch (const textio::ChangedSinceRead&) {
    files_.close_all();  // the new version abandoned
    return false;
  }
  program_.work_done();
  write_exports(list);
  report_what_failed_afterwards();
  return true;
}

void Door::fresh_bulletin() {
  // Whatever the failure that led here left open goes first (a new version
  // is abandoned, never put in place), so that every file number is free.
  const auto lines = program_.statement(kSetUpFreshLines, [&] {
    files_.close_all();
    return fresh_bulletin_lines();
  });
  // The trap is still handling the failure that led here, and no resume
  // comes on this path: every failure from now on is reported at once. The
  // handler is armed again all the same, and takes nothing.
  program_.arm([this] { return handle_failure(); });
  read_configuration();
  read_drop_file();
  compose_caller_line(Form::kFresh);

  // A fresh bulletin goes only where no bulletin is, decided under the lock:
  // a file that went missing only for a moment, a bulletin created by
  // another node meanwhile, are never overwritten with a one-caller list.
  // The run then ends with the report of the failure that led here.
  const std::string& path = configuration_.bulletin_path();
  auto unless_a_bulletin_is_there = [&](auto&& step) {
    try {
      step();
    } catch (const textio::Failure& f) {
      if (f.number() != failure::kFileExists) throw;
      program_.report_handled_failure();
    }
  };
  const NewList list = fresh_list(lines, &caller_line_);
  lock_bulletin(kLockFresh);
  program_.statement(kOpenFresh, [&] {
    unless_a_bulletin_is_there(
        [&] { files_.open_replacing(kFile, path, textio::Replacing::kNothing); });
    reserve_room(list);
  });
  write_list(list);
  program_.work_to_do(added_line(caller_));
  make_the_change(kCloseFresh, [&] { unless_a_bulletin_is_there([&] { files_.close(kFile); }); });
  program_.work_done();
  write_exports(list);
  report_what_failed_afterwards();
}

// The caller is in the bulletin already (or the reset done): an export
// that fails never takes it back. The list's lock is given back first, so
// that no node waits for the exports; they are made under a lock of their
// own, from the list as this run wrote it, and only while that list is the
// one in place: a run that finds a newer one leaves the exports to the run
// that wrote it, which takes their lock after this one. Every export is
// tried, each for the retry bound; the first that could not be made is
// then reported, as what failed after the run's work.
void Door::write_exports(const NewList& list) {
  if (exports_.empty()) return;
  program_.arm([this] { return retry_or_report(); });
  const std::string& bulletin = configuration_.bulletin_path();
  std::optional<std::string> version;  // noted once: the lock is given back after it
  program_.statement(kLetTheListGo, [&] {
    if (!version) version = files_.recorded_version(bulletin);
    files_.release_lock(bulletin);
  });
  // The list changed just now.
  const render::Board board{configuration_.bbs_name(), configuration_.sysop_name(),
                            program_.clock().today(), program_.clock().utc_now()};
  std::optional<Afterwards> failed = exports_.make(bulletin, *version, board, list);
  if (failed && !afterwards_) afterwards_ = std::move(failed);
}

}  // namespace door
