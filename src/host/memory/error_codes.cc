#include "host/error_codes.h"

#include <cerrno>
#include <cstring>

namespace korvald::host {

// The in-memory host fails with errno values, so the mapping is POSIX's,
// kept the same here.

int CreateErrorCode(HostError error) {
  switch (error) {
    case ENOENT: return kCodeFileNotFound;
    case ENOTDIR: return kCodePathNotFound;
    case EMFILE:
    case ENFILE: return kCodeTooManyOpenFiles;
    case EROFS: return kCodeWriteProtected;
    case ENOSPC:
    case EDQUOT: return kCodeDiskWrite;
    default: return kCodeAccessDenied;
  }
}

int ReturnErrorCode(HostError error) {
  return error == ENOENT ? kCodeFileNotFound : kCodePathNotFound;
}

std::string_view DescribeError(HostError error, char (&out)[128]) {
  if (error == kNotRegularFile) return "not a regular file";
  // The GNU strerror_r may give its own static text rather than fill `out`.
  const char* text = strerror_r(error, out, sizeof out);
  return text != nullptr ? std::string_view(text) : std::string_view("unknown error");
}

}  // namespace korvald::host
