#include "host/console.h"

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <ctime>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/posix/open_console.h"
#include "host/terminal_printer.h"

namespace korvald::host {

namespace {
const Console* g_open = nullptr;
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

void EndOpenConsoleFromHandler() {
  if (g_open == nullptr) return;
  std::array<char, printer::kBreakBytesCapacity> bytes;
  const std::string_view text = printer::BreakBytes(*g_open, true, bytes);
  if (text.empty()) return;
  // One write that cannot wait: a terminal whose output is stopped
  // (Ctrl-S) would hold the handler, and the run, until Ctrl-Q. The flags
  // belong to the open file the shell shares, so they are put back.
  const int fd = static_cast<int>(g_open->handle);
  const int flags = fcntl(fd, F_GETFL);
  const bool changed = flags >= 0 && (flags & O_NONBLOCK) == 0 &&
                       fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
  if (write(fd, text.data(), text.size()) < 0) {
    // Nothing more a handler can do.
  }
  if (changed) fcntl(fd, F_SETFL, flags);
}

}  // namespace korvald::host
