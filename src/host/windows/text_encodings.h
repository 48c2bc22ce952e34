// Text on the Windows host: the program's UTF-8, the system's UTF-16, and
// the code page 437 the report and the console show.
#pragma once

#include <cstddef>
#include <string_view>
#include <windows.h>

#include "host/files.h"
#include "host/utf8.h"

namespace korvald::host::windows {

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

// The same, put after what `out` holds already; on failure `out` may hold
// part of it.
HostError AppendWide(std::string_view utf8, WidePath& out);

// UTF-16 to UTF-8 into `out` (not terminated); the byte count, or 0 when it
// does not fit.
std::size_t ToUtf8(std::wstring_view wide, char* out, std::size_t capacity);

// The character of a code page 437 byte: ASCII as it is, the upper half by
// the code page's table (the inverse of Utf8ToCp437).
wchar_t FromCp437(char byte);

// Console and shown texts are taken a character at a time: a well-formed
// UTF-8 character (host/utf8.h), or else a single byte, which stands for
// U+FFFD. Each is one byte of code page 437 and one or two UTF-16 units.
std::size_t CharacterLength(std::string_view utf8);

// Code page 437 bytes for UTF-8 text, one for each character: ASCII as it
// is, the 128 upper characters by the code page's own table, "?" for
// anything else. Writes at most `capacity` bytes; returns the count.
// `taken`, when given, is set to the bytes of `utf8` the count came from.
std::size_t Utf8ToCp437(std::string_view utf8, char* out, std::size_t capacity,
                        std::size_t* taken = nullptr);

// UTF-16 for the first whole characters of `utf8` that fit in `capacity`
// units; `taken` is set to the bytes they came from.
std::size_t Utf8ToUtf16(std::string_view utf8, wchar_t* out, std::size_t capacity,
                        std::size_t& taken);

// UTF-8 for the first whole characters of `wide` that fit in `capacity`
// bytes (a lone surrogate as U+FFFD, as Windows converts it): a path too
// long for a buffer keeps its first characters, never part of one.
std::size_t ToUtf8Cut(std::wstring_view wide, char* out, std::size_t capacity);

}  // namespace korvald::host::windows
