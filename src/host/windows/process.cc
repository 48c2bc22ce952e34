#include "host/process.h"

#include <windows.h>

#include <shellapi.h>

#include "host/windows/text_encodings.h"

namespace korvald::host {
namespace {

// A command line has at most 32767 UTF-16 units; in UTF-8 that is at most
// three bytes each, and every word takes at least one unit and a NUL.
constexpr std::size_t kCommandLineUnits = 32768;
constexpr std::size_t kMostWords = kCommandLineUnits / 2 + 1;

char g_argumentBytes[3 * kCommandLineUnits + kMostWords];
const char* g_argumentWords[kMostWords + 1];

// A standard output or error handle that is not open (a parent may pass
// any value) could be given to the next file opened, which would then
// receive the console's text; NUL takes its place.
void ReserveStandardHandle(DWORD which) {
  const HANDLE h = GetStdHandle(which);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  SetLastError(NO_ERROR);
  if (GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() != ERROR_INVALID_HANDLE) return;
  const HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
  SetStdHandle(which, nul == INVALID_HANDLE_VALUE ? nullptr : nul);
}

DWORD Chunk(std::string_view bytes) {
  constexpr std::size_t kLargestWrite = 1u << 20;
  return static_cast<DWORD>(bytes.size() < kLargestWrite ? bytes.size() : kLargestWrite);
}

}  // namespace

void PrepareProcess() {
  // A drive that is not ready fails the call at once instead of asking.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  ReserveStandardHandle(STD_OUTPUT_HANDLE);
  ReserveStandardHandle(STD_ERROR_HANDLE);
}

Arguments ReadArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return {argc, argv};
  std::size_t used = 0;
  int words = 0;
  bool whole = true;
  for (; words < count && static_cast<std::size_t>(words) < kMostWords; ++words) {
    const std::wstring_view word(wide[words]);
    const std::size_t room = sizeof g_argumentBytes - used - 1;
    const std::size_t n = windows::ToUtf8(word, g_argumentBytes + used, room);
    if (n == 0 && !word.empty()) {
      whole = false;
      break;
    }
    g_argumentWords[words] = g_argumentBytes + used;
    used += n;
    g_argumentBytes[used++] = '\0';
  }
  LocalFree(wide);
  if (!whole) return {argc, argv};
  g_argumentWords[words] = nullptr;
  return {words, g_argumentWords};
}

void WriteStandardError(std::string_view bytes) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(err, bytes.data(), Chunk(bytes), &n, nullptr) || n == 0) return;
    bytes.remove_prefix(n);
  }
}

bool WriteStandardOutput(std::string_view bytes) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  while (!bytes.empty()) {
    DWORD n = 0;
    if (!WriteFile(out, bytes.data(), Chunk(bytes), &n, nullptr) || n == 0) {
      return false;
    }
    bytes.remove_prefix(n);
  }
  return true;
}

void ExitNow(int status) {
  // Like _exit: no atexit handler, no flush of anything.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace korvald::host
