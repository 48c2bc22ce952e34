// Choosing, entering and leaving the data directory.
//
// Two things are kept apart: the directory actually entered (argument 1 in
// full, or the current directory when there is none) and the text shown for
// it in the report and on the console (cut to 50 bytes, one trailing
// separator, "\" or "/" where both separate, removed). The return at the
// end goes to the start directory itself, held since the start, wherever
// it has been moved meanwhile.
//
// On a host with drives, a text whose second byte is ":" first selects the
// drive its first byte names; the letter and colon alone stop there (that
// drive's own current directory); otherwise the whole text is entered as
// named: "X:\" is drive X's root, "\" the current drive's root, "X:dir"
// is found in X's current directory.
#pragma once

#include <cstddef>
#include <string_view>

#include "common/bounded_text.h"
#include "host/directories.h"

namespace korvald::run {

inline constexpr std::size_t kShownDirectoryBound = 50;
using ShownDirectory = common::BoundedText<kShownDirectoryBound>;

// The argument shown whole, when it names a directory that cannot be
// entered.
inline constexpr std::size_t kShownArgumentBound = 1024;

struct Directories {
  host::HeldDirectory start;
  ShownDirectory dataDirectory;  // the text shown
  common::BoundedText<kShownArgumentBound> argumentShown;
};

// Holds the start directory and forms the shown text from `argument`
// (empty when argument 1 is missing or empty).
void SelectDataDirectory(Directories& d, std::string_view argument);

// The shown form of a directory text already in shown bytes: its first 50
// bytes, less one trailing separator.
ShownDirectory ShownForm(std::string_view directory);

// Enters the directory named by `argument` (NUL-terminated, the host's
// bytes) in full; an empty argument stays where we are. Returns 0, or the
// host's error: the outcome is only reported, never fatal.
host::HostError EnterDataDirectory(const char* argument);

// Goes back to the start directory; a failure is an IoFailure (at the site
// of the early stop when `earlyStop`).
void ReturnToStartDirectory(const Directories& d, bool earlyStop);

}  // namespace korvald::run
