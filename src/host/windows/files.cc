#include "host/files.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <windows.h>

#include "host/fault_injection.h"
#include "host/windows/file_identity.h"
#include "host/windows/long_paths.h"

namespace korvald::host {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Attempts at replacing an output whose name keeps being made again.
constexpr int kCreateAttempts = 8;
// ReadFile and WriteFile count in DWORDs; a call may move less than asked.
constexpr std::size_t kLargestTransfer = 1u << 30;

HostError LastError() { return static_cast<HostError>(GetLastError()); }

HANDLE AsHandle(FileHandle h) { return reinterpret_cast<HANDLE>(h); }
FileHandle AsFileHandle(HANDLE h) { return reinterpret_cast<FileHandle>(h); }

DWORD TransferSize(std::size_t size) {
  return static_cast<DWORD>(size < kLargestTransfer ? size : kLargestTransfer);
}

// Why `path` could not be looked at: a name that is there all the same
// (wine shows Unix FIFOs and devices so, and Windows some system files)
// is something other than a disk file. The directory listing is read, so
// nothing is opened; names with wildcards are never listed.
HostError WhyUnseen(const wchar_t* path, std::size_t length) {
  const HostError error = LastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return error;
  if (std::wstring_view(path, length).find_first_of(L"*?") != std::wstring_view::npos) return error;
  WIN32_FIND_DATAW entry;
  const HANDLE found = FindFirstFileW(path, &entry);
  if (found == INVALID_HANDLE_VALUE) return error;
  FindClose(found);
  return kNotRegularFile;
}

// A directory, device or reparse point (symbolic link, junction, ...).
constexpr DWORD kNotPlainFile =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE | FILE_ATTRIBUTE_REPARSE_POINT;

wchar_t Upper(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool SameLetters(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

// True for the names Windows takes for a device wherever they stand (NUL,
// CON, COM1, LPT1.TXT, "aux ", CONIN$, ...).
bool IsDeviceName(std::wstring_view name) {
  // Only the last component counts, and only up to its first dot or
  // colon, without trailing spaces: "nul.txt" and "COM1 " are devices.
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
  if (name.size() >= 2 && name[1] == L':') name.remove_prefix(2);
  name = name.substr(0, name.find_first_of(L".:"));
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (SameLetters(name, device)) return true;
  }
  if (name.size() != 4) return false;
  const std::wstring_view stem = name.substr(0, 3);
  if (!SameLetters(stem, L"COM") && !SameLetters(stem, L"LPT")) return false;
  const wchar_t digit = name[3];
  return (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

// The name, joined to the current directory when that is a long one;
// device names fail before anything is opened.
HostError PathOfDiskName(const char* name, windows::WidePath& path) {
  if (name[0] == '\0') return ERROR_FILE_NOT_FOUND;
  if (HostError error = windows::PathForName(name, path); error != 0) return error;
  return IsDeviceName({path.text, path.length}) ? kNotRegularFile : 0;
}

// True for a handle on a regular disk file.
bool IsDiskFile(HANDLE h) {
  if (GetFileType(h) != FILE_TYPE_DISK) return false;
  BY_HANDLE_FILE_INFORMATION info;
  return GetFileInformationByHandle(h, &info) &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Windows 10's deletion with POSIX semantics, spelled out here because the
// headers offer it only to programs that need Windows 10 to start.
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
struct DispositionInfoEx {
  DWORD flags;
};
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;

constexpr std::size_t kLongestName = 255;
constexpr std::wstring_view kAsideMark = L".korvald-old-";
constexpr std::size_t kAsideDigits = 32;  // process ID and clock, in hex
constexpr std::size_t kLongestAside = kLongestName + kAsideMark.size() + kAsideDigits;

std::wstring_view LastComponent(std::wstring_view path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring_view::npos ? path : path.substr(slash + 1);
}

// Gives the open file `name` in the directory it is in.
HostError RenameWithin(HANDLE h, std::wstring_view name) {
  if (name.size() > kLongestAside) return ERROR_FILENAME_EXCED_RANGE;
  // FILE_RENAME_INFO ends in the new name; a name without a directory
  // keeps the file in its own.
  alignas(FILE_RENAME_INFO)
      std::uint8_t request[sizeof(FILE_RENAME_INFO) + kLongestAside * sizeof(wchar_t)];
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(request);
  *rename = FILE_RENAME_INFO{};
  std::memcpy(rename->FileName, name.data(), name.size() * sizeof(wchar_t));
  rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  const auto size =
      static_cast<DWORD>(offsetof(FILE_RENAME_INFO, FileName) + name.size() * sizeof(wchar_t));
  return SetFileInformationByHandle(h, FileRenameInfo, rename, size) ? 0 : LastError();
}

// Takes the name `path` away from the open file `h`. With POSIX semantics
// the name is free at once, even while another program still has the file
// open. Without them (older systems, other file systems, wine) a deleted
// file keeps its name until the last program closes it, so it is first
// renamed out of the way, to a name of its own beside it, and then deleted.
HostError RemoveName(HANDLE h, std::wstring_view path) {
  DispositionInfoEx now{kDispositionDelete | kDispositionPosixSemantics};
  if (SetFileInformationByHandle(h, kFileDispositionInfoEx, &now, sizeof now)) return 0;
  const std::wstring_view name = LastComponent(path);
  if (name.size() > kLongestName) return ERROR_FILENAME_EXCED_RANGE;
  wchar_t aside[kLongestAside];
  std::size_t n = 0;
  for (wchar_t c : name) aside[n++] = c;
  for (wchar_t c : kAsideMark) aside[n++] = c;
  const std::uint64_t parts[2] = {GetCurrentProcessId(), GetTickCount64()};
  for (std::uint64_t part : parts) {
    for (int shift = 60; shift >= 0; shift -= 4)
      aside[n++] = L"0123456789abcdef"[(part >> shift) & 0xFu];
  }
  if (HostError error = RenameWithin(h, {aside, n}); error != 0) return error;
  FILE_DISPOSITION_INFO onClose{};
  onClose.DeleteFile = TRUE;
  if (SetFileInformationByHandle(h, FileDispositionInfo, &onClose, sizeof onClose)) return 0;
  const HostError error = LastError();
  RenameWithin(h, name);  // best effort: the old file keeps its own name
  return error;
}

// Makes room for a new file at `name`: nothing is there, or a regular
// file that may be written is there and loses its name. The file is
// opened (for deletion only, without following a link) and checked
// through that handle, so what loses its name is what was checked.
HostError ReplaceableOrAbsent(const windows::WidePath& name) {
  const wchar_t* path = name.text;
  const DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const HostError error = WhyUnseen(path, name.length);
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  if ((attributes & kNotPlainFile) != 0) return kNotRegularFile;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) return ERROR_ACCESS_DENIED;
  const HANDLE h =
      CreateFileW(path, DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const HostError error = LastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : error;
  }
  BY_HANDLE_FILE_INFORMATION info;
  HostError error = 0;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & kNotPlainFile) != 0) {
    error = kNotRegularFile;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    error = ERROR_ACCESS_DENIED;
  } else {
    error = RemoveName(h, {name.text, name.length});
  }
  CloseHandle(h);
  return error;
}

}  // namespace

Opened OpenForReading(const char* name, FileFacts& facts) {
  if (HostError error = faults::Inject(faults::Operation::kOpen); error != 0)
    return {kNoFile, error};
  static windows::WidePath path;
  if (HostError error = PathOfDiskName(name, path); error != 0) return {kNoFile, error};
  const DWORD attributes = GetFileAttributesW(path.text);
  if (attributes == INVALID_FILE_ATTRIBUTES) return {kNoFile, WhyUnseen(path.text, path.length)};
  if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    return {kNoFile, kNotRegularFile};
  }
  // Opened first for its attributes alone, which reads nothing from
  // whatever is there; only a disk file is then opened again, through the
  // handle, for reading, so nothing swapped in under the name meanwhile
  // can be.
  const HANDLE looked = CreateFileW(path.text, FILE_READ_ATTRIBUTES | SYNCHRONIZE, kShareAll,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (looked == INVALID_HANDLE_VALUE) return {kNoFile, LastError()};
  if (!IsDiskFile(looked)) {
    CloseHandle(looked);
    return {kNoFile, kNotRegularFile};
  }
  const HANDLE file = ReOpenFile(looked, GENERIC_READ, kShareAll, FILE_FLAG_SEQUENTIAL_SCAN);
  const HostError error = file == INVALID_HANDLE_VALUE ? LastError() : 0;
  CloseHandle(looked);
  if (file == INVALID_HANDLE_VALUE) return {kNoFile, error};
  FactsOf(AsFileHandle(file), facts);
  facts.reachedByLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return {AsFileHandle(file), 0};
}

Opened CreateNewFile(const char* name, AccessBits) {
  if (HostError error = faults::Inject(faults::Operation::kCreate); error != 0)
    return {kNoFile, error};
  static windows::WidePath path;
  if (HostError error = PathOfDiskName(name, path); error != 0) return {kNoFile, error};
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    if (HostError error = ReplaceableOrAbsent(path); error != 0) return {kNoFile, error};
    // CREATE_NEW: a new file or nothing, so no existing file is ever
    // written into, and a link (even one leading nowhere) is never
    // followed.
    const HANDLE file = CreateFileW(path.text, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      if (GetFileType(file) == FILE_TYPE_DISK) return {AsFileHandle(file), 0};
      CloseHandle(file);
      return {kNoFile, kNotRegularFile};
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      return {kNoFile, static_cast<HostError>(error)};
    }
  }
  return {kNoFile, ERROR_FILE_EXISTS};
}

