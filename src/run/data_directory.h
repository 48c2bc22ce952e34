// Choosing, entering and leaving the data directory.
//
// Two things are kept apart: the directory actually entered (argument 1 in
// full, or the current directory when there is none) and the text shown for
// it in the report and on the console (cut to 50 bytes, one trailing
// separator, "\" or "/" where both separate, removed). The report's text
// is in code page 437; the console's holds the same characters in the
// host's own bytes (on Windows, UTF-8: a name beyond code page 437 shows
// on the console as it is, and as "?" in the report). The return at the
// end goes to the start directory itself, held since the start, wherever
// it has been moved meanwhile.
//
// The directory is entered as the host's users mean what they typed
// (host::EnterNamedDirectory: on Windows "X:" alone is drive X's current
// directory, "X:\" its root).
#pragma once

#include <cstddef>
#include <string_view>

#include "common/bounded_text.h"
#include "host/directories.h"

namespace korvald::run {

inline constexpr std::size_t kShownDirectoryBound = 50;
using ShownDirectory = common::BoundedText<kShownDirectoryBound>;
// The longest UTF-8 character, which shows as one byte of the report.
inline constexpr std::size_t kLongestCharacter = 4;
using ConsoleDirectory = common::BoundedText<kShownDirectoryBound * kLongestCharacter>;

// The argument shown whole, when it names a directory that cannot be
// entered.
inline constexpr std::size_t kShownArgumentBound = 1024;

struct Directories {
  host::HeldDirectory start;
  ShownDirectory dataDirectory;         // the report's text
  ConsoleDirectory consoleDirectory;    // the console's
  // Argument 1 as given (its first bytes), for the console.
  common::BoundedText<kShownArgumentBound> argument;
};

// Holds the start directory and forms the shown texts from `argument`
// (empty when argument 1 is missing or empty).
void SelectDataDirectory(Directories& d, std::string_view argument);

// The shown form of a directory text already in shown bytes: its first 50
// bytes, less one trailing separator.
ShownDirectory ShownForm(std::string_view directory);

// The console's form of `directory` (the host's bytes) whose shown form is
// `shown`: the characters `shown` holds.
ConsoleDirectory ConsoleForm(std::string_view directory, const ShownDirectory& shown);

// Enters the directory named by `argument` (NUL-terminated, the host's
// bytes) in full; an empty argument stays where we are. Returns 0, or the
// host's error: the outcome is only reported, never fatal.
host::HostError EnterDataDirectory(const char* argument);

// Goes back to the start directory; a failure is an IoFailure (at the site
// of the early stop when `earlyStop`).
void ReturnToStartDirectory(const Directories& d, bool earlyStop);

}  // namespace korvald::run
