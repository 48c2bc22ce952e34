// The Windows host's constants (see src/host/host_constants.h.in).
#pragma once

#include <string_view>

namespace korvald::host::windows {

// Paths are "\"-separated, and a drive letter ("D:") names a directory.
inline constexpr char kPathSeparator = '\\';
// "/" separates as well as "\" does.
inline constexpr char kOtherPathSeparator = '/';

// The command line is split by the usual rules of its runtime, where a
// "\" before a quote makes the quote part of the word.
inline constexpr bool kBackslashQuotesInArguments = true;

// Console texts hold names in the program's UTF-8, which the console shows
// as they are (in UTF-16) or, redirected, in code page 437 (console.cc).
inline constexpr bool kShownBytesMayBeUtf8 = true;

// Lines written to a file or a pipe end as Windows' text files do.
inline constexpr std::string_view kPlainLineEnd = "\r\n";

// What Windows users type for help.
inline constexpr std::string_view kHostHelpWord = "/?";

// The host's lines of the --help text (run/usage.h): the help words, the
// drive forms and the quote a trailing "\" takes, and the exit status with
// Windows' own codes and keys.
inline constexpr std::string_view kHelpWordsLine = "       korvald --help | /? | --version\n";
inline constexpr std::string_view kHelpOptionLine = "  --help, /? show this text and exit\n";
inline constexpr std::string_view kHelpDirectoryNote =
    "DIRECTORY may name a drive: D: is drive D's current directory, D:\\ its root,\n"
    "\\ the current drive's root; / separates as \\ does. A quoted directory that\n"
    "ends in \\ loses its closing quote: write \"D:\\My Data\", not \"D:\\My Data\\\".\n"
    "A directory named --help or --version is reached as .\\--help.\n";
inline constexpr std::string_view kHelpExitStatus =
    "Exit status: 0 after every orderly end (also \"Cannot find directory\" and\n"
    "\"No QARBO000.DAT found\"); 255 when interrupted with Ctrl-C or Ctrl-Break;\n"
    "otherwise the code of the file operation that failed (2, 3, 4, 5, 100, 101,\n"
    "150 or 152), shown as \"Runtime error NNN at XXXX:XXXX.\" on standard error.\n";

}  // namespace korvald::host::windows
