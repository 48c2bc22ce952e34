// The in-memory host's constants (see src/host/host_constants.h.in).
//
// The memory host stands in for the POSIX host: the rules compiled for
// POSIX run on it (the rule tests, the fuzzer), so it says what POSIX says
// wherever the rules look (memory_host.cc checks that it does). Its two
// directories are "/mem" and "/mem/db", and names are bytes compared as
// they are.
#pragma once

#include <string_view>

#include "host/posix/constants.h"

namespace korvald::host::memory {

// "/mem/db" and "/mem/db/" name the same directory; there are no drives.
inline constexpr char kPathSeparator = '/';
// No other: the same.
inline constexpr char kOtherPathSeparator = '/';

// Words arrive as the shell made them.
inline constexpr bool kBackslashQuotesInArguments = false;

// Names are shown as their own bytes, as on POSIX.
inline constexpr bool kShownBytesMayBeUtf8 = true;

// As on POSIX.
inline constexpr std::string_view kPlainLineEnd = "\n";

// None, as on POSIX.
inline constexpr std::string_view kHostHelpWord = {};

// The --help text's lines are the POSIX host's, word for word.
using posix::kHelpDirectoryNote;
using posix::kHelpExitStatus;
using posix::kHelpOptionLine;
using posix::kHelpWordsLine;

}  // namespace korvald::host::memory
