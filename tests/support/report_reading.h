// Reading a KORVALD.REP: its sections, its lines, and its Date and Time
// lines, which differ from run to run. Lines end with CR LF; a section is
// named by its data file.
#pragma once

#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvald::testing {

// The data-file names of the sections, in report order.
std::vector<std::string> SectionNames(std::string_view report);

// The observation lines of section `name` without CR LF, up to the empty
// line that ends them; nullopt when the report has no such section.
std::optional<std::vector<std::string>> SectionLines(std::string_view report,
                                                     std::string_view name);

// The first whole line that starts with `lead`, without CR LF.
std::optional<std::string> LineStartingWith(std::string_view report, std::string_view lead);

// The report with its Date and Time lines replaced by the one line
// "<clock>", so that reports of two runs compare; a report that stops
// inside those lines is cut before them.
std::string WithoutClock(std::string_view report);

// Checks that the report's Date and Time lines have their fixed form and
// name a moment between `from` and `to` (local time, whole seconds), and
// replaces them by "Date:\t<date>" and "Time:\t<time>".
::testing::AssertionResult MaskClock(std::string& report, std::time_t from, std::time_t to);

}  // namespace korvald::testing
