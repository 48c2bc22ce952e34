#include "host/console.h"

#include <array>
#include <windows.h>

#include "host/terminal_printer.h"
#include "host/windows/console_window.h"
#include "host/windows/open_console.h"
#include "host/windows/text_encodings.h"

namespace korvald::host {
namespace {

constexpr std::size_t kLargestWrite = 1u << 20;

// How the printer's bytes reach the attached handle.
enum class Output {
  // As code page 437 bytes, by WriteFile: a file, a pipe, or a handle a
  // test gave.
  kBytes,
  // As UTF-16 by WriteConsoleW, escape sequences included, to a console
  // that interprets them.
  kVirtualTerminal,
  // As UTF-16 by WriteConsoleW, the clearing done by the Console API.
  kConsoleApi,
};

struct OpenState {
  const Console* console = nullptr;
  HANDLE handle = nullptr;
  Output output = Output::kBytes;
  bool modeChanged = false;  // the virtual-terminal mode was switched on
  DWORD originalMode = 0;
};

// One console at a time is attached; the control handler reads it.
OpenState g_open;

// Held while the printer draws. The control handler runs on a thread of
// its own, beside the run: it waits for a draw under way to end and then
// keeps the lock, so that no draw follows its own.
SRWLOCK g_drawing = SRWLOCK_INIT;
// A draw stuck in a write (output paused by a selection in the console
// window) does not hold the handler longer than this.
constexpr DWORD kHandlerWaitMs = 500;
// Nor do the handler's own writes, which a paused console holds just the
// same (see EndOpenConsoleFromHandler).
constexpr DWORD kBreakWriteWaitMs = 500;

class Drawing {
 public:
  Drawing() { AcquireSRWLockExclusive(&g_drawing); }
  ~Drawing() { ReleaseSRWLockExclusive(&g_drawing); }
  Drawing(const Drawing&) = delete;
  Drawing& operator=(const Drawing&) = delete;
};

HANDLE HandleOf(const Console& c) { return reinterpret_cast<HANDLE>(c.handle); }

Output OutputOf(const Console& c) { return &c == g_open.console ? g_open.output : Output::kBytes; }

// The printer's UTF-8 as UTF-16, in pieces through a small buffer, so that
// every name shows as the file system holds it, whatever the console's
// code page.
void WriteWide(HANDLE h, std::string_view utf8) {
  std::array<wchar_t, 256> wide;
  while (!utf8.empty()) {
    std::size_t taken = 0;
    const std::size_t n = windows::Utf8ToUtf16(utf8, wide.data(), wide.size(), taken);
    const wchar_t* next = wide.data();
    DWORD left = static_cast<DWORD>(n);
    while (left > 0) {
      DWORD written = 0;
      if (!WriteConsoleW(h, next, left, &written, nullptr) || written == 0) return;
      next += written;
      left -= written;
    }
    utf8.remove_prefix(taken);
  }
}

void WriteBytes(HANDLE h, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD size =
        static_cast<DWORD>(bytes.size() < kLargestWrite ? bytes.size() : kLargestWrite);
    DWORD n = 0;
    if (!WriteFile(h, bytes.data(), size, &n, nullptr) || n == 0) return;  // nowhere left to say it
    bytes.remove_prefix(n);
  }
}

// The printer's UTF-8 as code page 437 bytes, as console programs write
// into a file or a pipe (what `type` and `more` show as they are): one
// write a piece, and a console line is one piece.
void WriteOem(HANDLE h, std::string_view utf8) {
  std::array<char, 1024> oem;
  while (!utf8.empty()) {
    std::size_t taken = 0;
    const std::size_t n = windows::Utf8ToCp437(utf8, oem.data(), oem.size(), &taken);
    WriteBytes(h, {oem.data(), n});
    utf8.remove_prefix(taken);
  }
}

// Blanks `count` cells from `from` on, characters and colours.
void BlankCells(HANDLE h, COORD from, DWORD count, WORD attributes) {
  DWORD n = 0;
  FillConsoleOutputCharacterW(h, L' ', count, from, &n);
  FillConsoleOutputAttribute(h, attributes, count, from, &n);
}

// Some consoles take the virtual-terminal mode and then print escape
// sequences as text (wine's, 8.0 at least). Saving and restoring the
// cursor (ESC 7, ESC 8) shows nothing where sequences are understood and
// moves the cursor where they are printed; the cells so written are
// blanked again. Where the text might wrap or scroll, the mode is trusted.
bool SequencesUnderstood(HANDLE h) {
  CONSOLE_SCREEN_BUFFER_INFO before;
  if (!GetConsoleScreenBufferInfo(h, &before)) return true;
  constexpr wchar_t kProbe[] = L"\x1b"
                               L"7\x1b"
                               L"8";
  constexpr DWORD kProbeLength = 4;
  if (before.dwCursorPosition.X + static_cast<SHORT>(kProbeLength) >= before.dwSize.X) return true;
  DWORD written = 0;
  if (!WriteConsoleW(h, kProbe, kProbeLength, &written, nullptr)) return true;
  CONSOLE_SCREEN_BUFFER_INFO after;
  if (!GetConsoleScreenBufferInfo(h, &after)) return true;
  if (after.dwCursorPosition.X == before.dwCursorPosition.X &&
      after.dwCursorPosition.Y == before.dwCursorPosition.Y) {
    return true;
  }
  BlankCells(h, before.dwCursorPosition, kProbeLength, before.wAttributes);
  SetConsoleCursorPosition(h, before.dwCursorPosition);
  return false;
}

// Chooses how a console handle is written: escape sequences when the
// console takes and understands them, else the Console API.
Output ChooseConsoleOutput(HANDLE h, DWORD mode) {
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) {
    return SequencesUnderstood(h) ? Output::kVirtualTerminal : Output::kConsoleApi;
  }
  if (!SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) return Output::kConsoleApi;
  g_open.modeChanged = true;
  g_open.originalMode = mode;
  if (SequencesUnderstood(h)) return Output::kVirtualTerminal;
  SetConsoleMode(h, mode);
  g_open.modeChanged = false;
  return Output::kConsoleApi;
}

