#include "process.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "test_support.h"

extern char** environ;

namespace korvald::testing {
namespace {

constexpr std::string_view kFaultVariables = "KORVALD_FAULT_";
constexpr int kChildSetupFailed = 126;
constexpr int kExecFailed = 127;
constexpr unsigned short kTerminalRows = 24;

void Check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// argv and envp for the child, built before fork so that the child only
// calls async-signal-safe functions.
class Words {
 public:
  explicit Words(std::vector<std::string> words) : words_(std::move(words)) {
    for (std::string& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
  }
  Words(const Words&) = delete;
  Words& operator=(const Words&) = delete;
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

std::vector<std::string> Arguments(const std::string& binary, const RunOptions& o) {
  std::vector<std::string> words{binary};
  words.insert(words.end(), o.args.begin(), o.args.end());
  return words;
}

std::vector<std::string> Environment(const RunOptions& o) {
  std::vector<std::string> variables;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!std::string_view(*e).starts_with(kFaultVariables)) variables.push_back(*e);
  }
  for (const auto& [name, value] : o.env) variables.push_back(name + "=" + value);
  return variables;
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Pipe MakePipe() {
  int fds[2];
  Check(pipe2(fds, O_CLOEXEC) == 0, "pipe2");
  return {fds[0], fds[1]};
}

// Both ends of a fresh pseudo-terminal, or none when the run has none.
struct Terminal {
  int master = -1;
  int slave = -1;
  std::string slaveName;  // to reach the run's side once the test has closed its own
};

Terminal MakeTerminal(const RunOptions& o) {
  if (o.console != ConsoleStream::kTerminal) return {};
  termios raw{};
  cfmakeraw(&raw);
  winsize size{};
  size.ws_row = kTerminalRows;
  size.ws_col = static_cast<unsigned short>(o.terminalColumns);
  Terminal t;
  Check(openpty(&t.master, &t.slave, nullptr, &raw, &size) == 0, "openpty");
  char name[128];
  Check(ttyname_r(t.slave, name, sizeof name) == 0, "ttyname_r");
  t.slaveName = name;
  return t;
}

// Stops the output of the terminal named `slaveName`, as its stop
// character would (the raw mode leaves that character off). The stop
// belongs to the terminal, so it lasts once this descriptor is closed.
void StopTerminalOutput(const std::string& slaveName) {
  const int fd = open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  Check(fd >= 0, "open terminal");
  const bool stopped = tcflow(fd, TCOOFF) == 0;
  Check(close(fd) == 0, "close");
  Check(stopped, "tcflow");
}

// The child's side of the plumbing: what it reads and where it writes.
struct Plumbing {
  Pipe out;
  Pipe err;
  Terminal terminal;
};

// Everything below runs in the child between fork and exec: only
// async-signal-safe calls, and _exit on any failure.

void Redirect(int from, int to) {
  if (dup2(from, to) < 0) _exit(kChildSetupFailed);
}

// Enters a directory whose path may be longer than the host's limit, one
// component at a time when it has to.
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

void StartSession(const Plumbing& p) {
  if (setsid() < 0) _exit(kChildSetupFailed);
  if (p.terminal.slave >= 0 && ioctl(p.terminal.slave, TIOCSCTTY, 0) != 0) {
    _exit(kChildSetupFailed);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  signal(SIGINT, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
}

void ConnectStreams(const RunOptions& o, const Plumbing& p) {
  if (o.console == ConsoleStream::kTerminal) {
    Redirect(p.terminal.slave, STDIN_FILENO);
  } else {
    const int input = open("/dev/null", O_RDONLY);
    if (input < 0) _exit(kChildSetupFailed);
    Redirect(input, STDIN_FILENO);
  }
  Redirect(p.out.write, STDOUT_FILENO);
  switch (o.console) {
    case ConsoleStream::kCaptured: Redirect(p.err.write, STDERR_FILENO); break;
    case ConsoleStream::kBrokenPipe: {
      int broken[2];
      if (pipe(broken) != 0 || close(broken[0]) != 0) _exit(kChildSetupFailed);
      Redirect(broken[1], STDERR_FILENO);
      break;
    }
    case ConsoleStream::kClosed: close(STDERR_FILENO); break;
    case ConsoleStream::kTerminal: Redirect(p.terminal.slave, STDERR_FILENO); break;
  }
}

// The groups go first: once the user is no longer root, it may not change them.
void BecomeUnprivileged(const RunOptions& o) {
  if (!o.unprivileged || geteuid() != 0) return;
  if (setgroups(0, nullptr) != 0 || setgid(kUnprivilegedId) != 0 ||
      setuid(kUnprivilegedId) != 0) {
    _exit(kChildSetupFailed);
  }
}

void SetLimit(int resource, std::int64_t value) {
  const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
  if (setrlimit(resource, &limit) != 0) _exit(kChildSetupFailed);
}

void SetSurroundings(const RunOptions& o) {
  // A run killed by a signal leaves no core file among the data.
  SetLimit(RLIMIT_CORE, 0);
  if (o.fileCreationMask >= 0) umask(static_cast<mode_t>(o.fileCreationMask));
  if (!o.cwd.empty() && !Enter(o.cwd.c_str())) _exit(kChildSetupFailed);
  if (o.removeStartDirectory && rmdir(o.cwd.c_str()) != 0) _exit(kChildSetupFailed);
  if (o.fileSizeLimit >= 0) {
    signal(SIGXFSZ, o.ignoreFileSizeSignal ? SIG_IGN : SIG_DFL);
    SetLimit(RLIMIT_FSIZE, o.fileSizeLimit);
  }
  // Descriptors the test runner passed down (and the terminal's own)
  // would count against the limit below and would reach the program; it
  // starts with the three alone.
  if (close_range(3, ~0u, 0) != 0) {
    for (int fd = 3; fd < 1024; ++fd) close(fd);
  }
  if (o.openFileLimit >= 0) SetLimit(RLIMIT_NOFILE, o.openFileLimit);
}

[[noreturn]] void StartChild(const char* binary, char* const* argv, char* const* envp,
                             const RunOptions& o, const Plumbing& p) {
  StartSession(p);
  ConnectStreams(o, p);
  BecomeUnprivileged(o);
  SetSurroundings(o);
  execve(binary, argv, envp);
  _exit(kExecFailed);
}

// The test process's side from here on.

void CloseChildEnds(const Plumbing& p) {
  Check(close(p.out.write) == 0, "close");
  Check(close(p.err.write) == 0, "close");
  if (p.terminal.slave >= 0) Check(close(p.terminal.slave) == 0, "close");
}

struct Source {
  int fd;
  std::string* into;
};

// Reads every source until it ends (end of file for a pipe, EIO for a
// terminal once the last holder of its other side has gone) or the
// deadline passes; gives the interrupt and the action their turn after
// every read.
class Reader {
 public:
  Reader(pid_t pid, const RunOptions& o, const Terminal& t, RunResult& r)
      : pid_(pid),
        options_(o),
        terminal_(t),
        result_(r),
        watched_(o.console == ConsoleStream::kTerminal ? r.terminal : r.console) {}

  void ReadAll(std::vector<Source> sources) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(options_.timeoutSeconds);
    while (!sources.empty()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        kill(pid_, SIGKILL);
        result_.timedOut = true;
        break;
      }
      std::vector<pollfd> polled;
      for (const Source& s : sources) polled.push_back({s.fd, POLLIN, 0});
      const int ready = poll(polled.data(), polled.size(), static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      Check(ready >= 0, "poll");
      for (std::size_t i = polled.size(); i-- > 0;) {
        if (polled[i].revents != 0 && !ReadSome(sources[i])) {
          sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
        }
      }
      Watch();
    }
    for (const Source& s : sources) close(s.fd);
  }

 private:
  // False once the source has ended (and is closed).
  static bool ReadSome(const Source& s) {
    char chunk[65536];
    const ssize_t n = read(s.fd, chunk, sizeof chunk);
    if (n > 0) {
      s.into->append(chunk, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) return true;
    close(s.fd);
    return false;
  }

  void Watch() {
    if (!options_.interruptOnText.empty() && !interrupted_ &&
        watched_.find(options_.interruptOnText) != std::string::npos) {
      if (options_.stopOutputBeforeInterrupt) StopTerminalOutput(terminal_.slaveName);
      if (options_.interruptDelayMicroseconds > 0) {
        usleep(static_cast<useconds_t>(options_.interruptDelayMicroseconds));
      }
      kill(pid_, options_.interruptSignal != 0 ? options_.interruptSignal : SIGINT);
      interrupted_ = true;
    }
    if (options_.act && !acted_ && watched_.find(options_.actOnText) != std::string::npos) {
      acted_ = true;
      options_.act();
    }
  }

  pid_t pid_;
  const RunOptions& options_;
  const Terminal& terminal_;
  RunResult& result_;
  const std::string& watched_;  // the console, as the options name it
  bool interrupted_ = false;
  bool acted_ = false;
};

void Reap(pid_t pid, RunResult& r) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) Check(errno == EINTR, "waitpid");
  r.exited = WIFEXITED(status);
  r.status = r.exited ? WEXITSTATUS(status) : -1;
  r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

const char* KorvaldBinary() { return KORVALD_BINARY; }

RunResult RunChild(const std::string& binary, const RunOptions& o) {
  Words argv(Arguments(binary, o));
  Words envp(Environment(o));
  Plumbing p{MakePipe(), MakePipe(), MakeTerminal(o)};
  const pid_t pid = fork();
  Check(pid >= 0, "fork");
  if (pid == 0) StartChild(binary.c_str(), argv.get(), envp.get(), o, p);
  CloseChildEnds(p);

  RunResult r;
  std::vector<Source> sources{{p.out.read, &r.out}, {p.err.read, &r.console}};
  if (p.terminal.master >= 0) sources.push_back({p.terminal.master, &r.terminal});
  Reader(pid, o, p.terminal, r).ReadAll(std::move(sources));
  Reap(pid, r);
  r.err = DocumentLines(r.console);
  return r;
}

std::string DocumentLines(std::string_view console) {
  std::string kept;
  bool afterFailureLine = false;
  while (!console.empty()) {
    const std::size_t end = console.find('\n');
    const std::size_t length = end == std::string_view::npos ? console.size() : end + 1;
    const std::string_view line = console.substr(0, length);
    console.remove_prefix(length);
    const bool added =
        afterFailureLine || line.starts_with("korvald: ") ||
        line.find(" beyond the missing QARBO") != std::string_view::npos ||
        (line.starts_with("QARBO") && line.find(" cannot be read (") != std::string_view::npos);
    afterFailureLine = line.starts_with("Runtime error ");
    if (!added) kept.append(line);
  }
  return kept;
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

}  // namespace korvald::testing
