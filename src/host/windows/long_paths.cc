/*
 * Lets the program work in a directory too long for SetCurrentDirectoryW by keeping such a path
 * itself. EnterAbsolute decides between the process's current directory and the kept path in
 * g_long; PathForName, AgainstLongDirectory and CurrentDirectoryForOpen consult that choice, so
 * names and directories must pass through them to land in the right place. g_long and the static
 * buffers are shared without a lock, so calls must not overlap between threads.
 */
#include "host/windows/long_paths.h"

#include <cwchar>

namespace korvald::host::windows {
namespace {

// A current directory must leave room for the longest name the program
// opens in it ("QARBO32767.DAT") within MAX_PATH, or opening that name
// through it could fail on a system without long path support.
constexpr std::size_t kRoomForNames = 16;

constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view kExtendedUncPrefix = L"\\\\?\\UNC\\";
constexpr std::wstring_view kUncPrefix = L"\\\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

struct LongDirectory {
  bool active = false;
  WidePath path;  // "\\?\" form, no trailing separator unless a root
};

// While active, the process's own current directory is still an earlier one, and a relative name
// given straight to Windows would resolve there.
LongDirectory g_long;

bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// Checks no length: the text and its closing null must fit. It must not lie in `out` either, since
// wmemcpy does not allow overlap.
void Copy(std::wstring_view from, WidePath& out) {
  std::wmemcpy(out.text, from.data(), from.size());
  out.length = from.size();
  out.text[out.length] = L'\0';
}

// "\\?\C:\x" or "\\?\UNC\srv\share\x" for a plain absolute path.
HostError ExtendedForm(std::wstring_view plain, WidePath& out) {
  if (StartsWith(plain, kExtendedPrefix)) {
    Copy(plain, out);
    return 0;
  }
  if (StartsWith(plain, kDevicePrefix)) {  // "\\.\C:\x": the same path, unparsed
    Copy(plain, out);
    out.text[2] = L'?';
    return 0;
  }
  // A share trades its two leading separators for the longer prefix: "\\srv\share" becomes
  // "\\?\UNC\srv\share".
  const bool unc = StartsWith(plain, kUncPrefix);
  const std::wstring_view prefix = unc ? kExtendedUncPrefix : kExtendedPrefix;
  const std::wstring_view rest = unc ? plain.substr(kUncPrefix.size()) : plain;
  if (prefix.size() + rest.size() >= kWidePathCapacity) return ERROR_FILENAME_EXCED_RANGE;
  std::wmemcpy(out.text, prefix.data(), prefix.size());
  std::wmemcpy(out.text + prefix.size(), rest.data(), rest.size());
  out.length = prefix.size() + rest.size();
  out.text[out.length] = L'\0';
  return 0;
}

HostError OpenDirectoryCheck(const wchar_t* path) {
  const HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<HostError>(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  // Read before CloseHandle, which may change the last error.
  const HostError error = known ? 0 : static_cast<HostError>(GetLastError());
  CloseHandle(h);
  if (error != 0) return error;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_DIRECTORY;
}

}  // namespace

void PlainForm(std::wstring_view path, WidePath& out) {
  if (StartsWith(path, kExtendedUncPrefix)) {
    out.text[0] = L'\\';
    out.text[1] = L'\\';
    const std::wstring_view rest = path.substr(kExtendedUncPrefix.size());
    std::wmemcpy(out.text + 2, rest.data(), rest.size());
    out.length = 2 + rest.size();
    out.text[out.length] = L'\0';
    return;
  }
  // In "\\?\C:\x" the colon is at index 5. Other extended forms, such as a volume name, have no
  // plain equivalent here and keep their prefix.
  const bool drivePath = StartsWith(path, kExtendedPrefix) && path.size() >= 6 && path[5] == L':';
  Copy(drivePath ? path.substr(kExtendedPrefix.size()) : path, out);
}

// With a long directory active the name is appended whatever its form, and Windows does not
// resolve "/" or ".." after "\\?\", so it should be a bare file name.
HostError PathForName(const char* name, WidePath& out) {
  const std::string_view text(name);
  if (!g_long.active) return ToWide(text, out);
  Copy({g_long.path.text, g_long.path.length}, out);
  if (out.length > 0 && out.text[out.length - 1] != L'\\') out.text[out.length++] = L'\\';
  return AppendWide(text, out);
}

HostError AgainstLongDirectory(WidePath& path) {
  const std::wstring_view given(path.text, path.length);
  const bool rooted = !given.empty() && (given[0] == L'\\' || given[0] == L'/');
  const bool drive = given.size() >= 2 && given[1] == L':';
  if (!g_long.active || rooted || drive) return 0;
  static WidePath joined;
  // Joined in plain form so that a later GetFullPathNameW can resolve dots: "..\c" in "C:\a\b"
  // gives "C:\a\b\..\c", which becomes "C:\a\c".
  PlainForm({g_long.path.text, g_long.path.length}, joined);
  if (joined.length + 1 + given.size() >= kWidePathCapacity) return ERROR_FILENAME_EXCED_RANGE;
  joined.text[joined.length++] = L'\\';
  std::wmemcpy(joined.text + joined.length, given.data(), given.size());
  joined.length += given.size();
  joined.text[joined.length] = L'\0';
  Copy({joined.text, joined.length}, path);
  return 0;
}

HostError CurrentDirectoryForOpen(WidePath& out) {
  if (g_long.active) {
    Copy({g_long.path.text, g_long.path.length}, out);
    return 0;
  }
  const DWORD n = GetCurrentDirectoryW(kWidePathUnits, out.text);
  if (n == 0) return static_cast<HostError>(GetLastError());
  // When the buffer is too small, the call returns the size it needs instead of a length.
  if (n >= kWidePathUnits) return ERROR_FILENAME_EXCED_RANGE;
  out.length = n;
  if (out.length < MAX_PATH) return 0;
  // ExtendedForm writes its prefix over the start of `out`, so the source has to be moved
  // elsewhere first.
  static WidePath plain;
  Copy({out.text, out.length}, plain);
  return ExtendedForm({plain.text, plain.length}, out);
}

HostError EnterAbsolute(const wchar_t* full, std::size_t length) {
  static WidePath plain;
  PlainForm({full, length}, plain);
  const bool extendedOnly = StartsWith({plain.text, plain.length}, kExtendedPrefix);
  // With MAX_PATH at 260, a plain path of up to 242 units becomes the process's directory (242 + 1
  // + 16 = 259); from 243 on it is kept in g_long.
  if (!extendedOnly && plain.length + 1 + kRoomForNames < MAX_PATH) {
    if (!SetCurrentDirectoryW(plain.text)) return static_cast<HostError>(GetLastError());
    g_long.active = false;
    return 0;
  }
  static WidePath extended;
  if (HostError error = ExtendedForm({plain.text, plain.length}, extended); error != 0)
    return error;
  // Windows is not asked to enter this directory, so its existence and kind are checked here.
  // g_long changes only afterwards, and a failure leaves the previous directory in force.
  if (HostError error = OpenDirectoryCheck(extended.text); error != 0) return error;
  // A root ("\\?\C:\") keeps its separator; "\\?\C:" would be the drive.
  const bool root = extended.length >= 1 && extended.text[extended.length - 1] == L'\\' &&
                    extended.length == kExtendedPrefix.size() + 3;
  // Trailing separators go, in keeping with the form g_long.path promises; the length test keeps
  // the loop from eating into the prefix.
  while (!root && extended.length > kExtendedPrefix.size() &&
         extended.text[extended.length - 1] == L'\\') {
    extended.text[--extended.length] = L'\0';
  }
  Copy({extended.text, extended.length}, g_long.path);
  g_long.active = true;
  return 0;
}

}  // namespace korvald::host::windows
