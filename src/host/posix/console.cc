#include "host/console.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace korvald::host {
namespace {

constexpr std::string_view kStatusRowStart = "\x1b[2;1H";
constexpr std::string_view kClearToEndOfRow = "\x1b[K";
constexpr std::string_view kTerminalLineEnd = "\r\n";
constexpr std::string_view kPlainLineEnd = "\n";

void Emit(const Console& c, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(static_cast<int>(c.handle), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere left to say anything
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

void OpenConsole(Console& c) {
  const int fd = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) {
    AttachConsole(c, fd, true);
  } else {
    AttachConsole(c, STDERR_FILENO, false);
  }
}

void AttachConsole(Console& c, FileHandle handle, bool terminal) {
  c.handle = handle;
  c.terminal = terminal;
}

void ShowStatus(Console& c, std::string_view text) {
  if (!c.terminal) {
    Emit(c, text);
    Emit(c, kPlainLineEnd);
    return;
  }
  Emit(c, kStatusRowStart);
  Emit(c, kClearToEndOfRow);
  Emit(c, text);
  Emit(c, kStatusRowStart);
}

void ConsoleLine(Console& c, std::string_view text) {
  Emit(c, text);
  Emit(c, c.terminal ? kTerminalLineEnd : kPlainLineEnd);
}

}  // namespace korvald::host
