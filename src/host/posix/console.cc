#include "host/console.h"

#include <array>
#include <cerrno>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/posix/open_console.h"
#include "host/terminal_printer.h"

namespace korvald::host {

namespace {
const Console* g_open = nullptr;

// The open console's terminal by name (NUL-ended; empty when it is no
// terminal or has none), for the handler to open anew: see
// EndOpenConsoleFromHandler.
std::array<char, 128> g_terminalName{};

// What a break writes fits a pipe's atomic write: with room for one, it
// goes through whole without waiting.
static_assert(printer::kBreakBytesCapacity <= PIPE_BUF);

// A descriptor of the open console's terminal that is the handler's alone
// and never waits, or -1.
int OpenTerminalWithoutWaiting(int console) {
  if (g_terminalName[0] == '\0') return -1;
  const int fd = open(g_terminalName.data(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {};
  struct stat shown {};
  if (fstat(fd, &opened) == 0 && fstat(console, &shown) == 0 && S_ISCHR(opened.st_mode) &&
      opened.st_rdev == shown.st_rdev) {
    return fd;
  }
  close(fd);  // the name leads elsewhere now
  return -1;
}

}  // namespace

void WriteConsoleBytes(const Console& c, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(static_cast<int>(c.handle), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to say anything
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int TerminalWidth(const Console& c) {
  winsize size{};
  if (ioctl(static_cast<int>(c.handle), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void ClearToEndOfLine(const Console& c) { WriteConsoleBytes(c, "\x1b[K"); }

std::int64_t MonotonicMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

void OpenConsole(Console& c) { AttachConsole(c, STDERR_FILENO, isatty(STDERR_FILENO) == 1); }

void AttachConsole(Console& c, FileHandle handle, bool terminal) {
  printer::Attach(c, handle, terminal);
  g_terminalName[0] = '\0';
  if (terminal && ttyname_r(static_cast<int>(handle), g_terminalName.data(),
                            g_terminalName.size()) != 0) {
    g_terminalName[0] = '\0';
  }
  g_open = &c;
}

void ShowStatus(Console& c, std::string_view text, FilePlace place) {
  printer::ShowStatus(c, text, place);
}

void ShowProgress(Console& c, std::int64_t fileDone, std::int64_t fileSize) {
  printer::ShowProgress(c, fileDone, fileSize);
}

void ConsoleLine(Console& c, std::string_view text) { printer::ConsoleLine(c, text); }

void EndConsole(Console& c) { printer::EndConsole(c); }

// A terminal here outlives the run.
void HoldOwnWindow(Console&) {}

void EndOpenConsoleFromHandler() {
  if (g_open == nullptr) return;
  std::array<char, printer::kBreakBytesCapacity> bytes;
  std::string_view text = printer::BreakBytes(*g_open, true, bytes);
  if (text.empty()) return;
  const int console = static_cast<int>(g_open->handle);
  // A terminal whose output is stopped (Ctrl-S) would hold a plain write,
  // and with it the run, until Ctrl-Q. The handler opens the terminal
  // anew without waiting: O_NONBLOCK is then a flag of an open file of
  // its own. The console's descriptor shares one open file with the
  // shell's standard input, output and error; setting the flag there
  // would make the shell's own reads and writes fail with EAGAIN for as
  // long as it stayed set, and a run ended in the middle (a second
  // signal, SIGKILL, Ctrl-Z) would leave it set. Nothing the shell holds
  // is changed here.
  if (const int own = OpenTerminalWithoutWaiting(console); own >= 0) {
    while (!text.empty()) {
      const ssize_t n = write(own, text.data(), text.size());
      if (n <= 0) break;  // no room (output stopped): the line is lost
      text.remove_prefix(static_cast<std::size_t>(n));
    }
    close(own);
    return;
  }
  // No terminal to open (a pipe, a file, or a terminal that cannot be
  // opened by name): written only if there is room now. A stopped terminal
  // or a full pipe has none; a pipe with room takes these few bytes whole
  // (see PIPE_BUF above). Only output stopped by someone else between the
  // two calls could still hold the write.
  pollfd ready{console, POLLOUT, 0};
  if (poll(&ready, 1, 0) == 1 && (ready.revents & POLLOUT) != 0 &&
      write(console, text.data(), text.size()) < 0) {
    // Nothing more a handler can do.
  }
}

}  // namespace korvald::host