// New files take the access their directory passes on to them, as every
// file made there does; the data files normally have the same.
AccessBits AccessOf(FileHandle) { return kNoAccessLimit; }

// The outputs take the directory's own security, as every file made there
// does; AccessOf tells no limit, so there is nothing to take.
HostError LimitAccess(FileHandle, AccessBits) { return 0; }

bool IdentityOf(FileHandle file, FileIdentity& identity) {
  return windows::HandleIdentity(AsHandle(file), identity);
}

bool IdentityOfName(const char* name, FileIdentity& identity) {
  static windows::WidePath path;
  if (PathOfDiskName(name, path) != 0) return false;
  const HANDLE h = CreateFileW(path.text, FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool known = windows::HandleIdentity(h, identity);
  CloseHandle(h);
  return known;
}

bool IsSymbolicLink(const char* name) {
  static windows::WidePath path;
  if (PathOfDiskName(name, path) != 0) return false;
  const DWORD attributes = GetFileAttributesW(path.text);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Not counted by the test build's fault layer: the window counts the
// blocks it asks for instead.
Transfer ReadSome(FileHandle file, std::uint8_t* into, std::size_t size) {
  DWORD n = 0;
  if (!ReadFile(AsHandle(file), into, TransferSize(size), &n, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return {0, 0};
    return {-1, static_cast<HostError>(error)};
  }
  return {static_cast<std::int64_t>(n), 0};
}

Transfer ReadAt(FileHandle file, std::int64_t offset, std::uint8_t* into, std::size_t size) {
  if (HostError error = faults::Inject(faults::Operation::kRead); error != 0) return {-1, error};
  const HANDLE h = AsHandle(file);
  // A read at an offset moves a synchronous handle's position; the
  // position is put back so the sequential reads go on where they were.
  LARGE_INTEGER here{};
  if (!SetFilePointerEx(h, LARGE_INTEGER{}, &here, FILE_CURRENT)) return {-1, LastError()};
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFF'FFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  DWORD n = 0;
  const bool read = ReadFile(h, into, TransferSize(size), &n, &at) != 0;
  const DWORD error = read ? 0 : GetLastError();
  if (!SetFilePointerEx(h, here, nullptr, FILE_BEGIN)) return {-1, LastError()};
  if (!read && error != ERROR_HANDLE_EOF) return {-1, static_cast<HostError>(error)};
  return {read ? static_cast<std::int64_t>(n) : 0, 0};
}

Transfer WriteSome(FileHandle file, const std::uint8_t* from, std::size_t size) {
  if (HostError error = faults::Inject(faults::Operation::kWrite); error != 0) {
    if (error == faults::kShortWrite) return {static_cast<std::int64_t>(size / 2), 0};
    return {-1, error};
  }
  DWORD n = 0;
  if (!WriteFile(AsHandle(file), from, TransferSize(size), &n, nullptr)) return {-1, LastError()};
  return {static_cast<std::int64_t>(n), 0};
}

HostError CloseFile(FileHandle file) {
  if (HostError error = faults::Inject(faults::Operation::kClose); error != 0) {
    CloseHandle(AsHandle(file));
    return error;
  }
  return CloseHandle(AsHandle(file)) ? 0 : LastError();
}

void Release(FileHandle file) { CloseHandle(AsHandle(file)); }

std::int64_t SizeOf(FileHandle file) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(AsHandle(file), &size)) return -1;
  return static_cast<std::int64_t>(size.QuadPart);
}

bool FactsOf(FileHandle file, FileFacts& facts) {
  facts = {{}, {}, AccessOf(file), false, false, false};
  facts.identityKnown = IdentityOf(file, facts.identity);
  facts.versionKnown = VersionOf(file, facts.version);
  return facts.identityKnown || facts.versionKnown;
}

bool VersionOf(FileHandle file, FileVersion& version) {
  FILE_BASIC_INFO basic{};
  LARGE_INTEGER size{};
  if (!GetFileInformationByHandleEx(AsHandle(file), FileBasicInfo, &basic, sizeof basic) ||
      !GetFileSizeEx(AsHandle(file), &size)) {
    return false;
  }
  version = {static_cast<std::int64_t>(size.QuadPart),
             static_cast<std::int64_t>(basic.LastWriteTime.QuadPart),
             static_cast<std::int64_t>(basic.ChangeTime.QuadPart)};
  return true;
}

}  // namespace korvald::host
