// The POSIX host's constants (see src/host/host_constants.h.in).
#pragma once

#include <string_view>

namespace korvald::host::posix {

// Paths are "/"-separated, and there are no drives.
inline constexpr char kPathSeparator = '/';
// No other: the same.
inline constexpr char kOtherPathSeparator = '/';

// Words arrive as the shell made them.
inline constexpr bool kBackslashQuotesInArguments = false;

// Names are shown as their own bytes, which are UTF-8 as often as not.
inline constexpr bool kShownBytesMayBeUtf8 = true;

// Lines written to a file or a pipe end in LF.
inline constexpr std::string_view kPlainLineEnd = "\n";

// None: "/?" is a directory name like any other.
inline constexpr std::string_view kHostHelpWord = {};

// The host's lines of the --help text (run/usage.h): the help words, the
// note on directory names and the exit status.
inline constexpr std::string_view kHelpWordsLine = "       korvald --help | --version\n";
inline constexpr std::string_view kHelpOptionLine = "  --help     show this text and exit\n";
inline constexpr std::string_view kHelpDirectoryNote =
    "A directory named --help or --version is reached as ./--help.\n";
inline constexpr std::string_view kHelpExitStatus =
    "Exit status: 0 after every orderly end (also \"Cannot find directory\" and\n"
    "\"No QARBO000.DAT found\"); 255 when interrupted with Ctrl-C; otherwise the\n"
    "code of the file operation that failed (2, 3, 4, 5, 100, 101, 150, and 152\n"
    "on Windows), shown as \"Runtime error NNN at XXXX:XXXX.\" on standard error.\n";

}  // namespace korvald::host::posix