// The console as it was before the run, for the shell that follows.
void RestoreMode() {
  if (!g_open.modeChanged) return;
  SetConsoleMode(g_open.handle, g_open.originalMode);
  g_open.modeChanged = false;
  // Any later text is cleared without escape sequences.
  g_open.output = Output::kConsoleApi;
}

}  // namespace

void WriteConsoleBytes(const Console& c, std::string_view bytes) {
  if (OutputOf(c) == Output::kBytes) {
    WriteOem(HandleOf(c), bytes);
  } else {
    WriteWide(HandleOf(c), bytes);
  }
}

int TerminalWidth(const Console& c) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(HandleOf(c), &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

void ClearToEndOfLine(const Console& c) {
  if (OutputOf(c) != Output::kConsoleApi) {
    WriteConsoleBytes(c, "\x1b[K");
    return;
  }
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(HandleOf(c), &info)) return;
  if (info.dwCursorPosition.X >= info.dwSize.X) return;
  BlankCells(HandleOf(c), info.dwCursorPosition,
             static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X), info.wAttributes);
}

std::int64_t MonotonicMilliseconds() { return static_cast<std::int64_t>(GetTickCount64()); }

// Standard error is the console when the console calls work on it; a
// file, a pipe, or no console at all (a service) gets plain lines.
void OpenConsole(Console& c) {
  const HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  const bool console = h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) != 0;
  AttachConsole(c, reinterpret_cast<FileHandle>(h), console);
}

