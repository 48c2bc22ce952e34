/*
 * Turns names into UTF-16 paths for Windows calls and keeps one current directory for the process,
 * held either by the system or in g_long. EnterAbsolute picks which: a short path goes to
 * SetCurrentDirectoryW and clears g_long, while a long one is opened, checked to be a directory
 * and stored. PathForName, AgainstLongDirectory and CurrentDirectoryForOpen consult g_long on each
 * call, so the same name can give another path after a directory change. g_long and the static
 * buffers are shared without a lock, so calls that use them must not overlap.
 */
#include "host/windows/paths.h"

#include <climits>
#include <cstdint>
#include <cwchar>

namespace korvald::host::win {
namespace {

// A current directory must leave room for the longest name the program
// opens in it ("QARBO32767.DAT") within MAX_PATH, or opening that name
// through it could fail on a system without long path support.
constexpr std::size_t kRoomForNames = 16;

constexpr std::wstring_view kExtendedPrefix = L"\\\\?\\";
constexpr std::wstring_view kExtendedUncPrefix = L"\\\\?\\UNC\\";
// Also the start of the other three prefixes, so ExtendedForm tests for it last.
constexpr std::wstring_view kUncPrefix = L"\\\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

// The characters of code page 437's bytes 0x80-0xFF.
constexpr char16_t kCp437Upper[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

// The path means something only while active is true; going back to a short directory clears the
// flag and leaves the old text behind.
struct LongDirectory {
  bool active = false;
  WidePath path;  // "\\?\" form, no trailing separator unless a root
};

LongDirectory g_long;

// substr clamps its count, so a text shorter than the prefix simply compares unequal.
bool StartsWith(std::wstring_view text, std::wstring_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// The table index plus 0x80 is the byte: U+00E9 stands at index 2 and gives 0x82.
char Cp437Byte(wchar_t unit) {
  if (unit < 0x80) return static_cast<char>(unit);
  for (std::size_t i = 0; i < 128; ++i) {
    if (static_cast<wchar_t>(kCp437Upper[i]) == unit) return static_cast<char>(0x80 + i);
  }
  return '?';
}

bool IsHighSurrogate(wchar_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(wchar_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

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

// The source must be shorter than kWidePathCapacity, to leave room for the NUL, and must not lie
// inside `out`, because wmemcpy does not allow overlap.
void Copy(std::wstring_view from, WidePath& out) {
  std::wmemcpy(out.text, from.data(), from.size());
  out.length = from.size();
  out.text[out.length] = L'\0';
}

}  // namespace

// The result is never longer than `path`: "\\?\UNC\srv\share" drops 8 units and gains 2, going
// from 17 to 11.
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
  // Only a drive path can lose the prefix. A volume path such as "\\?\Volume{...}\" has no colon
  // at index 5 and keeps it, which EnterAbsolute relies on to recognise paths without a plain
  // form.
  const bool drivePath = StartsWith(path, kExtendedPrefix) && path.size() >= 6 && path[5] == L':';
  Copy(drivePath ? path.substr(kExtendedPrefix.size()) : path, out);
}

namespace {

// "\\?\C:\x" or "\\?\UNC\srv\share\x" for a plain absolute path.
HostError ExtendedForm(std::wstring_view plain, WidePath& out) {
  if (StartsWith(plain, kExtendedPrefix)) {
    Copy(plain, out);
    return 0;
  }
  // Must come before the share test, which would take "\\.\C:\x" for a server named ".".
  if (StartsWith(plain, kDevicePrefix)) {  // "\\.\C:\x": the same path, unparsed
    Copy(plain, out);
    out.text[2] = L'?';
    return 0;
  }
  const bool unc = StartsWith(plain, kUncPrefix);
  const std::wstring_view prefix = unc ? kExtendedUncPrefix : kExtendedPrefix;
  const std::wstring_view rest = unc ? plain.substr(kUncPrefix.size()) : plain;
  // The prefix adds 4 units to a drive path and a net 6 to a share, so a plain path that fitted
  // may no longer do so. Equality is refused too, as the NUL needs a unit.
  if (prefix.size() + rest.size() >= kWidePathCapacity) return ERROR_FILENAME_EXCED_RANGE;
  std::wmemcpy(out.text, prefix.data(), prefix.size());
  std::wmemcpy(out.text + prefix.size(), rest.data(), rest.size());
  out.length = prefix.size() + rest.size();
  out.text[out.length] = L'\0';
  return 0;
}

HostError OpenDirectoryCheck(const wchar_t* path) {
  // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS. Asking for attributes
  // alone and sharing everything keeps the check from clashing with other users of the directory.
  const HANDLE h = CreateFileW(path, FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return static_cast<HostError>(GetLastError());
  BY_HANDLE_FILE_INFORMATION info;
  const bool known = GetFileInformationByHandle(h, &info) != 0;
  // Read before CloseHandle, which may replace the last error.
  const HostError error = known ? 0 : static_cast<HostError>(GetLastError());
  CloseHandle(h);
  if (error != 0) return error;
  // An ordinary file opens just as well, so the attribute decides.
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ERROR_DIRECTORY;
}

}  // namespace

HostError ToWide(std::string_view utf8, WidePath& out) {
  out.length = 0;
  out.text[0] = L'\0';
  if (utf8.empty()) return 0;
  if (utf8.size() >= static_cast<std::size_t>(INT_MAX)) return ERROR_FILENAME_EXCED_RANGE;
  // Given an explicit length, the call writes no NUL; one unit is held back for it.
  const int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                          out.text, static_cast<int>(kWidePathCapacity - 1));
  if (n <= 0) {
    const DWORD error = GetLastError();
    return error == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE
                                              : static_cast<HostError>(error);
  }
  out.length = static_cast<std::size_t>(n);
  out.text[out.length] = L'\0';
  return 0;
}

// An empty text also gives 0, so a caller must look at `wide` to tell that from a failure, as
// ReadArguments does.
std::size_t ToUtf8(std::wstring_view wide, char* out, std::size_t capacity) {
  if (wide.empty()) return 0;
  if (wide.size() >= static_cast<std::size_t>(INT_MAX)) return 0;
  const int room =
      capacity < static_cast<std::size_t>(INT_MAX) ? static_cast<int>(capacity) : INT_MAX;
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out,
                                    room, nullptr, nullptr);
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

wchar_t FromCp437(char byte) {
  // Where char is signed, 0x82 would be negative and pass the ASCII test; as unsigned it picks
  // index 2, U+00E9.
  const auto b = static_cast<unsigned char>(byte);
  return b < 0x80 ? static_cast<wchar_t>(b) : static_cast<wchar_t>(kCp437Upper[b - 0x80]);
}

std::size_t ToCp437(std::wstring_view wide, char* out, std::size_t capacity) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < wide.size() && n < capacity; ++i) {
    const wchar_t u = wide[i];
    // Without taking both units here a pair would give two "?". A lone surrogate falls through to
    // Cp437Byte and becomes "?" as well.
    if (IsHighSurrogate(u) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1])) {
      ++i;  // one character, which code page 437 cannot have
      out[n++] = '?';
      continue;
    }
    out[n++] = Cp437Byte(u);
  }
  return n;
}

