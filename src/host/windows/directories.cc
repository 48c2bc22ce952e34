#include "host/directories.h"

#include <cstdint>
#include <cwchar>
#include <windows.h>

#include "host/fault_injection.h"
#include "host/windows/file_identity.h"
#include "host/windows/long_paths.h"
#include "host/windows/text_encodings.h"

namespace korvald::host {
namespace {

HostError LastError() { return static_cast<HostError>(GetLastError()); }

HANDLE AsHandle(FileHandle h) { return reinterpret_cast<HANDLE>(h); }

// Windows keeps the current directory of a process from being removed or
// renamed; the held start directory gets the same protection, so the path
// it is found by at the end is still its own.
HANDLE OpenHeld(const wchar_t* path) {
  return CreateFileW(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// A directory that is gone reads as "not found" whatever step noticed it.
HostError AsRemoved(HostError error) {
  return error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ? ERROR_FILE_NOT_FOUND
                                                                      : error;
}

bool CurrentIs(const FileIdentity& wanted) {
  static windows::WidePath here;
  if (windows::CurrentDirectoryForOpen(here) != 0) return false;
  const HANDLE h = CreateFileW(here.text, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FileIdentity id{};
  const bool known = windows::HandleIdentity(h, id);
  CloseHandle(h);
  return known && id == wanted;
}

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The lock's name: one per directory, the same for every process and user.
void LockName(const FileIdentity& id, wchar_t (&name)[64]) {
  constexpr std::wstring_view kLead = L"Global\\korvald-";
  std::size_t n = 0;
  for (wchar_t c : kLead) name[n++] = c;
  const std::uint64_t parts[2] = {id.volume, id.index};
  for (std::uint64_t part : parts) {
    for (int shift = 60; shift >= 0; shift -= 4) {
      name[n++] = L"0123456789ABCDEF"[(part >> shift) & 0xFu];
    }
    name[n++] = L'-';
  }
  name[n - 1] = L'\0';
}

}  // namespace

HostError HoldCurrentDirectory(HeldDirectory& d) {
  d.handle = kNoFile;
  d.path[0] = '\0';
  if (HostError error = faults::Inject(faults::Operation::kCurrentDirectory); error != 0)
    return error;
  static windows::WidePath path;
  if (HostError error = windows::CurrentDirectoryForOpen(path); error != 0) return error;
  static windows::WidePath plain;
  windows::PlainForm({path.text, path.length}, plain);
  const std::size_t n =
      windows::ToUtf8Cut({plain.text, plain.length}, d.path.data(), d.path.size() - 1);
  d.path[n] = '\0';
  const HANDLE h = OpenHeld(path.text);
  if (h == INVALID_HANDLE_VALUE) return LastError();
  d.handle = reinterpret_cast<FileHandle>(h);
  return 0;
}

HostError ReturnToHeldDirectory(const HeldDirectory& d) {
  if (HostError error = faults::Inject(faults::Operation::kChangeDirectory); error != 0)
    return error;
  if (d.handle == kNoFile) return ERROR_FILE_NOT_FOUND;
  const HANDLE h = AsHandle(d.handle);
  FileIdentity held{};
  if (!windows::HandleIdentity(h, held)) return LastError();
  static windows::WidePath path;
  const DWORD n = GetFinalPathNameByHandleW(h, path.text, windows::kWidePathUnits,
                                            FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0) return AsRemoved(LastError());
  if (n >= windows::kWidePathUnits) return ERROR_FILENAME_EXCED_RANGE;
  path.length = n;
  if (HostError error = windows::EnterAbsolute(path.text, path.length); error != 0)
    return AsRemoved(error);
  // Where the protection does not reach (a file server, another system
  // under the same disk), the name may meanwhile lead somewhere else.
  return CurrentIs(held) ? 0 : ERROR_FILE_NOT_FOUND;
}

void ReleaseHeldDirectory(HeldDirectory& d) {
  if (d.handle != kNoFile) CloseHandle(AsHandle(d.handle));
  d.handle = kNoFile;
}

HostError ChangeDirectory(const char* path) {
  if (HostError error = faults::Inject(faults::Operation::kChangeDirectory); error != 0)
    return error;
  static windows::WidePath given;
  if (HostError error = windows::ToWide(path, given); error != 0) return error;
  if (given.length == 0) return ERROR_PATH_NOT_FOUND;
  if (HostError error = windows::AgainstLongDirectory(given); error != 0) return error;
  // Resolves relative and drive-relative forms against the current
  // directories and the "=X:" records, leaves "\\?\" forms as they are.
  static windows::WidePath full;
  const DWORD n = GetFullPathNameW(given.text, windows::kWidePathUnits, full.text, nullptr);
  if (n == 0) return LastError();
  if (n >= windows::kWidePathUnits) return ERROR_FILENAME_EXCED_RANGE;
  full.length = n;
  return windows::EnterAbsolute(full.text, full.length);
}

HostError SelectDrive(char letter) {
  if (HostError error = faults::Inject(faults::Operation::kChangeDirectory); error != 0)
    return error;
  if (!IsLetter(letter)) return ERROR_INVALID_DRIVE;
  // Upper case, as Windows itself writes drive letters in paths.
  const wchar_t drive = static_cast<wchar_t>(letter >= 'a' ? letter - 'a' + 'A' : letter);
  const wchar_t root[] = {drive, L':', L'\\', L'\0'};
  // A drive that does not exist fails here, without a look at the disk.
  if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) return ERROR_INVALID_DRIVE;
  // "X:" alone: the current directory when X is the current drive, else
  // the one the "=X:" variable records, else the root.
  const wchar_t bare[] = {drive, L':', L'\0'};
  static windows::WidePath full;
  const DWORD n = GetFullPathNameW(bare, windows::kWidePathUnits, full.text, nullptr);
  if (n == 0) return LastError();
  if (n >= windows::kWidePathUnits) return ERROR_FILENAME_EXCED_RANGE;
  full.length = n;
  return windows::EnterAbsolute(full.text, full.length);
}

HostError EnterNamedDirectory(const char* path) {
  constexpr char kDriveColon = ':';
  const std::string_view text(path);
  if (text.size() >= 2 && text[1] == kDriveColon) {
    if (const HostError error = SelectDrive(text[0]); error != 0) return error;
    if (text.size() == 2) return 0;
  }
  return ChangeDirectory(path);
}

LockOutcome LockCurrentDirectory(DirectoryLock& lock) {
  lock.handle = kNoFile;
  static windows::WidePath path;
  if (windows::CurrentDirectoryForOpen(path) != 0) return LockOutcome::kUnsupported;
  const HANDLE dir = CreateFileW(path.text, FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return LockOutcome::kUnsupported;
  FileIdentity id{};
  const bool known = windows::HandleIdentity(dir, id);
  CloseHandle(dir);
  // Some file systems (and some file servers) give no file index.
  if (!known || id.index == 0) return LockOutcome::kUnsupported;
  wchar_t name[64];
  LockName(id, name);
  // The mutex is never waited for: that it exists is the lock, and it
  // exists as long as the run that made it holds its handle.
  const HANDLE mutex = CreateMutexW(nullptr, FALSE, name);
  const DWORD error = GetLastError();
  if (mutex == nullptr) {
    // Made by another user, whose mutex this one may not open.
    return error == ERROR_ACCESS_DENIED ? LockOutcome::kBusy : LockOutcome::kUnsupported;
  }
  if (error == ERROR_ALREADY_EXISTS) {
    CloseHandle(mutex);
    return LockOutcome::kBusy;
  }
  lock.handle = reinterpret_cast<FileHandle>(mutex);
  return LockOutcome::kHeld;
}

void ReleaseDirectoryLock(DirectoryLock& lock) {
  if (lock.handle != kNoFile) CloseHandle(AsHandle(lock.handle));
  lock.handle = kNoFile;
}

std::size_t ShownBytes(std::string_view native, char* out, std::size_t capacity) {
  return windows::Utf8ToCp437(native, out, capacity);
}

std::size_t NativeLengthOfShown(std::string_view native, std::size_t shown) {
  std::size_t n = 0;
  for (std::size_t count = 0; count < shown && n < native.size(); ++count) {
    n += windows::CharacterLength({native.data() + n, native.size() - n});
  }
  return n;
}

}  // namespace korvald::host
