#include "host/console.h"

#include <windows.h>

#include "host/terminal_printer.h"

namespace korvald::host {
namespace {

constexpr std::size_t kLargestWrite = 1u << 20;

}  // namespace

void WriteConsoleBytes(const Console& c, std::string_view bytes) {
  const HANDLE h = reinterpret_cast<HANDLE>(c.handle);
  while (!bytes.empty()) {
    const DWORD size =
        static_cast<DWORD>(bytes.size() < kLargestWrite ? bytes.size() : kLargestWrite);
    DWORD n = 0;
    if (!WriteFile(h, bytes.data(), size, &n, nullptr) || n == 0) return;  // nowhere left to say it
    bytes.remove_prefix(n);
  }
}

int TerminalWidth(const Console& c) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(reinterpret_cast<HANDLE>(c.handle), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

std::int64_t MonotonicMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

// The Windows console proper comes later; until then every console text
// is a plain line on standard error, whatever standard error is.
void OpenConsole(Console& c) {
  AttachConsole(c, reinterpret_cast<FileHandle>(GetStdHandle(STD_ERROR_HANDLE)), false);
}

void AttachConsole(Console& c, FileHandle handle, bool terminal) {
  c.handle = handle;
  c.terminal = terminal;
  c.statusShown = false;
  c.statusLength = 0;
  c.progressLength = 0;
  c.lastProgressMs = 0;
}

void ShowStatus(Console& c, std::string_view text) { printer::ShowStatus(c, text); }

void ShowProgress(Console& c, std::int64_t fileDone, std::int64_t fileSize, std::int64_t runDone) {
  printer::ShowProgress(c, fileDone, fileSize, runDone);
}

void ConsoleLine(Console& c, std::string_view text) { printer::ConsoleLine(c, text); }

void EndConsole(Console& c) { printer::EndConsole(c); }

}  // namespace korvald::host