void AttachConsole(Console& c, FileHandle handle, bool terminal) {
  RestoreMode();
  printer::Attach(c, handle, terminal);
  g_open = OpenState{};
  g_open.console = &c;
  g_open.handle = HandleOf(c);
  DWORD mode = 0;
  if (terminal && GetConsoleMode(HandleOf(c), &mode)) {
    g_open.output = ChooseConsoleOutput(HandleOf(c), mode);
  }
}

void ShowStatus(Console& c, std::string_view text, FilePlace place) {
  const Drawing drawing;
  printer::ShowStatus(c, text, place);
}

void ShowProgress(Console& c, std::int64_t fileDone, std::int64_t fileSize) {
  const Drawing drawing;
  printer::ShowProgress(c, fileDone, fileSize);
}

void ConsoleLine(Console& c, std::string_view text) {
  const Drawing drawing;
  printer::ConsoleLine(c, text);
}

void EndConsole(Console& c) {
  const Drawing drawing;
  printer::EndConsole(c);
  if (&c == g_open.console) RestoreMode();
}

void HoldOwnWindow(Console& c) {
  constexpr std::string_view kPressAnyKey = "Press any key to close this window.";
  DWORD processes[2];
  const DWORD count = GetConsoleProcessList(processes, 2);
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  const bool inputIsConsole = in != nullptr && in != INVALID_HANDLE_VALUE && GetConsoleMode(in, &mode);
  if (!windows::OwnsItsWindow(count, inputIsConsole, c.terminal)) return;
  ConsoleLine(c, kPressAnyKey);
  EndConsole(c);
  FlushConsoleInputBuffer(in);
  for (;;) {
    INPUT_RECORD record;
    DWORD got = 0;
    if (!ReadConsoleInputW(in, &record, 1, &got) || got == 0) return;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
  }
}

namespace {

// The break's writes, then the console's mode given back.
DWORD WINAPI WriteBreak(void*) {
  const Console* c = g_open.console;
  const std::string_view end = printer::StatusLineEnd(*c);
  if (!end.empty()) {
    const HANDLE h = HandleOf(*c);
    switch (g_open.output) {
      case Output::kBytes: WriteOem(h, end); break;
      case Output::kVirtualTerminal: {
        constexpr wchar_t kEnd[] = L"\r\x1b[K";
        DWORD written = 0;
        WriteConsoleW(h, kEnd, 4, &written, nullptr);
        break;
      }
      case Output::kConsoleApi: {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (!GetConsoleScreenBufferInfo(h, &info)) break;
        const COORD start{0, info.dwCursorPosition.Y};
        BlankCells(h, start, static_cast<DWORD>(info.dwSize.X), info.wAttributes);
        SetConsoleCursorPosition(h, start);
        break;
      }
    }
  }
  std::array<char, printer::kBreakBytesCapacity> bytes;
  WriteConsoleBytes(*c, printer::BreakBytes(*c, false, bytes));
  RestoreMode();
  return 0;
}

}  // namespace

void EndOpenConsoleFromHandler() {
  // Never released: the process ends right after.
  const ULONGLONG deadline = GetTickCount64() + kHandlerWaitMs;
  while (!TryAcquireSRWLockExclusive(&g_drawing) && GetTickCount64() < deadline) Sleep(1);
  if (g_open.console == nullptr) return;
  // A console whose output is paused (a selection in its window, the Pause
  // key) holds every write, WriteConsoleW and WriteFile alike, until it
  // goes on, and nothing makes a console write give up. So the writes run
  // on a thread of their own, waited for at most kBreakWriteWaitMs: then
  // the process ends, that thread with it, the line unwritten and the
  // console perhaps left in the mode the run gave it.
  const HANDLE writer = CreateThread(nullptr, 0, WriteBreak, nullptr, 0, nullptr);
  if (writer == nullptr) {
    WriteBreak(nullptr);  // no thread to be had: written here, without a bound
    return;
  }
  WaitForSingleObject(writer, kBreakWriteWaitMs);
  CloseHandle(writer);
}

}  // namespace korvald::host