HostError PathForName(const char* name, WidePath& out) {
  const std::string_view text(name);
  if (!g_long.active) return ToWide(text, out);
  Copy({g_long.path.text, g_long.path.length}, out);
  // A stored root such as "\\?\C:\" already ends in a separator; other stored directories had
  // theirs removed by EnterAbsolute.
  if (out.length > 0 && out.text[out.length - 1] != L'\\') out.text[out.length++] = L'\\';
  if (text.empty()) {
    out.text[out.length] = L'\0';
    return 0;
  }
  // The name is converted straight after the directory, so the directory's length counts against
  // it: with 300 units in place, 32467 remain.
  const std::size_t room = kWidePathCapacity - 1 - out.length;
  if (text.size() >= static_cast<std::size_t>(INT_MAX)) return ERROR_FILENAME_EXCED_RANGE;
  const int n =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                          out.text + out.length, static_cast<int>(room));
  if (n <= 0) {
    const DWORD error = GetLastError();
    return error == ERROR_INSUFFICIENT_BUFFER ? ERROR_FILENAME_EXCED_RANGE
                                              : static_cast<HostError>(error);
  }
  out.length += static_cast<std::size_t>(n);
  out.text[out.length] = L'\0';
  return 0;
}

bool IsDeviceName(std::wstring_view name) {
  // Only the last component counts, and only up to its first dot or
  // colon, without trailing spaces: "nul.txt" and "COM1 " are devices.
  const std::size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring_view::npos) name.remove_prefix(slash + 1);
  // The drive must go before the cut at the colon below, or "C:nul" would be reduced to "C" and
  // missed.
  if (name.size() >= 2 && name[1] == L':') name.remove_prefix(2);
  name = name.substr(0, name.find_first_of(L".:"));
  while (!name.empty() && name.back() == L' ') name.remove_suffix(1);
  for (std::wstring_view device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (SameLetters(name, device)) return true;
  }
  // Exactly four units must be left, so "COM10" is no device.
  if (name.size() != 4) return false;
  const std::wstring_view stem = name.substr(0, 3);
  if (!SameLetters(stem, L"COM") && !SameLetters(stem, L"LPT")) return false;
  const wchar_t digit = name[3];
  // Windows also accepts the superscript digits one, two and three as port numbers.
  return (digit >= L'0' && digit <= L'9') || digit == 0x00B9 || digit == 0x00B2 || digit == 0x00B3;
}

