// Host errors to the exit codes of a failed file operation.
//
// The codes are those of the runtime the report format comes from; each
// host maps its own error values onto them.
#pragma once

#include <string_view>

#include "host/files.h"

namespace korvald::host {

inline constexpr int kCodeFileNotFound = 2;
inline constexpr int kCodePathNotFound = 3;
inline constexpr int kCodeTooManyOpenFiles = 4;
inline constexpr int kCodeAccessDenied = 5;
inline constexpr int kCodeDiskRead = 100;
inline constexpr int kCodeDiskWrite = 101;
inline constexpr int kCodeWriteProtected = 150;
inline constexpr int kCodeDriveNotReady = 152;

// Creating an output: not found 2, path not found 3, too many open files
// 4, read-only medium 150, disk full 101, drive not ready 152 (Windows),
// anything else 5.
int CreateErrorCode(HostError error);
// Returning to the start directory: removed 2, anything else 3.
int ReturnErrorCode(HostError error);

// The host had no handle left for an open: the run's own trouble, never a
// reason to take a file for absent.
inline bool IsOutOfHandles(HostError error) {
  return error != 0 && CreateErrorCode(error) == kCodeTooManyOpenFiles;
}

// The host's reason in words ("Permission denied"), ASCII, without a line
// end; kNotRegularFile gives "not a regular file".
std::string_view DescribeError(HostError error, char (&out)[128]);

}  // namespace korvald::host
