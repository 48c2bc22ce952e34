#include "common/io_failure.h"

#include "host/process.h"

namespace korvald::common {
namespace {

host::Console* g_console = nullptr;

char HexDigit(unsigned value) { return "0123456789ABCDEF"[value & 0xFu]; }

}  // namespace

void SetFailureConsole(host::Console* console) { g_console = console; }

std::string_view FormatFailure(int code, FailureSite site, char (&out)[40]) {
  constexpr std::string_view kLead = "Runtime error ";
  std::size_t n = 0;
  for (char c : kLead) out[n++] = c;
  const unsigned value = static_cast<unsigned>(code) % 1000u;
  out[n++] = static_cast<char>('0' + value / 100);
  out[n++] = static_cast<char>('0' + value / 10 % 10);
  out[n++] = static_cast<char>('0' + value % 10);
  for (char c : std::string_view(" at ")) out[n++] = c;
  for (int shift = 12; shift >= 0; shift -= 4) out[n++] = HexDigit(site.subsystem >> shift);
  out[n++] = ':';
  for (int shift = 12; shift >= 0; shift -= 4) out[n++] = HexDigit(site.site >> shift);
  out[n++] = '.';
  return {out, n};
}

void IoFailure(int code, FailureSite site) {
  char text[40];
  const std::string_view line = FormatFailure(code, site, text);
  if (g_console != nullptr) {
    host::ConsoleLine(*g_console, line);
  } else {
    // Best effort: the process is about to exit with the code anyway.
    host::WriteStandardError(line);
    host::WriteStandardError("\n");
  }
  host::ExitNow(code);
}

void CloseOrFail(host::FileHandle file, FailureSite site) {
  if (host::CloseFile(file) != 0) IoFailure(host::kCodeDiskWrite, site);
}

}  // namespace korvald::common
