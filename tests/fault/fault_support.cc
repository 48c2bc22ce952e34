#include "fault/fault_support.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "test_support.h"

extern char** environ;

namespace korvald::fault {
namespace {

constexpr std::string_view kFaultVariables = "KORVALD_FAULT_";
constexpr off_t kLargestCompared = 4 << 20;
constexpr std::string_view kSectionRule = "\xAE" "LD-" "\xAF";
constexpr std::string_view kColumnHeading = "Condition\tfileposition\tRec#\r\n\r\n";

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Enters a directory whose path may be longer than the host's limit, one
// component at a time when it has to. Async-signal-safe.
bool Enter(const char* path) {
  if (chdir(path) == 0) return true;
  if (errno != ENAMETOOLONG) return false;
  if (*path == '/' && chdir("/") != 0) return false;
  char part[NAME_MAX + 1];
  for (const char* p = path; *p != '\0';) {
    while (*p == '/') ++p;
    std::size_t n = 0;
    for (; p[n] != '\0' && p[n] != '/'; ++n) {
      if (n == NAME_MAX) return false;
      part[n] = p[n];
    }
    if (n == 0) break;
    part[n] = '\0';
    if (chdir(part) != 0) return false;
    p += n;
  }
  return true;
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void StartChild(const char* binary, char* const* argv, char* const* envp,
                             const RunOptions& o, int out, int err) {
  setsid();
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGINT, SIG_DFL);
  const int input = open("/dev/null", O_RDONLY);
  if (input < 0 || dup2(input, STDIN_FILENO) < 0) _exit(126);
  if (dup2(out, STDOUT_FILENO) < 0) _exit(126);
  switch (o.console) {
    case ConsoleStream::kCaptured:
      if (dup2(err, STDERR_FILENO) < 0) _exit(126);
      break;
    case ConsoleStream::kBrokenPipe: {
      int broken[2];
      if (pipe(broken) != 0 || close(broken[0]) != 0 || dup2(broken[1], STDERR_FILENO) < 0) _exit(126);
      if (broken[1] != STDERR_FILENO) close(broken[1]);
      break;
    }
    case ConsoleStream::kClosed:
      close(STDERR_FILENO);
      break;
  }
  // A run killed by a signal leaves no core file among the data.
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
  if (o.fileCreationMask >= 0) umask(static_cast<mode_t>(o.fileCreationMask));
  if (!o.cwd.empty() && !Enter(o.cwd.c_str())) _exit(126);
  if (o.removeStartDirectory && rmdir(o.cwd.c_str()) != 0) _exit(126);
  if (o.fileSizeLimit >= 0) {
    signal(SIGXFSZ, o.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
    const rlimit limit{static_cast<rlim_t>(o.fileSizeLimit), static_cast<rlim_t>(o.fileSizeLimit)};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  // Descriptors the test runner passed down would count against the limit
  // below and would reach the program; it starts with the three alone.
  if (close_range(3, ~0u, 0) != 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
  }
  if (o.openFileLimit >= 0) {
    const rlimit limit{static_cast<rlim_t>(o.openFileLimit), static_cast<rlim_t>(o.openFileLimit)};
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(126);
  }
  execve(binary, argv, envp);
  _exit(127);
}

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void Walk(const std::string& root, const std::string& relative, Tree& tree) {
  const std::string path = relative.empty() ? root : root + "/" + relative;
  struct stat info;
  Check(lstat(path.c_str(), &info) == 0, ("lstat " + path).c_str());
  Entry e;
  e.mode = info.st_mode;
  e.size = info.st_size;
  e.inode = info.st_ino;
  e.mtimeNs = Nanoseconds(info.st_mtim);
  e.ctimeNs = Nanoseconds(info.st_ctim);
  if (S_ISREG(info.st_mode) && info.st_size <= kLargestCompared) {
    e.content = korvald::testing::ReadFile(path);
  }
  if (S_ISLNK(info.st_mode)) {
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    Check(n >= 0, "readlink");
    e.linkTarget.assign(target, static_cast<std::size_t>(n));
  }
  tree[relative.empty() ? "." : relative] = e;
  if (!S_ISDIR(info.st_mode)) return;
  DIR* dir = opendir(path.c_str());
  Check(dir != nullptr, ("opendir " + path).c_str());
  std::vector<std::string> names;
  while (const dirent* d = readdir(dir)) {
    const std::string name = d->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);
  for (const std::string& name : names) Walk(root, relative.empty() ? name : relative + "/" + name, tree);
}

std::string Parent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string Describe(const Entry& e) {
  std::string kind = S_ISREG(e.mode)    ? "file"
                     : S_ISDIR(e.mode)  ? "directory"
                     : S_ISLNK(e.mode)  ? "link to " + e.linkTarget
                     : S_ISFIFO(e.mode) ? "fifo"
                                        : "other";
  return kind + " of " + std::to_string(e.size) + " bytes";
}

}  // namespace

const char* KorvaldBinary() { return KORVALD_BINARY; }
const char* FaultyBinary() { return KORVALD_FAULTY_BINARY; }

RunResult RunChild(const char* binary, const RunOptions& o) {
  std::vector<std::string> words{binary};
  words.insert(words.end(), o.args.begin(), o.args.end());
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).substr(0, kFaultVariables.size()) != kFaultVariables) variables.push_back(*e);
  }
  for (const auto& [name, value] : o.env) variables.push_back(name + "=" + value);
  std::vector<char*> argv, envp;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  for (std::string& v : variables) envp.push_back(v.data());
  envp.push_back(nullptr);

