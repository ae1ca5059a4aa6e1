#include "textio/posix/accounts.h"

#include <fcntl.h>
#include <grp.h>
#include <nss.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/auxv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <map>
#include <mutex>
#include <string_view>

#include "textio/posix/system_call.h"

namespace textio::posix {

namespace {

constexpr char kGetent[] = "/usr/bin/getent";
// What getent may take to answer, a directory server's included.
constexpr std::chrono::seconds kGetentDeadline{5};

// Started without the dynamic loader: no interpreter was mapped for it.
bool linked_statically() { return ::getauxval(AT_BASE) == 0; }

// A static program's lookups go to the files alone, from the first one on.
void keep_to_the_files() {
  static const bool kept = [] {
    if (linked_statically()) {
      ::__nss_configure_lookup("passwd", "files");
      ::__nss_configure_lookup("group", "files");
    }
    return true;
  }();
  (void)kept;
}

// What `getent DATABASE -- KEY` prints, or nothing when it finds no entry,
// cannot be run, or does not answer in time.
std::optional<std::string> getent(const char* database, const std::string& key) {
  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const char* argv[] = {kGetent, database, "--", key.c_str(), nullptr};
  char* const environment[] = {nullptr};
  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, kGetent, &actions, nullptr,
                                    const_cast<char* const*>(argv), environment);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  std::string printed;
  const auto deadline = std::chrono::steady_clock::now() + kGetentDeadline;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{out[0], POLLIN, 0};
    if (left.count() <= 0 || even_if_stopped([&] {
                               return ::poll(&readable, 1, static_cast<int>(left.count()));
                             }) <= 0) {
      ::kill(child, SIGKILL);
      printed.clear();
      break;
    }
    char chunk[4096];
    const ssize_t n = even_if_stopped([&] { return ::read(out[0], chunk, sizeof chunk); });
    if (n <= 0) break;
    printed.append(chunk, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  even_if_stopped([&] { return ::waitpid(child, &status, 0); });
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || printed.empty()) return std::nullopt;
  return printed;
}

// The fields of one line of a database, split at `separator` (none when it
// is blank space: any run of blanks).
std::vector<std::string_view> fields_of(std::string_view line, char separator) {
  std::vector<std::string_view> fields;
  if (const std::size_t end = line.find('\n'); end != line.npos) line = line.substr(0, end);
  std::size_t at = 0;
  while (at <= line.size()) {
    if (separator == ' ') {
      at = line.find_first_not_of(" \t", at);
      if (at == line.npos) break;
    }
    const std::size_t next =
        separator == ' ' ? line.find_first_of(" \t", at) : line.find(separator, at);
    fields.push_back(line.substr(at, next == line.npos ? line.npos : next - at));
    if (next == line.npos) break;
    at = next + 1;
  }
  return fields;
}

template <typename Number>
std::optional<Number> number_in(std::string_view text) {
  unsigned long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return static_cast<Number>(value);
}

// The account of `uid` as the databases have it now.
std::optional<Account> looked_up(uid_t uid) {
  keep_to_the_files();
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return Account{entry.pw_name, entry.pw_gid, linked_statically()};
  }
  if (!linked_statically()) return std::nullopt;
  // name:password:uid:gid:...
  const std::optional<std::string> line = getent("passwd", std::to_string(uid));
  if (!line) return std::nullopt;
  const auto fields = fields_of(*line, ':');
  if (fields.size() < 4 || fields[0].empty() || number_in<uid_t>(fields[2]) != uid) {
    return std::nullopt;
  }
  const std::optional<gid_t> group = number_in<gid_t>(fields[3]);
  if (!group) return std::nullopt;
  return Account{std::string(fields[0]), *group, false};
}

}  // namespace

std::optional<Account> account_of(uid_t uid) {
  // Asked once a run for each user, its answer or its absence: a directory
  // server that does not answer costs getent's deadline once, not at every
  // file of the board's.
  static std::mutex mutex;
  static std::map<uid_t, std::optional<Account>> known;
  const std::lock_guard<std::mutex> hold(mutex);
  const auto found = known.find(uid);
  if (found != known.end()) return found->second;
  return known.emplace(uid, looked_up(uid)).first->second;
}

std::vector<gid_t> groups_of(const Account& account) {
  keep_to_the_files();
  if (account.in_files || !linked_statically()) {
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    while (::getgrouplist(account.name.c_str(), account.group, groups.data(), &count) < 0) {
      groups.resize(static_cast<std::size_t>(count));
    }
    groups.resize(static_cast<std::size_t>(count));
    return groups;
  }
  // name gid gid ...: the groups besides its primary one. Where getent does
  // not answer, the primary group alone: fewer rights, never more.
  std::vector<gid_t> groups{account.group};
  if (const std::optional<std::string> line = getent("initgroups", account.name)) {
    const auto fields = fields_of(*line, ' ');
    for (std::size_t i = 1; i < fields.size(); ++i) {
      const std::optional<gid_t> group = number_in<gid_t>(fields[i]);
      if (group && std::find(groups.begin(), groups.end(), *group) == groups.end()) {
        groups.push_back(*group);
      }
    }
  }
  return groups;
}

}  // namespace textio::posix
