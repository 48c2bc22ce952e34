// What an errno value means to the run: the exit code of a failed file
// operation and the host's words. Shared by the hosts that fail with errno
// values: the POSIX host, and the in-memory host that stands in for it, so
// a run that fails in memory fails with the code and the words a POSIX run
// would give.
#pragma once

#include <cerrno>
#include <cstring>
#include <string_view>

#include "host/error_codes.h"

namespace korvald::host::errno_codes {

inline int CreateErrorCode(HostError error) {
  switch (error) {
    case ENOENT: return kCodeFileNotFound;
    case ENOTDIR: return kCodePathNotFound;
    case EMFILE:
    case ENFILE: return kCodeTooManyOpenFiles;
    case EROFS: return kCodeWriteProtected;
    case ENOSPC:
    case EDQUOT: return kCodeDiskWrite;
    default: return kCodeAccessDenied;  // EACCES, EPERM, ELOOP, EISDIR, EEXIST, EBADF, ...
  }
}

inline int ReturnErrorCode(HostError error) {
  return error == ENOENT ? kCodeFileNotFound : kCodePathNotFound;
}

inline std::string_view DescribeError(HostError error, char (&out)[128]) {
  if (error == kNotRegularFile) return "not a regular file";
  // The GNU strerror_r may give its own static text rather than fill `out`.
  const char* text = strerror_r(error, out, sizeof out);
  return text != nullptr ? std::string_view(text) : std::string_view("unknown error");
}

}  // namespace korvald::host::errno_codes
