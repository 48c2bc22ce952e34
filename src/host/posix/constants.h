// The POSIX host's constants (see src/host/host_constants.h.in).
#pragma once

#include <string_view>

namespace korvald::host::posix {

// Paths are "/"-separated, and there are no drives.
inline constexpr char kPathSeparator = '/';
inline constexpr bool kHasDrives = false;
// No other: the same.
inline constexpr char kOtherPathSeparator = '/';

// Words arrive as the shell made them.
inline constexpr bool kBackslashQuotesInArguments = false;

// Names are shown as their own bytes, which are UTF-8 as often as not.
inline constexpr bool kShownBytesMayBeUtf8 = true;

// None: "/?" is a directory name like any other.
inline constexpr std::string_view kHostHelpWord = {};

}  // namespace korvald::host::posix
