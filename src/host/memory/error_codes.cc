#include "host/error_codes.h"

#include <cerrno>
#include <cstring>

namespace korvald::host {

// The in-memory host fails with errno values: those it makes itself
// (ENOENT, EACCES, ENOSPC, EMFILE, EBADF, EINVAL) and whatever a test
// injects. They map as on the POSIX host, whose runs this host stands in
// for, so a run that fails here fails with the code and the words a POSIX
// run would give.
int CreateErrorCode(HostError error) {
  switch (error) {
    case ENOENT: return kCodeFileNotFound;
    case ENOTDIR: return kCodePathNotFound;
    case EMFILE:
    case ENFILE: return kCodeTooManyOpenFiles;
    case EROFS: return kCodeWriteProtected;
    case ENOSPC:
    case EDQUOT: return kCodeDiskWrite;
    default: return kCodeAccessDenied;  // EACCES, EBADF, kNotRegularFile, ...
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
