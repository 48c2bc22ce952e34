#include "common/io_failure.h"

#include <cerrno>
#include <unistd.h>

namespace korvald::common {
namespace {

FailureLineWriter g_writer = nullptr;
void* g_writer_context = nullptr;

void WriteToStderr(std::string_view line) {
  // Best effort: the process is about to exit with the code anyway.
  const char newline = '\n';
  if (write(STDERR_FILENO, line.data(), line.size()) < 0) return;
  if (write(STDERR_FILENO, &newline, 1) < 0) return;
}

char HexDigit(unsigned value) {
  return "0123456789ABCDEF"[value & 0xFu];
}

}  // namespace

int CreateErrorCode(int error) {
  switch (error) {
    case ENOENT: return kCodeFileNotFound;
    case ENOTDIR: return kCodePathNotFound;
    case EMFILE:
    case ENFILE: return kCodeTooManyOpenFiles;
    case EROFS: return kCodeWriteProtected;
    case ENOSPC:
    case EDQUOT: return kCodeDiskWrite;
    default: return kCodeAccessDenied;  // EACCES, EPERM, ELOOP, EISDIR, ...
  }
}

int ReturnErrorCode(int error) {
  return error == ENOENT ? kCodeFileNotFound : kCodePathNotFound;
}

void SetFailureLineWriter(FailureLineWriter writer, void* context) {
  g_writer = writer;
  g_writer_context = context;
}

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
  if (g_writer != nullptr) {
    g_writer(g_writer_context, line);
  } else {
    WriteToStderr(line);
  }
  _exit(code);
}

}  // namespace korvald::common
