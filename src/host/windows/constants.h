// The Windows host's constants (see src/host/host_constants.h.in).
#pragma once

#include <string_view>

namespace korvald::host::windows {

// Paths are "\"-separated, and a drive letter ("D:") names a directory.
inline constexpr char kPathSeparator = '\\';
inline constexpr bool kHasDrives = true;
// "/" separates as well as "\" does.
inline constexpr char kOtherPathSeparator = '/';

// The command line is split by the usual rules of its runtime, where a
// "\" before a quote makes the quote part of the word.
inline constexpr bool kBackslashQuotesInArguments = true;

// Names are shown in code page 437 (ShownBytes), whose bytes 0x80-0x9F are
// letters, not controls.
inline constexpr bool kShownBytesMayBeUtf8 = false;

// What Windows users type for help.
inline constexpr std::string_view kHostHelpWord = "/?";

}  // namespace korvald::host::windows