// "C:x" counts as a drive path and is left alone, though Windows resolves it against that drive's
// directory. When the joined path is too long, `path` keeps its old content.
HostError AgainstLongDirectory(WidePath& path) {
  const std::wstring_view given(path.text, path.length);
  const bool rooted = !given.empty() && (given[0] == L'\\' || given[0] == L'/');
  const bool drive = given.size() >= 2 && given[1] == L':';
  if (!g_long.active || rooted || drive) return 0;
  static WidePath joined;
  // The plain form is used because Windows does not resolve ".." behind "\\?\": "..\x" under
  // "\\?\C:\deep" becomes "C:\deep\..\x". It is built in a separate buffer since `given` still
  // points into `path`.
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
  // When the buffer is too small the call returns the size it needs instead of a length, so a
  // large result is an error and not a path.
  if (n >= kWidePathUnits) return ERROR_FILENAME_EXCED_RANGE;
  out.length = n;
  if (out.length < MAX_PATH) return 0;
  static WidePath plain;
  // ExtendedForm writes `out` from the start, so its source has to be moved elsewhere first.
  Copy({out.text, out.length}, plain);
  return ExtendedForm({plain.text, plain.length}, out);
}

HostError EnterAbsolute(const wchar_t* full, std::size_t length) {
  static WidePath plain;
  PlainForm({full, length}, plain);
  const bool extendedOnly = StartsWith({plain.text, plain.length}, kExtendedPrefix);
  // With MAX_PATH at 260, the longest path taken here has 242 units: 242 + 1 + 16 is 259. A path
  // still carrying the prefix goes to the long directory whatever its length.
  if (!extendedOnly && plain.length + 1 + kRoomForNames < MAX_PATH) {
    if (!SetCurrentDirectoryW(plain.text)) return static_cast<HostError>(GetLastError());
    // Cleared only once the system has accepted the directory; after a failure the earlier one
    // stays in force.
    g_long.active = false;
    return 0;
  }
  static WidePath extended;
  if (HostError error = ExtendedForm({plain.text, plain.length}, extended); error != 0)
    return error;
  // No system call enters a long directory, so this is where a missing path or a plain file is
  // turned down.
  if (HostError error = OpenDirectoryCheck(extended.text); error != 0) return error;
  // A root ("\\?\C:\") keeps its separator; "\\?\C:" would be the drive.
  const bool root = extended.length >= 1 && extended.text[extended.length - 1] == L'\\' &&
                    extended.length == kExtendedPrefix.size() + 3;
  // Trailing separators go so that joining adds just one: "\\?\C:\a\\" is stored as "\\?\C:\a".
  while (!root && extended.length > kExtendedPrefix.size() &&
         extended.text[extended.length - 1] == L'\\') {
    extended.text[--extended.length] = L'\0';
  }
  // Reached only after every check has passed, so a failed call leaves the previous directory
  // untouched.
  Copy({extended.text, extended.length}, g_long.path);
  g_long.active = true;
  return 0;
}

// The handle stays open and remains the caller's; on false, `identity` is unchanged.
bool HandleIdentity(HANDLE handle, FileIdentity& identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 2 give 0x100000002.
  identity = {info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return true;
}

}  // namespace korvald::host::win
