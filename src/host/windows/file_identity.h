// Within the Windows host: which file an open handle is, for files.cc and
// directories.cc.
#pragma once

#include <cstdint>
#include <windows.h>

#include "host/files.h"

namespace korvald::host::windows {

// The volume serial number and file ID of `handle`, or false.
inline bool HandleIdentity(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity = {info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

}  // namespace korvald::host::windows