  int out[2], err[2];
  Check(pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0, "pipe");
  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) StartChild(binary, argv.data(), envp.data(), o, out[1], err[1]);
  close(out[1]);
  close(err[1]);

  RunResult r;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.timeoutSeconds);
  bool interrupted = false;
  bool acted = false;
  pollfd streams[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* into[2] = {&r.out, &r.err};
  int streamsOpen = 2;
  while (streamsOpen > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      r.timedOut = true;
      break;
    }
    const int ready = poll(streams, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    Check(ready >= 0, "poll");
    for (int i = 0; i < 2; ++i) {
      if (streams[i].fd < 0 || streams[i].revents == 0) continue;
      char chunk[65536];
      const ssize_t n = read(streams[i].fd, chunk, sizeof chunk);
      if (n > 0) {
        into[i]->append(chunk, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(streams[i].fd);
        streams[i].fd = -1;
        --streamsOpen;
      }
    }
    if (!o.interruptOnText.empty() && !interrupted &&
        r.err.find(o.interruptOnText) != std::string::npos) {
      kill(pid, SIGINT);
      interrupted = true;
    }
    if (o.act && !acted && r.err.find(o.actOnText) != std::string::npos) {
      acted = true;
      o.act();
    }
  }
  for (const pollfd& s : streams) {
    if (s.fd >= 0) close(s.fd);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) Check(errno == EINTR, "waitpid");
  r.exited = WIFEXITED(status);
  r.status = r.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  r.console = r.err;
  r.err = korvald::testing::DocumentLines(r.console);
  return r;
}

std::string Unhealthy(const RunResult& r) {
  if (r.timedOut) return "the run did not end in time; stderr: " + r.err;
  if (!r.exited) return "the run ended by signal " + std::to_string(r.status) + "; stderr: " + r.err;
  if (r.status == 126 || r.status == 127) return "the run could not be started";
  if (!r.out.empty()) return "standard output is not empty: " + r.out;
  // Sanitizer findings; the program's own line is "Runtime error NNN".
  for (std::string_view mark : {"Sanitizer", "runtime error:"}) {
    if (r.err.find(mark) != std::string::npos) return "a sanitizer spoke: " + r.err;
  }
  return "";
}

RunResult RunWatched(const char* binary, const RunOptions& options, const std::string& root,
                     const std::vector<std::string>& outputs,
                     const std::vector<std::string>& relinked) {
  const Tree before = Snapshot(root);
  RunResult r = RunChild(binary, options);
  EXPECT_EQ(Unhealthy(r), "");
  for (const std::string& change : Differences(before, Snapshot(root), outputs, relinked)) {
    ADD_FAILURE() << change;
  }
  return r;
}

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

Tree Snapshot(const std::string& root) {
  Tree tree;
  Walk(root, "", tree);
  return tree;
}

std::vector<std::string> Differences(const Tree& before, const Tree& after,
                                     const std::vector<std::string>& outputs,
                                     const std::vector<std::string>& relinked) {
  auto isOutput = [&](const std::string& path) {
    for (const std::string& o : outputs) {
      if (o == path) return true;
    }
    return false;
  };
  auto isRelinked = [&](const std::string& path) {
    for (const std::string& o : relinked) {
      if (o == path) return true;
    }
    return false;
  };
  auto holdsOutput = [&](const std::string& path) {
    for (const std::string& o : outputs) {
      if (Parent(o) == path) return true;
    }
    return false;
  };
  std::vector<std::string> found;
  for (const auto& [path, was] : before) {
    if (isOutput(path)) continue;
    const auto now = after.find(path);
    if (now == after.end()) {
      found.push_back(path + ": removed (" + Describe(was) + ")");
      continue;
    }
    const Entry& is = now->second;
    if (was.mode != is.mode || was.inode != is.inode || was.linkTarget != is.linkTarget) {
      found.push_back(path + ": was " + Describe(was) + ", now " + Describe(is));
    } else if (was.size != is.size || was.content != is.content) {
      found.push_back(path + ": content changed");
    } else if (!(S_ISDIR(was.mode) && holdsOutput(path)) &&
               (was.mtimeNs != is.mtimeNs || (was.ctimeNs != is.ctimeNs && !isRelinked(path)))) {
      found.push_back(path + ": times changed");
    }
  }
  for (const auto& [path, is] : after) {
    if (!isOutput(path) && before.find(path) == before.end()) {
      found.push_back(path + ": created (" + Describe(is) + ")");
    }
  }
  return found;
}

std::vector<std::string> SectionNames(std::string_view report) {
  std::vector<std::string> names;
  for (auto at = report.find(kSectionRule); at != std::string_view::npos;) {
    const auto begin = at + kSectionRule.size();
    const auto end = report.find(kSectionRule, begin);
    if (end == std::string_view::npos) break;
    names.emplace_back(report.substr(begin, end - begin));
    at = report.find(kSectionRule, end + kSectionRule.size());
  }
  return names;
}

std::optional<std::vector<std::string>> SectionLines(std::string_view report,
                                                     std::string_view name) {
  const std::string heading =
      std::string(kSectionRule) + std::string(name) + std::string(kSectionRule) + "\r\n\r\n" +
      std::string(kColumnHeading);
  const auto at = report.find(heading);
  if (at == std::string_view::npos) return std::nullopt;
  std::vector<std::string> lines;
  for (auto begin = at + heading.size(); begin < report.size();) {
    const auto end = report.find("\r\n", begin);
    if (end == std::string_view::npos || end == begin) break;
    lines.emplace_back(report.substr(begin, end - begin));
    begin = end + 2;
  }
  return lines;
}

std::optional<std::string> LineStartingWith(std::string_view report, std::string_view lead) {
  for (std::size_t begin = 0; begin < report.size();) {
    const auto end = report.find("\r\n", begin);
    const std::string_view line = report.substr(begin, end == std::string_view::npos ? end : end - begin);
    if (line.substr(0, lead.size()) == lead) return std::string(line);
    if (end == std::string_view::npos) break;
    begin = end + 2;
  }
  return std::nullopt;
}

std::string WithoutClock(std::string_view report) {
  const auto date = report.find("\r\nDate:\t");
  if (date == std::string_view::npos) return std::string(report);
  const auto begin = date + 2;
  const auto time = report.find("\r\nTime:\t", begin);
  const auto end = time == std::string_view::npos ? time : report.find("\r\n", time + 2);
  if (end == std::string_view::npos) return std::string(report.substr(0, begin));
  return std::string(report.substr(0, begin)) + "<clock>" + std::string(report.substr(end));
}

bool IsPrefix(std::string_view part, std::string_view whole) {
  return whole.substr(0, part.size()) == part;
}

::testing::AssertionResult SameBytes(std::string_view actual, std::string_view expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::size_t at = 0;
  while (at < actual.size() && at < expected.size() && actual[at] == expected[at]) ++at;
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size() << " were expected, first difference at offset "
         << at << ": \"" << korvald::testing::Readable(actual.substr(at, 60)) << "\" instead of \""
         << korvald::testing::Readable(expected.substr(at, 60)) << "\"";
}

std::string Record(int number, std::string_view text) {
  return korvald::testing::Cp437("R#:" + std::to_string(number) + "·" + std::string(text) +
                                 "·\r\n«PG»\r\n");
}

void WriteSparseFile(const std::string& path, std::int64_t size,
                     const std::vector<std::pair<std::int64_t, std::string>>& pieces) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, "open sparse file");
  Check(ftruncate(fd, size) == 0, "ftruncate");
  for (const auto& [offset, bytes] : pieces) {
    Check(pwrite(fd, bytes.data(), bytes.size(), offset) == static_cast<ssize_t>(bytes.size()),
          "pwrite");
  }
  Check(close(fd) == 0, "close sparse file");
}

