// What `korvald --help` and `korvald --version` print on standard output.
#pragma once

#include <string_view>

namespace korvald::run {

inline constexpr std::string_view kHelpOption = "--help";
inline constexpr std::string_view kVersionOption = "--version";

// The usage text, ending in a line end.
std::string_view HelpText();
// "korvald", the version (project() in CMakeLists.txt) and a line end.
std::string_view VersionText();

}  // namespace korvald::run
