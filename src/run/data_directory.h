// Choosing, entering and leaving the data directory.
//
// Two things are kept apart: the directory actually entered (argument 1 in
// full, or the current directory when there is none) and the text shown for
// it in the report and on the console (cut to 50 bytes, one trailing "/"
// removed). The return at the end goes to the full start directory.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "common/bounded_text.h"

namespace korvald::run {

inline constexpr std::size_t kShownDirectoryBound = 50;
using ShownDirectory = common::BoundedText<kShownDirectoryBound>;

// Large enough for any path the host can hand back as a current directory.
inline constexpr std::size_t kPathCapacity = 4096;

struct Directories {
  std::array<char, kPathCapacity> start;  // NUL-terminated; empty if unknown
  // The start directory held open, only when its path is too long to name.
  int startByDescriptor;
  ShownDirectory dataDirectory;  // the text shown
};

// Records the start directory and forms the shown text from `argument`
// (empty when argument 1 is missing or empty).
void SelectDataDirectory(Directories& d, std::string_view argument);

// The shown form of a directory: its first 50 bytes, less one trailing "/".
ShownDirectory ShownForm(std::string_view directory);

// Enters the directory named by `argument` in full; an empty argument
// stays where we are. The outcome is only reported, never fatal.
bool EnterDataDirectory(const char* argument);

// Goes back to the start directory; a failure is an IoFailure (at the site
// of the early stop when `earlyStop`).
void ReturnToStartDirectory(const Directories& d, bool earlyStop);

}  // namespace korvald::run