namespace {
const std::string kNestedName(100, 'n');
}  // namespace

DirectoryBeyondPathLimit::DirectoryBeyondPathLimit(const std::string& base, int levels)
    : base_(base), levels_(levels), path_(base) {
  int fd = open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Check(fd >= 0, "open nesting base");
  for (int i = 0; i < levels; ++i) {
    const bool made = mkdirat(fd, kNestedName.c_str(), 0755) == 0;
    const int next = made ? openat(fd, kNestedName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    const int error = errno;
    close(fd);
    errno = error;
    Check(next >= 0, "make nested directory");
    fd = next;
    path_ += "/" + kNestedName;
  }
  deepest_ = fd;
}

DirectoryBeyondPathLimit::~DirectoryBeyondPathLimit() {
  // The deepest directory's files first, then each level from the bottom.
  if (DIR* dir = fdopendir(dup(deepest_))) {
    std::vector<std::string> names;
    while (const dirent* d = readdir(dir)) {
      const std::string name = d->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
    for (const std::string& name : names) unlinkat(deepest_, name.c_str(), 0);
  }
  close(deepest_);
  std::vector<int> fds{open(base_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  for (int i = 0; i < levels_ && fds.back() >= 0; ++i) {
    fds.push_back(openat(fds.back(), kNestedName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  for (std::size_t i = fds.size() - 1; i > 0; --i) {
    if (fds[i] >= 0) close(fds[i]);
    if (fds[i - 1] >= 0) unlinkat(fds[i - 1], kNestedName.c_str(), AT_REMOVEDIR);
  }
  if (fds[0] >= 0) close(fds[0]);
}

void DirectoryBeyondPathLimit::WriteFile(const std::string& name, std::string_view bytes) const {
  const int fd = openat(deepest_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  Check(fd >= 0, ("create " + name).c_str());
  const ssize_t n = write(fd, bytes.data(), bytes.size());
  const int error = errno;
  Check(close(fd) == 0, ("close " + name).c_str());
  errno = error;
  Check(n == static_cast<ssize_t>(bytes.size()), ("write " + name).c_str());
}

std::optional<std::string> DirectoryBeyondPathLimit::ReadFile(const std::string& name) const {
  const int fd = openat(deepest_, name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) return std::nullopt;
  Check(fd >= 0, ("open " + name).c_str());
  std::string bytes;
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) bytes.append(chunk, static_cast<std::size_t>(n));
  const int error = errno;
  close(fd);
  errno = error;
  Check(n == 0, ("read " + name).c_str());
  return bytes;
}

}  // namespace korvald::fault
