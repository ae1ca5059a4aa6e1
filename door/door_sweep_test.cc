// Every call a run makes to the file host, failed in turn: for a run that
// adds its caller to a list, one that starts the list, a reset and a run
// with exports, each call is failed once and for good with each error a
// disk or a network volume gives, and after every run the same rules are
// held: the list is exactly the old one or the old one with the caller, a
// run that ends with a report says what failed and (but for exit status 3)
// changed nothing, nothing is left beside the list, an export is whole or
// not there, and a run made after a failure that changed nothing lists the
// caller once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "door/door.h"
#include "render/formats.h"
#include "textio/posix/file_host.h"
#include "textio/posix/host_failures.h"
#include "textio/testing/bbs_files.h"
#include "textio/testing/fake_clock.h"
#include "textio/testing/fault_file_host.h"
#include "textio/testing/scratch_dir.h"
#include "textio/testing/scripted_console.h"

namespace door {
namespace {

using Op = textio::testing::FaultFileHost::Op;

// What the run is asked to do, on which board.
struct Scenario {
  const char* name;
  bool list_there;    // a list with callers, else none yet
  bool reset;         // the reset, not a caller's run
  bool with_exports;  // --export plain and text beside the list
};

constexpr Scenario kScenarios[] = {
    {"a caller added to a list", true, false, false},
    {"a caller who starts the list", false, false, false},
    {"a reset", true, true, false},
    {"a caller added, with exports", true, false, true},
};

// The errors a failing disk or volume gives, and the failure each is.
constexpr int kErrors[] = {EIO, ENOSPC, ENOENT, EACCES, ESTALE};

const char* op_name(Op op) {
  static const char* const kNames[] = {
      "open",    "create", "replace", "publish", "lock",         "remove",         "read",
      "reserve", "write",  "cut",     "close",   "put in place", "directory flush"};
  static_assert(std::size(kNames) == static_cast<std::size_t>(Op::kCount));
  return kNames[static_cast<int>(op)];
}

// One run of the door on a board of its own, through a host that can fail.
class BoardRun {
 public:
  explicit BoardRun(const Scenario& scenario) : scenario_(scenario) {
    if (::chdir(dir_.path().c_str()) != 0) ADD_FAILURE() << "chdir";
    dir_.write("TALLYON.CFG", textio::testing::configuration("NODE1", "MISC\\CALLERS.BBS"));
    dir_.write("node1/DOOR.SYS", textio::testing::drop_file("NIGHT OWL", "LAKE CITY", "2400"));
    dir_.make_dir("misc");
    dir_.make_dir("www");
    if (scenario.list_there) dir_.write("misc/CALLERS.BBS", textio::testing::caller_list(3));
  }

  // The door's run, or the reset; its exit status.
  int go() {
    textio::Files files(faults_);
    textio::testing::RecordingDisplay display;
    display.visible_ = false;
    textio::testing::ScriptedKeyboard keyboard;
    textio::Console console(display, keyboard);
    textio::Program program(files, console, log_, clock_);
    Door door(program, files, console, {}, exports());
    return program.run([&] { scenario_.reset ? door.reset() : door.run(); });
  }

  std::vector<render::Export> exports() const {
    if (!scenario_.with_exports) return {};
    return {{render::Format::kPlain, dir_ / "www/callers.txt"},
            {render::Format::kText, dir_ / "www/callers.utf8"}};
  }

  std::optional<std::string> list() const {
    if (!dir_.exists("misc/CALLERS.BBS")) return std::nullopt;
    return dir_.read("misc/CALLERS.BBS");
  }

  // Every file on the board that is not one the door keeps.
  std::vector<std::string> left_behind() const {
    static const std::vector<std::string> kKept = {
        "TALLYON.CFG",          "node1/DOOR.SYS",           "misc/CALLERS.BBS",
        "misc/CALLERS.BBS.LCK", "misc/CALLERS.BBS.EXPORTS", "misc/CALLERS.BBS.EXPORTS.LCK",
        "www/callers.txt",      "www/callers.utf8"};
    std::vector<std::string> stray;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_.path())) {
      if (entry.is_directory()) continue;
      const std::string relative = std::filesystem::relative(entry.path(), dir_.path());
      if (std::find(kKept.begin(), kKept.end(), relative) == kKept.end()) {
        stray.push_back(relative);
      }
    }
    return stray;
  }

