#include "host/error_codes.h"

#include <cerrno>

namespace korvald::host {

int CreateErrorCode(HostError error) {
  switch (error) {
    case ENOENT: return kCodeFileNotFound;
    case ENOTDIR: return kCodePathNotFound;
    case EMFILE:
    case ENFILE: return kCodeTooManyOpenFiles;
    case EROFS: return kCodeWriteProtected;
    case ENOSPC:
    case EDQUOT: return kCodeDiskWrite;
    default: return kCodeAccessDenied;  // EACCES, EPERM, ELOOP, EISDIR, EEXIST, ...
  }
}

int ReturnErrorCode(HostError error) {
  return error == ENOENT ? kCodeFileNotFound : kCodePathNotFound;
}

}  // namespace korvald::host
