/*
 * Starts korvald in a child process, collects what it writes and reports how it ended. Both run
 * functions prepare argv and pipes before forking, and the child then redirects its descriptors
 * and calls ExecKorvald. The parent closes its write ends, lets Drain read until the sources end,
 * and only then calls Reap. Waiting first could hang, as a child blocked on a full pipe never
 * exits.
 */
#include "korvald_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "test_support.h"

namespace korvald::e2e {
namespace {

// Both codes reach the caller as an ordinary Outcome::status, with `exited` true.
constexpr int kChildSetupFailed = 126;
constexpr int kExecFailed = 127;

// argv for the child, built before fork so the child only calls
// async-signal-safe functions.
class Argv {
 public:
  // Pointers are taken only once `words_` is complete, since growth would move the strings and
  // leave them dangling. The argument "db" gives "korvald", "db" and the closing null that execv
  // needs.
  explicit Argv(const std::vector<std::string>& args) : words_{"korvald"} {
    words_.insert(words_.end(), args.begin(), args.end());
    for (std::string& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
  }
  char* const* get() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

struct Pipe {
  int read = -1;
  int write = -1;
};

// O_CLOEXEC keeps these descriptors out of the executed program; the copies dup2 makes lack the
// flag and so survive as its standard streams.
Pipe MakePipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  return {fds[0], fds[1]};
}

// A relative KORVALD_BINARY would be looked up from `cwd`, as chdir comes first. _exit skips the
// exit handlers and stdio buffers copied from the parent.
[[noreturn]] void ExecKorvald(const char* cwd, char* const* argv) {
  if (chdir(cwd) != 0) _exit(kChildSetupFailed);
  execv(KORVALD_BINARY, argv);
  _exit(kExecFailed);
}

void Redirect(int from, int to) {
  if (dup2(from, to) < 0) _exit(kChildSetupFailed);
}

void RedirectOutputs(const Pipe& out, const Pipe& err) {
  Redirect(out.write, STDOUT_FILENO);
  Redirect(err.write, STDERR_FILENO);
}

void StdinFromDevNull() {
  const int fd = open("/dev/null", O_RDONLY);
  if (fd < 0) _exit(kChildSetupFailed);
  Redirect(fd, STDIN_FILENO);
}

// Drain closes `fd` when the source ends; `into` must outlive the call.
struct Source {
  int fd;
  std::string* into;
};

// Reads every source until it ends: end of file for a pipe, EIO for a
// terminal master once the last holder of the terminal has gone.
// `watch`, when given, is asked after each read until it answers true.
template <typename Watch = bool (*)()>
void Drain(std::vector<Source> sources, Watch watch = [] { return true; }) {
  bool watched = false;
  std::vector<pollfd> polled;
  while (!sources.empty()) {
    polled.clear();
    // Rebuilt on each pass so that polled[i] always belongs to sources[i], even after an erase.
    for (const Source& s : sources) polled.push_back({s.fd, POLLIN, 0});
    if (poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    // Runs backwards because erasing source i shifts only those after it, which have been handled
    // already.
    for (std::size_t i = polled.size(); i-- > 0;) {
      // A hangup without data also sets revents, and the read below then reports the end.
      if (polled[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(sources[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sources[i].into->append(buffer, static_cast<std::size_t>(n));
        if (!watched) watched = watch();
      } else if (n == 0 || errno != EINTR) {
        close(sources[i].fd);
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
}

// An exit with status 3 gives exited true, status 3, signal 0; death by SIGINT gives false, -1 and
// 2.
void Reap(pid_t pid, Outcome& o) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  o.exited = WIFEXITED(status);
  o.status = o.exited ? WEXITSTATUS(status) : -1;
  o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

}  // namespace

Outcome RunWithoutTerminal(const std::string& cwd, const std::vector<std::string>& args) {
  Argv argv(args);
  const Pipe out = MakePipe();
  const Pipe err = MakePipe();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (setsid() < 0) _exit(kChildSetupFailed);
    StdinFromDevNull();
    RedirectOutputs(out, err);
    ExecKorvald(cwd.c_str(), argv.get());
  }
  // While the parent held a write end open, read would never report end of file and Drain would
  // not return.
  close(out.write);
  close(err.write);
  Outcome o;
  Drain({{out.read, &o.out}, {err.read, &o.console}});
  Reap(pid, o);
  o.err = korvald::testing::DocumentLines(o.console);
  return o;
}

Outcome RunOnTerminal(const std::string& cwd, const std::vector<std::string>& args, int columns,
                      const std::string& interruptOn) {
  Argv argv(args);
  const Pipe out = MakePipe();
  termios raw{};
  // Raw mode also stops the terminal from turning a typed Ctrl-C into a signal; the interrupt is
  // sent with kill instead.
  cfmakeraw(&raw);
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, &raw, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    // The terminal stays the controlling terminal, standard input and
    // standard error.
    Redirect(out.write, STDOUT_FILENO);
    close(out.read);
    ExecKorvald(cwd.c_str(), argv.get());
  }
  close(out.write);
  Outcome o;
  // Searches all the text so far, so a match split over two reads is found. Answering true stops
  // further calls, so SIGINT is sent once. The child is not reaped until Drain returns, so `pid`
  // still refers to it.
  const auto watch = [&] {
    if (!interruptOn.empty() && o.terminal.find(interruptOn) != std::string::npos) {
      kill(pid, SIGINT);
      return true;
    }
    return false;
  };
  Drain({{master, &o.terminal}, {out.read, &o.out}}, watch);
  Reap(pid, o);
  return o;
}

}  // namespace korvald::e2e