  textio::testing::ScratchDir dir_;
  textio::testing::FakeClock clock_;
  textio::posix::PosixFileHost posix_{
      {}, textio::posix::process_umask(), {.wait = std::chrono::milliseconds(0), .clock = &clock_}};
  textio::testing::FaultFileHost faults_{posix_};
  textio::testing::RecordingLog log_;

 private:
  const Scenario& scenario_;
};

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return text;
}

// The file's own name, without its directories, in lower case.
std::string base_name(const std::string& file) {
  const std::size_t slash = file.find_last_of("\\/");
  return lower(slash == std::string::npos ? file : file.substr(slash + 1));
}

class SweepTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(SweepTest, EveryCallFailedLeavesTheListWholeAndSaysWhatFailed) {
  const Scenario& scenario = GetParam();
  const auto started = std::chrono::steady_clock::now();

  // The run as it goes on a sound disk: the calls it makes, and the list
  // and exports it leaves.
  BoardRun clean(scenario);
  const std::optional<std::string> before = clean.list();
  ASSERT_EQ(clean.go(), 0) << clean.log_.concerning.front();
  const std::optional<std::string> after = clean.list();
  const std::vector<textio::testing::FaultFileHost::Call> calls = clean.faults_.journal();
  ASSERT_FALSE(calls.empty());
  const render::Board board{"Vellmoor BBS", "The Sysop", clean.clock_.today(),
                            clean.clock_.utc_now()};
  const std::string empty_list = textio::testing::whole_list("");

  int runs = 0;
  for (std::size_t at = 0; at < calls.size(); ++at) {
    const int same_before = clean.faults_.same_calls_before(at);
    for (const int error : kErrors) {
      for (const bool for_good : {false, true}) {
        BoardRun run(scenario);
        run.faults_.fail(calls[at].op, error, same_before, for_good ? INT_MAX : 1, calls[at].file);
        const int status = run.go();
        ++runs;
        const std::string what = std::string(op_name(calls[at].op)) + " of " + calls[at].file +
                                 " (call " + std::to_string(at) + "), " + std::strerror(error) +
                                 (for_good ? ", for good" : ", once") + ": status " +
                                 std::to_string(status);
        const std::optional<std::string> list = run.list();

        // Exactly the old list or the new one; the new one only when the
        // run says its work is done.
        EXPECT_TRUE(list == before || list == after) << what;
        const bool done = status == 0 || status == textio::Program::kDoneButFailedStatus;
        EXPECT_EQ(list, done ? after : before) << what;

        // A report for every failure, naming what failed; none otherwise.
        if (status == 0) {
          EXPECT_TRUE(run.log_.lines.empty()) << what;
        } else {
          ASSERT_EQ(run.log_.lines.size(), 1u) << what;
          const int number = status == textio::Program::kDoneButFailedStatus
                                 ? std::stoi(run.log_.lines[0].substr(6))
                                 : status;
          EXPECT_EQ(run.log_.lines[0].rfind("Error " + std::to_string(number) + " at pgm-ctr: ", 0),
                    0u)
              << what << ": " << run.log_.lines[0];
          EXPECT_EQ(number, textio::failure_for_errno(error)) << what << ": the failure itself";
          EXPECT_NE(lower(run.log_.concerning[0]).find(base_name(calls[at].file)),
                    std::string::npos)
              << what << ": " << run.log_.concerning[0];
        }

        // Nothing beside the list but what the door keeps, and every export
        // there whole: the list it shows.
        EXPECT_EQ(run.left_behind(), std::vector<std::string>{}) << what;
        for (const render::Export& target : run.exports()) {
          if (!std::filesystem::exists(target.path)) continue;
          EXPECT_EQ(textio::testing::read_file(target.path),
                    render::exported(target.format, list.value_or(empty_list), board))
              << what << ": " << target.path;
        }

        // Run again on a sound disk after a failure that changed nothing:
        // the caller is listed, once.
        if (!done) {
          run.faults_.clear();
          run.log_ = {};
          EXPECT_EQ(run.go(), 0) << what << ", run again";
          EXPECT_EQ(run.list(), after) << what << ", run again";
        }
      }
    }
  }
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - started);
  std::printf("%s: %zu calls x %zu errors x 2 = %d runs in %lld ms\n", scenario.name, calls.size(),
              std::size(kErrors), runs, static_cast<long long>(took.count()));
}

INSTANTIATE_TEST_SUITE_P(Runs, SweepTest, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace door
