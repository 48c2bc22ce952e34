// Paths on the Windows host: UTF-8 and UTF-16, the long-directory
// fallback, device names, and the code page 437 form of names.
//
// The process's current directory cannot be longer than MAX_PATH on
// Windows as it ships, and a relative name is looked up through it. A
// directory too long for that is entered by remembering its "\\?\" form
// instead: every name the host layer is given is then joined to it, and
// the process's own current directory is left where it was. Only the host
// layer's own calls use the long directory; that is all the program does.
#pragma once

#include <cstddef>
#include <string_view>
#include <windows.h>

#include "host/files.h"

namespace korvald::host::win {

// The longest path Windows knows, in UTF-16 units, with room for the NUL.
inline constexpr std::size_t kWidePathCapacity = 32768;

// What a call that fills a WidePath is told it may use: Windows measures
// paths in 16-bit byte counts, which 32768 units would overflow.
inline constexpr DWORD kWidePathUnits = kWidePathCapacity - 1;

struct WidePath {
  wchar_t text[kWidePathCapacity];
  std::size_t length;  // without the NUL
};

// UTF-8 to UTF-16, NUL-terminated. Fails with ERROR_NO_UNICODE_TRANSLATION
// on bytes that are not UTF-8 and ERROR_FILENAME_EXCED_RANGE when too long.
HostError ToWide(std::string_view utf8, WidePath& out);

// UTF-16 to UTF-8 into `out` (not terminated); the byte count, or 0 when it
// does not fit.
std::size_t ToUtf8(std::wstring_view wide, char* out, std::size_t capacity);

// Code page 437 bytes for UTF-16 text: ASCII as it is, the 128 upper
// characters by the code page's own table, "?" for anything else (one "?"
// for a surrogate pair). Writes at most `capacity` bytes; returns the count.
std::size_t ToCp437(std::wstring_view wide, char* out, std::size_t capacity);

// The character of a code page 437 byte: ASCII as it is, the upper half by
// the code page's table (the inverse of ToCp437).
wchar_t FromCp437(char byte);

// The path to open for `name` (the host's bytes): the name itself, or
// joined to the long directory when one has been entered.
HostError PathForName(const char* name, WidePath& out);

// True for the names Windows takes for a device wherever they stand (NUL,
// CON, COM1, LPT1.TXT, "aux ", CONIN$, ...).
bool IsDeviceName(std::wstring_view name);

// A path relative to the current directory ("db", "..\\x"), joined to the
// long directory when one has been entered: the system would take it
// relative to the process's own current directory. Other paths, and every
// path while there is no long directory, are left as they are.
HostError AgainstLongDirectory(WidePath& path);

// A path of the current directory that CreateFileW can open.
HostError CurrentDirectoryForOpen(WidePath& out);

// Enters the directory `full` (an absolute path, in "\\?\" form or not):
// as the process's current directory when it is short enough to be one,
// else as the long directory. Returns 0 or the error.
HostError EnterAbsolute(const wchar_t* full, std::size_t length);

// The form of an absolute path a user would write: "\\?\C:\x" becomes
// "C:\x" and "\\?\UNC\srv\share" becomes "\\srv\share"; any other path is
// copied.
void PlainForm(std::wstring_view path, WidePath& out);

// The identity of an open handle, or false.
bool HandleIdentity(HANDLE handle, FileIdentity& identity);

}  // namespace korvald::host::win
