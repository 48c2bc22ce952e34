/*
 * Maps Windows error values to the program's own codes and to one-line texts for a log. The two
 * mapping functions keep no state. DescribeError asks the system for a message, trims it to plain
 * ASCII and falls back to the bare number; both are built in the caller's buffer, so the returned
 * view must not outlive it.
 */
#include "host/error_codes.h"

#include <windows.h>

#include "host/decimal.h"

namespace korvald::host {
namespace {

// Not in every SDK's headers.
constexpr HostError kDiskQuotaExceeded = 1295;

std::size_t SystemMessage(HostError error, DWORD language, char (&out)[128]) {
  // Inserts are ignored because no arguments are passed for placeholders such as %1. The result is
  // 0 when there is no such message or it does not fit.
  return FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                        static_cast<DWORD>(error), language, out, sizeof out, nullptr);
}

std::string_view ErrorNumber(HostError error, char (&out)[128]) {
  constexpr std::string_view kLead = "Windows error ";
  std::size_t n = 0;
  for (char c : kLead) out[n++] = c;
  n += PutDecimal(out + n, static_cast<DWORD>(error));
  return {out, n};
}

}  // namespace

int CreateErrorCode(HostError error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: return kCodeFileNotFound;
    case ERROR_PATH_NOT_FOUND: return kCodePathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES: return kCodeTooManyOpenFiles;
    case ERROR_WRITE_PROTECT: return kCodeWriteProtected;
    case ERROR_NOT_READY: return kCodeDriveNotReady;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case kDiskQuotaExceeded: return kCodeDiskWrite;
    default: return kCodeAccessDenied;  // ERROR_ACCESS_DENIED, sharing violations, links, ...
  }
}

// Every error but "file not found", a refused access included, becomes "path not found".
int ReturnErrorCode(HostError error) {
  return error == ERROR_FILE_NOT_FOUND ? kCodeFileNotFound : kCodePathNotFound;
}

// The system's own words, in English where the system has them, so that a
// log reads the same on every machine; ASCII only, without the full stop.
std::string_view DescribeError(HostError error, char (&out)[128]) {
  if (error == kNotRegularFile) return "not a regular file";
  std::size_t n = SystemMessage(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), out);
  // Language 0 lets Windows choose among the languages it has.
  if (n == 0) n = SystemMessage(error, 0, out);
  if (n == 0) return ErrorNumber(error, out);
  for (std::size_t i = 0; i < n; ++i) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == '\r' || b == '\n') {
      n = i;
      break;
    }
    if (b < 0x20 || b >= 0x7F) out[i] = '?';
  }
  while (n > 0 && (out[n - 1] == ' ' || out[n - 1] == '.')) --n;
  // A text of nothing but dots and spaces, or one starting with a line break, shrinks to zero and
  // gives way to the number.
  return n > 0 ? std::string_view(out, n) : ErrorNumber(error, out);
}

}  // namespace korvald::host
